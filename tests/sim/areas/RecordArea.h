#pragma once
// The attendance records, 14 bytes each, with the mark a terminal keeps of
// which ones were reported taken: pages of records (0x40: all from the start,
// all onward, the oldest new ones, the last page again), records taken or
// all deleted (0x4E), and a record written onto the terminal (0x41, its 14
// bytes kept as they came, as a new record). The counts reply (0x3C) is CountArea's.
// State file keys: "records", "records_taken".

#include "SimArea.h"

#include <QDateTime>

#include <optional>

namespace sim {

// One record as a terminal keeps it: user id (5 bytes), time (4), verification
// byte, status byte (the door-opened flag in its top bit), work code (3).
QByteArray RecordBytes(quint64 user, quint32 seconds, quint8 verify, quint8 status);
// The 4-byte time of a wall-clock time for terminals that count seconds after
// 2000-01-02 00:00:00; nothing before that day or beyond 32 bits.
std::optional<quint32> RecordSeconds(const QDateTime& at);
// An entry of a state file's list that names a user and a time ("user" and
// "time" needed, besides them only the keys `more`): the user id (5 bytes)
// and the time, a text "yyyy-MM-dd HH:mm:ss" from 2000-01-02 on or the 4-byte
// count as a number. The object into *o for its other keys.
bool JsonTimedEntry(const QJsonValue& v, const QString& at, const QStringList& more, QJsonObject* o, quint64* user,
                    quint32* seconds, QString* error);

class RecordArea : public Area {
public:
    explicit RecordArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;
    void initialise() override;

    // total records, the first `taken` of them already reported taken. The
    // records are made up: user i + 1, one minute apart from 2012-06-01.
    void setRecords(int total, int taken = 0);
    // Records of 14 bytes each, the first `taken` of them already taken.
    void setRecordBytes(const QList<QByteArray>& records, int taken = 0);
    // Records made while the program is reading.
    void appendRecords(const QList<QByteArray>& records);
    QList<QByteArray> records() const { return locked(records_); }
    QList<QByteArray> newRecords() const;  // not yet reported taken
    int recordCount() const;
    int newRecordCount() const;
    // The page read (0x40) answers this many records per page whatever was
    // asked (fewer, or more than a terminal may send). 0: as asked.
    void setPageRecords(int n) { lockedSet(pageRecords_, n); }

private:
    void clear();

    QList<bool> taken_;          // one entry per record
    QList<QByteArray> records_;  // 14 bytes each, beside taken_
    qsizetype firstNew_ = 0;     // no untaken record before it
    qsizetype allCursor_ = 0;    // the next record of the all-records read
    QByteArray lastPage_;        // the data of the last page, for mode 0x10
    int pageRecords_ = 0;
};

}  // namespace sim
