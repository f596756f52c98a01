#pragma once
// The commands of the main window and where they are placed: the ribbon tabs
// with their groups, the quick access bar, the application menu and the
// terminal list's pop-up menu. Each command is a QAction whose object name is
// the command's name; the language files address them by it.

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel {

enum class ItemKind {
    Button,        // a command
    CheckButton,   // a command that stays down
    ReadOnlyEdit,  // shows a value
    Edit,          // text typed by the operator
    Combo,
    CheckCombo,    // a drop-down list of check boxes
    DateCombo,
};

struct RibbonItem {
    QString name;
    QString caption;
    ItemKind kind = ItemKind::Button;
    bool groupStart = false;  // a new group of buttons starts here
    bool hidden = false;
    bool disabled = false;
    bool down = false;  // check buttons: pressed at start
    QString text;       // edits: text at start
    QString widest;     // edits: the longest text the field shows whole
};

struct RibbonBar {
    QString name;
    QString caption;
    QList<RibbonItem> items;
};

struct RibbonTab {
    QString name;
    QString caption;
    QStringList bars;
    QString view;  // the view brought to the front by this tab
};

const QList<RibbonTab>& RibbonTabs();
const QList<RibbonBar>& RibbonBars();
const RibbonBar* FindRibbonBar(const QString& name);
const RibbonBar& QuickAccessBar();
const RibbonBar& ApplicationMenu();
const RibbonBar& TerminalPopupMenu();
// Commands that belong to no visible place (the hidden "System" bar).
const RibbonBar& HiddenSystemBar();

}  // namespace quorvel
