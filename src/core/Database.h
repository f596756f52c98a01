#pragma once
// The data module: the program's one database connection, its fixed queries,
// the cache of the 16 statuses and the in-memory tables of what was read from
// terminals. The connection string chooses SQLite or PostgreSQL.
//
// Outside values always travel as bound parameters. Date-times are bound as
// text "yyyy-MM-dd HH:mm:ss" on both databases: SQLite keeps and compares them
// as that text, PostgreSQL reads it into its timestamps.

#include "ConnectionString.h"
#include "MemTables.h"
#include "Schema.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QString>

namespace quorvel {

// The fixed statements of the data module.
inline constexpr char kSqlQryUser[] = "Select * from Userinfo order by Userid";
inline constexpr char kSqlQryRecord[] = "Select * from V_Record Where Checktime>=:Rq1 and Checktime<=:Rq2";
inline constexpr char kSqlInsertRec[] =
    "Insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) Values(:Userid,:CheckTime,:CheckType,:Sensorid)";
inline constexpr char kSqlQryStatus[] = "Select * from Status order by Statusid";
inline constexpr char kSqlQryRecStatus[] = "Select Clientid,ClientName,RecStatus,Clientnumber from FingerClient";
inline constexpr char kSqlQryMachine[] = "Select * from UserPower order by Userid,clientnumber";

// A date-time as it is bound: "yyyy-MM-dd HH:mm:ss".
QString DateTimeParam(const QDateTime& value);
// A date-time column as read back: SQLite gives the stored text, PostgreSQL a
// date-time. Invalid when the value is neither.
QDateTime DateTimeValue(const QVariant& value);

// The bounds Rq1 and Rq2 of the record query for whole days, both days
// included: from the first second of `from` to the last second of `to`. They
// compare the same on both databases (a bare date would include the next
// day's midnight on PostgreSQL only).
struct RecordRange {
    QString Rq1;
    QString Rq2;
};
RecordRange RecordQueryRange(const QDate& from, const QDate& to);

// True when the database refused a statement because of a unique key or index
// (for a record insert: the record is already stored).
bool IsUniqueViolation(const QSqlError& error, DbKind kind);

// Which of the two databases an open connection speaks.
DbKind DbKindOf(const QSqlDatabase& db);

class TDM : public QObject {
    Q_OBJECT

public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // Closes the connection, then opens the one the text names. A SQLite file
    // that does not exist is not created: it fails. False when the database
    // cannot be used; lastError() says why and never holds the password.
    bool open(const QString& connectionString);
    void close();
    bool isOpen() const { return open_; }
    DbKind kind() const { return kind_; }
    const QString& lastError() const { return lastError_; }

    QSqlDatabase database() const;
    // A work query on the connection (the original's Qry, Qry2, QryPower, AdoQry, AQDownLoadLog).
    QSqlQuery query() const { return QSqlQuery(database()); }

    // Schema and statuses, after the connection opened.
    UpgradeReport upgradeDatabase();
    SchemaStep ensureUserCtrlLog();
    // Fills Status; false (with lastError()) when the table cannot be read or a row not inserted.
    bool loadStatusTable();
    StatusCache Status;
    // The StatusText of each Statusid 0..15 as the table holds it now (empty
    // for a missing row); false (with lastError()) when it cannot be read.
    bool readStatusTexts(std::array<QString, 16>& texts);
    // An edit of the status editor: the row's StatusChar and StatusText.
    bool updateStatus(int statusid, const QString& statusChar, const QString& statusText);

    // The fixed queries, shown in the grids. Each opener runs its statement
    // again; false (with lastError()) when it fails.
    bool openQryUser();
    bool openQryRecord(const QString& rq1, const QString& rq2);
    bool openQryStatus();
    bool openQryRecStatus();
    bool openQryMachine();
    QSqlQueryModel QryUser;
    QSqlQueryModel QryRecord;
    QSqlQueryModel QryStatus;
    QSqlQueryModel QryRecStatus;
    QSqlQueryModel QryMachine;

    // InsertRec. A refusal by the record index gives AlreadyStored.
    enum class InsertResult { Stored, AlreadyStored, Failed };
    InsertResult insertRec(const QString& userid, const QDateTime& checkTime, const QString& checkType,
                           const QString& sensorid);

    // The in-memory tables.
    TMemUser MemUser;
    TMemRecord MemRecord;
    TMemMessage MemMessage;
    TMemAttPic MemAttPic;

private:
    bool fail(const QString& text);
    bool requireOpen();
    QString connectTo(const ConnectionTarget& t);
    static void useWriteAheadJournal(const QSqlDatabase& db);
    bool setModel(QSqlQueryModel& model, QSqlQuery&& q);
    bool openFixed(QSqlQueryModel& model, const char* sql);
    void clearModels();

    QString connectionName_;
    DbKind kind_ = DbKind::None;
    bool open_ = false;
    QString lastError_;
};

}  // namespace quorvel
