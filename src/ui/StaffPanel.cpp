#include "StaffPanel.h"

#include "DateTimeText.h"
#include "DeptTreeView.h"
#include "FrmInputDept.h"
#include "FrmSdept.h"
#include "LanguageUi.h"
#include "ProgramDir.h"
#include "WindowServices.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QSqlRecord>
#include <QTableView>
#include <QTreeWidget>

namespace quorvel {

Q_LOGGING_CATEGORY(lcStaff, "quorvel.staff")

namespace {

// The position of an entry in kColumns is its grid column. Entries with a null field have no
// database value behind them, and StaffGridModel::data works out what they show.
struct GridColumn {
    const char* caption;
    const char* field;  // nullptr: drawn
};

// Grid columns 1 to 28 in order; the drawing reads rows by these positions.
const GridColumn kColumns[28] = {
    {"编号", "Userid"},     {"卡号", "Cardnum"},      {"姓名", "Name"},         {"性别", "Sex"},
    {"密码", "Pwd"},        {"验证方式", "MgFlag"},   {"职务", "Duty"},         {"出生日期", "Brithday"},
    {"聘用日期", "EmployDate"}, {"联系电话", "Telephone"}, {"联系地址", "Address"}, {"机器", nullptr},
    {"", "Deptid"},         {"组号", "Groupid"},      {"比对方式", "UserFlag"}, {"指纹1", nullptr},
    {"指纹2", nullptr},     {"指纹3", nullptr},       {"指纹4", nullptr},       {"指纹5", nullptr},
    {"指纹6", nullptr},     {"指纹7", nullptr},       {"指纹8", nullptr},       {"指纹9", nullptr},
    {"指纹10", nullptr},    {"密码", nullptr},        {"人脸", nullptr},        {"虹膜", nullptr},
};

enum {
    kUserid = 0,
    kCardnum = 1,
    kName = 2,
    kPwd = 4,
    kMgFlag = 5,
    kBirthday = 7,
    kEmployDate = 8,
    kTerminals = 11,
    kDeptid = 12,
    kGroupid = 13,
    kUserFlag = 14,
    kFinger0 = 15,
    kFinger9 = 24,
    kPassword = 25,
    kFace = 26,
    kIris = 27,
};

QString templateFile(const QString& userid, const QString& suffix)
{
    return StaffTemplateFile(ProgramDir(), userid, suffix);
}

bool fileThere(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

}  // namespace

// ---------------------------------------------------------------- grid model

StaffGridModel::StaffGridModel(QSqlQueryModel& source, QObject* parent)
    : SqlGridModel(source, GridCaptions(kColumns), GridFields(kColumns), kUserid, parent)
{
}

QStringList StaffGridModel::columnNames()
{
    return ColumnNames(QStringLiteral("cxGrid2DBTableView1Column"), 28);
}

// Drawn columns have no field and give an empty string. The two date columns are formatted with
// kDateFormat, but a value that does not parse as a date is shown as it is stored, so bad data
// stays visible instead of turning blank.
QString StaffGridModel::text(int row, int column) const
{
    if (!hasField(column))
        return {};
    const QVariant v = value(row, column);
    if (column == kBirthday || column == kEmployDate) {
        const QDateTime t = DateTimeValue(v);
        return t.isValid() ? t.toString(QLatin1String(kDateFormat)) : v.toString();
    }
    return v.toString();
}

QString StaffGridModel::userid(int row) const
{
    return text(row, kUserid);
}

StaffRecordTexts StaffGridModel::recordTexts(int row) const
{
    return {text(row, kUserid),  text(row, kPwd),     text(row, kCardnum),  text(row, kName),
            text(row, kDeptid), text(row, kGroupid), text(row, kUserFlag), text(row, kMgFlag)};
}

// The map goes from Userid to the text of the terminals column. Only that column is announced as
// changed, which keeps the selection and scroll position. With no rows the last index would be row
// -1, so nothing is emitted.
void StaffGridModel::setTerminals(QHash<QString, QString> terminals)
{
    terminals_ = std::move(terminals);
    if (rowCount() > 0)
        emit dataChanged(index(0, kTerminals), index(rowCount() - 1, kTerminals));
}

QVariant StaffGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const int column = index.column();
    // The test reads the row's MgFlag whatever column is asked for, so the whole row turns red
    // when the flag is 3. It works although the MgFlag column itself is hidden, since hiding
    // concerns the view and not the model.
    if (role == Qt::ForegroundRole)
        return text(row, kMgFlag) == QLatin1String("3") ? QVariant(QColor(Qt::red)) : QVariant();
    // Each tick is worked out on request and not cached, so a template file that appears or
    // vanishes shows at the next repaint. The cost is a file lookup for each visible finger, face
    // or iris cell painted.
    if (role == Qt::CheckStateRole) {
        bool present = false;
        // Files count fingers from 0 while the captions count from 1: column 15, captioned 指纹1,
        // looks for the suffix _0.kor, and column 24, captioned 指纹10, for _9.kor.
        if (column >= kFinger0 && column <= kFinger9)
            present = fileThere(templateFile(userid(row), QStringLiteral("_%1.kor").arg(column - kFinger0)));
        else if (column == kPassword)
            present = !text(row, kPwd).isEmpty();
        else if (column == kFace)
            present = fileThere(templateFile(userid(row), QStringLiteral(".dat")));
        else if (column == kIris)
            present = fileThere(templateFile(userid(row), QStringLiteral("_0.irs")));
        else
            return {};
        return present ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole)
        return {};
    // The terminals come from the map by Userid; a person without an entry gets an empty cell. The
    // other drawn columns fall through to text(), which returns an empty string, so they show just
    // their tick.
    if (column == kTerminals)
        return terminals_.value(userid(row));
    return text(row, column);
}

// ---------------------------------------------------------------- panel

StaffPanel::StaffPanel(TDM& dm, const Language& lang, const TFontSet& font, Prompter* prompter,
                       QTreeWidget* tree, QTableView* grid, QWidget* window)
    : QObject(window), dm_(dm), lang_(lang), font_(font), prompter_(prompter), cxTreeView1(tree), cxGrid2(grid),
      window_(window)
{
    cxTreeView1->setHeaderHidden(true);
    cxTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    cxTreeView1->setMinimumWidth(139);
    connect(cxTreeView1, &QTreeWidget::itemClicked, this, &StaffPanel::cxTreeView1Click);

    model_ = new StaffGridModel(dm_.QryUser, this);
    // The grid shows the staff by number.
    cxGrid2->setModel(model_);
    cxGrid2->setProperty(kColumnNamesProperty, StaffGridModel::columnNames());
    cxGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    cxGrid2->setStyleSheet(QStringLiteral("QTableView#cxGrid2 { gridline-color: silver; }"));
    cxGrid2->horizontalHeader()->setSectionsMovable(false);
    // Hidden but still needed in the model: the password tick reads column 4 and the red row
    // colour reads column 5.
    for (int c : {4, 5, 12, 13, 14})
        cxGrid2->setColumnHidden(c, true);
    // Fingerprints 3 to 10 wait for the device family to show them.
    for (int c = kFinger0 + 2; c <= kFinger9; ++c)
        cxGrid2->setColumnHidden(c, true);
    for (int c : {int(kFinger0), kFinger0 + 1}) {
        cxGrid2->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        cxGrid2->setColumnWidth(c, 60);
    }
    // setModel gives the view a new selection model, so this connection has to follow it. Setting
    // another model later would leave the connection on the old selection model.
    connect(cxGrid2->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StaffPanel::cxGrid2DBTableView1SelectionChanged);
    // A model reset clears the selection without a selectionChanged signal. Without this second
    // connection the delete and move commands would stay enabled after a reload that left nothing
    // selected.
    connect(model_, &QAbstractItemModel::modelReset, this, &StaffPanel::cxGrid2DBTableView1SelectionChanged);
    // Double-clicking goes through the S_ModifyU action instead of calling a handler, so it obeys
    // the enabled state of the command and does nothing when the window has no such action.
    connect(cxGrid2, &QAbstractItemView::doubleClicked, this, [this] {
        QAction* modify = windowAction("S_ModifyU");
        if (selectedUserids().size() == 1 && modify && modify->isEnabled())
            modify->trigger();
    });

    dxPopupMenu2 = new QMenu(window_);
    dxPopupMenu2->setObjectName(QStringLiteral("dxPopupMenu2"));
    makeAction("S_AddD", "增加部门");
    makeAction("S_ModifyD", "修改部门");
    makeAction("S_DelD", "删除部门");
    dxPopupMenu2->addActions({windowAction("S_AddD"), windowAction("S_ModifyD"), windowAction("S_DelD")});
    connect(dxPopupMenu2, &QMenu::aboutToShow, this, &StaffPanel::dxPopupMenu2Popup);
    // A right click first makes the item under the mouse current, so the menu acts on the
    // department pointed at. setCurrentItem does not emit itemClicked, so the grid is not
    // reloaded. A click on empty space keeps the current item, and without one no menu opens.
    connect(cxTreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QTreeWidgetItem* item = cxTreeView1->itemAt(pos))
            cxTreeView1->setCurrentItem(item);
        if (cxTreeView1->currentItem())
            dxPopupMenu2->popup(cxTreeView1->viewport()->mapToGlobal(pos));
    });

    dxPopupMenu3 = new QMenu(window_);
    dxPopupMenu3->setObjectName(QStringLiteral("dxPopupMenu3"));
    makeAction("S_AllU", "全部选择");
    makeAction("S_NoneU", "取消选择");
    dxPopupMenu3->addActions({windowAction("S_AllU"), windowAction("S_NoneU")});
    dxPopupMenu3->addSeparator();
    // These commands belong to the window and are added only if they exist by now. One that is
    // created later will not appear in this menu.
    for (const char* name : {"S_Move", "S_Copypower"}) {
        if (QAction* a = windowAction(name))
            dxPopupMenu3->addAction(a);
    }
    dxPopupMenu3->addSeparator();
    for (const char* name : {"S_AddU", "S_ModifyU", "S_DelU"}) {
        if (QAction* a = windowAction(name))
            dxPopupMenu3->addAction(a);
    }
    connect(cxGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { dxPopupMenu3->popup(cxGrid2->viewport()->mapToGlobal(pos)); });

    // Limits an input field to ASCII digits and a maximum length. The pattern also matches empty
    // text, so a field can be cleared. The validator is a child of the field and is deleted with
    // it; a field the window lacks is passed over.
    const auto digits = [this](const char* name, int length) {
        if (auto* edit = window_->findChild<QLineEdit*>(QString::fromLatin1(name))) {
            edit->setMaxLength(length);
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
    };
    digits("E_Uid", 12);
    digits("E_Umachine", 10);
    // No row is selected yet, so this first call puts the staff commands into their disabled
    // state.
    cxGrid2DBTableView1SelectionChanged();
}

