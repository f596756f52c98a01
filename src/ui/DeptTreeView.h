#pragma once
// The department tree on a tree widget: each item carries its Deptid, top-level
// departments show the group image, the others the two-figure image.

#include "Departments.h"

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvel {

// Fills the tree, selects the last top-level department and expands it all.
void FillDeptTree(QTreeWidget* tree, const DeptTree& depts);
// The staff editor's combo: the same tree as its drop-down; the department
// that took the last child is selected, nothing is expanded.
void FillDeptTreeCombo(QComboBox* combo, const DeptTree& depts);
// Selects the combo's first node (depth-first) that carries the Deptid, or its
// first node when none does.
void SelectDeptInCombo(QComboBox* combo, int deptId);
// The Deptid of the combo's selected node; 0 for none.
int DeptIdInCombo(const QComboBox* combo);

int DeptIdOf(const QTreeWidgetItem* item);
QTreeWidgetItem* AddDeptItem(QTreeWidget* tree, QTreeWidgetItem* parent, int deptId, const QString& name);
// The tree as it stands now (after adds and deletes), and the node of `item` in it.
DeptTree DeptTreeOf(const QTreeWidget* tree, const QTreeWidgetItem* item, int* node);

}  // namespace quorvel
