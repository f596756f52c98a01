// The terminal list of the main window, its group tree, hint and pop-up menu,
// and the terminal registry (add, edit, delete) through the terminal dialog,
// on SQLite and on PostgreSQL.

#include "CommandTable.h"
#include "FrmMain.h"
#include "StaffPanel.h"
#include "TerminalPanel.h"
#include "FrmNew.h"
#include "IniFile.h"
#include "Passwords.h"
#include "ProgramDir.h"
#include "TestDatabases.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;

// Lets a Backend travel in a QVariant, which the data column of registry_data() and the QFETCH in
// registry() depend on. The macro specialises a Qt template, so it has to stand outside every
// namespace.
Q_DECLARE_METATYPE(quorvel::testing::Backend)

namespace {

// Takes the place of the message boxes: a real modal box would wait for an operator and block the
// run. Each call is recorded in order, so a test can check the kind, caption and text of what
// would have been shown.
class TestPrompter : public Prompter {
public:
    struct Box {
        QString kind;
        QString caption;
        QString text;
    };
    QList<Box> boxes;
    // The reply to every confirm() until a test changes it; init() puts it back to true, because
    // one prompter serves all tests.
    bool answer = true;

    void info(QWidget*, const QString& caption, const QString& text) override { boxes.append({"info", caption, text}); }
    void error(QWidget*, const QString& caption, const QString& text) override { boxes.append({"error", caption, text}); }
    // The question is recorded before the reply is given, so a declined question can be checked as
    // well. The last argument is ignored.
    bool confirm(QWidget*, const QString& caption, const QString& text, bool) override
    {
        boxes.append({"confirm", caption, text});
        return answer;
    }
    // Captions and kinds are dropped; a test that cares about them reads boxes directly.
    QStringList texts() const
    {
        QStringList t;
        for (const Box& b : boxes)
            t << b.text;
        return t;
    }
};

struct Terminal {
    QString number;
    QString name;
    QVariant sid;
    QVariant linkmode = 1;
    QVariant ip = QStringLiteral("127.0.0.2");
    QVariant floor = 0;
    QVariant baud = QVariant();
    QVariant deviceType = QVariant();
    QVariant commPort = QVariant();
    QVariant commPwd = QVariant();
    QVariant recStatus = QVariant();
};

}  // namespace

