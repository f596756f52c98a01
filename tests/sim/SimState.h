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
    // total records, the first `taken` of them already reported taken.
    void setRecords(int total, int taken = 0);
    int recordCount() const;
    int newRecordCount() const;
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
    quint8 stateByte_ = 0;
    QByteArray serial_;
    QList<QByteArray> compareImages_;
    QByteArray clock_;
    int doorOpenings_ = 0;
    int initialisations_ = 0;
    int adminClears_ = 0;
};

}  // namespace sim
