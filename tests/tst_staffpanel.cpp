// The staff page, the record query and the export command on a window of their
// own widgets, over a copy of the shipped database in the program folder.

#include "CodePage.h"
#include "Database.h"
#include "ExportCommand.h"
#include "FrmInputDept.h"
#include "IniFile.h"
#include "LanguageUi.h"
#include "ProgramDir.h"
#include "RecordQuery.h"
#include "StaffPanel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace quorvel;

namespace {

// Stands in for message boxes: texts are collected in call order and nothing modal opens, so a
// command under test runs straight through. confirm() returns `answer`, which a test sets before
// the call; the last argument is ignored.
class TestPrompter : public Prompter {
public:
    QStringList boxes;  // "kind: text"
    bool answer = true;
    void info(QWidget*, const QString&, const QString& text) override { boxes << QStringLiteral("info: ") + text; }
    void error(QWidget*, const QString&, const QString& text) override { boxes << QStringLiteral("error: ") + text; }
    bool confirm(QWidget*, const QString&, const QString& text, bool) override
    {
        boxes << QStringLiteral("confirm: ") + text;
        return answer;
    }
};

// The main window's widgets that the panels find by name.
struct Window {
    // `w` comes first because the pointers below are built with it as parent. It also owns them,
    // so they need no delete. The tests declare a Window ahead of the panels that use it, so the
    // panels are destroyed while the widgets still exist.
    QWidget w;
    QTreeWidget* tree = new QTreeWidget(&w);
    QTableView* staff = new QTableView(&w);
    QTableView* records = new QTableView(&w);
    Window()
    {
        tree->setObjectName(QStringLiteral("cxTreeView1"));
        staff->setObjectName(QStringLiteral("cxGrid2"));
        records->setObjectName(QStringLiteral("cxGrid3"));
        // S_DelD is not in this list, so departmentCommands() can find it only if the panel itself
        // puts that action below `w`.
        for (const char* name : {"S_AddU", "S_ModifyU", "S_DelU", "S_Move", "S_SetPower", "S_Copypower", "S_Export"}) {
            auto* a = new QAction(&w);
            a->setObjectName(QString::fromLatin1(name));
        }
        for (const char* name : {"E_Uid", "E_Uname", "E_Umachine", "E_ULength", "E_SLength"})
            (new QLineEdit(&w))->setObjectName(QString::fromLatin1(name));
        for (const char* name : {"E_Format", "E_Field", "E_DTFormat", "E_Space"})
            (new QComboBox(&w))->setObjectName(QString::fromLatin1(name));
        for (const char* name : {"E_From", "E_To"})
            (new QDateEdit(&w))->setObjectName(QString::fromLatin1(name));
        (new QProgressBar(&w))->setObjectName(QStringLiteral("PB_"));
    }
    // findChild() gives null when no object has both this name and this type, and the callers
    // dereference at once. A name used in a test must therefore be created in the constructor
    // above or by a panel under `w`.
    QAction* action(const char* name) { return w.findChild<QAction*>(QString::fromLatin1(name)); }
    template <typename T>
    T* field(const char* name) { return w.findChild<T*>(QString::fromLatin1(name)); }
};

// Answers the next modal dialog: types `text` into its Edit1 and presses `button`.
void answerDialog(const QString& text, const char* button)
{
    // The zero timer fires once the dialog's own event loop runs, so this must be called before
    // the command that opens the dialog, once per dialog. The lambda keeps the `button` pointer
    // itself, which therefore has to outlive the call; string literals do.
    QTimer::singleShot(0, [text, button] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("Edit1")))
            edit->setText(text);
        dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
}

// Reads the grid's model in the model's own row order, so a comparison with the result checks
// sorting as well as content. Pass a zero-based column.
QStringList column(QTableView* grid, int c)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, c).data().toString();
    return out;
}

}  // namespace

