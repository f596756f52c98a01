#pragma once
// The departments: the tree read from Dept, the list of a department and all
// departments below it, and the changes the staff page makes to Dept.

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace quorvel {

struct DeptRow {
    int Deptid = 0;
    QString DeptName;
    int SupDeptid = 0;
};

// The tree as the views show it: nodes in the order they were added, each with
// its parent (-1 at the top level) and its children in order.
struct DeptTree {
    struct Node {
        int deptId = 0;
        QString name;
        int parent = -1;
        QList<int> children;
    };
    QList<Node> nodes;
    QList<int> roots;
    // The parent that took the last child, or -1 (the combo's selection).
    int lastParent = -1;

    // Nodes in depth-first order: a node, its whole subtree, then its next sibling.
    QList<int> depthFirst() const;
    // The first node in depth-first order that carries the id, or -1.
    int find(int deptId) const;
};

// Top-level rows in the order given, then the others (ordered by SupDeptid,
// Deptid), each under the first node that carries its SupDeptid at that
// moment; a row whose parent has no node yet gets none.
DeptTree BuildDeptTree(const QList<DeptRow>& topLevel, const QList<DeptRow>& others);

// The node's Deptid followed by every department below it, depth-first,
// joined by "," ("2,3").
QString DeptSubtreeList(const DeptTree& tree, int node);
QList<int> DeptSubtreeIds(const DeptTree& tree, int node);

// Every department, ordered by Deptid and SupDeptid (what terminals are sent).
bool AllDepartments(const QSqlDatabase& db, QList<DeptRow>& rows, QString* error);

struct DeptLoad {
    DeptTree tree;
    bool ok = false;
    QString error;
};
// Reads Dept; when it holds no top-level department, stores one named
// `rootName` first, so the tree always has a root.
DeptLoad LoadDepartments(const QSqlDatabase& db, const QString& rootName);

// Dept has no identity column: a new department takes the next free Deptid,
// read and taken in one transaction. Two programs on one database never take
// the same number: SQLite's transaction holds the write lock from its start,
// and on a server the unique index on Deptid refuses the second one, which
// reads the next number and tries again. The Deptid of the new row, or
// nothing (the database refused it; `error` says why).
std::optional<int> AddDepartment(const QSqlDatabase& db, const QString& name, int parentId, QString* error);
bool RenameDepartment(const QSqlDatabase& db, int deptId, const QString& name, QString* error);
// Removes the department and moves its staff to the parent, both or neither.
bool DeleteDepartment(const QSqlDatabase& db, int deptId, int parentId, QString* error);

// Whether a department may be deleted from the tree.
enum class DeptDeleteRule {
    Allowed,
    FirstTopLevel,  // the root the tree falls back to
    HasChildren,
    NoParent,  // a top-level department: its staff would have nowhere to go
};
DeptDeleteRule DeptDeleteCheck(const DeptTree& tree, int node);

}  // namespace quorvel
