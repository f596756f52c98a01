#pragma once
// Attendance records from a terminal: the 14-byte record, the records of one
// page reply, the status the record is stored under, and the storing of a page
// in one transaction.

#include "Database.h"
#include "Language.h"
#include "Schema.h"
#include "Transaction.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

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

// Stores pages of rows into Checkinout with statements prepared once. A row
// already stored (same terminal, user and time), also one that another writer
// stored while the page was going in, counts as stored before and is left
// alone; any other refusal fails the page and nothing of it stays.
//
// With the record index in place each row is an insert that skips what is
// stored (on PostgreSQL one statement a page, which reports the rows it
// stored); without it (old duplicates kept it from being made) each row is
// looked for first.
//
// EachPage commits every page by itself. Shared suits a download that marks
// nothing before its last page: its pages go into one transaction, each in a
// savepoint, committed about once a second and whenever commit() is called;
// a page that fails is rolled back alone and what came before it committed.
// The destructor commits what is pending.
class CheckinoutWriter {
public:
    enum class Commits { EachPage, Shared };
    explicit CheckinoutWriter(const QSqlDatabase& db, Commits commits = Commits::EachPage);
    ~CheckinoutWriter();
    CheckinoutWriter(const CheckinoutWriter&) = delete;
    CheckinoutWriter& operator=(const CheckinoutWriter&) = delete;

    PageStore store(const QList<CheckinoutRow>& rows);
    // Commits the pages stored so far; false, with the database's text, when
    // the commit was refused (they are then rolled back).
    bool commit(QString* error = nullptr);

private:
    bool prepare(QString* error);
    bool insertMany(const QList<CheckinoutRow>& rows, const QStringList& times, PageStore& result);
    bool insertEach(const QList<CheckinoutRow>& rows, const QStringList& times, PageStore& result);
    bool lookUpEach(const QList<CheckinoutRow>& rows, const QStringList& times, PageStore& result);
    bool exec(const QString& sql);

    QSqlDatabase db_;
    DbKind kind_ = DbKind::SQLite;
    Commits commits_ = Commits::EachPage;
    bool prepared_ = false;
    bool indexed_ = false;  // the record index is there to skip stored rows
    std::optional<Transaction> transaction_;  // rolled back unless committed
    QElapsedTimer openSince_;
    std::unique_ptr<QSqlQuery> insert_;
    std::unique_ptr<QSqlQuery> exists_;
    std::map<qsizetype, QSqlQuery> pageInserts_;  // PostgreSQL: by the page's row count
};

// Stores the rows in one transaction (see CheckinoutWriter).
PageStore StoreCheckinoutRows(const QSqlDatabase& db, const QList<CheckinoutRow>& rows);

}  // namespace quorvel
