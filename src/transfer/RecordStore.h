#pragma once
// Attendance records from a terminal: the 14-byte record, the records of one
// page reply, the status the record is stored under, and the storing of a page
// in one transaction.

#include "Database.h"
#include "Language.h"
#include "Schema.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace quorvel {

inline constexpr int kAttRecordSize = 14;
inline constexpr int kRecordPageMost = 25;
inline constexpr int kCheckTypeSize = 2;  // characters of Checkinout.CheckType

// Multi-byte fields are big-endian.
struct AttRecord {
    quint64 UserId = 0;      // 40 bits
    quint32 Seconds = 0;     // terminal time
    quint8 VerifyFlags = 0;  // 1, 2 fingerprints, 4 password, 8 card, 16 face, 32 iris
    quint8 StatusByte = 0;   // bits 0..6 status index, bit 7 the door was opened
    quint32 WorkCode = 0;    // 24 bits
};

AttRecord DecodeAttRecord(const uchar* bytes);
QByteArray EncodeAttRecord(const AttRecord& record);

// The records of a reply to the record read: byte 9 is their count, record i
// starts at byte 10 + 14 i. The count is checked against the reply's real
// length and against the count asked for, before anything is decoded.
struct RecordPage {
    bool ok = false;
    QString error;
    QList<AttRecord> records;
};
RecordPage DecodeRecordPage(QByteArrayView reply, int asked);
// The same for the reply's data alone: byte 0 the count, record i at 1 + 14 i.
RecordPage DecodeRecordData(QByteArrayView data, int asked);

// The status entry a record is stored under: the terminal's RecStatus 1 forces
// entry 0, 2 forces entry 1, anything else keeps the record's own index.
struct StatusChoice {
    int index = 0;
    bool openDoor = false;
};
StatusChoice ChooseStatus(quint8 statusByte, int recStatus);

// Checktype of a status index: the table entry's StatusChar, or the index as a
// number when the table has no entry for it (indexes above 15). Checktype
// holds two characters, so an index without an entry that needs more (100 and
// above) is stored with an empty Checktype rather than refused by the database.
QString StatusCharOf(const StatusCache& status, int index);
QString StatusTextOf(const StatusCache& status, int index);

// The name of the verification means; empty for flags without a name. Face
// records name 16, terminal records 32.
QString VerifyModeName(int attFlag, bool faceRecord, const Language& lang);

// One record as it goes into Checkinout.
struct CheckinoutRow {
    QString Userid;
    QDateTime CheckTime;
    QString CheckTimeText;  // bound as it stands instead of CheckTime when set (face records)
    QString CheckType;
    QString Sensorid;
    int WorkType = 0;
    int AttFlag = 0;
    bool OpenDoorFlag = false;
    int statusIndex = 0;
};

// An insert into Checkinout inside the caller's transaction that the record
// index may refuse: Refused when the index refused it (the record is stored
// already, by another program on the same server for instance), Failed for
// any other refusal. A refusal leaves the transaction usable (PostgreSQL would
// end it, so there the insert runs in a savepoint).
enum class RecordInsert { Done, Refused, Failed };
RecordInsert InsertRecordRow(const QSqlDatabase& db, DbKind kind, QSqlQuery& insert);

struct PageStore {
    bool ok = false;
    int stored = 0;
    int alreadyStored = 0;
    QString error;
    QList<CheckinoutRow> rows;  // the rows newly stored, in reply order
};

// Stores the rows in one transaction. A row already stored (same terminal,
// user and time), also one that another writer stored while this page was
// going in, counts as stored before and is left alone; any other refusal
// fails the page and nothing of it stays.
PageStore StoreCheckinoutRows(const QSqlDatabase& db, const QList<CheckinoutRow>& rows);

}  // namespace quorvel
