#include "StaffRights.h"

#include "DecimalText.h"
#include "Staff.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace quorvel {

namespace {

bool Run(const QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error)
{
    QSqlQuery q(db);
    return ExecBound(q, {sql, values}, error);
}

// Runs work in one transaction: committed when it succeeds, rolled back otherwise.
bool InTransaction(const QSqlDatabase& db, QString* error, const std::function<bool()>& work)
{
    QSqlDatabase conn = db;
    const bool own = conn.transaction();
    bool ok = work();
    if (ok && own && !conn.commit()) {
        ok = false;
        if (error)
            *error = conn.lastError().text();
    }
    if (!ok && own)
        conn.rollback();
    return ok;
}

}  // namespace

bool TerminalsOfGroup(const QSqlDatabase& db, int floorId, QList<RightsTerminal>& terminals, QString* error)
{
    terminals.clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!ExecBound(q,
                   {QStringLiteral("Select Clientnumber, ClientName from FingerClient where Floorid=? order by Clientnumber"),
                    {floorId}},
                   error))
        return false;
    while (q.next())
        terminals.append({q.value(0).toString(), q.value(1).toString()});
    return true;
}

bool RightsOf(const QSqlDatabase& db, const QString& userid, QStringList& clientNumbers, QString* error)
{
    clientNumbers.clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!ExecBound(q, {QStringLiteral("Select ClientNumber from UserPower where Userid=? order by ClientNumber"), {userid}},
                   error))
        return false;
    while (q.next())
        clientNumbers << q.value(0).toString();
    return true;
}

bool SameClientNumber(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const std::optional<quint64> x = ParseDigits(a.trimmed());
    const std::optional<quint64> y = ParseDigits(b.trimmed());
    return x && y && *x == *y;
}

bool SetStaffRights(const QSqlDatabase& db, const QStringList& userids, const QStringList& clientNumbers, QString* error)
{
    return InTransaction(db, error, [&] {
        for (const QString& user : userids) {
            if (!Run(db, QStringLiteral("Delete from UserPower where Userid=?"), {user}, error))
                return false;
            for (const QString& client : clientNumbers) {
                if (!Run(db, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                         {user, client, 0}, error))
                    return false;
            }
        }
        return true;
    });
}

bool CopyStaffRights(const QSqlDatabase& db, const QString& source, const QStringList& userids,
                     const std::function<void()>& step, QString* error)
{
    return InTransaction(db, error, [&] {
        QSqlQuery from(db);
        from.setForwardOnly(true);
        if (!ExecBound(from, {QStringLiteral("Select Groupid, UserFlag from Userinfo where Userid=?"), {source}}, error))
            return false;
        if (!from.next()) {
            if (error)
                *error = QStringLiteral("no staff member ") + source;
            return false;
        }
        const QVariant group = from.value(0);
        const QVariant flag = from.value(1);
        from.finish();
        QList<QPair<QString, QVariant>> rights;
        QSqlQuery power(db);
        power.setForwardOnly(true);
        if (!ExecBound(power,
                       {QStringLiteral("Select ClientNumber, PowerFlag from UserPower where Userid=? order by ClientNumber"),
                        {source}},
                       error))
            return false;
        while (power.next())
            rights.append({power.value(0).toString(), power.value(1)});
        power.finish();

        for (const QString& user : userids) {
            if (user != source) {
                if (!Run(db, QStringLiteral("Update Userinfo set Groupid=?, UserFlag=? where Userid=?"), {group, flag, user},
                         error)
                    || !Run(db, QStringLiteral("Delete from UserPower where Userid=?"), {user}, error))
                    return false;
                for (const auto& [client, powerFlag] : rights) {
                    if (!Run(db, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                             {user, client, powerFlag}, error))
                        return false;
                }
            }
            if (step)
                step();
        }
        return true;
    });
}

}  // namespace quorvel