// Each test builds its own window through window(), puts rows into the table behind the window's
// back with insert(), and calls LoadTerminalList() to make them appear. The database server, the
// home directory and the prompter are shared through the members, and init() resets the last two
// before each test.
class TestTerminalList : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;
    // Kept for the whole run; window() asks it for a fresh database each time, so rows of one test
    // don't reach the next.
    std::unique_ptr<TestDatabases> dbs_;
    // The windows hold a pointer to this prompter, so it has to outlive them; they are locals of
    // the test functions.
    TestPrompter prompter_;

    // A window on a fresh database; null (test skipped or failed) when the backend is missing.
    std::unique_ptr<TFrmMain> window(Backend backend = Backend::SQLite)
    {
        // Receives the reason when no database can be provided; it ends up in the messages below.
        QString why;
        const QString connection = dbs_->fresh(backend, &why);
        // An empty connection text means the backend is missing. The choice of message decides the
        // outcome: init() makes any warning fail the test, so an optional PostgreSQL is reported
        // with qInfo and the caller can skip, while a missing SQLite or a required PostgreSQL is a
        // warning and therefore a failure.
        if (connection.isEmpty()) {
            if (backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
                qInfo("PostgreSQL left out: %s", qPrintable(why));
            else
                qWarning("no database: %s", qPrintable(why));
            return nullptr;
        }
        // Written to the directory that init() has set as the program directory, and before the
        // window is built, so the connection is in place when FormCreate() runs.
        IniFile(home_->filePath("RADidov.dat")).writeString("SYSCONTROL", "DBConnection", connection);
        auto form = std::make_unique<TFrmMain>(&prompter_);
        // Accepts the login at once, so no login dialog holds up the test.
        form->setLoginHandler([] { return true; });
        // A window that fails to start is returned as null just like a missing backend, so each
        // caller has to check the pointer before using it.
        if (form->FormCreate() != CreateResult::Ready)
            return nullptr;
        return form;
    }

    // Writes straight to the table, past the terminal dialog and its checks. The list doesn't know
    // of the row until LoadTerminalList() runs. A failed QVERIFY in here leaves this helper alone:
    // the test is marked failed, but the caller carries on.
    static void insert(TFrmMain& form, const Terminal& t)
    {
        QSqlQuery q = form.dm().query();
        // Eleven columns and eleven placeholders; the loop below binds by position, so a new
        // column must be added in the same place in both.
        QVERIFY(q.prepare("Insert into FingerClient(ClientNumber,ClientName,ClientID,Linkmode,IPaddress,Floorid,"
                          "Baudrate,DeviceType,CommPort,CommPWD,RecStatus) values(?,?,?,?,?,?,?,?,?,?,?)"));
        // Same order as the column list above, which differs from nothing in Terminal either; sid
        // goes to ClientID.
        for (const QVariant& v : {QVariant(t.number), QVariant(t.name), t.sid, t.linkmode, t.ip, t.floor, t.baud,
                                  t.deviceType, t.commPort, t.commPwd, t.recStatus})
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // Gives -1 when the statement fails or has no row. No count can equal that, so a broken
    // statement can't pass for an empty table.
    static int count(TFrmMain& form, const QString& sql)
    {
        QSqlQuery q = form.dm().query();
        if (!q.exec(sql) || !q.next())
            return -1;
        return q.value(0).toInt();
    }

    // The captions in list order, each as number[name], so one comparison covers content, order
    // and length.
    static QStringList captions(TFrmMain& form)
    {
        QStringList c;
        for (int i = 0; i < form.terminalList().count(); ++i)
            c << form.terminalList().row(i).caption();
        return c;
    }

private slots:
    // The databases are set up once, since init() would repeat the work for every test and every
    // data row.
    void initTestCase() { dbs_ = std::make_unique<TestDatabases>(); }
    void cleanupTestCase() { dbs_.reset(); }

    // Runs before each test function and each data row, giving it an empty home directory and a
    // clean prompter.
    void init()
    {
        // Silences the warnings of the database category, which would otherwise trip the rule on
        // the next line.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.database.warning=false"));
        // Any other warning, from Qt or from the program, fails the running test. Qt drops this
        // setting when a test function ends, so it has to be made again here.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // Replacing the directory deletes the previous one with its RADidov.dat, so keys and
        // connection don't carry over.
        home_ = std::make_unique<QTemporaryDir>();
        SetProgramDir(home_->path());
        prompter_.boxes.clear();
        prompter_.answer = true;
    }

    // The other tests find widgets and actions by these object names; a renamed one is reported
    // here by name instead of as a null pointer there.
    void controlsByName()
    {
        auto form = window();
        QVERIFY(form);
        for (const char* name : {"cxListView1", "cxTreeView2", "Panel4", "SP_Stop", "PB_", "SB_", "cx_info"})
            QVERIFY2(form->findChild<QWidget*>(QLatin1String(name)), name);
        QVERIFY(form->findChild<QMenu*>("dxPopupMenu1"));
        for (const char* name : {"S_All", "S_Other", "S_AddC", "S_ModifyC", "S_DelC", "S_SyncTime", "S_Init", "S_BaseSet"})
            QVERIFY2(form->action(QLatin1String(name)), name);
        auto* tree = form->findChild<QTreeWidget*>("cxTreeView2");
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* root = tree->topLevelItem(0);
        QCOMPARE(root->text(0), QStringLiteral("所有组"));
        QStringList groups;
        for (int i = 0; i < root->childCount(); ++i)
            groups << root->child(i)->text(0);
        // The order matters as much as the texts: the position of a node under the root decides
        // which floor it filters by.
        QCOMPARE(groups, (QStringList{"第1组", "第2组", "第3组", "第4组", "第5组"}));
        QVERIFY(root->isExpanded());
        QCOMPARE(form->terminalList().count(), 0);
        QCOMPARE(form->CountCheckedTerminals(), 0);
        // An empty list gives 0, the same answer as a list whose first row is the last one
        // checked. A caller has to look at CountCheckedTerminals() first to tell the two apart.
        QCOMPARE(form->lastCheckedIndex(), 0);
    }

    void rowsAsLoaded()
    {
        auto form = window();
        QVERIFY(form);
        // The key comes from the same file the window uses. Scrambling with it is what lets
        // LoadTerminalList() turn the stored text back into the plain password.
        const quint16 key = ReadPasswordKeys(IniFile(home_->filePath("RADidov.dat"))).terminal;
        // Gives values as far as the floor; the remaining columns stay NULL.
        insert(*form, {"2", "Gate", 7, 2, "3", 0});
        // Gives every column a value, so each one can be told from a default: port 4000 and record
        // status 2.
        insert(*form, {"10", "Hall", 8, 1, "10.0.0.9", 2, 9, 0, 4000, ScramblePassword("s3cret", key), 2});
        form->LoadTerminalList();

        // Text order of the number column.
        QCOMPARE(captions(*form), (QStringList{"10[Hall]", "2[Gate]"}));
        // Row 1, although it was inserted first: as text, "10" sorts before "2".
        const TerminalRow& gate = form->terminalList().row(1);
        QVERIFY(gate.Checked);
        QCOMPARE(gate.Image, kImageOffline);
        // Comparing the whole row at once also catches a value that has slipped into a
        // neighbouring column.
        QStringList cols;
        for (int c = 0; c < TerminalColumnCount; ++c)
            cols << gate.column(c);
        // Null Baudrate, RecStatus, DeviceType and CommPort show their defaults.
        QCOMPARE(cols, (QStringList{"2", "Gate", "7", "2", "3", "0", "5", "0", "0", "", "", "", "0", "", "33302"}));
        // The table holds the scrambled password, the row in memory the plain one; that is why the
        // view and the hint are searched for it next.
        const TerminalRow& hall = form->terminalList().row(0);
        QCOMPARE(hall.CommPWD, QStringLiteral("s3cret"));
        QCOMPARE(hall.CommPort, QStringLiteral("4000"));
        QCOMPARE(hall.FloorID, QStringLiteral("2"));
        QCOMPARE(hall.RecStatus, QStringLiteral("2"));

        // The plain password shows nowhere: not in the view's texts, not in the hint.
        auto* list = form->findChild<QListView*>("cxListView1");
        // Row 0 is Hall, the terminal that has a password.
        const QModelIndex at = list->model()->index(0, 0);
        for (int role : {Qt::DisplayRole, Qt::ToolTipRole, Qt::StatusTipRole, Qt::WhatsThisRole})
            QVERIFY(!list->model()->data(at, role).toString().contains("s3cret"));
        // The hint is built from the selected row, so the selection comes before the click
        // handler.
        form->selectRow(0);
        form->terminalPanel().cxListView1Click();
        // Without this check an empty hint would satisfy the next line and prove nothing.
        QVERIFY(!list->toolTip().isEmpty());
        QVERIFY(!list->toolTip().contains("s3cret"));
    }

    // Node 0 is the root and nodes 1 to 5 are the groups. Floors count from 0, so node 3 must ask
    // for floorid=2. A node outside that range falls back to the statement for all terminals.
    void groupStatements_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<QString>("sql");
        QTest::newRow("all") << 0 << "Select * from FingerClient order by Clientnumber";
        for (int n = 1; n <= 5; ++n)
            QTest::newRow(qPrintable(QStringLiteral("group %1").arg(n)))
                << n << QStringLiteral("Select * from FingerClient where floorid=%1 order by Clientnumber").arg(n - 1);
        QTest::newRow("unknown node") << 6 << "Select * from FingerClient order by Clientnumber";
    }
    // TerminalListSql() needs neither window nor database, so the statement texts are compared
    // directly.
    void groupStatements()
    {
        QFETCH(int, node);
        QFETCH(QString, sql);
        QCOMPARE(TerminalListSql(node), sql);
    }

    void groupTreeFiltersAndRightClickOnlySelects()
    {
        auto form = window();
        QVERIFY(form);
        // One terminal on floor 0 and two on floor 2, so that the third group holds exactly B and
        // C.
        insert(*form, {"1", "A", 1, 1, "x", 0});
        insert(*form, {"2", "B", 2, 1, "x", 2});
        insert(*form, {"3", "C", 3, 1, "x", 2});
        form->LoadTerminalList();
        form->show();
        // The clicks below are aimed at item rectangles, which are reliable once the window is
        // laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Gathered state that a reload discards.
        form->terminalList().markOnline(1, true);
        form->terminalList().setColumn(1, ColModelName, "X628");
        form->terminalList().setChecked(2, false);

        auto* tree = form->findChild<QTreeWidget*>("cxTreeView2");
        // The third group, child index 2, stands for floor 2.
        QTreeWidgetItem* third = tree->topLevelItem(0)->child(2);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(third).center());
        QCOMPARE(captions(*form), (QStringList{"2[B]", "3[C]"}));
        // Before the click B was online with a model name and C was unchecked. After the reload
        // both are checked, offline and without gathered details, so none of the old state may
        // survive.
        for (int i = 0; i < 2; ++i) {
            const TerminalRow& r = form->terminalList().row(i);
            QVERIFY(r.Checked);
            QCOMPARE(r.Connected, QStringLiteral("0"));
            QCOMPARE(r.Image, kImageOffline);
            QVERIFY(r.ModelName.isEmpty() && r.Firmware.isEmpty() && r.LastConnect.isEmpty());
        }
        // A right click selects the node and leaves the list as it is.
        QTreeWidgetItem* all = tree->topLevelItem(0);
        // The click lands on the root, whose list would have three rows; still seeing two proves
        // that no reload took place.
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(all).center());
        QVERIFY(all->isSelected());
        QCOMPARE(captions(*form), (QStringList{"2[B]", "3[C]"}));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(all).center());
        QCOMPARE(captions(*form), (QStringList{"1[A]", "2[B]", "3[C]"}));
    }

    // Rows are loaded checked, so the counts start from a full list and are then narrowed by hand.
    void checkedCountAndInvert()
    {
        auto form = window();
        QVERIFY(form);
        // Numbers 1 to 7 have one digit, so text order and numeric order agree and row i is
        // terminal i + 1.
        for (int i = 1; i <= 7; ++i)
            insert(*form, {QString::number(i), QStringLiteral("T%1").arg(i), i});
        form->LoadTerminalList();
        TerminalListModel& list = form->terminalList();
        QCOMPARE(form->CountCheckedTerminals(), 7);
        QCOMPARE(form->lastCheckedIndex(), 6);
        // Checks rows 1, 4 and 6: three checked, the last of them at index 6.
        for (int i = 0; i < 7; ++i)
            list.setChecked(i, i == 1 || i == 4 || i == 6);
        QCOMPARE(form->CountCheckedTerminals(), 3);
        QCOMPARE(form->lastCheckedIndex(), 6);
        // With row 0 alone checked, inverting must leave the six others checked. Afterwards S_All
        // has to check all seven rather than invert again, which would give one.
        for (int i = 0; i < 7; ++i)
            list.setChecked(i, i == 0);
        form->action("S_Other")->trigger();
        QVERIFY(!list.row(0).Checked);
        QVERIFY(list.row(1).Checked);
        QCOMPARE(form->CountCheckedTerminals(), 6);
        form->action("S_All")->trigger();
        QCOMPARE(form->CountCheckedTerminals(), 7);
        // The check box is the model's check state.
        auto* view = form->findChild<QListView*>("cxListView1");
        // Goes through the view's model with the check state role, the way a click on the check
        // box does, and must reach the same row data that setChecked() changes.
        QVERIFY(view->model()->setData(view->model()->index(3, 0), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(!list.row(3).Checked);
    }

    // Each case gives the complete hint. Modes 1 and 2 add an address line with different labels;
    // modes 0, 3 and 4 name the link alone; an unknown mode such as 7 leaves out both lines and
    // keeps the state.
    void hint_data()
    {
        QTest::addColumn<QString>("linkmode");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("lines");
        // These three lines match the terminal that hint() inserts: number 5, name Door, machine
        // number 77.
        const QStringList head{"机器编号：5", "机器名称：Door", "机器序列号：77"};
        QTest::newRow("RS-485, never reached") << "2" << "3" << false
                                               << head + QStringList{"连接方式：RS485", "串口号：3", "连接状态：异常"};
        QTest::newRow("network, online") << "1" << "10.1.1.5" << true
                                         << head + QStringList{"连接方式：网络", "IP地址：10.1.1.5", "连接状态：正常"};
        QTest::newRow("serial") << "0" << "" << false << head + QStringList{"连接方式：串口", "连接状态：异常"};
        QTest::newRow("USB") << "3" << "" << false << head + QStringList{"连接方式：USB", "连接状态：异常"};
        QTest::newRow("inbound") << "4" << "" << true << head + QStringList{"连接方式：网络（客户端）", "连接状态：正常"};
        QTest::newRow("unknown link mode") << "7" << "x" << false << head + QStringList{"连接状态：异常"};
    }
    void hint()
    {
        QFETCH(QString, linkmode);
        QFETCH(QString, address);
        QFETCH(bool, online);
        QFETCH(QStringList, lines);
        auto form = window();
        QVERIFY(form);
        insert(*form, {"5", "Door", 77, linkmode.toInt(), address});
        form->LoadTerminalList();
        // Has to follow the load, since loading sets every row back to offline.
        form->terminalList().markOnline(0, online);
        auto* view = form->findChild<QListView*>("cxListView1");
        // The click handler is called directly and reads the current selection, so the row is
        // selected first.
        form->selectRow(0);
        form->terminalPanel().cxListView1Click();
        // The lines are separated by CR LF, with none after the last.
        QCOMPARE(view->toolTip(), lines.join("\r\n"));
        // No selected row: no hint.
        form->selectRow(-1);
        form->terminalPanel().cxListView1Click();
        QVERIFY(view->toolTip().isEmpty());
    }

    void refusalAndConfirmation()
    {
        auto form = window();
        QVERIFY(form);
        insert(*form, {"1", "A", 1});
        insert(*form, {"2", "B", 2});
        insert(*form, {"3", "C", 3});
        form->LoadTerminalList();
        auto* info = form->findChild<QPlainTextEdit*>("cx_info");
        auto* progress = form->findChild<QProgressBar*>("PB_");
        // Taken before any command runs; compared after the cancelled one to show that it left no
        // trace.
        const QString logBefore = info->toPlainText();
        const int progressBefore = progress->value();

        // Needed because the load has checked all three.
        for (int i = 0; i < 3; ++i)
            form->terminalList().setChecked(i, false);
        // Three commands, one rule: with nothing checked, each answers with this single notice and
        // doesn't go on to the question.
        for (const char* command : {"S_SyncTime", "S_Init", "S_DelC"}) {
            prompter_.boxes.clear();
            form->action(QLatin1String(command))->trigger();
            QCOMPARE(prompter_.boxes.size(), 1);
            QCOMPARE(prompter_.boxes[0].kind, QStringLiteral("info"));
            QCOMPARE(prompter_.boxes[0].caption, QStringLiteral("系统提示"));
            QCOMPARE(prompter_.boxes[0].text, QStringLiteral("尚未选择考勤机！"));
        }

        // Cancel: one question with every checked caption on a line of its own, and nothing else.
        form->terminalList().setChecked(0, true);
        // Leaves B unchecked in the middle, so the question must list 1[A] and 3[C] and skip the
        // row between them.
        form->terminalList().setChecked(2, true);
        prompter_.boxes.clear();
        prompter_.answer = false;
        form->action("S_SyncTime")->trigger();
        QCOMPARE(prompter_.boxes.size(), 1);
        QCOMPARE(prompter_.boxes[0].kind, QStringLiteral("confirm"));
        QCOMPARE(prompter_.boxes[0].caption, QStringLiteral("请确认..."));
        QCOMPARE(prompter_.boxes[0].text, QStringLiteral("本操作将处理所有选择的机器：\r\n1[A]\r\n3[C]\r\n确定要继续吗？"));
        QCOMPARE(info->toPlainText(), logBefore);
        QCOMPARE(progress->value(), progressBefore);
        // The operation must not have been started at all: no flag set and the stop button still
        // disabled.
        QVERIFY(!form->operationRunning());
        QVERIFY(!form->findChild<QPushButton*>("SP_Stop")->isEnabled());

        // Editing needs exactly one checked terminal, whatever is selected.
        prompter_.boxes.clear();
        // Rows 0 and 2 are still checked from above. Selecting one row must not make up for that.
        form->selectRow(0);
        form->action("S_ModifyC")->trigger();
        QCOMPARE(prompter_.texts(), QStringList{"请只选择一个考勤机！"});
    }

    void popupAndDoubleClick()
    {
        auto form = window();
        QVERIFY(form);
        insert(*form, {"1", "A", 1});
        form->LoadTerminalList();
        // The commands that act on the one selected terminal, in contrast to S_All and S_Other,
        // which stay enabled without a selection.
        const QStringList single{"S_Setlan", "S_UnitInfo", "S_OpenDoor", "S_Message", "S_ClearMG", "S_AttPic",
                                 "S_DownLoadLog", "S_ListLog", "S_MachineNumber", "Set_GPRS"};
        form->selectRow(-1);
        // Calls the handler of the opening menu directly, so no menu has to appear on screen.
        form->terminalPanel().dxPopupMenu1Popup();
        for (const QString& name : single)
            QVERIFY2(!form->action(name)->isEnabled(), qPrintable(name));
        QVERIFY(form->action("S_All")->isEnabled());
        QVERIFY(form->action("S_Other")->isEnabled());
        // A selection enables them, except a command that has no handler yet.
        form->selectRow(0);
        form->terminalPanel().dxPopupMenu1Popup();
        // The expectation is taken from the command table, so the test keeps holding when one of
        // these commands gains a handler.
        for (const QString& name : single)
            QVERIFY2(form->action(name)->isEnabled() == form->commands().handles(name), qPrintable(name));

        // The double click opens the door only in the families that have the command.
        QSignalSpy door(form->action("S_OpenDoor"), &QAction::triggered);
        // Family 1 stands for those without the door command: the double click must not trigger
        // it, even with a row selected.
        form->setDeviceType(1);
        form->ApplyDeviceFamilyUI();
        form->terminalPanel().cxListView1DblClick();
        QCOMPARE(door.count(), 0);
        // A disabled action doesn't emit triggered, so the expected count is 1 with a handler and
        // 0 without.
        const int opens = form->commands().handles(QStringLiteral("S_OpenDoor")) ? 1 : 0;
        form->setDeviceType(6);
        form->ApplyDeviceFamilyUI();
        form->terminalPanel().cxListView1DblClick();
        QCOMPARE(door.count(), opens);
        // The spy isn't cleared, so an unchanged total means that a double click without a
        // selection added nothing.
        form->selectRow(-1);
        form->terminalPanel().cxListView1DblClick();
        QCOMPARE(door.count(), opens);
    }

    void registry_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("SQLite") << Backend::SQLite;
        QTest::newRow("PostgreSQL") << Backend::PostgreSQL;
    }
    // No command the operator can click does nothing: in every device family,
    // with a terminal selected and staff rows selected, each visible, enabled
    // action of the ribbon, the quick access bar, the application menu and
    // the pop-up menus has a handler; a command without one stays disabled
    // whatever enables it, and says why in its hint.
    void everyVisibleEnabledCommandHasAHandler_data()
    {
        QTest::addColumn<int>("family");
        // Runs every family from -1 to 16 as a row of its own, so a failure names the family.
        for (int family : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
            QTest::addRow("family %d", family) << family;
    }

    void everyVisibleEnabledCommandHasAHandler()
    {
        QFETCH(int, family);
        auto form = window();
        QVERIFY(form);
        insert(*form, {"1", "A", 1});
        QSqlQuery q = form->dm().query();
        // One person is needed so that S_AllUClick() below has a staff row to select.
        QVERIFY(q.exec("Insert into Userinfo(Userid, Name, Deptid) values('7', 'Li', 0)"));
        QCOMPARE(form->FormShow(), ShowResult::Shown);
        form->setDeviceType(family);
        form->ApplyDeviceFamilyUI();
        form->selectRow(0);
        // Emitted by hand, because the menu isn't really opened; this is the moment at which its
        // actions are enabled or disabled for the selection.
        emit form->findChild<QMenu*>("dxPopupMenu1")->aboutToShow();
        form->staffPanel().S_AllUClick();
        auto* tree = form->findChild<QTreeWidget*>("cxTreeView1");
        // Makes a department current before its menu is announced, so that its commands are judged
        // with something to act on.
        tree->setCurrentItem(tree->topLevelItem(0));
        emit form->staffPanel().deptMenu()->aboutToShow();

        const QString hint = CommandTable::missingHint(form->language());
        int checked = 0;
        // Covers all actions below the window and passes over those nobody can click by name:
        // separators, unnamed ones, and ones attached to no widget or menu.
        for (QAction* a : form->findChildren<QAction*>()) {
            if (a->isSeparator() || a->objectName().isEmpty() || a->associatedObjects().isEmpty())
                continue;
            ++checked;
            // A handled command may be visible or hidden, enabled or not; nothing more is asked of
            // it here.
            if (form->commands().handles(a->objectName())) {
                continue;
            }
            QVERIFY2(!(a->isVisible() && a->isEnabled()), qPrintable(a->objectName() + " can be clicked and has no handler"));
            // Some other code may enable the action later. Trying it here shows that the action
            // goes straight back to disabled, and the hint then has to give the reason.
            a->setEnabled(true);
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
            QCOMPARE(a->toolTip(), hint);
        }
        // Guards the loop itself: if the filter above skipped nearly everything, the test would
        // otherwise pass without having looked at anything.
        QVERIFY(checked > 40);
    }

    void registry()
    {
        QFETCH(Backend, backend);
        auto form = window(backend);
        if (!form && backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
            QSKIP("no PostgreSQL server");
        QVERIFY(form);
        // Each successful add or edit is followed by a check of the terminal in the background.
        // The spy lets the test wait for its end before starting the next step.
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        const quint16 key = ReadPasswordKeys(IniFile(home_->filePath("RADidov.dat"))).terminal;

        // Add to an empty table: number, name and machine number 1 are proposed.
        QStringList proposed;
        // The runner stands in for showing the dialog: it plays the operator inside trigger() and
        // its return value is the dialog's result. As it returns an int, QVERIFY can't be used in
        // it, so findings are carried out in variables and checked afterwards.
        form->setDialogRunner([&](QDialog& d) {
            auto& dialog = static_cast<TFrmNew&>(d);
            proposed = {dialog.E_ID->text(), dialog.E_Name->text(), dialog.E_SID->text(), dialog.E_IP->text(),
                        dialog.F_IP->text(), dialog.F_Port->text()};
            // Returning 0 here counts as a cancelled dialog. Nothing is stored then, and the row
            // comparison below fails.
            if (!dialog.addMode() || !dialog.RB4->isChecked() || dialog.frontGroup() != dialog.GroupBox2)
                return 0;
            dialog.E_Name->setText("Gate");
            dialog.RB3->setChecked(true);
            // The list starts at COM1, so index 2 is COM3, which is stored as "3" in IPaddress.
            dialog.E_Com2->setCurrentIndex(2);
            dialog.S_OKClick();
            return dialog.result();
        });
        form->action("S_AddC")->trigger();
        QCOMPARE(proposed, (QStringList{"1", "1", "1", "192.168.0.218", "192.168.0.218", "33302"}));
        {
            QSqlQuery q = form->dm().query();
            QVERIFY(q.exec("Select ClientNumber, ClientID, ClientName, Linkmode, IPaddress, Baudrate, MachineType, "
                           "CommPort, DeviceType, Floorid, RecStatus from FingerClient"));
            QVERIFY(q.next());
            // RB3 gives link mode 2 and the third port gives address 3. Name and these two come
            // from the runner; the rest are the dialog's own values, such as port 33302.
            QStringList stored;
            for (int c = 0; c < 11; ++c)
                stored << q.value(c).toString();
            QCOMPARE(stored, (QStringList{"1", "1", "Gate", "2", "3", "1", "2011", "33302", "0", "0", "0"}));
            QVERIFY(!q.next());
        }
        // Appended checked and selected; the check that follows cannot reach COM3.
        QCOMPARE(captions(*form), QStringList{"1[Gate]"});
        QCOMPARE(form->selectedRow(), 0);
        // The check must be over before the list is changed further.
        QVERIFY(finished.wait(5000));
        QVERIFY(form->findChild<QPlainTextEdit*>("cx_info")->toPlainText().contains("1[Gate]连接不到机器"));
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("0"));

        // With terminals 1 and 10 the proposal is 11; a machine number already
        // taken is refused and the dialog stays open.
        insert(*form, {"10", "Hall", 10});
        bool stayedOpen = false;
        form->setDialogRunner([&](QDialog& d) {
            auto& dialog = static_cast<TFrmNew&>(d);
            proposed = {dialog.E_ID->text()};
            // Machine number 10 belongs to Hall, while the proposed terminal number 11 is free, so
            // the refusal is due to the machine number.
            dialog.E_SID->setText("10");
            prompter_.boxes.clear();
            dialog.S_OKClick();
            // A result of 0 means the dialog was not accepted and would still be open.
            stayedOpen = dialog.result() == 0 && prompter_.texts() == QStringList{"机器编号或机器序号已经存在！"};
            // The machine number is still the duplicate one, so the new message also shows that
            // completeness is tested before duplicates.
            dialog.E_Name->clear();
            dialog.S_OKClick();
            stayedOpen = stayedOpen && dialog.result() == 0 && prompter_.texts().last() == "终端信息输入不完整！";
            return 0;
        });
        form->action("S_AddC")->trigger();
        QCOMPARE(proposed, QStringList{"11"});
        QVERIFY(stayedOpen);
        // Gate and Hall: neither refused attempt has left a row.
        QCOMPARE(count(*form, "select count(*) from FingerClient"), 2);

        // Edit the one checked terminal: the dialog shows its row; it becomes a face terminal.
        form->LoadTerminalList();
        QCOMPARE(captions(*form), (QStringList{"1[Gate]", "10[Hall]"}));
        // The reload has checked both rows; this leaves Gate as the one to edit.
        form->terminalList().setChecked(1, false);
        QStringList shown;
        form->setDialogRunner([&](QDialog& d) {
            auto& dialog = static_cast<TFrmNew&>(d);
            // The terminal number is locked when editing, as it identifies the row to be updated.
            // The stored address "3" must come back as port index 2.
            shown = {dialog.E_ID->text(), dialog.E_ID->isEnabled() ? "enabled" : "disabled", dialog.E_SID->text(),
                     dialog.E_Name->text(), dialog.RB3->isChecked() ? "RB3" : "?",
                     QString::number(dialog.E_Com2->currentIndex())};
            dialog.E_Name->setText("Gate 2");
            dialog.E_SID->setText("21");
            // Switching the type to 1 brings another group of fields to the front, so the values
            // typed from here on go into the F_ fields.
            dialog.E_Type->setCurrentIndex(1);
            if (dialog.frontGroup() != dialog.GroupBox4 || !dialog.Label6->isHidden())
                return 0;
            dialog.F_IP->setText("127.0.0.9");
            dialog.F_pwd->setText("pin-4711");
            dialog.F_Port->setText("4370");
            dialog.S_OKClick();
            return dialog.result();
        });
        finished.clear();
        form->action("S_ModifyC")->trigger();
        QCOMPARE(shown, (QStringList{"1", "disabled", "1", "Gate", "RB3", "2"}));
        {
            QSqlQuery q = form->dm().query();
            QVERIFY(q.exec("Select ClientID, ClientName, Linkmode, IPaddress, DeviceType, CommPort, CommPWD, MachineType "
                           "from FingerClient where ClientNumber='1'"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 21);
            QCOMPARE(q.value(1).toString(), QStringLiteral("Gate 2"));
            // Was 2 for the serial line; saving as a face terminal turns the link into 1 and takes
            // address, port and password from the F_ fields.
            QCOMPARE(q.value(2).toInt(), 1);
            QCOMPARE(q.value(3).toString(), QStringLiteral("127.0.0.9"));
            QCOMPARE(q.value(4).toInt(), 1);
            QCOMPARE(q.value(5).toInt(), 4370);
            // Stored scrambled, read back plain.
            QVERIFY(q.value(6).toString() != QStringLiteral("pin-4711"));
            QCOMPARE(UnscramblePassword(q.value(6).toString(), key), QStringLiteral("pin-4711"));
            QCOMPARE(q.value(7).toInt(), 2011);
        }
        // The list row is expected to follow the edit without a LoadTerminalList() call, and to
        // hold the password in plain form, unlike the table.
        const TerminalRow& edited = form->terminalList().row(0);
        QCOMPARE(edited.caption(), QStringLiteral("1[Gate 2]"));
        QCOMPARE(edited.ClientID, QStringLiteral("21"));
        QCOMPARE(edited.DeviceType, QStringLiteral("1"));
        QCOMPARE(edited.CommPWD, QStringLiteral("pin-4711"));
        QCOMPARE(form->selectedRow(), 0);
        // Waits for the check that follows the edit, so that the deletion doesn't meet a running
        // operation.
        QVERIFY(finished.wait(5000));

        // Delete terminals 1 and 10: their rights go, their records stay.
        {
            QSqlQuery q = form->dm().query();
            // One right for each of the terminals 1, 10 and 3, and one attendance record from
            // machine 1. Terminal 3 is there to show that the deletion doesn't reach too far.
            for (const char* sql : {"insert into UserPower(Userid,ClientNumber,PowerFlag) values('7','1',1)",
                                    "insert into UserPower(Userid,ClientNumber,PowerFlag) values('7','10',1)",
                                    "insert into UserPower(Userid,ClientNumber,PowerFlag) values('7','3',1)",
                                    "insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) "
                                    "values('7','2024-01-02 08:00:00','I','1')"})
                QVERIFY2(q.exec(sql), sql);
        }
        insert(*form, {"3", "Kept", 3});
        form->LoadTerminalList();
        QCOMPARE(captions(*form), (QStringList{"1[Gate 2]", "10[Hall]", "3[Kept]"}));
        // Row 2 is 3[Kept], which leaves 1 and 10 checked for deletion.
        form->terminalList().setChecked(2, false);
        prompter_.boxes.clear();
        // First the question is declined: all three terminals must still be in the table.
        prompter_.answer = false;
        form->action("S_DelC")->trigger();
        QCOMPARE(count(*form, "select count(*) from FingerClient"), 3);
        QCOMPARE(prompter_.boxes.size(), 1);
        QCOMPARE(prompter_.boxes[0].text, QStringLiteral("本操作将处理所有选择的机器：\r\n1[Gate 2]\r\n10[Hall]\r\n确定要继续吗？"));
        prompter_.answer = true;
        form->action("S_DelC")->trigger();
        QCOMPARE(captions(*form), QStringList{"3[Kept]"});
        QCOMPARE(count(*form, "select count(*) from FingerClient"), 1);
        // Of the three rights two are gone; the next line shows that the remaining one belongs to
        // terminal 3.
        QCOMPARE(count(*form, "select count(*) from UserPower"), 1);
        QCOMPARE(count(*form, "select count(*) from UserPower where ClientNumber='3'"), 1);
        QCOMPARE(count(*form, "select count(*) from Checkinout"), 1);
        // After the deletion the window must be usable: neither the list nor the ribbon may be
        // left disabled.
        QVERIFY(form->findChild<QListView*>("cxListView1")->isEnabled());
        QVERIFY(form->findChild<QTabWidget*>("dxRibbon1")->isEnabled());
    }

    void addDialogForFaceFamily()
    {
        auto form = window();
        QVERIFY(form);
        form->setDeviceType(12);
        // Starts as false, so the test also fails if the dialog is never opened.
        bool faceInFront = false;
        form->setDialogRunner([&](QDialog& d) {
            auto& dialog = static_cast<TFrmNew&>(d);
            faceInFront = dialog.E_Type->currentIndex() == 1 && dialog.frontGroup() == dialog.GroupBox4 &&
                          dialog.Label6->isHidden();
            // Back to type 0 in the same dialog: the fields and the label have to follow each
            // change, not just the first state.
            dialog.E_Type->setCurrentIndex(0);
            faceInFront = faceInFront && dialog.frontGroup() == dialog.GroupBox2 && !dialog.Label6->isHidden();
            // Closes the dialog as cancelled, so no terminal is added and no check starts.
            return 0;
        });
        form->action("S_AddC")->trigger();
        QVERIFY(faceInFront);
    }

    // Each terminal's caption is shown whole, whatever the length of the others.
    void captionsShownWhole()
    {
        auto form = window();
        QVERIFY(form);
        insert(*form, {"1", "A", 1});
        // Short and long captions are mixed, in Chinese and Latin letters, so a column width taken
        // from one row would cut off another.
        insert(*form, {"10", "车间大门东侧入口", 10});
        insert(*form, {"2", "Warehouse north gate", 2});
        insert(*form, {"9", "B", 9});
        form->LoadTerminalList();
        form->resize(1200, 800);
        form->show();
        // Item rectangles are measured below, so the list must have been laid out at its final
        // size.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* list = form->findChild<QListView*>("cxListView1");
        QCOMPARE(list->model()->rowCount(), 4);
        for (int r = 0; r < 4; ++r) {
            const QModelIndex index = list->model()->index(r, 0);
            const QString caption = index.data().toString();
            // Compares the item's width with that of its caption in the list's own font; the
            // message names the caption that doesn't fit.
            QVERIFY2(list->visualRect(index).width() >= list->fontMetrics().horizontalAdvance(caption), qPrintable(caption));
        }
    }

    void rendersWithTerminals()
    {
        auto form = window();
        QVERIFY(form);
        insert(*form, {"1", "前门", 1});
        insert(*form, {"2", "后门", 2});
        insert(*form, {"3", "仓库", 3});
        form->LoadTerminalList();
        // Puts one online row between two offline ones, so both kinds of icon are drawn.
        form->terminalList().markOnline(1, true);
        form->resize(1200, 800);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QImage shot = form->grab().toImage();
        QVERIFY(!shot.isNull());
        // The grabbed image counts device pixels: at a ratio of 2 a window of 1200 by 800 gives
        // 2400 by 1600.
        QCOMPARE(shot.size(), form->size() * form->devicePixelRatio());
        // The picture is written when this variable names a file; otherwise the test leaves
        // nothing behind.
        if (qEnvironmentVariableIsSet("QUORVEL_SCREENSHOT"))
            shot.save(qEnvironmentVariable("QUORVEL_SCREENSHOT"));
    }
};

QTEST_MAIN(TestTerminalList)
#include "tst_terminallist.moc"
