/*
 * Reads and writes UserCtrlLog with queries local to each call, so nothing is kept between calls
 * but the connection. Storing opens a transaction of its own and fails if the connection cannot
 * begin one. The period query hands its result over to the caller's model.
 */
#include "MachineLog.h"

#include "Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace quorvel {

namespace {

QString errorText(const QSqlQuery& q)
{
    const QSqlError e = q.lastError();
    return e.text().trimmed().isEmpty() ? QStringLiteral("database error") : e.text();
}

}  // namespace

NewestLogTime NewestMachineLogTime(const QSqlDatabase& db, const QString& clientId)
{
    NewestLogTime r;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("Select CheckTime from UserCtrlLog where Clientid=:A1 order by CheckTime desc limit 1"))) {
        r.error = errorText(q);
        return r;
    }
    q.bindValue(QStringLiteral(":A1"), clientId);
    if (!q.exec()) {
        r.error = errorText(q);
        return r;
    }
    // A terminal without rows is a successful read; `time` then simply stays empty.
    r.ok = true;
    if (q.next()) {
        const QDateTime t = DateTimeValue(q.value(0));
        if (t.isValid())
            r.time = t;
    }
    return r;
}

bool StoreMachineLogRows(const QSqlDatabase& db, const QList<MachineLogRow>& rows, QString* error)
{
    if (rows.isEmpty())
        return true;
    // transaction() needs a non-const object; copies of a QSqlDatabase share one connection, so
    // this acts on the caller's.
    QSqlDatabase conn = db;
    if (!conn.transaction()) {
        if (error)
            *error = conn.lastError().text();
        return false;
    }
    QSqlQuery q(conn);
    bool ok = q.prepare(QStringLiteral("Insert into UserCtrlLog(Clientid,Userid,Checktime,ULog) values(:A1,:A2,:A3,:A4)"));
    for (const MachineLogRow& row : rows) {
        if (!ok)
            break;
        q.bindValue(QStringLiteral(":A1"), row.Clientid);
        q.bindValue(QStringLiteral(":A2"), row.Userid);
        q.bindValue(QStringLiteral(":A3"), DateTimeParam(row.CheckTime));
        q.bindValue(QStringLiteral(":A4"), row.ULog);
        ok = q.exec();
    }
    if (ok && conn.commit())
        return true;
    // If ok is still true, the commit failed and the connection has the reason, otherwise the
    // query has it. The text is taken before the rollback can replace it.
    const QString text = ok ? conn.lastError().text() : errorText(q);
    conn.rollback();
    if (error)
        *error = text;
    return false;
}

bool OpenMachineLogPeriod(QSqlQueryModel& model, const QSqlDatabase& db, const QString& clientId,
                          const QDateTime& from, const QDateTime& to, QString* error)
{
    QSqlQuery q(db);
    if (q.prepare(QString::fromLatin1(kSqlMachineLogPeriod))) {
        q.bindValue(QStringLiteral(":A1"), clientId);
        q.bindValue(QStringLiteral(":A2"), DateTimeParam(from));
        q.bindValue(QStringLiteral(":A3"), DateTimeParam(to));
        if (q.exec()) {
            model.setQuery(std::move(q));
            // The model may fetch rows in batches, so this loops until none are left; an error on
            // the way shows in the model, since q has been moved from.
            while (model.canFetchMore())
                model.fetchMore();
            if (!model.lastError().isValid())
                return true;
            if (error)
                *error = model.lastError().text();
            // An empty query clears the rows already fetched, and also the model's error, which is
            // why that is copied first.
            model.setQuery(QSqlQuery());
            return false;
        }
    }
    if (error)
        *error = errorText(q);
    model.setQuery(QSqlQuery());
    return false;
}

}  // namespace quorvel
