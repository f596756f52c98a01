/*
 * Edits which terminals staff members may use, through a two-level tree of groups and terminals,
 * and copies such rights from one staff member to others. In the first dialog a box changed by the
 * user raises a signal that brings the group or its terminals in step, while a shared flag mutes
 * the changes the code makes itself. On OK the checked terminals are collected from the tree and
 * written for the chosen staff. The second dialog takes a staff number, can open the first one to
 * show that member's rights, and runs the copy with a progress bar.
 */
#include "FrmSetPower.h"

#include "LanguageUi.h"
#include "Staff.h"
#include "StaffRights.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>

#include <utility>

namespace quorvel {

namespace {

// The button goes into the caller's member through the reference, so field is valid as soon as
// this returns. Auto-default is turned off because a dialog would otherwise press one of these
// buttons when Enter is typed in a field.
QPushButton* Button(QWidget* parent, QPushButton*& field, const char* name, const char* caption)
{
    field = new QPushButton(QString::fromUtf8(caption), parent);
    field->setObjectName(QLatin1String(name));
    field->setAutoDefault(false);
    return field;
}

// The returned row has no parent yet; the caller must add it to a layout, which then owns it.
QHBoxLayout* OkCancel(QPushButton* ok, QPushButton* cancel)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

}  // namespace

// ---------------------------------------------------------------- rights

TFrmSetPower::TFrmSetPower(TDM& dm, const Language& lang, const TFontSet& font, Prompter* prompter, QString infoCaption,
                           QStringList userids, QWidget* parent)
    : QDialog(parent), dm_(dm), lang_(lang), prompter_(prompter), infoCaption_(std::move(infoCaption)),
      userids_(std::move(userids))
{
    setObjectName(QStringLiteral("FrmSetPower"));
    setWindowTitle(QStringLiteral("设置权限"));
    setModal(true);
    resize(360, 420);
    cxTreeView1 = new QTreeWidget(this);
    cxTreeView1->setObjectName(QStringLiteral("cxTreeView1"));
    cxTreeView1->setHeaderHidden(true);
    cxTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int i = 0; i < kGroups; ++i) {
        auto* group = new QTreeWidgetItem(cxTreeView1);
        const QString key = QStringLiteral("cxTreeView1.Items[%1].Text").arg(i);
        group->setText(0, lang_.ReadLangString(objectName(), key, QStringLiteral("第%1组").arg(i + 1)));
        // With auto-tristate on, Qt would work out a group's state from its children, partial
        // state included. It is removed because follow() applies its own rule.
        group->setFlags((group->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
        group->setCheckState(0, Qt::Unchecked);
    }
    Button(this, S_OK, "S_OK", "确定(&O)");
    Button(this, S_Exit, "S_Exit", "取消(&C)");
    auto* column = new QVBoxLayout(this);
    column->addWidget(cxTreeView1, 1);
    column->addLayout(OkCancel(S_OK, S_Exit));
    // The check box of a node and the space key toggle it; the rest follows.
    connect(cxTreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // itemChanged also fires when code fills in text, data or check marks. The flag keeps
        // those changes from starting another round of follow().
        if (column == 0 && !propagating_)
            follow(item);
    });
    connect(S_OK, &QPushButton::clicked, this, &TFrmSetPower::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmSetPower::S_ExitClick);
    ApplyLanguageToForm(this, lang_, font);
    cxTreeView1->expandAll();
}

QTreeWidgetItem* TFrmSetPower::groupNode(int group) const
{
    return cxTreeView1->topLevelItem(group);
}

void TFrmSetPower::setChecked(QTreeWidgetItem* node, bool on)
{
    node->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

// Rebuilds the terminals under each group, then checks those the staff member holds. An empty
// userid leaves them all unchecked. False means a database read failed and the error has already
// been shown.
bool TFrmSetPower::LoadUserRights(const QString& userid)
{
    // The former value is kept and put back at the end, so a call made inside another guarded step
    // does not lift the guard too early.
    const bool before = std::exchange(propagating_, true);
    bool ok = true;
    for (int group = kGroups - 1; group >= 0 && ok; --group) {
        QTreeWidgetItem* node = groupNode(group);
        // takeChildren hands ownership to the caller, so the old items must be deleted here.
        // Emptying the group first keeps a second load from listing terminals twice.
        qDeleteAll(node->takeChildren());
        QList<RightsTerminal> terminals;
        QString error;
        // A failed read ends the loop at once. Groups are read from the last to the first, so a
        // failure at index 2 leaves 4 and 3 filled, 2 empty, and 1 and 0 as they were.
        if (!TerminalsOfGroup(dm_.database(), group, terminals, &error)) {
            prompter_->error(this, infoCaption_, error);
            ok = false;
            break;
        }
        for (const RightsTerminal& t : terminals) {
            auto* item = new QTreeWidgetItem(node);
            item->setText(0, t.clientNumber + u'[' + t.clientName + u']');
            // The visible text joins number and name, such as 12[Gate], so the bare number 12 is
            // kept apart as item data. Matching and saving read that data, not the text.
            item->setData(0, Qt::UserRole, t.clientNumber);
            item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
            setChecked(item, false);
        }
    }
    cxTreeView1->expandAll();
    QStringList rights;
    QString error;
    if (ok && !userid.isEmpty()) {
        if (!RightsOf(dm_.database(), userid, rights, &error)) {
            prompter_->error(this, infoCaption_, error);
            ok = false;
        }
    }
    // Each right is looked up in group order and the first match ends both loops. A right whose
    // terminal is not in the tree checks nothing.
    for (const QString& client : std::as_const(rights)) {
        bool found = false;
        for (int group = 0; group < kGroups && !found; ++group) {
            QTreeWidgetItem* node = groupNode(group);
            for (int i = 0; i < node->childCount() && !found; ++i) {
                if (SameClientNumber(node->child(i)->data(0, Qt::UserRole).toString(), client)) {
                    setChecked(node->child(i), true);
                    found = true;
                }
            }
        }
    }
    propagating_ = before;
    return ok;
}

void TFrmSetPower::PropagateNodeState(QTreeWidgetItem* node)
{
    if (!node)
        return;
    {
        // The toggle is muted so that the signal does not call follow(); the call below then runs
        // it exactly once.
        const bool before = std::exchange(propagating_, true);
        setChecked(node, node->checkState(0) != Qt::Checked);
        propagating_ = before;
    }
    follow(node);
}

// Applies the rule between a group and its terminals after node has changed. A group passes its
// state to all its terminals. A terminal that is checked checks its group, and one that is
// unchecked clears the group just when no other is checked. With A and B checked, clearing A
// leaves the group checked, and clearing B after that clears it.
void TFrmSetPower::follow(QTreeWidgetItem* node)
{
    const bool before = std::exchange(propagating_, true);
    const bool on = node->checkState(0) == Qt::Checked;
    if (QTreeWidgetItem* group = node->parent()) {
        bool others = false;
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i) != node && group->child(i)->checkState(0) == Qt::Checked)
                others = true;
        }
        if (on)
            setChecked(group, true);
        else if (!others)
            setChecked(group, false);
    } else {
        for (int i = 0; i < node->childCount(); ++i)
            setChecked(node->child(i), on);
    }
    propagating_ = before;
}

