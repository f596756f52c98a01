#pragma once
// What a simulated frame terminal keeps beyond its machine number, model and
// version block: its clock, state byte, counters, records with their taken
// marks, comparison pictures, serial text, and how often it was told to open
// the door, initialise or clear its administrators. It answers the commands
// that read and change them. A request whose data has not the size the
// command takes gets status 1, as does a clock that is no date.

#include "SimFrame.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <mutex>

namespace sim {

class CommandState {
public:
    CommandState();

    // The data of the reply, and its status; *known false for a command it does not answer.
    QByteArray answer(const Request& r, bool* known, quint8* status);

    struct Counters {
        quint32 staff = 0;
        quint32 fingerprints = 0;
        quint32 passwords = 0;
        quint32 cards = 0;
    };
    void setCounters(const Counters& c);
    // total records, the first `taken` of them already reported taken. The
    // records are made up: user i + 1, one minute apart from 2012-06-01.
    void setRecords(int total, int taken = 0);
    // Records of 14 bytes each, the first `taken` of them already taken.
    void setRecordBytes(const QList<QByteArray>& records, int taken = 0);
    // Records made while the program is reading.
    void appendRecords(const QList<QByteArray>& records);
    // Records made just before the reading-th answer (from 1) to the counts.
    void arriveBeforeCounts(int reading, const QList<QByteArray>& records);
    QList<QByteArray> records() const;
    QList<QByteArray> newRecords() const;  // not yet reported taken
    int recordCount() const;
    int newRecordCount() const;
    // The page read (0x40) answers this many records per page whatever was
    // asked (fewer, or more than a terminal may send). 0: as asked.
    void setPageRecords(int n);
    // Counter values sent as they are (more than 3 bytes are cut), for replies a terminal cannot really give.
    void setRawCounts(const QByteArray& data18);

    void setStateByte(quint8 b);
    void setSerial(const QByteArray& bytes16);
    void setCompareImages(const QList<QByteArray>& keys9);
    QList<QByteArray> compareImages() const;

    // The data of the last accepted 0x39 (empty until then) and the time it names.
    QByteArray clockBytes() const;
    QDateTime clock() const;

    int doorOpenings() const;
    int initialisations() const;
    int adminClears() const;

private:
    mutable std::mutex mutex_;
    Counters counters_;
    QByteArray rawCounts_;
    QList<bool> taken_;  // one entry per record
    QList<QByteArray> records_;  // 14 bytes each, beside taken_
    qsizetype firstNew_ = 0;     // no untaken record before it
    qsizetype allCursor_ = 0;    // the next record of the all-records read
    QByteArray lastPage_;        // the data of the last page, for mode 0x10
    int pageRecords_ = 0;
    int countReadings_ = 0;
    int arrivalReading_ = 0;
    QList<QByteArray> arrivals_;
    quint8 stateByte_ = 0;
    QByteArray serial_;
    QList<QByteArray> compareImages_;
    QByteArray clock_;
    int doorOpenings_ = 0;
    int initialisations_ = 0;
    int adminClears_ = 0;
};

}  // namespace sim
