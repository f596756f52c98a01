/*
 * Builds the ribbon's widgets from the tables in Ribbon.h. BuildRibbon makes a page for each tab
 * and lets buildBar fill a group box for each bar, with tool bars for the commands and labelled
 * fields for the rest; the application menu and the quick access bar then go into the corners
 * beside the tabs. Commands pass through MakeCommandAction and the caller's hash, so a command
 * named in several places is one shared action. Fields are not in the hash and are found by object
 * name.
 */
#include "RibbonView.h"

#include "DateTimeText.h"
#include "LanguageUi.h"
#include "Ribbon.h"

#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

namespace quorvel {

namespace {

// An edit that is at least as wide as a given text in its current font, so a
// font from the language file still shows the text whole.
class FittingEdit : public QLineEdit {
public:
    FittingEdit(const QString& text, QString widest, QWidget* parent) : QLineEdit(text, parent), widest_(std::move(widest))
    {
    }

    // The minimum is raised as well as the preferred size, since a layout short of space may
    // shrink a field down to its minimum. Both are worked out anew on each call, so a later font
    // change counts.
    QSize minimumSizeHint() const override
    {
        QSize s = QLineEdit::minimumSizeHint();
        s.setWidth(qMax(s.width(), fittingWidth()));
        return s;
    }
    QSize sizeHint() const override
    {
        QSize s = QLineEdit::sizeHint();
        s.setWidth(qMax(s.width(), fittingWidth()));
        return s;
    }

private:
    // Measures the widest text, not the one now shown, and lets the style add its frame. A text
    // 120 pixels wide with no text margins asks for 120 + 4 + 1 = 125 pixels of contents.
    int fittingWidth() const
    {
        QStyleOptionFrame option;
        // Fills in the frame width and state of this edit, which the style needs to work out the
        // outer size.
        initStyleOption(&option);
        const QMargins m = textMargins();
        // Two pixels each side inside the frame, as the edit keeps them.
        const QSize text(fontMetrics().horizontalAdvance(widest_) + m.left() + m.right() + 4 + 1,
                         fontMetrics().height());
        return style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, this).width();
    }

    QString widest_;
};

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Adds a label and its field side by side as one entry of the layout. The layout counts that pair
// as a single item, which buildBar uses to limit a column to three.
void addField(QWidget* parent, QBoxLayout* layout, const RibbonItem& item)
{
    auto* label = new QLabel(item.caption, parent);
    QWidget* field = nullptr;
    switch (item.kind) {
    case ItemKind::ReadOnlyEdit:
    case ItemKind::Edit: {
        QLineEdit* edit = item.widest.isEmpty() ? new QLineEdit(item.text, parent)
                                                : new FittingEdit(item.text, item.widest, parent);
        edit->setReadOnly(item.kind == ItemKind::ReadOnlyEdit);
        // A fitting edit gets no limit, because its text may need more than 140 pixels in a larger
        // font.
        if (item.widest.isEmpty())
            edit->setMaximumWidth(140);
        field = edit;
        break;
    }
    case ItemKind::DateCombo: {
        auto* date = new QDateEdit(QDate::currentDate(), parent);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QString::fromLatin1(kDateFormat));
        field = date;
        break;
    }
    case ItemKind::CheckCombo:
    case ItemKind::Combo: {
        auto* combo = new QComboBox(parent);
        combo->setMinimumWidth(110);
        // Both combo kinds are plain QComboBox objects; this property is what tells them apart
        // later.
        if (item.kind == ItemKind::CheckCombo)
            combo->setProperty(kCheckComboProperty, true);
        field = combo;
        break;
    }
    case ItemKind::Button:
    case ItemKind::CheckButton:
        return;
    }
    field->setObjectName(item.name);
    field->setEnabled(!item.disabled);
    label->setBuddy(field);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(field);
    layout->addLayout(row);
    // Label and field are hidden separately, otherwise the caption would stay behind alone. An
    // explicit hide also lasts when the parent is shown.
    if (item.hidden) {
        label->hide();
        field->hide();
    }
}

// Walks through the items with two pieces of state: the current tool bar and the current column of
// fields. A non-null fields means that a field came last. For dxBarManager1Bar10 the six fields
// fill two columns of three; S_Export then starts a group, which adds a line and a new tool bar.
QWidget* buildBar(QWidget* window, QHash<QString, QAction*>& actions, const RibbonBar& bar)
{
    auto* box = new QGroupBox(bar.caption);
    box->setObjectName(bar.name);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    // Runs of buttons go on a tool bar, which shows and hides each button with
    // its command; fields stand three to a column, as on the ribbon.
    QToolBar* buttons = nullptr;
    QVBoxLayout* fields = nullptr;
    QActionGroup* checkGroup = nullptr;
    for (const RibbonItem& item : bar.items) {
        // A group start on the first item draws no line, as there is nothing to its left yet.
        if (item.groupStart && !row->isEmpty()) {
            // After a button the separator goes into the tool bar, which then carries on; after a
            // field a line is placed in the row itself. Clearing fields makes the next field open
            // a new column.
            if (buttons && fields == nullptr)
                buttons->addSeparator();
            else
                row->addWidget(separator(box));
            fields = nullptr;
        }
        if (item.kind == ItemKind::Button || item.kind == ItemKind::CheckButton) {
            // A button that directly follows a field needs a new tool bar, since adding it to an
            // earlier one would place it left of that field.
            if (!buttons || fields) {
                buttons = new QToolBar(box);
                buttons->setToolButtonStyle(Qt::ToolButtonTextOnly);
                buttons->setMovable(false);
                buttons->setFloatable(false);
                row->addWidget(buttons);
                fields = nullptr;
            }
            QAction* a = MakeCommandAction(window, actions, item.name, item.caption);
            a->setEnabled(!item.disabled);
            a->setVisible(!item.hidden);
            if (item.kind == ItemKind::CheckButton) {
                // One group per bar, made when the first check button appears. A QActionGroup is
                // exclusive by default, so one button of the bar is down at a time.
                if (!checkGroup)
                    checkGroup = new QActionGroup(box);
                a->setCheckable(true);
                a->setChecked(item.down);
                checkGroup->addAction(a);
            }
            buttons->addAction(a);
        } else {
            // A fourth field in a row opens the next column.
            if (!fields || fields->count() >= 3) {
                fields = new QVBoxLayout;
                row->addLayout(fields);
            }
            addField(box, fields, item);
        }
    }
    return box;
}

}  // namespace