// Reads the terminals' own boxes and ignores the group boxes, so a checked group without terminals
// adds nothing.
QStringList TFrmSetPower::checkedTerminals() const
{
    QStringList out;
    for (int group = 0; group < kGroups; ++group) {
        const QTreeWidgetItem* node = groupNode(group);
        for (int i = 0; i < node->childCount(); ++i) {
            if (node->child(i)->checkState(0) == Qt::Checked)
                out << node->child(i)->data(0, Qt::UserRole).toString();
        }
    }
    return out;
}

void TFrmSetPower::S_OKClick()
{
    QString error;
    // A failed write leaves the dialog open with its check marks, so OK can be pressed again.
    // saved_ turns true just after a write that succeeded.
    if (!SetStaffRights(dm_.database(), userids_, checkedTerminals(), &error)) {
        prompter_->error(this, infoCaption_, error);
        return;
    }
    saved_ = true;
    accept();
}

void TFrmSetPower::S_ExitClick()
{
    reject();
}

// ---------------------------------------------------------------- copy

TFrmCopyPower::TFrmCopyPower(DialogEnv env, QStringList userids, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), userids_(std::move(userids))
{
    setObjectName(QStringLiteral("FrmCopyPower"));
    setWindowTitle(QStringLiteral("复制功能权限"));
    setModal(true);
    Label1 = new QLabel(QStringLiteral("被复制人员的编号："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    E_UID = new QLineEdit(this);
    E_UID->setObjectName(QStringLiteral("E_UID"));
    E_UID->setMaxLength(10);
    E_UID->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), E_UID));
    Label1->setBuddy(E_UID);
    Button(this, SpeedButton1, "SpeedButton1", "...");
    PB_ = new QProgressBar(this);
    PB_->setObjectName(QStringLiteral("PB_"));
    PB_->setValue(0);
    Button(this, S_OK, "S_OK", "确定(&O)");
    Button(this, S_Exit, "S_Exit", "取消(&C)");
    auto* source = new QHBoxLayout;
    source->addWidget(Label1);
    source->addWidget(E_UID, 1);
    source->addWidget(SpeedButton1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(source);
    column->addWidget(PB_);
    column->addLayout(OkCancel(S_OK, S_Exit));
    connect(SpeedButton1, &QPushButton::clicked, this, &TFrmCopyPower::SpeedButton1Click);
    connect(S_OK, &QPushButton::clicked, this, &TFrmCopyPower::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmCopyPower::S_ExitClick);
    ApplyLanguageToForm(this, *env_.lang, env_.font);
}

