#include "RecordRepair.h"

#include "Database.h"
#include "RecordStore.h"
#include "Transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace quorvel {

namespace {

// The columns copied both ways; Logid and OpenDoorFlag are not: rows put
// back get new numbers and the column defaults.
struct MovedRow {
    QString Userid;
    QDateTime CheckTime;
    QString CheckType;
    QString Sensorid;
    int WorkType = 0;
    int AttFlag = 0;
    bool Checked = false;
};

// A missing text is an empty one, as the side table wants a user id.
QString Text(const QVariant& v)
{
    const QString s = v.toString();
    return s.isNull() ? QStringLiteral("") : s;
}

MovedRow ReadRow(const QSqlQuery& q)
{
    MovedRow r;
    r.Userid = Text(q.value(QStringLiteral("Userid")));
    r.CheckTime = DateTimeValue(q.value(QStringLiteral("CheckTime")));
    r.CheckType = Text(q.value(QStringLiteral("CheckType")));
    r.Sensorid = Text(q.value(QStringLiteral("Sensorid")));
    r.WorkType = q.value(QStringLiteral("WorkType")).toInt();
    r.AttFlag = q.value(QStringLiteral("AttFlag")).toInt();
    r.Checked = q.value(QStringLiteral("Checked")).toBool();
    return r;
}

void BindRow(QSqlQuery& q, const MovedRow& r, const QDateTime& checkTime)
{
    q.bindValue(QStringLiteral(":Userid"), r.Userid);
    q.bindValue(QStringLiteral(":checktime"), DateTimeParam(checkTime));
    q.bindValue(QStringLiteral(":checktype"), r.CheckType);
    q.bindValue(QStringLiteral(":sensorid"), r.Sensorid);
    q.bindValue(QStringLiteral(":worktype"), r.WorkType);
    q.bindValue(QStringLiteral(":attflag"), r.AttFlag);
    q.bindValue(QStringLiteral(":checked"), r.Checked);
}


// Enters the terminal as repaired; a row already there is as good.
bool MarkRepaired(const QSqlDatabase& db, DbKind kind, const QString& clientNumber)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("Insert into T_UpdateClient(Clientid) values(:Clientid)"));
    q.bindValue(QStringLiteral(":Clientid"), clientNumber);
    return InsertRecordRow(db, kind, q) != RecordInsert::Failed;
}

void BindRange(QSqlQuery& q, const QString& clientNumber)
{
    q.bindValue(QStringLiteral(":Sensorid"), clientNumber);
    q.bindValue(QStringLiteral(":Checktime1"), QString::fromLatin1(kRepairFrom));
    q.bindValue(QStringLiteral(":Checktime2"), QString::fromLatin1(kRepairTo));
}

}  // namespace