// Test functions share no data: init() builds a new temporary folder with its own database copy
// ahead of each function and each data row, and cleanup() takes it down. A test constructs its
// panels on dm_, drives their slots directly, then looks at the widgets, the tables and the boxes
// that were recorded.
class TestStaffPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;
    // Declared after home_ so that, even without cleanup(), the database object is destroyed
    // before the folder its file lies in.
    std::unique_ptr<TDM> dm_;
    Language lang_;
    TFontSet font_;

    // Runs one statement with `values` bound to its question marks in order. A failing QVERIFY2
    // here marks the test as failed but by default returns only from this helper, so the calling
    // test carries on.
    void exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q = dm_->query();
        QVERIFY2(q.prepare(sql), qPrintable(sql));
        for (const QVariant& v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // Gives the first column of the first row. A failed statement and an empty result both give an
    // invalid QVariant, which toInt() turns into 0.
    QVariant scalar(const QString& sql)
    {
        QSqlQuery q = dm_->query();
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }

private slots:
    void init()
    {
        home_ = std::make_unique<QTemporaryDir>();
        // Set before the database and the panels exist, so that whatever they look up in the
        // program folder is found in the temporary one.
        SetProgramDir(home_->path());
        const QString db = home_->filePath(QStringLiteral("Att2003.db"));
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), db));
        // QFile::copy() carries the source's permissions over. A read-only shipped file would
        // otherwise give a copy that neither the upgrade nor the inserts could write to.
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        dm_ = std::make_unique<TDM>();
        QVERIFY(dm_->open(QStringLiteral("Provider=SQLite;Data Source=") + db));
        QVERIFY(dm_->upgradeDatabase().failures().isEmpty());
        QVERIFY(dm_->loadStatusTable());
        // Opening a QFile for writing does not create missing folders, so the tests that put a
        // .kor file here need the folder first.
        QVERIFY(QDir(home_->path()).mkdir(QStringLiteral("Template")));
    }

    void cleanup()
    {
        // queryAndExport() switches the code page for the whole process, not for one object;
        // without this reset the tests after it would inherit 936.
        SetLanguageCodePage(0);
        // The database has to be closed before the folder is removed, as some platforms refuse to
        // delete an open file.
        dm_.reset();
        home_.reset();
    }

    void treeAndGrid()
    {
        Window win;
        TestPrompter prompter;
        StaffPanel panel(*dm_, lang_, font_, &prompter, win.tree, win.staff, &win.w);
        // Department 1 holds 2 and 4, and 2 holds 3. Staff 9 sits two levels below the top, and
        // staff 12 points to department 77, which does not exist.
        exec(QStringLiteral("Insert into Dept(Deptid,DeptName,SupDeptid) values(1,'总公司',0),(2,'生产部',1),"
                            "(3,'一车间',2),(4,'财务部',1)"));
        exec(QStringLiteral("Insert into Userinfo(Userid,Name,Deptid,MgFlag,Pwd) values('9','i',3,3,'1'),"
                            "('10','j',2,0,''),('11','k',4,0,NULL),('12','l',77,0,NULL)"));
        exec(QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values('9','3',0),('9','7',0)"));
        // The unnamed QFile creates an empty file and closes it at the end of the statement. Its
        // mere presence is what ticks column 15 for staff 9 below, while column 16 stays clear.
        QFile(home_->filePath(QStringLiteral("Template/9_0.kor"))).open(QIODevice::WriteOnly);
        panel.LoadDeptTree();
        QCOMPARE(win.tree->topLevelItemCount(), 1);
        QTreeWidgetItem* top = win.tree->topLevelItem(0);
        QCOMPARE(win.tree->currentItem(), top);
        QCOMPARE(top->child(0)->text(0), QStringLiteral("生产部"));

        // A top-level department lists everyone, also staff of no known department.
        panel.cxTreeView1Click();
        // Staff numbers are text and sort as text, so "9" comes after "12".
        QCOMPARE(column(win.staff, 0), (QStringList{"10", "11", "12", "9"}));
        win.tree->setCurrentItem(top->child(0));
        panel.cxTreeView1Click();
        // A lower department lists its own staff and those of the departments beneath it: 10
        // belongs to 2 and 9 to 3, while 11 in department 4 drops out.
        QCOMPARE(column(win.staff, 0), (QStringList{"10", "9"}));
        QCOMPARE(win.staff->property(kColumnNamesProperty).toStringList().value(1),
                 QStringLiteral("cxGrid2DBTableView1Column2"));
        QAbstractItemModel* m = win.staff->model();
        const int admin = 1;  // "9" sorts after "10"
        // The two UserPower rows of staff 9 are folded into one cell, joined by a comma; staff 10
        // has none and shows an empty text.
        QCOMPARE(m->index(admin, 11).data().toString(), QStringLiteral("3,7"));
        QCOMPARE(m->index(0, 11).data().toString(), QString());
        // MgFlag 3 colours the name red. MgFlag 0 must give no colour at all, so that the view
        // falls back to its own.
        QCOMPARE(m->index(admin, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY(!m->index(0, 2).data(Qt::ForegroundRole).isValid());
        QCOMPARE(m->index(admin, 15).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(m->index(admin, 16).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // Column 25 tells whether a password is stored: '1' ticks it, an empty string does not.
        QCOMPARE(m->index(admin, 25).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(m->index(0, 25).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

        // Selection decides the staff commands.
        QVERIFY(!win.action("S_DelU")->isEnabled());
        win.staff->selectRow(0);
        QVERIFY(win.action("S_ModifyU")->isEnabled());
        QVERIFY(win.action("S_Move")->isEnabled());
        // Two rows are listed here, so selecting all makes a multiple selection: editing needs a
        // single person and goes off, while setting powers stays on.
        panel.S_AllUClick();
        QVERIFY(!win.action("S_ModifyU")->isEnabled());
        QVERIFY(win.action("S_SetPower")->isEnabled());
        panel.S_NoneUClick();
        QVERIFY(!win.action("S_Copypower")->isEnabled());

        // The search binds what is typed; letters never reach the number fields.
        auto* uid = win.field<QLineEdit>("E_Uid");
        // Real key events are needed, because setText() would bypass a validator. The "a" is
        // dropped and "11" remains.
        QTest::keyClicks(uid, QStringLiteral("1a1"));
        QCOMPARE(uid->text(), QStringLiteral("11"));
        panel.S_SearchUClick();
        // Department 2 is still the current one and staff 11 belongs to 4, so the search is not
        // limited to the department chosen in the tree.
        QCOMPARE(column(win.staff, 0), QStringList{"11"});
        uid->clear();
        win.field<QLineEdit>("E_Umachine")->setText(QStringLiteral("7"));
        panel.S_SearchUClick();
        // The machine number is matched through UserPower, where client 7 is listed for staff 9.
        // The staff number was cleared first because 11 has no such row.
        QCOMPARE(column(win.staff, 0), QStringList{"9"});
        QVERIFY(prompter.boxes.isEmpty());
    }

    void departmentCommands()
    {
        Window win;
        TestPrompter prompter;
        StaffPanel panel(*dm_, lang_, font_, &prompter, win.tree, win.staff, &win.w);
        panel.LoadDeptTree();
        // This test has inserted nothing, so LoadDeptTree() itself adds this department when the
        // table has no top-level one. In treeAndGrid() the inserted one is found and no second
        // appears.
        QCOMPARE(scalar(QStringLiteral("Select DeptName from Dept where SupDeptid=0")).toString(), QStringLiteral("总公司"));
        QTreeWidgetItem* root = win.tree->topLevelItem(0);

        // Blanks pass the dialog but not the command. The dialog must close on this press, since
        // one press is all that was scheduled and nothing else would end its modal loop.
        answerDialog(QStringLiteral("   "), "S_OK");
        panel.S_AddDClick();
        QCOMPARE(root->childCount(), 0);
        answerDialog(QStringLiteral("销售部"), "S_OK");
        panel.S_AddDClick();
        QCOMPARE(root->childCount(), 1);
        // `root` and `sales` are kept across the add and rename commands, which therefore have to
        // change the tree in place. Rebuilding it there would leave these pointers dangling.
        QTreeWidgetItem* sales = root->child(0);
        QCOMPARE(sales->text(0), QStringLiteral("销售部"));
        QCOMPARE(scalar(QStringLiteral("Select count(*) from Dept")).toInt(), 2);

        // The first top-level department and one with children cannot go.
        win.tree->setCurrentItem(root);
        // The enabled state is worked out when the menu is about to open, so the slot is called
        // again after each change of the current item.
        panel.dxPopupMenu2Popup();
        QVERIFY(!win.action("S_DelD")->isEnabled());
        win.tree->setCurrentItem(sales);
        panel.dxPopupMenu2Popup();
        QVERIFY(win.action("S_DelD")->isEnabled());

        win.tree->setCurrentItem(sales);
        answerDialog(QStringLiteral("市场部"), "S_OK");
        panel.S_ModifyDClick();
        QCOMPARE(sales->text(0), QStringLiteral("市场部"));

        // A second top-level department has no parent for its staff: it stays, and the operator is told.
        exec(QStringLiteral("Insert into Dept(Deptid,DeptName,SupDeptid) values(50,'分公司',0)"));
        // Loading again rebuilds the items, so `root` and `sales` are not used from here on; the
        // lines below fetch items from the tree anew.
        panel.LoadDeptTree();
        win.tree->setCurrentItem(win.tree->topLevelItem(1));
        panel.S_DelDClick();
        // One box in all means the refusal comes before any question, and the row stays.
        QCOMPARE(prompter.boxes.size(), 1);
        QVERIFY(prompter.boxes[0].startsWith(QStringLiteral("info: 顶级部门")));
        QCOMPARE(scalar(QStringLiteral("Select count(*) from Dept where Deptid=50")).toInt(), 1);

        win.tree->setCurrentItem(win.tree->topLevelItem(0)->child(0));
        panel.S_DelDClick();
        QCOMPARE(prompter.boxes.last(), QStringLiteral("confirm:  确定要删除当前选择的部门吗？"));
        QCOMPARE(win.tree->topLevelItem(0)->childCount(), 0);
        // What remains is the first department and number 50.
        QCOMPARE(scalar(QStringLiteral("Select count(*) from Dept")).toInt(), 2);
    }

    void inputDeptDialog()
    {
        TFrmInputDept dialog(lang_, font_);
        // show() instead of a modal run lets the clicks below act directly, without a timer. OK
        // with an empty name must leave the dialog open.
        dialog.show();
        dialog.findChild<QPushButton*>(QStringLiteral("S_OK"))->click();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.Edit1->maxLength(), 50);
        dialog.Edit1->setText(QStringLiteral("x"));
        dialog.findChild<QPushButton*>(QStringLiteral("S_Exit"))->click();
        QVERIFY(!dialog.isVisible());
        // Leaving through S_Exit discards the typed "x": the name handed out is empty although
        // Edit1 was filled.
        QCOMPARE(dialog.InputDeptName(), QString());
    }

    void moveAndDeleteStaff()
    {
        Window win;
        TestPrompter prompter;
        StaffPanel panel(*dm_, lang_, font_, &prompter, win.tree, win.staff, &win.w);
        exec(QStringLiteral("Insert into Dept(Deptid,DeptName,SupDeptid) values(1,'总公司',0),(2,'生产部',1)"));
        exec(QStringLiteral("Insert into Userinfo(Userid,Name,Deptid) values('1','a',1),('2','b',1),('3','c',1),('4','d',1)"));
        QFile(home_->filePath(QStringLiteral("Template/2_3.kor"))).open(QIODevice::WriteOnly);
        panel.LoadDeptTree();
        panel.cxTreeView1Click();
        // Select without a clear flag adds to the selection, so rows 0 and 2, staff 1 and 3, end
        // up selected together with a gap between them.
        win.staff->selectionModel()->select(win.staff->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        win.staff->selectionModel()->select(win.staff->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // answerDialog() cannot serve here, because this dialog is answered by choosing a tree
        // item. The first child of the top item is department 2.
        QTimer::singleShot(0, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("cxTreeView1"));
            tree->setCurrentItem(tree->topLevelItem(0)->child(0));
            dialog->findChild<QPushButton*>(QStringLiteral("S_OK"))->click();
        });
        panel.S_MoveClick();
        // The inner query sorts before the numbers are joined, so the text can be compared as
        // "1,3".
        QCOMPARE(scalar(QStringLiteral("Select group_concat(Userid) from (Select Userid from Userinfo where Deptid=2 "
                                       "order by Userid)")).toString(),
                 QStringLiteral("1,3"));

        win.staff->clearSelection();
        // Department 1 also lists the staff of department 2, so the move has not shifted the rows
        // and row 1 is still staff 2.
        win.staff->selectRow(1);
        // A refusal must leave both the table and the selection alone: the second call deletes the
        // same row without selecting it again.
        prompter.answer = false;
        panel.S_DelUClick();
        QCOMPARE(scalar(QStringLiteral("Select count(*) from Userinfo")).toInt(), 4);
        prompter.answer = true;
        panel.S_DelUClick();
        QCOMPARE(scalar(QStringLiteral("Select count(*) from Userinfo where Userid='2'")).toInt(), 0);
        // Deleting a person also removes the template file that starts with that staff number.
        QVERIFY(!QFile::exists(home_->filePath(QStringLiteral("Template/2_3.kor"))));
        QCOMPARE(column(win.staff, 0), (QStringList{"1", "3", "4"}));
        QVERIFY(win.staff->isEnabled());
    }

    // The flag is a sum of bits, bit i standing for name i of the list passed below, and pairs are
    // written with the higher bit first: 5 = 4 + 1 gives 密码+指纹1, 10 = 8 + 2 gives 卡+指纹2. Not all
    // sums have a text: 3 = 2 + 1 and 24 = 16 + 8 give an empty one, as do 0 and an empty flag.
    void verificationModes_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << "1" << "指纹1";
        QTest::newRow("4") << "4" << "密码";
        QTest::newRow("5") << "5" << "密码+指纹1";
        QTest::newRow("10") << "10" << "卡+指纹2";
        QTest::newRow("12") << "12" << "卡+密码";
        QTest::newRow("32") << "32" << "虹膜";
        QTest::newRow("3 both fingers") << "3" << "";
        QTest::newRow("24") << "24" << "";
        QTest::newRow("0") << "0" << "";
        QTest::newRow("empty") << "" << "";
    }

    void verificationModes()
    {
        QFETCH(QString, flag);
        QFETCH(QString, text);
        QCOMPARE(VerificationModeText(flag, {"指纹1", "指纹2", "密码", "卡", "人脸", "虹膜"}), text);
    }

    void queryAndExport()
    {
        // The shipped Chinese language file names code page 936; under C.UTF-8
        // it makes the ANSI code page, which the text export is written in.
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_SHIPPED_LANGUAGE), home_->filePath(QStringLiteral("Chinese.ini"))));
        Language chinese(home_->path());
        chinese.setCurrent(QStringLiteral("Chinese"));
        UseLanguageOptions(chinese);
        QCOMPARE(AnsiCodePage(), 936);
        Window win;
        TestPrompter prompter;
        RecordQuery query(*dm_, chinese, &prompter, win.records, &win.w);
        ExportCommand command(*dm_, chinese, &prompter, query, &win.w);
        bool flag = false;
        int began = 0;
        // The three hooks run at the start, during and at the end of an export: begin, "still
        // running?" and finish. `began` counts the exports that really started.
        command.setOperationHooks({[&] { flag = true; ++began; }, [&] { return flag; }, [&] { flag = false; }});
        QString chosen;
        // Takes the place of the file dialog. `chosen` is captured by reference, so the name
        // assigned further down is the one returned.
        command.setFileNameAsker([&](const QString&) { return chosen; });
        command.loadExportSettings();
        QCOMPARE(win.field<QComboBox>("E_Space")->currentText(), QStringLiteral(","));
        QCOMPARE(win.field<QLineEdit>("E_ULength")->text(), QStringLiteral("0"));
        // The mask used when no setting is stored: 45 = 32 + 8 + 4 + 1. Bit 2, the name, is not in
        // it.
        QCOMPARE(command.fieldMask(), 45);

        // The comma in the name is deliberate: it is also the separator, so the export has to
        // quote this field.
        exec(QStringLiteral("Insert into Userinfo(Userid,Name) values('5','李, 伟')"));
        // Two times touch the edges of the range searched below, the first second of 1 February
        // and the last of 29 February; the third lies one second beyond it.
        for (const char* t : {"2024-02-01 00:00:00", "2024-02-29 23:59:59", "2024-03-01 00:00:00"})
            exec(QStringLiteral("Insert into Checkinout(Userid,CheckTime,CheckType,Sensorid,AttFlag) values('5',?,'I','1',5)"),
                 {QString::fromLatin1(t)});
        win.field<QDateEdit>("E_From")->setDate(QDate(2024, 2, 29));
        win.field<QDateEdit>("E_To")->setDate(QDate(2024, 2, 1));
        // A start date after the end date lists nothing and leaves the export disabled. It shows
        // no box either, since the list checked after the export holds a single entry.
        query.S_SearchClick();
        QVERIFY(!win.action("S_Export")->isEnabled());
        win.field<QDateEdit>("E_From")->setDate(QDate(2024, 2, 1));
        win.field<QDateEdit>("E_To")->setDate(QDate(2024, 2, 29));
        query.S_SearchClick();
        QVERIFY(win.action("S_Export")->isEnabled());
        // The end date counts as a whole day: 23:59:59 on the 29th is in, midnight of 1 March is
        // out.
        QCOMPARE(win.records->model()->rowCount(), 2);
        QCOMPARE(win.records->model()->index(0, 12).data().toString(), QStringLiteral("密码+指纹1"));

        // A tab change closes the grid's query; the export still has what was listed.
        query.closeRecordQuery();
        win.field<QComboBox>("E_Format")->setCurrentIndex(1);
        command.setFieldMask(1 | 2 | 4);
        // The chosen name ends in .txt, but format index 1 replaces the extension, so the file and
        // the messages say out.csv.
        chosen = home_->filePath(QStringLiteral("out.txt"));
        command.S_ExportClick();
        const QString csv = home_->filePath(QStringLiteral("out.csv"));
        QCOMPARE(prompter.boxes, QStringList{QStringLiteral("info: 记录已成功导出到“ %1 ”").arg(csv)});
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // 编号,姓名,日期/时间 and 李, 伟 in GBK.
        QCOMPARE(f.readAll(), QByteArray("\xB1\xE0\xBA\xC5,\xD0\xD5\xC3\xFB,\xC8\xD5\xC6\xDA/\xCA\xB1\xBC\xE4\r\n"
                                         "5,\"\xC0\xEE, \xCE\xB0\",2024-02-01 00:00:00\r\n"
                                         "5,\"\xC0\xEE, \xCE\xB0\",2024-02-29 23:59:59\r\n"));
        f.close();
        QVERIFY(!flag);
        QCOMPARE(began, 1);
        QCOMPARE(IniFile(SettingsPath(home_->path())).readInteger(QStringLiteral("ExportSetting"),
                                                                   QStringLiteral("FieldsValue"), 0),
                 7);

        // Refused overwrite: nothing runs. A stop is reported as a stop.
        prompter.boxes.clear();
        prompter.answer = false;
        // The file from the first export is still there. The question names out.csv, so the check
        // is made on the final name, and it comes before the begin hook: `began` stays at 1.
        command.S_ExportClick();
        QCOMPARE(prompter.boxes.size(), 1);
        QVERIFY(prompter.boxes[0].startsWith(QStringLiteral("confirm: 此文件夹中已包含一个名为\" out.csv \"的文件")));
        QCOMPARE(began, 1);
        prompter.boxes.clear();
        prompter.answer = true;
        // This begin hook leaves the flag false, so the first "still running?" check already
        // answers no, as if the operator had stopped at once.
        command.setOperationHooks({[&] { flag = false; }, [&] { return flag; }, [&] { flag = false; }});
        command.S_ExportClick();
        QCOMPARE(prompter.boxes.size(), 2);
        QVERIFY(prompter.boxes[1].startsWith(QStringLiteral("info: 导出已停止")));
        QVERIFY(!prompter.boxes[1].contains(QStringLiteral("成功")));
        QVERIFY(win.action("S_Export")->isEnabled());

        // A name GBK has no form for: the end says how many characters became '?'.
        exec(QStringLiteral("Update Userinfo set Name='김민' where Userid='5'"));
        command.setOperationHooks({[&] { flag = true; }, [&] { return flag; }, [&] { flag = false; }});
        prompter.boxes.clear();
        command.S_ExportClick();
        QCOMPARE(prompter.boxes.size(), 2);
        QCOMPARE(prompter.boxes[1],
                 QStringLiteral("info: 记录已导出到“ %1 ”，但有 4 个字符在当前代码页中没有对应的字符，已写成“?”。").arg(csv));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("5,??,2024-02-01 00:00:00\r\n"));
        f.close();

        // No field ticked: Msg82 and nothing saved.
        prompter.boxes.clear();
        // The check for fields precedes the overwrite question, hence a single box, and the stored
        // mask stays at 7.
        command.setFieldMask(0);
        command.S_ExportClick();
        QCOMPARE(prompter.boxes, QStringList{QStringLiteral("info: 请选择导出的字段！")});
        QCOMPARE(IniFile(SettingsPath(home_->path())).readInteger(QStringLiteral("ExportSetting"),
                                                                   QStringLiteral("FieldsValue"), 0),
                 7);
    }

    void largeResultShownInOrderAtOnce_data()
    {
        QTest::addColumn<bool>("records");
        QTest::newRow("record grid") << true;
        QTest::newRow("staff grid") << false;
    }

    // Thousands of rows come from the query in batches; the grid takes them
    // as one result, ordered once by staff number (equal numbers in the
    // database's order), never re-sorting at each batch.
    void largeResultShownInOrderAtOnce()
    {
        QFETCH(bool, records);
        const int n = 3000;
        // One transaction around the inserts, because SQLite would otherwise commit 3000 times,
        // which is far slower.
        QVERIFY(dm_->database().transaction());
        for (int i = 0; i < n; ++i) {
            if (records) {
                // Out of order, each number about ten times.
                exec(QStringLiteral("Insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) values(?,?,'I','1')"),
                     {QString::number((i * 7919) % 311 + 1),
                      DateTimeParam(QDateTime(QDate(2024, 2, 1), QTime(0, 0)).addSecs(60 * i))});
            } else {
                // 7919 and 3000 share no factor, so the numbers 1 to 3000 come up once each, in
                // mixed order: 1, 1920, 839 and so on.
                exec(QStringLiteral("Insert into Userinfo(Userid,Name) values(?,'x')"), {QString::number((i * 7919) % n + 1)});
            }
        }
        QVERIFY(dm_->database().commit());

        Window win;
        TestPrompter prompter;
        std::unique_ptr<RecordQuery> query;
        std::unique_ptr<StaffPanel> panel;
        QTableView* grid = records ? win.records : win.staff;
        if (records)
            query = std::make_unique<RecordQuery>(*dm_, lang_, &prompter, win.records, &win.w);
        else
            panel = std::make_unique<StaffPanel>(*dm_, lang_, font_, &prompter, win.tree, win.staff, &win.w);
        // Fetched after the panel is built and before the search, so the spies see the whole fill.
        // The search has to refill this same model; a replaced one would escape them.
        QAbstractItemModel* shown = grid->model();
        QSignalSpy inserted(shown, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(shown, &QAbstractItemModel::layoutChanged);
        QSignalSpy reset(shown, &QAbstractItemModel::modelReset);
        if (records) {
            win.field<QDateEdit>("E_From")->setDate(QDate(2024, 2, 1));
            win.field<QDateEdit>("E_To")->setDate(QDate(2024, 2, 29));
            query->S_SearchClick();
        } else {
            panel->S_SearchUClick();
        }
        // Rows inserted would mean batches reaching the grid, and a layout change would mean
        // sorting after the fill. A reset alone shows the result arriving complete.
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(moved.count(), 0);
        QVERIFY(reset.count() >= 1);
        QCOMPARE(shown->rowCount(), n);

        // What the database gave, ordered by the number's text; equal numbers keep its order.
        QSqlQuery q = dm_->query();
        QVERIFY(q.exec(records ? QStringLiteral("Select Userid, CheckTime from V_Record Where Checktime>='2024-02-01 00:00:00'")
                               : QStringLiteral("Select Userid, Name from Userinfo")));
        QList<QPair<QString, QString>> expected;
        while (q.next())
            expected.append({q.value(0).toString(), DateTimeParam(DateTimeValue(q.value(1)))});
        // The stable sort keeps the query's order among equal numbers, and compare() goes by
        // character code, so "10" comes before "9".
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        // For records the time is joined to the number, which makes a swap between two equal
        // numbers visible. Staff numbers are unique here, so the number is enough.
        QStringList want;
        for (const auto& e : std::as_const(expected))
            want << e.first + (records ? u'|' + e.second : QString());
        const QStringList numbers = column(grid, 0);
        const QStringList times = column(grid, 2);
        QStringList got;
        for (int r = 0; r < n; ++r)
            got << numbers[r] + (records ? u'|' + times[r] : QString());
        QCOMPARE(got, want);
    }

    void storedIndexOutsideTheList()
    {
        // Both indexes lie beyond the entries of their combo boxes. They are written first because
        // loadExportSettings() reads them.
        IniFile ini(SettingsPath(home_->path()));
        ini.writeInteger(QStringLiteral("ExportSetting"), QStringLiteral("FormatIndex"), 5);
        ini.writeInteger(QStringLiteral("ExportSetting"), QStringLiteral("SpaceCharIndex"), 9);
        Window win;
        TestPrompter prompter;
        RecordQuery query(*dm_, lang_, &prompter, win.records, &win.w);
        ExportCommand command(*dm_, lang_, &prompter, query, &win.w);
        int asked = 0;
        command.setFileNameAsker([&](const QString&) { ++asked; return QString(); });
        command.loadExportSettings();
        QCOMPARE(win.field<QComboBox>("E_Format")->currentIndex(), -1);
        QCOMPARE(win.field<QComboBox>("E_Space")->currentText(), QString());
        QCOMPARE(command.options().spaceText, QString());
        // Without a format the command ends before asking for a file name and shows nothing, yet
        // the settings are still saved: the stored 5 becomes -1.
        command.S_ExportClick();
        QCOMPARE(asked, 0);
        QVERIFY(prompter.boxes.isEmpty());
        QCOMPARE(IniFile(SettingsPath(home_->path())).readInteger(QStringLiteral("ExportSetting"),
                                                                   QStringLiteral("FormatIndex"), 0),
                 -1);
    }
};

QTEST_MAIN(TestStaffPanel)
#include "tst_staffpanel.moc"