// The handlers capture this panel, so the table must not run them once the panel is destroyed.
void StaffPanel::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_AddD"), [this] { S_AddDClick(); });
    table.add(QStringLiteral("S_ModifyD"), [this] { S_ModifyDClick(); });
    table.add(QStringLiteral("S_DelD"), [this] { S_DelDClick(); });
    table.add(QStringLiteral("S_AllU"), [this] { S_AllUClick(); });
    table.add(QStringLiteral("S_NoneU"), [this] { S_NoneUClick(); });
    table.add(QStringLiteral("S_Move"), [this] { S_MoveClick(); });
    table.add(QStringLiteral("S_DelU"), [this] { S_DelUClick(); });
    table.add(QStringLiteral("S_SearchU"), [this] { S_SearchUClick(); });
}

QAction* StaffPanel::windowAction(const char* name) const
{
    return window_->findChild<QAction*>(QString::fromLatin1(name));
}

// Returns the window's action of that name if there is one, leaving its caption alone, so a name
// never gets a second action that findChild could confuse with the first. A new action belongs to
// the window.
QAction* StaffPanel::makeAction(const char* name, const char* caption)
{
    if (QAction* existing = windowAction(name))
        return existing;
    auto* a = new QAction(QString::fromUtf8(caption), window_);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QString StaffPanel::infoCaption() const
{
    return lang_.message(QStringLiteral("MsgCaption1"), QStringLiteral("系统提示"));
}

QString StaffPanel::confirmCaption() const
{
    return lang_.message(QStringLiteral("MsgCaption2"), QStringLiteral("请确认..."));
}

void StaffPanel::reportError(const QString& text)
{
    prompter_->error(window_, infoCaption(), DatabaseFailureText(dm_, lang_, text));
}

void StaffPanel::LoadDeptTree()
{
    const DeptLoad load =
        LoadDepartments(dm_.database(), lang_.resource(QStringLiteral("DeptName"), QStringLiteral("总公司")));
    // The tree is emptied before the message appears, so departments from an earlier load cannot
    // be chosen after a failure. selectedDeptId then returns -1.
    if (!load.ok) {
        cxTreeView1->clear();
        reportError(load.error);
        return;
    }
    FillDeptTree(cxTreeView1, load.tree);
}

void StaffPanel::refreshTerminals()
{
    QHash<QString, QString> terminals;
    // If the query cannot be opened the map stays empty and the terminals column goes blank,
    // rather than keeping rights that may be out of date.
    if (dm_.openQryMachine()) {
        QSqlQueryModel& m = dm_.QryMachine;
        // QSqlQueryModel may load its rows in portions, and rowCount counts only those loaded.
        // Without this loop people late in a long result would be missing from the terminals
        // column.
        while (m.canFetchMore())
            m.fetchMore();
        const int user = m.record().indexOf(QStringLiteral("Userid"));
        const int client = m.record().indexOf(QStringLiteral("ClientNumber"));
        QList<QPair<QString, QString>> rows;
        for (int r = 0; r < m.rowCount(); ++r)
            rows.append({m.data(m.index(r, user)).toString(), m.data(m.index(r, client)).toString()});
        terminals = StaffTerminals(rows);
    }
    model_->setTerminals(std::move(terminals));
}

// The statement is stored before it runs, so refresh() repeats it even after a failure. Callers
// may pass current_ itself, which makes the assignment a harmless self-assignment. On failure
// QryUser gets an empty query, so the grid does not show rows of the previous statement as if they
// answered this one.
void StaffPanel::openStaff(const BoundStatement& statement)
{
    current_ = statement;
    refreshTerminals();
    QSqlQuery q(dm_.database());
    QString error;
    if (!ExecBound(q, statement, &error)) {
        dm_.QryUser.setQuery(QSqlQuery());
        reportError(error);
        return;
    }
    dm_.QryUser.setQuery(std::move(q));
    // Loads the remaining rows at once, so that row counts and select-all cover the whole result
    // and not just its first portion.
    model_->fetchAll();
}

void StaffPanel::cxTreeView1Click()
{
    QTreeWidgetItem* item = cxTreeView1->currentItem();
    if (!item)
        return;
    int node = -1;
    const DeptTree tree = DeptTreeOf(cxTreeView1, item, &node);
    // The grid lists the staff of the chosen department together with those below it in the tree.
    // The second argument says whether the department is at top level, that is, has no parent
    // item.
    openStaff(StaffOfDepartments(DeptSubtreeIds(tree, node), item->parent() == nullptr));
}

void StaffPanel::dxPopupMenu2Popup()
{
    QTreeWidgetItem* item = cxTreeView1->currentItem();
    int node = -1;
    const DeptTree tree = DeptTreeOf(cxTreeView1, item, &node);
    const DeptDeleteRule rule = DeptDeleteCheck(tree, node);
    // The three actions are used without a null check because the constructor has made sure they
    // exist. Delete stays enabled for DeptDeleteRule::NoParent, so that choosing it can explain
    // the refusal.
    windowAction("S_AddD")->setEnabled(item != nullptr);
    windowAction("S_ModifyD")->setEnabled(item != nullptr);
    windowAction("S_DelD")->setEnabled(item && rule != DeptDeleteRule::FirstTopLevel && rule != DeptDeleteRule::HasChildren);
}

void StaffPanel::S_AddDClick()
{
    QTreeWidgetItem* item = cxTreeView1->currentItem();
    if (!item)
        return;
    const QString name = TFrmInputDept::Ask(lang_, font_, QString(), window_);
    if (name.trimmed().isEmpty())
        return;
    QString error;
    const std::optional<int> id = AddDepartment(dm_.database(), name, DeptIdOf(item), &error);
    // How a failed insert is reported depends on the connection. If it is closed, the user sees a
    // database failure; if it is still open, the failure is shown as a duplicate name and the
    // database's own text goes only to the log.
    if (!id && !dm_.isOpen()) {
        reportError(error);
        return;
    }
    if (!id) {
        qCWarning(lcStaff).noquote() << "department not added:" << error;
        prompter_->info(window_, infoCaption(),
                        lang_.message(QStringLiteral("Msg79"), QStringLiteral("输入的部门名称与已有部门重复！")));
        return;
    }
    AddDeptItem(cxTreeView1, item, *id, name);
    cxTreeView1->expandAll();
}

void StaffPanel::S_ModifyDClick()
{
    QTreeWidgetItem* item = cxTreeView1->currentItem();
    if (!item)
        return;
    const QString name = TFrmInputDept::Ask(lang_, font_, item->text(0), window_);
    if (name.trimmed().isEmpty())
        return;
    QString error;
    // The tree item is renamed only after the database has accepted the name, so a failed update
    // leaves the old name on screen.
    if (!RenameDepartment(dm_.database(), DeptIdOf(item), name, &error)) {
        reportError(error);
        return;
    }
    item->setText(0, name);
}

void StaffPanel::S_DelDClick()
{
    QTreeWidgetItem* item = cxTreeView1->currentItem();
    int node = -1;
    const DeptTree tree = DeptTreeOf(cxTreeView1, item, &node);
    // The rule is checked again here, since the command can also be run through the command table,
    // without the menu that disables it.
    const DeptDeleteRule rule = DeptDeleteCheck(tree, node);
    if (!item || rule == DeptDeleteRule::FirstTopLevel || rule == DeptDeleteRule::HasChildren)
        return;
    if (rule == DeptDeleteRule::NoParent) {
        prompter_->info(window_, infoCaption(),
                        lang_.message(QStringLiteral("DelTopDept"),
                                      QStringLiteral("顶级部门没有上级部门来接收它的人员，不能删除！")));
        return;
    }
    if (!prompter_->confirm(window_, confirmCaption(),
                            lang_.message(QStringLiteral("Msg80"), QStringLiteral(" 确定要删除当前选择的部门吗？"))))
        return;
    QString error;
    // The parent's id is passed along as the department that takes over the staff. item->parent()
    // is not null here, because departments without a parent were turned away above.
    if (!DeleteDepartment(dm_.database(), DeptIdOf(item), DeptIdOf(item->parent()), &error)) {
        reportError(error);
        return;
    }
    // Deleting a QTreeWidgetItem also takes it out of its tree. This must come after the database
    // call, which still reads the ids of the item and its parent.
    delete item;
}

QStringList StaffPanel::selectedUserids() const
{
    QStringList ids;
    for (const QModelIndex& index : cxGrid2->selectionModel()->selectedRows())
        ids << model_->userid(index.row());
    return ids;
}

QList<StaffRecordTexts> StaffPanel::selectedRecordTexts() const
{
    QList<StaffRecordTexts> rows;
    for (const QModelIndex& index : cxGrid2->selectionModel()->selectedRows())
        rows << model_->recordTexts(index.row());
    return rows;
}

QString StaffPanel::currentUserid() const
{
    const QStringList ids = selectedUserids();
    return ids.size() == 1 ? ids.first() : QString();
}

int StaffPanel::selectedDeptId() const
{
    const QTreeWidgetItem* item = cxTreeView1->currentItem();
    return item ? DeptIdOf(item) : -1;
}

void StaffPanel::refresh()
{
    // Until a department is clicked or a search is run there is no statement to repeat, so only
    // the terminals column is read again.
    if (current_.sql.isEmpty())
        refreshTerminals();
    else
        openStaff(current_);
}

// Modify needs exactly one row, the other commands at least one: with three rows selected,
// S_ModifyU is disabled and S_DelU enabled. Actions the window lacks are skipped.
void StaffPanel::cxGrid2DBTableView1SelectionChanged()
{
    const qsizetype n = cxGrid2->selectionModel() ? cxGrid2->selectionModel()->selectedRows().size() : 0;
    if (QAction* a = windowAction("S_ModifyU"))
        a->setEnabled(n == 1);
    for (const char* name : {"S_DelU", "S_Move", "S_Copypower", "S_SetPower"}) {
        if (QAction* a = windowAction(name))
            a->setEnabled(n >= 1);
    }
}

void StaffPanel::S_AllUClick()
{
    cxGrid2->selectAll();
}

void StaffPanel::S_NoneUClick()
{
    cxGrid2->clearSelection();
}

void StaffPanel::S_MoveClick()
{
    const QStringList ids = selectedUserids();
    TFrmSdept dialog(dm_, lang_, font_, prompter_, ids, window_);
    dialog.exec();
    if (dialog.moved())
        openStaff(current_);
}

void StaffPanel::S_DelUClick()
{
    // The ids are copied as strings before anything is deleted, so they do not depend on the
    // selection or the row numbers afterwards.
    const QStringList ids = selectedUserids();
    if (ids.isEmpty())
        return;
    if (!prompter_->confirm(window_, confirmCaption(),
                            lang_.message(QStringLiteral("Msg81"), QStringLiteral("确定要删除选中的员工吗？"))))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The progress callback processes events so the window keeps painting, which also lets mouse
    // and key input through. Disabling the grid keeps that input from changing it during the
    // deletion.
    cxGrid2->setEnabled(false);
    auto* progress = window_->findChild<QProgressBar*>(QStringLiteral("PB_"));
    if (progress) {
        progress->setRange(0, static_cast<int>(ids.size()));
        progress->setValue(0);
    }
    const StaffDeleteResult r = DeleteStaff(dm_.database(), ProgramDir(), ids, [progress] {
        QCoreApplication::processEvents();
        if (progress)
            progress->setValue(progress->value() + 1);
    });
    // A table the database lacks is no fault of the staff member; the rest still went.
    for (const QString& failure : r.failures)
        qCInfo(lcStaff).noquote() << "staff delete:" << failure;
    cxGrid2->setEnabled(true);
    // The rows are read again even when some deletions failed, so the grid shows what the database
    // really holds.
    openStaff(current_);
    QApplication::restoreOverrideCursor();
}

// A field the window lacks counts as empty text. The search replaces the department's statement in
// current_, so a later refresh repeats the search.
void StaffPanel::S_SearchUClick()
{
    const auto text = [this](const char* name) {
        auto* edit = window_->findChild<QLineEdit*>(QString::fromLatin1(name));
        return edit ? edit->text() : QString();
    };
    openStaff(StaffSearch(text("E_Uid"), text("E_Uname"), text("E_Umachine")));
}

}  // namespace quorvel
