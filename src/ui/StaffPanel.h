#pragma once
// The staff page: the department tree cxTreeView1 and the staff grid cxGrid2
// of the main window, the department commands of the tree's pop-up menu, the
// staff selection, search, move and delete.
//
// The panel works on the widgets it is given and finds the main window's
// commands and fields by their object names (S_ModifyU, S_DelU, S_Move,
// S_Copypower, S_SetPower, S_AddU; E_Uid, E_Uname, E_Umachine; PB_). It makes
// the commands of its pop-up menus that have no place on the ribbon: S_AddD,
// S_ModifyD, S_DelD, S_AllU and S_NoneU, as children of the window so the
// language file reaches them.

#include "CommandTable.h"
#include "SqlGridModel.h"
#include "Database.h"
#include "Departments.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"
#include "Staff.h"
#include "TerminalStaff.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QObject>
#include <QStringList>

class QAction;
class QMenu;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvel {

// The staff grid's 28 columns over the staff query.
class StaffGridModel : public SqlGridModel {
    Q_OBJECT

public:
    StaffGridModel(QSqlQueryModel& source, QObject* parent = nullptr);

    static QStringList columnNames();
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QString userid(int row) const;
    // The texts the row shows in the columns a user record is filled from.
    StaffRecordTexts recordTexts(int row) const;
    void setTerminals(QHash<QString, QString> terminals);

private:
    QString text(int row, int column) const;

    QHash<QString, QString> terminals_;
};

class StaffPanel : public QObject {
    Q_OBJECT

public:
    StaffPanel(TDM& dm, const Language& lang, const TFontSet& font, Prompter* prompter, QTreeWidget* cxTreeView1,
               QTableView* cxGrid2, QWidget* window);

    // The staff commands of the ribbon and of the tree's and grid's pop-up menus.
    void addCommands(CommandTable& table);

    // The Userid of each selected row, in selection order.
    QStringList selectedUserids() const;
    // The record texts of each selected row, in selection order.
    QList<StaffRecordTexts> selectedRecordTexts() const;
    // Reads the rights again for the terminals column (after a transfer wrote some).
    void refreshTerminals();
    // Runs the grid's statement again, with the rights.
    void refresh();
    // The Userid of the one selected row; empty unless exactly one is selected.
    QString currentUserid() const;
    // The Deptid of the department chosen in the tree; -1 for none.
    int selectedDeptId() const;
    StaffGridModel* model() const { return model_; }
    QMenu* deptMenu() const { return dxPopupMenu2; }
    QMenu* staffMenu() const { return dxPopupMenu3; }

public slots:
    void LoadDeptTree();
    void cxTreeView1Click();
    void S_AddDClick();
    void S_ModifyDClick();
    void S_DelDClick();
    void S_AllUClick();
    void S_NoneUClick();
    void S_MoveClick();
    void S_DelUClick();
    void S_SearchUClick();
    // Enables the department commands for the selected department.
    void dxPopupMenu2Popup();
    void cxGrid2DBTableView1SelectionChanged();

private:
    QAction* windowAction(const char* name) const;
    QAction* makeAction(const char* name, const char* caption);
    QString infoCaption() const;
    QString confirmCaption() const;
    // Runs the statement into the staff query and refreshes the terminals column.
    void openStaff(const BoundStatement& statement);
    void reportError(const QString& text);

    TDM& dm_;
    const Language& lang_;
    const TFontSet& font_;
    Prompter* prompter_;
    QTreeWidget* cxTreeView1;
    QTableView* cxGrid2;
    QWidget* window_;
    StaffGridModel* model_;
    QMenu* dxPopupMenu2;
    QMenu* dxPopupMenu3;
    BoundStatement current_;
};

}  // namespace quorvel
