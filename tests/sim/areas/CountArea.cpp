/*
 * Builds the counts reply from the first source present: raw bytes, set counters, then the staff
 * store.
 */
#include "CountArea.h"

#include "SimTerminal.h"

namespace sim {

void CountArea::arriveBeforeCounts(int reading, const QList<QByteArray>& records)
{
    auto l = lock();
    countReadings_ = 0;
    arrivalReading_ = reading;
    arrivals_ = records;
}

void CountArea::initialise()
{
    // Raw counts are not dropped here and still win afterwards.
    counters_.reset();
}

QByteArray CountArea::answer(const Request& r, bool* known, quint8* status)
{
    if (r.command != 0x3C) {
        *known = false;
        return {};
    }
    if (!r.data.isEmpty()) {
        *status = 1;
        return {};
    }
    RecordArea& records = terminal().records();
    // Counted before the comparison, so reading 1 is the next valid request, and the new records
    // already show in its reply.
    if (++countReadings_ == arrivalReading_)
        records.appendRecords(arrivals_);
    if (!rawCounts_.isEmpty())
        return rawCounts_;
    Counters c;
    if (counters_) {
        c = *counters_;
    } else {
        const StaffStore::Counts s = terminal().staff().counts();
        c = {s.staff, s.fingerprints, s.passwords, s.cards};
    }
    QByteArray out;
    // The mask keeps the low three bytes: 0x1000002 goes out as 00 00 02.
    for (quint32 v : {c.staff, c.fingerprints, c.passwords, c.cards, quint32(records.recordCount()), quint32(records.newRecordCount())})
        PutBE(out, v & 0xFFFFFF, 3);
    return out;
}

}  // namespace sim
