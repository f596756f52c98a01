/*
 * Reads and rewrites the terminals that staff members are registered on. The two list readers are
 * single queries through ExecBound, while SetStaffRights and CopyStaffRights send their statements
 * through one SqlTransaction and reach its commit only if none failed. Both replace rights by
 * deleting a member's UserPower rows and inserting new ones, so nothing of the old rows is carried
 * over.
 */
#include "StaffRights.h"

#include "DecimalText.h"
#include "SqlTransaction.h"
#include "Staff.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace quorvel {


// The list is cleared before the query, so after a failure it is empty and holds nothing from an
// earlier call. RightsOf does the same.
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
    // Blanks around a number are ignored, so " 7" equals "07". Both texts must parse, or two texts
    // that are not numbers would match as two missing values.
    const std::optional<quint64> x = ParseDigits(a.trimmed());
    const std::optional<quint64> y = ParseDigits(b.trimmed());
    return x && y && *x == *y;
}

bool SetStaffRights(const QSqlDatabase& db, const QStringList& userids, const QStringList& clientNumbers, QString* error)
{
    SqlTransaction t(db);
    for (const QString& user : userids) {
        // The old rights go first, so an empty clientNumbers leaves the member with none.
        if (!t.run(QStringLiteral("Delete from UserPower where Userid=?"), {user}, error))
            return false;
        for (const QString& client : clientNumbers) {
            if (!t.run(QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                       {user, client, 0}, error))
                return false;
        }
    }
    return t.commit(error);
}

bool CopyStaffRights(const QSqlDatabase& db, const QString& source, const QStringList& userids,
                     const std::function<void()>& step, QString* error)
{
    SqlTransaction t(db);
    QSqlQuery* from = t.run(QStringLiteral("Select Groupid, UserFlag from Userinfo where Userid=?"), {source}, error);
    if (!from)
        return false;
    // Checked before anything is deleted: an unknown source must not cost the others their rights.
    if (!from->next()) {
        if (error)
            *error = QStringLiteral("no staff member ") + source;
        return false;
    }
    // Taken out of the query before the next t.run, so nothing below relies on it still standing
    // on its row. As a QVariant, a NULL is carried over as NULL.
    const QVariant group = from->value(0);
    const QVariant flag = from->value(1);
    QList<QPair<QString, QVariant>> rights;
    QSqlQuery* power =
        t.run(QStringLiteral("Select ClientNumber, PowerFlag from UserPower where Userid=? order by ClientNumber"), {source},
              error);
    if (!power)
        return false;
    while (power->next())
        rights.append({power->value(0).toString(), power->value(1)});

    for (const QString& user : userids) {
        // The source already has these values, so it is only counted by step.
        if (user != source) {
            if (!t.run(QStringLiteral("Update Userinfo set Groupid=?, UserFlag=? where Userid=?"), {group, flag, user}, error)
                || !t.run(QStringLiteral("Delete from UserPower where Userid=?"), {user}, error))
                return false;
            for (const auto& [client, powerFlag] : rights) {
                if (!t.run(QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                           {user, client, powerFlag}, error))
                    return false;
            }
        }
        // Runs ahead of the commit, so the last step does not yet mean that the changes are
        // stored.
        if (step)
            step();
    }
    return t.commit(error);
}

}  // namespace quorvel