// Tells the user itself when the number is unknown, so callers simply return on false.
bool TFrmCopyPower::sourceExists(const QString& userid)
{
    if (StaffExists(env_.dm->database(), userid))
        return true;
    env_.prompter->info(this, env_.infoCaption,
                        env_.lang->message(QStringLiteral("Msg115"), QStringLiteral("输入的人员编号不存在，请检查！")));
    return false;
}

void TFrmCopyPower::SpeedButton1Click()
{
    const QString uid = E_UID->text();
    if (uid.isEmpty() || !sourceExists(uid))
        return;
    // This use is for viewing: the list of staff to write to is empty and OK is disabled. The
    // dialog lives on the stack, so run must be finished with it before this method returns.
    TFrmSetPower rights(*env_.dm, *env_.lang, env_.font, env_.prompter, env_.infoCaption, {}, this);
    rights.LoadUserRights(uid);
    rights.S_OK->setEnabled(false);
    env_.run(rights);
}

void TFrmCopyPower::S_OKClick()
{
    const QString uid = E_UID->text();
    if (uid.isEmpty() || !sourceExists(uid))
        return;
    if (!env_.prompter->confirm(this, env_.confirmCaption,
                                env_.lang->message(QStringLiteral("Msg113"), QStringLiteral("确定要复制选择人员的功能权限吗？"))))
        return;
    // A range of 0 to 0 would turn the bar into an endless busy display, so the upper end is at
    // least 1. With three staff members it runs from 0 to 3, and each progress call adds one.
    PB_->setRange(0, qMax(1, int(userids_.size())));
    PB_->setValue(0);
    S_OK->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = CopyStaffRights(env_.dm->database(), uid, userids_, [this] { PB_->setValue(PB_->value() + 1); }, &error);
    // Cursor and button are restored before the result is looked at, so a failed copy gets them
    // back too. Override cursors stack, and each one set needs its own restore.
    QApplication::restoreOverrideCursor();
    S_OK->setEnabled(true);
    if (!ok) {
        env_.prompter->error(this, env_.infoCaption, error);
        return;
    }
    copied_ = true;
    env_.prompter->info(this, env_.infoCaption,
                        env_.lang->message(QStringLiteral("Msg114"), QStringLiteral("复制选择人员的功能权限完成！")));
    accept();
}

void TFrmCopyPower::S_ExitClick()
{
    reject();
}

}  // namespace quorvel
