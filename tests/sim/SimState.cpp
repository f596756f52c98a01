/*
 * Plays the terminal's side of its commands: answer() checks the size of the data, reads or
 * changes the state and returns the reply data, while setters prepare that state and getters show
 * it. They share one mutex, so they may be called from different threads. A record is an entry in
 * records_ and a mark at the same index in taken_, and the two lists must grow and shrink
 * together. Command 0x40 reads records without marking them; 0x4E marks them taken.
 */
#include "SimState.h"

namespace sim {

namespace {

// High byte first; a value above FFFFFF loses its top byte.
void Put24(QByteArray& out, quint32 v)
{
    out.append(char((v >> 16) & 0xFF));
    out.append(char((v >> 8) & 0xFF));
    out.append(char(v & 0xFF));
}

quint8 U(const QByteArray& b, int i)
{
    return static_cast<quint8>(b[i]);
}

}  // namespace

CommandState::CommandState() : serial_("SN0123456789ABCD", 16) {}

void CommandState::setCounters(const Counters& c)
{
    std::lock_guard<std::mutex> l(mutex_);
    counters_ = c;
}

// Each record is 14 bytes: user (5, high byte first), time in seconds (4, high byte first), the
// two single bytes and three zero bytes. For i = 1 that is user 2, kBase + 60, then 1 and 1.
void CommandState::setRecords(int total, int taken)
{
    QList<QByteArray> records;
    records.reserve(total);
    // 2012-06-01 00:00:00 in the day count from 2000-01-02, a minute apart.
    constexpr quint32 kBase = 4534u * 86400u;
    for (int i = 0; i < total; ++i) {
        QByteArray r;
        const quint64 user = quint64(i) + 1;
        for (int shift = 32; shift >= 0; shift -= 8)
            r.append(char((user >> shift) & 0xFF));
        const quint32 t = kBase + 60u * quint32(i);
        for (int shift = 24; shift >= 0; shift -= 8)
            r.append(char((t >> shift) & 0xFF));
        r.append(char(1));     // first fingerprint
        r.append(char(i % 2));  // in, out
        Put24(r, 0);
        records << r;
    }
    // Called without holding the mutex, because setRecordBytes() locks it and a std::mutex must
    // not be locked twice by one thread.
    setRecordBytes(records, taken);
}

// Replaces the whole list, so both cursors and the remembered page restart with it. A taken count
// above the number of records marks them all.
void CommandState::setRecordBytes(const QList<QByteArray>& records, int taken)
{
    std::lock_guard<std::mutex> l(mutex_);
    records_ = records;
    taken_.clear();
    taken_.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        taken_ << (i < taken);
    firstNew_ = 0;
    allCursor_ = 0;
    lastPage_.clear();
}

// New entries go to the end, so firstNew_ stays right: if all records were taken it equals the old
// size and now points at the first new one.
void CommandState::appendRecords(const QList<QByteArray>& records)
{
    std::lock_guard<std::mutex> l(mutex_);
    for (const QByteArray& r : records) {
        records_ << r;
        taken_ << false;
    }
}

QList<QByteArray> CommandState::records() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return records_;
}

QList<QByteArray> CommandState::newRecords() const
{
    std::lock_guard<std::mutex> l(mutex_);
    QList<QByteArray> out;
    for (qsizetype i = 0; i < records_.size(); ++i) {
        if (!taken_[i])
            out << records_[i];
    }
    return out;
}

// Counting restarts here, so reading 1 means the next count request after this call. A reading of
// 0 adds nothing, as the counter is raised before it is compared.
void CommandState::arriveBeforeCounts(int reading, const QList<QByteArray>& records)
{
    std::lock_guard<std::mutex> l(mutex_);
    countReadings_ = 0;
    arrivalReading_ = reading;
    arrivals_ = records;
}

void CommandState::setPageRecords(int n)
{
    std::lock_guard<std::mutex> l(mutex_);
    pageRecords_ = n;
}

int CommandState::recordCount() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return static_cast<int>(taken_.size());
}

int CommandState::newRecordCount() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return static_cast<int>(taken_.count(false));
}

// Empty data goes back to counts worked out from the state.
void CommandState::setRawCounts(const QByteArray& data18)
{
    std::lock_guard<std::mutex> l(mutex_);
    rawCounts_ = data18;
}

void CommandState::setStateByte(quint8 b)
{
    std::lock_guard<std::mutex> l(mutex_);
    stateByte_ = b;
}

// Cut or filled with zero bytes to exactly 16.
void CommandState::setSerial(const QByteArray& bytes16)
{
    std::lock_guard<std::mutex> l(mutex_);
    serial_ = bytes16.left(16).leftJustified(16, char(0));
}

void CommandState::setCompareImages(const QList<QByteArray>& keys9)
{
    std::lock_guard<std::mutex> l(mutex_);
    compareImages_ = keys9;
}

QList<QByteArray> CommandState::compareImages() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return compareImages_;
}

QByteArray CommandState::clockBytes() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return clock_;
}

// An invalid QDateTime until a clock has been accepted. Bytes 0C 06 01 08 1E 00 read as 2012-06-01
// 08:30:00.
QDateTime CommandState::clock() const
{
    std::lock_guard<std::mutex> l(mutex_);
    if (clock_.size() != 6)
        return {};
    return QDateTime(QDate(2000 + U(clock_, 0), U(clock_, 1), U(clock_, 2)), QTime(U(clock_, 3), U(clock_, 4), U(clock_, 5)));
}

int CommandState::doorOpenings() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return doorOpenings_;
}

int CommandState::initialisations() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return initialisations_;
}

int CommandState::adminClears() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return adminClears_;
}

