/*
 * Builds and runs the SQL for listing, searching, moving and deleting staff, and works out the
 * names of their template files. The two list builders only return a BoundStatement; search texts
 * and department ids go into its values. ExecBound binds those values by position, so their order
 * must be the order of the placeholders. The lookups, DeleteStaff and MoveStaff all run their
 * statements through it.
 */
#include "Staff.h"

#include <QDir>
#include <QFile>
#include <QSqlError>

#include <algorithm>

namespace quorvel {

namespace {

// Has to be asked while q still holds the failure. The fallback keeps a failure from being
// reported with an empty reason.
QString errorOf(const QSqlQuery& q)
{
    const QString text = q.lastError().text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

bool runOne(const QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error)
{
    QSqlQuery q(db);
    return ExecBound(q, {sql, values}, error);
}

}  // namespace

BoundStatement StaffOfDepartments(const QList<int>& deptIds, bool everyone)
{
    // An empty list selects everybody too, so a caller that wants no rows must not pass one.
    if (everyone || deptIds.isEmpty())
        return {QStringLiteral("Select * from Userinfo"), {}};
    QStringList marks;
    QVariantList values;
    // One mark per id: {3, 8} gives "in(?,?)" with the values 3 and 8.
    for (int id : deptIds) {
        marks << QStringLiteral("?");
        values << id;
    }
    return {QStringLiteral("Select * from Userinfo where Deptid in(") + marks.join(u',') + u')', values};
}

BoundStatement StaffSearch(const QString& userid, const QString& name, const QString& clientNumber)
{
    QStringList conditions;
    QVariantList values;
    // Each condition is added together with its value, which keeps both lists in step. Userid "7"
    // and clientNumber "5" without a name give "where Userid=? and Userid in (...)" with the
    // values 7, 5. Three empty texts leave out the where and list everybody.
    if (!userid.isEmpty()) {
        conditions << QStringLiteral("Userid=?");
        values << userid;
    }
    if (!name.isEmpty()) {
        conditions << QStringLiteral("Name=?");
        values << name;
    }
    if (!clientNumber.isEmpty()) {
        conditions << QStringLiteral("Userid in (Select Userid from UserPower where ClientNumber=?)");
        values << clientNumber;
    }
    QString sql = QStringLiteral("Select * from Userinfo");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    return {sql, values};
}

// A failed query reads as false as well, since no reason is passed on.
bool StaffExists(const QSqlDatabase& db, const QString& userid)
{
    QSqlQuery q(db);
    return ExecBound(q, {QStringLiteral("Select * from Userinfo where Userid=?"), {userid}}, nullptr) && q.next();
}

StaffNames StaffNamesOf(const QSqlDatabase& db, const QString& userid)
{
    QSqlQuery q(db);
    // The left join keeps a staff member whose department has no Dept row; the name is then found
    // and the department text is empty.
    const BoundStatement s{QStringLiteral("SELECT Userinfo.Userid, Userinfo.Name, Userinfo.Deptid, Dept.DeptName FROM Userinfo "
                                          "Left JOIN Dept ON Userinfo.Deptid = Dept.Deptid where Userinfo.Userid=?"),
                           {userid}};
    if (!ExecBound(q, s, nullptr) || !q.next())
        return {};
    // Copied out first because the next() below moves q off the row. That second call finds out
    // whether another row matched.
    StaffNames found{q.value(3).toString(), q.value(1).toString()};
    return q.next() ? StaffNames{} : found;
}

bool ExecBound(QSqlQuery& q, const BoundStatement& s, QString* error)
{
    // Values go in by position even where the statement names its placeholders, as MoveStaff does
    // with :Deptid and :Userid. A failed prepare skips exec.
    bool ok = q.prepare(s.sql);
    if (ok) {
        for (const QVariant& v : s.values)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok && error)
        *error = errorOf(q);
    return ok;
}

// Built on first use and shared by reference. DeleteStaff binds just the id to each entry, so an
// added statement must have exactly one placeholder.
const QStringList& StaffDeleteStatements()
{
    static const QStringList statements{
        QStringLiteral("Delete From Checkinout where Userid=:Userid"),
        QStringLiteral("Delete From CheckLog where Userid=:Userid"),
        QStringLiteral("Delete From Usershift where Userid=:Userid"),
        QStringLiteral("Delete From UserTempshift where Userid=:Userid"),
        QStringLiteral("Delete From UserLeave where Userid=:Userid"),
        QStringLiteral("Delete From UserPower where Userid=:Userid"),
    };
    return statements;
}

QString StaffTemplateFile(const QString& programDir, const QString& userid, const QString& suffix)
{
    // Digits only: toULongLong alone would take a sign and blanks.
    const bool digits = !userid.isEmpty() && std::all_of(userid.begin(), userid.end(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    // Converting to a number drops leading zeros: "007" with "_3.kor" gives Template/7_3.kor under
    // programDir. Digits beyond the range of qulonglong fail the conversion and give an empty
    // path.
    bool ok = false;
    const qulonglong number = digits ? userid.toULongLong(&ok) : 0;
    if (!ok)
        return {};
    return QDir(programDir).filePath(QStringLiteral("Template/") + QString::number(number) + suffix);
}

QStringList StaffTemplateFiles(const QString& programDir, const QString& userid)
{
    QStringList files;
    for (int n = 0; n < 10; ++n)
        files << StaffTemplateFile(programDir, userid, u'_' + QString::number(n) + QStringLiteral(".kor"));
    files << StaffTemplateFile(programDir, userid, QStringLiteral(".dat"));
    // Whether a path is empty depends on the id alone, so the first one answers for all eleven.
    if (files.first().isEmpty())
        return {};
    return files;
}

StaffDeleteResult DeleteStaff(const QSqlDatabase& db, const QString& programDir, const QStringList& userids,
                              const std::function<void()>& step)
{
    StaffDeleteResult r;
    // A failure is noted and the work goes on, so one id can yield several lines. The Userinfo
    // rows wait for the second loop, after the other tables and files of every id.
    for (const QString& id : userids) {
        for (const QString& sql : StaffDeleteStatements()) {
            QString error;
            if (!runOne(db, sql, {id}, &error))
                r.failures << id + QStringLiteral(": ") + error;
        }
        for (const QString& file : StaffTemplateFiles(programDir, id)) {
            // A file that is not there is no failure.
            if (QFile::exists(file) && !QFile::remove(file))
                r.failures << id + QStringLiteral(": ") + QDir::toNativeSeparators(file);
        }
        if (step)
            step();
    }
    for (const QString& id : userids) {
        QSqlQuery q(db);
        QString error;
        // numRowsAffected is -1 when the driver cannot tell; that adds nothing instead of lowering
        // the count.
        if (ExecBound(q, {QStringLiteral("Delete From Userinfo where Userid=:Userid"), {id}}, &error))
            r.deleted += q.numRowsAffected() > 0 ? q.numRowsAffected() : 0;
        else
            r.failures << id + QStringLiteral(": ") + error;
    }
    return r;
}

// Staff ahead of the failing one have already been updated, and no transaction is opened here to
// take that back. An id without a row is no failure.
bool MoveStaff(const QSqlDatabase& db, const QStringList& userids, int deptId, QString* error,
               const std::function<void()>& step)
{
    for (const QString& id : userids) {
        if (!runOne(db, QStringLiteral("Update Userinfo set Deptid=:Deptid where Userid=:Userid"), {deptId, id}, error))
            return false;
        if (step)
            step();
    }
    return true;
}

QHash<QString, QString> StaffTerminals(const QList<QPair<QString, QString>>& rows)
{
    QHash<QString, QString> out;
    for (const auto& [userid, client] : rows) {
        // The first row of a Userid creates an empty text here, so the comma goes only before
        // later ones: rows (7, 1) and (7, 5) give "1", then "1,5".
        QString& text = out[userid];
        if (!text.isEmpty())
            text += u',';
        text += client;
    }
    return out;
}

}  // namespace quorvel
