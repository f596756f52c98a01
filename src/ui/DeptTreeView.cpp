/*
 * Converts the department tree between the flat node list of DeptTree and Qt's tree and combo
 * widgets. Nodes refer to their parent by list index, with a negative index for the top level, and
 * each widget item carries its department id under Qt::UserRole. The fill functions need every
 * parent to stand before its children in the list, an order that DeptTreeOf also produces.
 */
#include "DeptTreeView.h"

#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>

namespace quorvel {

namespace {

QIcon deptIcon(bool topLevel)
{
    return QApplication::style()->standardIcon(topLevel ? QStyle::SP_DirHomeIcon : QStyle::SP_DirIcon);
}

// A node below the top level becomes the combo's current item through its parent's root.
void selectIndex(QComboBox* combo, const QModelIndex& index)
{
    combo->setRootModelIndex(index.parent());
    combo->setCurrentIndex(index.row());
    // With the root reset, the popup shows the whole tree again, while the chosen item stays
    // current.
    combo->setRootModelIndex(QModelIndex());
}

}  // namespace

// No item gives 0, as does an item that carries no id.
int DeptIdOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

QTreeWidgetItem* AddDeptItem(QTreeWidget* tree, QTreeWidgetItem* parent, int deptId, const QString& name)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, name);
    item->setData(0, Qt::UserRole, deptId);
    item->setIcon(0, deptIcon(parent == nullptr));
    return item;
}

void FillDeptTree(QTreeWidget* tree, const DeptTree& depts)
{
    tree->clear();
    QList<QTreeWidgetItem*> items(depts.nodes.size(), nullptr);
    QTreeWidgetItem* selected = nullptr;
    for (qsizetype i = 0; i < depts.nodes.size(); ++i) {
        const DeptTree::Node& n = depts.nodes[i];
        items[i] = AddDeptItem(tree, n.parent < 0 ? nullptr : items[n.parent], n.deptId, n.name);
        // The last top-level node wins and becomes the current item; an empty list selects
        // nothing.
        if (n.parent < 0)
            selected = items[i];
    }
    if (selected)
        tree->setCurrentItem(selected);
    tree->expandAll();
}

void FillDeptTreeCombo(QComboBox* combo, const DeptTree& depts)
{
    // Model and view belong to the combo, which deletes them.
    auto* model = new QStandardItemModel(combo);
    QList<QStandardItem*> items(depts.nodes.size(), nullptr);
    for (qsizetype i = 0; i < depts.nodes.size(); ++i) {
        const DeptTree::Node& n = depts.nodes[i];
        auto* item = new QStandardItem(deptIcon(n.parent < 0), n.name);
        item->setData(n.deptId, Qt::UserRole);
        item->setEditable(false);
        if (n.parent < 0)
            model->appendRow(item);
        else
            items[n.parent]->appendRow(item);
        items[i] = item;
    }
    auto* view = new QTreeView(combo);
    view->setHeaderHidden(true);
    combo->setModel(model);
    combo->setView(view);
    if (depts.lastParent >= 0)
        selectIndex(combo, items[depts.lastParent]->index());
    else
        combo->setCurrentIndex(-1);
}

// Searches depth first, each node before its children, and takes the first match. An unknown id
// selects the first node of the tree; an empty model leaves the combo alone.
void SelectDeptInCombo(QComboBox* combo, int deptId)
{
    const QAbstractItemModel* model = combo->model();
    QModelIndex first;
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            if (!first.isValid())
                first = i;
            if (i.data(Qt::UserRole).toInt() == deptId)
                return i;
            const QModelIndex below = find(i);
            if (below.isValid())
                return below;
        }
        return {};
    };
    const QModelIndex found = find(QModelIndex());
    if (found.isValid() || first.isValid())
        selectIndex(combo, found.isValid() ? found : first);
}

// Returns 0 when nothing is selected.
int DeptIdInCombo(const QComboBox* combo)
{
    return combo->currentIndex() < 0 ? 0 : combo->currentData(Qt::UserRole).toInt();
}

// The index of item goes to *node, or -1 when item is null or not in this tree.
DeptTree DeptTreeOf(const QTreeWidget* tree, const QTreeWidgetItem* item, int* node)
{
    DeptTree t;
    if (node)
        *node = -1;
    std::function<int(const QTreeWidgetItem*, int)> add = [&](const QTreeWidgetItem* it, int parent) {
        // The index is fixed before the children are added, so parents precede them. A with
        // children B and C, and D under B, gives A 0, B 1, D 2, C 3, and A's children are 1 and 3.
        // Parents are passed on by index because append may move the nodes.
        const int n = static_cast<int>(t.nodes.size());
        t.nodes.append({DeptIdOf(it), it->text(0), parent, {}});
        if (parent < 0)
            t.roots.append(n);
        else
            t.nodes[parent].children.append(n);
        if (it == item && node)
            *node = n;
        for (int c = 0; c < it->childCount(); ++c)
            add(it->child(c), n);
        return n;
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        add(tree->topLevelItem(i), -1);
    return t;
}

}  // namespace quorvel
