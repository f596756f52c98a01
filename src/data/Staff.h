#pragma once
// The staff of the staff page: which rows the grid lists (a department subtree
// or a search), moving staff between departments, and deleting a staff member
// with every row and template file that belongs to them.

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace quorvel {

// A statement with its values, bound in order.
struct BoundStatement {
    QString sql;
    QVariantList values;
};

// Every staff member (a top-level department), or those of the departments given.
BoundStatement StaffOfDepartments(const QList<int>& deptIds, bool everyone);
// The search: each non-empty text adds a condition, joined by AND; the texts
// are bound, never part of the statement.
BoundStatement StaffSearch(const QString& userid, const QString& name, const QString& clientNumber);
// Prepares and runs a statement; false with the reason.
bool ExecBound(QSqlQuery& q, const BoundStatement& s, QString* error);

// Whether a Userinfo row has this staff number (compared as text).
bool StaffExists(const QSqlDatabase& db, const QString& userid);
// The department name and the name of one staff member; both empty unless
// exactly one row has the number.
struct StaffNames {
    QString dept;
    QString name;
};
StaffNames StaffNamesOf(const QSqlDatabase& db, const QString& userid);

// The statements that remove one staff member's rows, in order; Userinfo is
// not among them (the caller removes the row once the rest has gone).
const QStringList& StaffDeleteStatements();

// The template files of a staff member: fingerprints 0 to 9 and the face
// template, named by the staff number as a parsed number. Empty when the id
// is not a plain number, so no text from the database ever becomes a path.
QStringList StaffTemplateFiles(const QString& programDir, const QString& userid);
// One such file: "Template/" + the number + `suffix` ("_3.kor", ".dat", "_0.irs"); empty as above.
QString StaffTemplateFile(const QString& programDir, const QString& userid, const QString& suffix);

struct StaffDeleteResult {
    QStringList failures;  // one line per statement or file that failed
    int deleted = 0;       // Userinfo rows removed
};
// For each id: every statement of StaffDeleteStatements on its own (a table
// the database lacks fails that statement only), the template files, then
// the Userinfo rows. `step` runs after each staff member.
StaffDeleteResult DeleteStaff(const QSqlDatabase& db, const QString& programDir, const QStringList& userids,
                              const std::function<void()>& step = {});

// Moves the staff to the department; false with the reason at the first failure.
bool MoveStaff(const QSqlDatabase& db, const QStringList& userids, int deptId, QString* error,
               const std::function<void()>& step = {});

// The terminals each staff member is stored on (UserPower), joined by "," in
// the order given ("1,5,12"), by Userid.
QHash<QString, QString> StaffTerminals(const QList<QPair<QString, QString>>& userPowerRows);

}  // namespace quorvel