RepairStart RecordRepairStart(const QSqlDatabase& db, DbKind, const QString& clientNumber, bool recTimeSeconds)
{
    if (recTimeSeconds)
        return RepairStart::Repaired;

    QSqlQuery marked(db);
    marked.prepare(QStringLiteral("Select * from T_UpdateClient where Clientid=:Clientid"));
    marked.bindValue(QStringLiteral(":Clientid"), clientNumber);
    // A terminal whose state cannot be read is not moved: were it repaired
    // already, its rows would be shifted a second time.
    if (!marked.exec())
        return RepairStart::Failed;
    int rows = 0;
    while (marked.next())
        ++rows;
    if (rows > 0)
        return rows == 1 ? RepairStart::Repaired : RepairStart::Pending;
    marked.finish();

    // Rows aside from an earlier run: they are the ones to put back, alone.
    QSqlQuery aside(db);
    aside.prepare(QStringLiteral("Select count(*) from T_Checkinout where Sensorid=:Sensorid"));
    aside.bindValue(QStringLiteral(":Sensorid"), clientNumber);
    if (!aside.exec() || !aside.next())
        return RepairStart::Failed;
    if (aside.value(0).toLongLong() > 0)
        return RepairStart::Pending;
    aside.finish();

    // Declared before the transaction: a statement freed inside a transaction
    // that failed would be refused (PostgreSQL), so they go after the rollback.
    QSqlQuery select(db);
    QSqlQuery insert(db);
    QSqlQuery remove(db);
    Transaction t(db);
    if (!t.isOpen())
        return RepairStart::Failed;
    select.prepare(QStringLiteral("Select * from Checkinout where Sensorid=:Sensorid and Checktime>:Checktime1 "
                                  "and Checktime<:Checktime2 order by Logid"));
    BindRange(select, clientNumber);
    if (!select.exec())
        return RepairStart::Failed;
    std::vector<MovedRow> moved;
    while (select.next())
        moved.push_back(ReadRow(select));
    select.finish();

    insert.prepare(QStringLiteral("Insert into T_Checkinout(Userid,checktime,checktype,sensorid,worktype,attflag,checked) "
                                  "values(:Userid,:checktime,:checktype,:sensorid,:worktype,:attflag,:checked)"));
    for (const MovedRow& r : moved) {
        BindRow(insert, r, r.CheckTime);
        // A row that cannot be copied must stay where it is, and so must the
        // others: the move is undone whole.
        if (!insert.exec())
            return RepairStart::Failed;
    }
    remove.prepare(QStringLiteral("Delete from Checkinout where Sensorid=:Sensorid and Checktime>:Checktime1 "
                                  "and Checktime<:Checktime2"));
    BindRange(remove, clientNumber);
    if (!remove.exec() || remove.numRowsAffected() != static_cast<int>(moved.size()))
        return RepairStart::Failed;
    if (!t.commit())
        return RepairStart::Failed;
    return RepairStart::Pending;
}

bool RecordRepairFinish(const QSqlDatabase& db, DbKind kind, const QString& clientNumber, int mode,
                        const std::function<void(const QString&)>& memoLine)
{
    if (memoLine)
        memoLine(QStringLiteral("..."));

    QSqlQuery select(db);
    QSqlQuery probe(db);
    QSqlQuery insert(db);
    QSqlQuery remove(db);
    Transaction t(db);
    if (!t.isOpen())
        return false;
    select.prepare(QStringLiteral("Select * from T_Checkinout where Sensorid=:Sensorid order by Logid"));
    select.bindValue(QStringLiteral(":Sensorid"), clientNumber);
    if (!select.exec())
        return false;
    std::vector<MovedRow> moved;
    while (select.next())
        moved.push_back(ReadRow(select));
    select.finish();

    if (moved.empty())
        return MarkRepaired(db, kind, clientNumber) && t.commit();

    // Three probes tell whether the download stored the rows at their old
    // times: the first row, the one after it and the last.
    int misses = 3;
    if (mode != kRepairNoRecords) {
        misses = 0;
        const std::size_t n = moved.size();
        probe.prepare(QStringLiteral("select * from Checkinout where userid=:userid and checktime=:checktime"));
        for (const std::size_t i : {std::size_t(0), std::min<std::size_t>(1, n - 1), n - 1}) {
            probe.bindValue(QStringLiteral(":userid"), moved[i].Userid);
            probe.bindValue(QStringLiteral(":checktime"), DateTimeParam(moved[i].CheckTime));
            // A probe that fails tells nothing; guessing could shift the rows wrongly.
            if (!probe.exec())
                return false;
            if (!probe.next())
                ++misses;
            probe.finish();
        }
    }
    const bool shift = misses > 1;

    insert.prepare(QStringLiteral("Insert into Checkinout(Userid,checktime,checktype,sensorid,worktype,attflag,checked) "
                                  "values(:Userid,:checktime,:checktype,:sensorid,:worktype,:attflag,:checked)"));
    for (const MovedRow& r : moved) {
        BindRow(insert, r, shift ? r.CheckTime.addDays(-1) : r.CheckTime);
        // A row the download stored again is refused by the record index and
        // is there already; any other refusal undoes the whole put-back.
        if (InsertRecordRow(db, kind, insert) == RecordInsert::Failed)
            return false;
    }
    remove.prepare(QStringLiteral("Delete from T_Checkinout where Sensorid=:Sensorid"));
    remove.bindValue(QStringLiteral(":Sensorid"), clientNumber);
    if (!remove.exec())
        return false;
    return MarkRepaired(db, kind, clientNumber) && t.commit();
}

}  // namespace quorvel
