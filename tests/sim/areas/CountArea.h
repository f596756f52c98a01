#pragma once
// The counts reply (0x3C): six 3-byte counters, staff, fingerprints,
// passwords, cards, all records, new records. The first four come from the
// staff store unless a test sets them; the last two from the records.

#include "SimArea.h"

#include <optional>

namespace sim {

class CountArea : public Area {
public:
    explicit CountArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    void initialise() override;

    struct Counters {
        quint32 staff = 0;
        quint32 fingerprints = 0;
        quint32 passwords = 0;
        quint32 cards = 0;
    };
    // Staff counters of one's choosing, in place of the staff store's, until the next initialise.
    void setCounters(const Counters& c) { lockedSet(counters_, c); }
    // Counter values sent as they are (more than 3 bytes are cut), for replies a terminal cannot really give.
    void setRawCounts(const QByteArray& data18) { lockedSet(rawCounts_, data18); }
    // Records made just before the reading-th answer (from 1) to the counts.
    void arriveBeforeCounts(int reading, const QList<QByteArray>& records);

private:
    std::optional<Counters> counters_;
    QByteArray rawCounts_;
    int countReadings_ = 0;
    int arrivalReading_ = 0;
    QList<QByteArray> arrivals_;
};

}  // namespace sim