// An action that already exists is returned unchanged and the new caption is ignored. Whatever a
// caller then sets on it, such as enabled or checked, shows in each place that uses the command.
// The window owns the action; the hash just points to it.
QAction* MakeCommandAction(QWidget* window, QHash<QString, QAction*>& actions, const QString& name, const QString& caption)
{
    if (QAction* existing = actions.value(name))
        return existing;
    auto* a = new QAction(caption, window);
    a->setObjectName(name);
    actions.insert(name, a);
    return a;
}

// The tab widget is created without a parent, so the caller has to place it in the window. The
// hash may already hold actions, which are then reused.
RibbonWidgets BuildRibbon(QWidget* window, QHash<QString, QAction*>& actions)
{
    RibbonWidgets w;
    QTabWidget* dxRibbon1 = w.ribbon = new QTabWidget;
    dxRibbon1->setObjectName(QStringLiteral("dxRibbon1"));
    dxRibbon1->setDocumentMode(true);
    // Maximum keeps the ribbon from growing taller than its size hint, leaving spare height to the
    // widgets below.
    dxRibbon1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    for (const RibbonTab& tab : RibbonTabs()) {
        auto* page = new QWidget;
        page->setObjectName(tab.name);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(2, 2, 2, 2);
        for (const QString& barName : tab.bars) {
            if (const RibbonBar* bar = FindRibbonBar(barName))
                row->addWidget(buildBar(window, actions, *bar));
        }
        // The stretch takes the spare width, so the boxes stay together at the left.
        row->addStretch(1);
        dxRibbon1->addTab(page, tab.caption);
    }

    // The application menu, at the left of the tabs.
    auto* appButton = new QToolButton(dxRibbon1);
    appButton->setObjectName(QStringLiteral("dxRibbon1ApplicationButton"));
    appButton->setText(QStringLiteral("≡"));
    // The button has no action of its own, so a press opens the menu at once.
    appButton->setPopupMode(QToolButton::InstantPopup);
    auto* appMenu = new QMenu(appButton);
    appMenu->setObjectName(ApplicationMenu().name);
    for (const RibbonItem& item : ApplicationMenu().items) {
        if (item.groupStart)
            appMenu->addSeparator();
        appMenu->addAction(MakeCommandAction(window, actions, item.name, item.caption));
    }
    appButton->setMenu(appMenu);
    dxRibbon1->setCornerWidget(appButton, Qt::TopLeftCorner);

    // The quick access bar, at the right of the tabs.
    auto* quick = new QWidget(dxRibbon1);
    quick->setObjectName(QuickAccessBar().name);
    auto* quickRow = new QHBoxLayout(quick);
    quickRow->setContentsMargins(2, 0, 2, 0);
    // Exclusive, so choosing S_Black releases S_blue. The group belongs to the window and is
    // handed back for the caller to react to the choice.
    w.schemes = new QActionGroup(window);
    w.schemes->setExclusive(true);
    for (const RibbonItem& item : QuickAccessBar().items) {
        if (item.kind == ItemKind::CheckButton) {
            QAction* a = MakeCommandAction(window, actions, item.name, item.caption);
            a->setCheckable(true);
            a->setChecked(item.down);
            w.schemes->addAction(a);
            auto* b = new QToolButton(quick);
            // The tool button takes its text and checked state from the action and follows later
            // changes to it.
            b->setDefaultAction(a);
            quickRow->addWidget(b);
        } else {
            addField(quick, quickRow, item);
        }
    }
    dxRibbon1->setCornerWidget(quick, Qt::TopRightCorner);
    // Relies on addField having set the item names as object names. The result for C_DeviceType is
    // used right below without a test, so that item must remain a combo in QuickAccessBar.
    w.language = quick->findChild<QComboBox*>(QStringLiteral("C_Language"));
    w.deviceType = quick->findChild<QComboBox*>(QStringLiteral("C_DeviceType"));
    w.deviceType->setMaxVisibleItems(20);

    // Commands of the hidden bar exist, but have no place of their own.
    for (const RibbonItem& item : HiddenSystemBar().items)
        MakeCommandAction(window, actions, item.name, item.caption);
    return w;
}

}  // namespace quorvel
