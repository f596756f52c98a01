#include "Departments.h"

#include "Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <functional>

namespace quorvel {

namespace {

QString errorOf(const QSqlQuery& q)
{
    // A driver may fail without a text; the fallback keeps the message from being empty.
    const QString text = q.lastError().text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

bool setError(QString* error, const QString& text)
{
    // The result is false in each case, so a caller can record the text and fail in one
    // expression.
    if (error)
        *error = text;
    return false;
}

bool readRows(const QSqlDatabase& db, const QString& sql, QList<DeptRow>* rows, QString* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        return setError(error, errorOf(q));
    while (q.next()) {
        DeptRow r;
        r.Deptid = q.value(QStringLiteral("Deptid")).toInt();
        r.DeptName = q.value(QStringLiteral("DeptName")).toString();
        r.SupDeptid = q.value(QStringLiteral("SupDeptid")).toInt();
        rows->append(r);
    }
    return true;
}

}  // namespace

bool AllDepartments(const QSqlDatabase& db, QList<DeptRow>& rows, QString* error)
{
    rows.clear();
    return readRows(db, QStringLiteral("Select * from Dept order by Deptid,SupDeptid"), &rows, error);
}

// Each parent comes before its children, and siblings keep the order in which they were added. The
// recursion ends because BuildDeptTree hangs a node only under one that is already there, so no
// cycle can arise.
QList<int> DeptTree::depthFirst() const
{
    QList<int> order;
    order.reserve(nodes.size());
    std::function<void(int)> walk = [&](int n) {
        order.append(n);
        for (int c : nodes[n].children)
            walk(c);
    };
    for (int r : roots)
        walk(r);
    return order;
}

// Gives an index into nodes, not a department number. If a number occurs twice, the first in
// depth-first order is found.
int DeptTree::find(int deptId) const
{
    for (int n : depthFirst()) {
        if (nodes[n].deptId == deptId)
            return n;
    }
    return -1;
}

// The order of `others` matters: a row is placed only if its parent is already in the tree, and is
// left out otherwise. With root 1, the rows 5 under 1 and 7 under 5 become nodes 1 and 2; were 7
// to come first, it would be dropped.
DeptTree BuildDeptTree(const QList<DeptRow>& topLevel, const QList<DeptRow>& others)
{
    DeptTree t;
    for (const DeptRow& r : topLevel) {
        t.roots.append(static_cast<int>(t.nodes.size()));
        t.nodes.append({r.Deptid, r.DeptName, -1, {}});
    }
    for (const DeptRow& r : others) {
        const int parent = t.find(r.SupDeptid);
        if (parent < 0)
            continue;
        const int n = static_cast<int>(t.nodes.size());
        t.nodes.append({r.Deptid, r.DeptName, parent, {}});
        // The parent is reached by index again, because the append may have moved the nodes and a
        // reference taken before it would dangle.
        t.nodes[parent].children.append(n);
        t.lastParent = parent;
    }
    return t;
}

// The node's own number comes first, then those of all levels below it. An index outside the tree
// gives an empty list.
QList<int> DeptSubtreeIds(const DeptTree& tree, int node)
{
    QList<int> ids;
    if (node < 0 || node >= tree.nodes.size())
        return ids;
    std::function<void(int)> walk = [&](int n) {
        ids.append(tree.nodes[n].deptId);
        for (int c : tree.nodes[n].children)
            walk(c);
    };
    walk(node);
    return ids;
}

// A node 5 with the children 7 and 9 gives "5,7,9".
QString DeptSubtreeList(const DeptTree& tree, int node)
{
    QStringList parts;
    for (int id : DeptSubtreeIds(tree, node))
        parts << QString::number(id);
    return parts.join(u',');
}

DeptLoad LoadDepartments(const QSqlDatabase& db, const QString& rootName)
{
    DeptLoad load;
    QList<DeptRow> top;
    if (!readRows(db, QStringLiteral("Select * From Dept where SupDeptid = 0"), &top, &load.error))
        return load;
    // With no top-level department, one is created under parent 0 and the rows are read again, so
    // the tree holds the number the database now has for it.
    if (top.isEmpty()) {
        if (!AddDepartment(db, rootName, 0, &load.error))
            return load;
        if (!readRows(db, QStringLiteral("Select * From Dept where SupDeptid = 0"), &top, &load.error))
            return load;
    }
    QList<DeptRow> others;
    if (!readRows(db, QStringLiteral("Select * From Dept where SupDeptid <> 0 order by SupDeptid,Deptid "), &others,
                  &load.error))
        return load;
    load.tree = BuildDeptTree(top, others);
    // Set only when each step has succeeded; the returns above leave the reason in load.error.
    load.ok = true;
    return load;
}

namespace {

// One attempt: the next number read and taken in one transaction. `taken` is
// set when a unique index refused the row and the number is now another
// department's (another program took it); a refusal for anything else, a
// name the database holds unique for instance, is final.
std::optional<int> AddDepartmentOnce(const QSqlDatabase& db, DbKind kind, const QString& name, int parentId,
                                     QString* error, bool* taken)
{
    QSqlDatabase conn = db;
    const bool sqlite = kind == DbKind::SQLite;
    // SQLite: the write lock from the start, so the number read stays free.
    QSqlQuery begin(db);
    if (sqlite ? !begin.exec(QStringLiteral("BEGIN IMMEDIATE")) : !conn.transaction()) {
        setError(error, sqlite ? errorOf(begin) : conn.lastError().text());
        return std::nullopt;
    }
    // A transaction begun by a statement is also ended by one; the other kind goes through the
    // driver's own calls.
    const auto end = [&](bool commit) {
        if (sqlite)
            return QSqlQuery(db).exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        return commit ? conn.commit() : conn.rollback();
    };
    QSqlQuery q(db);
    QSqlQuery insert(db);
    int id = 0;
    // The error is read before the rollback, and the number is looked up after it: PostgreSQL
    // refuses queries in a failed transaction until that is rolled back. While id is still 0 no
    // number had been read, so there is nothing to look up.
    const auto failed = [&](const QSqlQuery& bad) -> std::optional<int> {
        setError(error, errorOf(bad));
        const bool unique = IsUniqueViolation(bad.lastError(), kind);
        end(false);
        if (unique && id > 0) {
            QSqlQuery holder(db);
            holder.prepare(QStringLiteral("Select count(*) from Dept where Deptid=:Deptid"));
            holder.bindValue(QStringLiteral(":Deptid"), id);
            *taken = holder.exec() && holder.next() && holder.value(0).toInt() > 0;
        }
        return std::nullopt;
    };
    // An empty table gives 0 + 1 = 1; a highest number of 12 gives 13.
    if (!q.exec(QStringLiteral("Select coalesce(max(Deptid),0)+1 from Dept")) || !q.next())
        return failed(q);
    id = q.value(0).toInt();
    q.finish();
    if (!insert.prepare(QStringLiteral("Insert into Dept(Deptid,DeptName,SupDeptid) values(:Deptid,:DeptName,:SupDeptid)")))
        return failed(insert);
    insert.bindValue(QStringLiteral(":Deptid"), id);
    insert.bindValue(QStringLiteral(":DeptName"), name);
    insert.bindValue(QStringLiteral(":SupDeptid"), parentId);
    if (!insert.exec())
        return failed(insert);
    insert.finish();
    // After a refused commit the transaction may still be open, and the rollback keeps it from
    // lingering on the connection.
    if (!end(true)) {
        setError(error, conn.lastError().text());
        end(false);
        return std::nullopt;
    }
    return id;
}

}  // namespace

std::optional<int> AddDepartment(const QSqlDatabase& db, const QString& name, int parentId, QString* error)
{
    const DbKind kind = DbKindOf(db);
    // Each refusal means another program took a number meanwhile, for good,
    // so the programs between them always get on; the bound only guards.
    constexpr int kAttempts = 1000;
    for (int attempt = 1;; ++attempt) {
        bool taken = false;
        const std::optional<int> id = AddDepartmentOnce(db, kind, name, parentId, error, &taken);
        if (id || !taken || attempt == kAttempts)
            return id;
    }
}

bool RenameDepartment(const QSqlDatabase& db, int deptId, const QString& name, QString* error)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("Update Dept Set DeptName=:DeptName where Deptid=:Deptid")))
        return setError(error, errorOf(q));
    q.bindValue(QStringLiteral(":DeptName"), name);
    q.bindValue(QStringLiteral(":Deptid"), deptId);
    // A number that no department has is no error: the update then changes no row and the result
    // is true.
    return q.exec() || setError(error, errorOf(q));
}