// Runs under the mutex from start to end, so it works on the members directly: calling
// recordCount() or another locking method from here would lock the mutex twice.
QByteArray CommandState::answer(const Request& r, bool* known, quint8* status)
{
    std::lock_guard<std::mutex> l(mutex_);
    *known = true;
    *status = 0;
    const QByteArray& d = r.data;
    // On a wrong size it sets status 1, and the cases then return empty data without touching the
    // state.
    auto sized = [&](int n) {
        if (d.size() == n)
            return true;
        *status = 1;
        return false;
    };
    switch (r.command) {
    case 0x39:  // set the clock
        if (sized(6)) {
            const QDate date(2000 + U(d, 0), U(d, 1), U(d, 2));
            const QTime time(U(d, 3), U(d, 4), U(d, 5));
            if (date.isValid() && time.isValid())
                clock_ = d;
            else
                *status = 1;
        }
        return {};
    case 0x2F:  // state
        if (sized(0))
            return QByteArray(1, char(stateByte_));
        return {};
    // The clock, serial, state byte and any raw counts stay as they were.
    case 0x4F:  // initialise: records, staff and pictures are gone
        if (sized(0)) {
            ++initialisations_;
            taken_.clear();
            records_.clear();
            firstNew_ = allCursor_ = 0;
            counters_ = {};
            compareImages_.clear();
        }
        return {};
    case 0x5E:
        if (sized(0))
            ++doorOpenings_;
        return {};
    case 0x3D:
        if (sized(0))
            ++adminClears_;
        return {};
    case 0x3C: {  // counts
        if (!sized(0))
            return {};
        // Arrivals are added before the totals are worked out, so this very answer already
        // includes them.
        if (++countReadings_ == arrivalReading_) {
            for (const QByteArray& rec : arrivals_) {
                records_ << rec;
                taken_ << false;
            }
        }
        if (!rawCounts_.isEmpty())
            return rawCounts_;
        // Six values of 3 bytes, 18 in all. After setRecords(5, 2) the last two are 00 00 05 and
        // 00 00 03.
        QByteArray out;
        Put24(out, counters_.staff);
        Put24(out, counters_.fingerprints);
        Put24(out, counters_.passwords);
        Put24(out, counters_.cards);
        Put24(out, static_cast<quint32>(taken_.size()));
        Put24(out, static_cast<quint32>(taken_.count(false)));
        return out;
    }
    case 0x4E: {  // records taken, or all deleted
        if (!sized(4))
            return {};
        // Byte 0 chooses the action, and the other three hold a record count, high byte first.
        const quint32 n = (quint32(U(d, 1)) << 16) | (quint32(U(d, 2)) << 8) | U(d, 3);
        switch (U(d, 0)) {
        case 0x00:
            if (n == 0) {
                taken_.clear();
                records_.clear();
                firstNew_ = allCursor_ = 0;
            } else
                *status = 1;
            break;
        // Accepted with status 0, changing nothing.
        case 0x01: break;
        case 0x02:
            // Counts n over untaken records only, oldest first; a larger n marks all that are
            // left. After setRecords(5, 2), n = 2 skips records 0 and 1, marks 2 and 3, and
            // firstNew_ then moves to 4.
            for (qsizetype i = firstNew_, left = n; i < taken_.size() && left > 0; ++i) {
                if (!taken_[i]) {
                    taken_[i] = true;
                    --left;
                }
            }
            while (firstNew_ < taken_.size() && taken_[firstNew_])
                ++firstNew_;
            break;
        default: *status = 1;
        }
        return {};
    }
    case 0x40: {  // a page of records: mode, count
        if (!sized(2))
            return {};
        const quint8 mode = U(d, 0);
        const int asked = pageRecords_ > 0 ? pageRecords_ : U(d, 1);
        // Repeats the last page byte for byte without moving a cursor, or sends a lone zero count
        // if there was none.
        if (mode == 0x10)
            return lastPage_.isEmpty() ? QByteArray(1, char(0)) : lastPage_;
        QList<qsizetype> page;
        // Mode 1 starts at the oldest record and mode 0 goes on from the cursor. With 5 records
        // and 2 asked, mode 1 gives records 0 and 1, then mode 0 gives 2 and 3, then 4, then an
        // empty page.
        if (mode == 0x01 || mode == 0x00) {
            if (mode == 0x01)
                allCursor_ = 0;
            for (; allCursor_ < records_.size() && page.size() < asked; ++allCursor_)
                page << allCursor_;
        } else if (mode == 0x02) {
            // The oldest records not yet reported taken: a page that is not
            // reported is offered again.
            for (qsizetype i = firstNew_; i < records_.size() && page.size() < asked; ++i) {
                if (!taken_[i])
                    page << i;
            }
        } else {
            *status = 1;
            return {};
        }
        // A count byte comes before the records, so two records of 14 bytes make 29 bytes.
        QByteArray out(1, char(page.size()));
        for (qsizetype i : page)
            out += records_[i];
        lastPage_ = out;
        return out;
    }
    case 0x2A: {  // comparison picture count
        if (!sized(0))
            return {};
        QByteArray out;
        Put24(out, static_cast<quint32>(compareImages_.size()));
        return out;
    }
    case 0x2D:  // delete comparison pictures
        if (sized(9)) {
            // Nine FF bytes mean every picture. Any other key removes its exact matches, and one
            // that matches nothing still gets status 0.
            if (d == QByteArray(9, char(0xFF)))
                compareImages_.clear();
            else
                compareImages_.removeAll(d);
        }
        return {};
    case 0x24:
        if (sized(0))
            return serial_;
        return {};
    // The status stays 0 here, so a caller has to look at *known to tell this from a command that
    // succeeded with no data.
    default: *known = false; return {};
    }
}

}  // namespace sim