bool DeleteDepartment(const QSqlDatabase& db, int deptId, int parentId, QString* error)
{
    QSqlDatabase conn = db;
    // False when the database starts no transaction here; committing and rolling back are then
    // left alone.
    const bool own = conn.transaction();
    QSqlQuery del(db);
    QSqlQuery move(db);
    bool ok = del.prepare(QStringLiteral("delete from Dept where Deptid=:Deptid"));
    if (ok) {
        del.bindValue(QStringLiteral(":Deptid"), deptId);
        ok = del.exec();
    }
    if (!ok) {
        setError(error, errorOf(del));
    } else {
        // The department's users move to parentId in the same transaction as the delete, so with
        // `own` set a failure here also brings the department back. Departments below it are not
        // moved; DeptDeleteCheck refuses a node that has children.
        ok = move.prepare(QStringLiteral("Update Userinfo Set Deptid=:Deptid1 where Deptid=:Deptid2"));
        if (ok) {
            move.bindValue(QStringLiteral(":Deptid1"), parentId);
            move.bindValue(QStringLiteral(":Deptid2"), deptId);
            ok = move.exec();
        }
        if (!ok)
            setError(error, errorOf(move));
    }
    if (ok && own && !conn.commit()) {
        setError(error, conn.lastError().text());
        ok = false;
    }
    if (!ok && own)
        conn.rollback();
    return ok;
}

// The order of the tests decides which reason is given: the first top-level department is reported
// as such even if it has children. Another top-level one without children gives NoParent, as there
// is no department above it to take its users.
DeptDeleteRule DeptDeleteCheck(const DeptTree& tree, int node)
{
    if (node < 0 || node >= tree.nodes.size())
        return DeptDeleteRule::NoParent;
    if (!tree.roots.isEmpty() && tree.roots.first() == node)
        return DeptDeleteRule::FirstTopLevel;
    if (!tree.nodes[node].children.isEmpty())
        return DeptDeleteRule::HasChildren;
    if (tree.nodes[node].parent < 0)
        return DeptDeleteRule::NoParent;
    return DeptDeleteRule::Allowed;
}

}  // namespace quorvel
