// The staff transfers of the main window, worked as an operator works them:
// S_Backup over two simulated terminals with 60 staff each (names in GBK on
// one, UTF-8 on the other) into SQLite and PostgreSQL, a second backup that
// changes nothing, the stop button in the middle of a terminal, AutoDisconnect
// after a failed template, S_DownFP for the staff chosen in the grid; and the
// face terminal's backup, which holds the stop button. S_Restore of 60 staff
// with templates into two empty terminals and S_Backup from them again, on
// SQLite and PostgreSQL; S_UpFP and S_DelU2 for the staff chosen in the grid,
// on the terminals where they hold a right, with a terminal that refuses a
// deletion; the hidden remote enrolment button.

#include "CodePage.h"
#include "FrmMain.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "SimFace.h"
#include "StaffFixtures.h"
#include "StaffPanel.h"
#include "StaffTransferRuns.h"
#include "BackendRows.h"
#include "TestDatabases.h"
#include "TestTimeouts.h"
#include "WindowRig.h"
#include "areas/DepartmentArea.h"
#include "areas/RemoteEnrolArea.h"
#include "areas/TemplateArea.h"
#include "areas/UserArea.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <mutex>

using namespace quorvel;
using namespace ::testing::staff;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;
using ::testing::Ms;


namespace {

// Answers every confirmation with yes, so a command goes on without a dialog. Errors land in infos
// beside the plain messages, so comparing infos as a whole also catches an error that was not
// expected.
class TestPrompter : public Prompter {
public:
    QStringList infos;
    QStringList questions;
    void info(QWidget*, const QString&, const QString& text) override { infos << text; }
    void error(QWidget*, const QString&, const QString& text) override { infos << text; }
    bool confirm(QWidget*, const QString&, const QString& text, bool) override
    {
        questions << text;
        return true;
    }
};

// The row marks of a run without a window.
class RecordingRows : public BatchRowHost {
public:
    void markRow(quint64 key, bool online) override
    {
        // The lock keeps the list whole whichever thread the run marks its rows from.
        std::lock_guard<std::mutex> l(m);
        marks << QStringLiteral("%1:%2").arg(key).arg(online ? "online" : "offline");
    }
    void setRowColumn(quint64, int, const QString&) override {}
    void tellOperator(OperationContext&, const QString&) override {}
    std::mutex m;
    QStringList marks;
};

class NullHost : public OperationHost {
public:
    void logLine(const QString&) override {}
    void statusText(const QString&) override {}
    void progress(int, int) override {}
};

// A version block whose text and revision choose the record layout.
QByteArray Firmware(const char* text, quint8 revision)
{
    // Gives 18 bytes: the text cut or zero-filled to 8, nine zeros, then the revision as the last
    // byte. "V1.53" becomes five characters and three zeros, with the revision at offset 17.
    return QByteArray(text).leftJustified(8, char(0), true) + QByteArray(9, char(0)) + QByteArray(1, char(revision));
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as a file without content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestStaffTransfer : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<TestDatabases> dbs_;
    TestPrompter prompter_;
    std::unique_ptr<sim::TerminalSimulator> tcp_;  // "1[A]": TCP on loopback, machine 1
    std::unique_ptr<sim::TerminalSimulator> com_;  // "2[B]": RS-485 on COM1, machine 2
    ::testing::FixedPorts ports_;
    quint16 port_ = 0;
    QString connection_;

    // Builds a shown form on a new database, or returns null if the database, FormCreate or
    // FormShow fails. The form keeps pointers to prompter_ and ports_, which are members of the
    // test object and so outlive it.
    std::unique_ptr<TFrmMain> window(Backend backend, bool autoDisconnect = false)
    {
        QString why;
        // An empty connection string means that this backend could not give a database. The reason
        // stays in why and is not passed on; the caller sees only null.
        connection_ = dbs_->fresh(backend, &why);
        if (connection_.isEmpty())
            return nullptr;
        // The form is handed no connection or option as an argument, so both must be in the
        // settings file of the program folder before FormCreate runs.
        IniFile settings(home_->filePath("RADidov.dat"));
        settings.writeString("SYSCONTROL", "DBConnection", connection_);
        settings.writeBool("SYSCONTROL", "AutoDisconnect", autoDisconnect);
        auto form = std::make_unique<TFrmMain>(&prompter_);
        form->setLoginHandler([] { return true; });
        if (form->FormCreate() != CreateResult::Ready || form->FormShow() != ShowResult::Shown)
            return nullptr;
        // The link settings are replaced after the form is shown and before a test triggers a
        // command, so the TCP terminal is reached on the port the simulator was given in init().
        LinkSettings links = ::testing::FastLinks();
        links.netPort = port_;
        form->operations().link().setSettings(links);
        form->operations().link().setSerialPorts(&ports_);
        return form;
    }

    // Each row lists its six values in the column order of the statement. The rows go straight
    // into the table, past the form, so the list has to be loaded again before a command can see
    // them.
    static void addTerminals(TFrmMain& form, const QList<QStringList>& rows)
    {
        for (const QStringList& r : rows) {
            QVERIFY(Exec(form.dm(),
                         QStringLiteral("Insert into FingerClient(ClientNumber,ClientName,ClientID,Linkmode,IPaddress,"
                                        "DeviceType) values(?,?,?,?,?,?)"),
                         {r[0], r[1], r[2], r[3], r[4], r[5]}));
        }
        form.LoadTerminalList();
    }
    static void addBoth(TFrmMain& form)
    {
        // The third value must match the machine number set on the simulator in init(): 1 for A
        // and 2 for B. The fourth selects the link, 1 for TCP and 2 for serial, and the fifth is
        // then the IP address for A and the port number for B.
        addTerminals(form, {{"1", "A", "1", "1", "127.0.0.1", "0"}, {"2", "B", "2", "2", "1", "0"}});
    }

    static QString log(TFrmMain& form) { return ::testing::WindowRig::log(form); }
    static QString status(TFrmMain& form) { return ::testing::WindowRig::status(form); }
    static QStringList logLines(TFrmMain& form) { return ::testing::WindowRig::logLines(form); }
    static bool runCommand(TFrmMain& form, const char* name, int ms = 60000)
    {
        return ::testing::WindowRig::runCommand(form, name, ms);
    }

    // Gives one "name=hex" entry per file in name order, so comparing two snapshots shows a file
    // added, removed or changed in content.
    QStringList templateFiles() const
    {
        QStringList out;
        const QDir dir(home_->filePath("Template"));
        for (const QString& f : dir.entryList(QDir::Files, QDir::Name))
            out << f + u'=' + QString::fromLatin1(FileBytes(dir.filePath(f)).toHex());
        return out;
    }

    void verifyTemplates(const QList<sim::StaffMember>& members) { VerifyTemplates(home_->filePath("Template"), members); }

private slots:
    void initTestCase()
    {
        // Names travel in GBK on the frame terminals that do not keep UTF-8.
        qputenv("LC_ALL", "zh_CN.UTF-8");
        // 936 is the code page of GBK. The locale has to be set before this first query, and a
        // failure here ends the run before any test, since the names expected from terminal A
        // depend on it.
        QCOMPARE(AnsiCodePage(), 936);
        dbs_ = std::make_unique<TestDatabases>();
    }
    void cleanupTestCase() { dbs_.reset(); }

    // Runs before each test and each of its data rows, so request counts, recorded questions and
    // template files start from nothing. The program folder is set before a form exists, because
    // window() writes the settings there.
    void init()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.database.warning=false"));
        home_ = std::make_unique<QTemporaryDir>();
        SetProgramDir(home_->path());
        // Assigning a new prompter empties both lists, which checks such as questions.size() being
        // 1 rely on.
        prompter_ = TestPrompter();
        tcp_ = std::make_unique<sim::TerminalSimulator>();
        tcp_->terminal().setMachine(1);
        tcp_->terminal().setModel("X628");
        tcp_->terminal().setFirmware(Firmware("V1.53", 0));  // 30-byte records, names in GBK
        port_ = tcp_->listenTcp();
        QVERIFY(port_ != 0);
        com_ = std::make_unique<sim::TerminalSimulator>();
        com_->terminal().setMachine(2);
        com_->terminal().setModel("J3");
        com_->terminal().setFirmware(Firmware("V3.10", 1));  // 84-byte records, names in UTF-8
        // The pseudo terminal's path is the only entry, and so the port that B's address "1"
        // refers to.
        ports_.paths_ = {com_->openPty()};
        QVERIFY(!ports_.paths_[0].isEmpty());
    }
    // The form is a local of the test function, so it is already destroyed when the simulators it
    // talked to go away.
    void cleanup()
    {
        tcp_.reset();
        com_.reset();
    }

    void backupSixtyStaff_data() { quorvel::testing::BackendRows(); }
    void backupSixtyStaff()
    {
        QFETCH(Backend, backend);
        auto form = window(backend);
        if (!form && backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
            QSKIP("no PostgreSQL server");
        QVERIFY(form);
        addBoth(*form);
        // Staff 31 to 60 are enrolled on both terminals.
        const QList<sim::StaffMember> all = Staff(90);
        const QList<sim::StaffMember> onA = all.mid(0, 60);
        const QList<sim::StaffMember> onB = all.mid(30);
        QVERIFY(tcp_->terminal().staff().setMembers(onA));
        QVERIFY(com_->terminal().staff().setMembers(onB));

        QVERIFY(runCommand(*form, "S_Backup"));
        QCOMPARE(prompter_.questions.size(), 1);
        QVERIFY(prompter_.questions[0].contains("1[A]\r\n2[B]\r\n"));
        TerminalListModel& list = form->terminalList();
        QCOMPARE(list.row(0).Connected, QStringLiteral("1"));
        QCOMPARE(list.row(1).Connected, QStringLiteral("1"));
        QCOMPARE(Rows(form->dm(), kStaffColumns), ExpectedStaff(all));
        QStringList rightsOfBoth = ExpectedRights(onA, "1") + ExpectedRights(onB, "2");
        rightsOfBoth.sort();
        QCOMPARE(Rows(form->dm(), kRights), rightsOfBoth);
        verifyTemplates(all);
        const QStringList lines = logLines(*form);
        for (const char* line : {"备份人员...", "备份人员：1[A]", "1[A]备份人员资料完成，记录总数：60 ，读取成功：60 ",
                                 "1[A]开始备份人员指纹...", "1[A]备份人员完成", "备份人员：2[B]",
                                 "2[B]备份人员资料完成，记录总数：60 ，读取成功：60 ", "2[B]备份人员完成"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
        QCOMPARE(status(*form), QStringLiteral("备份人员完成"));
        QVERIFY(!form->findChild<QPushButton*>("SP_Stop")->isEnabled());
        QVERIFY(form->findChild<QTabWidget*>("dxRibbon1")->isEnabled());
        // The staff page shows them with the terminals they are on.
        form->staffPanel().cxTreeView1Click();
        StaffGridModel* grid = form->staffPanel().model();
        QCOMPARE(grid->rowCount(), 90);
        for (int r = 0; r < grid->rowCount(); ++r) {
            const int id = grid->userid(r).toInt();
            const QString terminals = id <= 30 ? QStringLiteral("1") : id <= 60 ? QStringLiteral("1,2") : QStringLiteral("2");
            QCOMPARE(grid->index(r, 11).data().toString(), terminals);
        }

        // A second backup finds everything as it is and changes nothing.
        const QString everything = QStringLiteral("Select * from Userinfo");
        const QString rights = QStringLiteral("Select Logid, Userid, ClientNumber, PowerFlag from UserPower");
        const QStringList staffBefore = Rows(form->dm(), everything);
        const QStringList rightsBefore = Rows(form->dm(), rights);
        const QStringList filesBefore = templateFiles();
        QVERIFY(runCommand(*form, "S_Backup"));
        QCOMPARE(Rows(form->dm(), everything), staffBefore);
        QCOMPARE(Rows(form->dm(), rights), rightsBefore);
        QCOMPARE(templateFiles(), filesBefore);
        QCOMPARE(status(*form), QStringLiteral("备份人员完成"));
    }

    // The stop takes effect inside the terminal: the staff stored so far
    // stay, the terminal stays online, and no further terminal is served.
    void stopMidTerminal()
    {
        auto form = window(Backend::SQLite);
        QVERIFY(form);
        addBoth(*form);
        QVERIFY(tcp_->terminal().staff().setMembers(Staff(60)));
        QVERIFY(com_->terminal().staff().setMembers(Staff(5)));
        // Each template request, command 0x44, is held back by 30 ms. Without the delay the
        // terminal could be finished before the stop is pressed, and the check for a partial
        // result would have nothing to see.
        sim::Fault slow;
        slow.kind = sim::Fault::Delay;
        slow.value = Ms(30);
        slow.command = 0x44;
        tcp_->terminal().setFault(slow);

        // The spy is set up before the trigger, so the end of the operation cannot slip by
        // unnoticed.
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        form->action("S_Backup")->trigger();
        QVERIFY(form->findChild<QPushButton*>("SP_Stop")->isEnabled());
        QVERIFY(!form->findChild<QListView*>("cxListView1")->isEnabled());
        // Waits for six template requests so that the stop falls after some staff have been
        // handled and well before the sixtieth.
        QTRY_VERIFY_WITH_TIMEOUT(Requests(tcp_->terminal(), 0x44).size() >= 6, Ms(20000));
        form->SP_StopClick();
        QCOMPARE(prompter_.questions.last(), QStringLiteral("确定要结束当前的操作吗？"));
        QVERIFY(finished.wait(Ms(20000)));

        const int stored = Rows(form->dm(), kStaffColumns).size();
        // Both bounds matter: zero would mean that the stop threw away what was stored, and 60
        // that it came too late or had no effect.
        QVERIFY2(stored > 0 && stored < 60, qPrintable(QString::number(stored)));
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("1"));
        // No request at all may have reached B, not even one to connect.
        QCOMPARE(com_->terminal().requestCount(), 0);
        const QStringList lines = logLines(*form);
        QCOMPARE(lines.last(), QStringLiteral("结束当前操作"));
        QVERIFY(!lines.contains(QStringLiteral("1[A]备份人员完成")));
        QCOMPARE(status(*form), QStringLiteral("结束当前操作"));
        QVERIFY(!form->findChild<QPushButton*>("SP_Stop")->isEnabled());
        QVERIFY(form->findChild<QListView*>("cxListView1")->isEnabled());
    }

    // A template that does not come: reported with user and finger; with
    // AutoDisconnect the batch ends after that terminal, which is marked by
    // its failure; without it the backup goes on.
    void autoDisconnect_data()
    {
        QTest::addColumn<bool>("autoDisconnect");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void autoDisconnect()
    {
        QFETCH(bool, autoDisconnect);
        auto form = window(Backend::SQLite, autoDisconnect);
        QVERIFY(form);
        addBoth(*form);
        const QList<sim::StaffMember> onA = Staff(12);
        QVERIFY(tcp_->terminal().staff().setMembers(onA));
        QVERIFY(com_->terminal().staff().setMembers(Staff(3, 100)));
        sim::Fault f;
        f.kind = sim::Fault::Status;
        f.value = 1;
        // The fault answers one request only and then clears, so later templates arrive and the
        // rest of the run depends on the option alone.
        f.times = 1;
        f.command = 0x44;
        tcp_->terminal().setFault(f);  // the first template asked: user 2, finger 1

        QVERIFY(runCommand(*form, "S_Backup"));
        const QStringList lines = logLines(*form);
        QVERIFY(lines.contains(QStringLiteral("2下载指纹 1 失败")));
        // With the option on, A goes to "0" through its failure, while B stays at "0" because it
        // was never contacted, and the status tells of a stop. With it off, both rows end at "1"
        // and the backup reports completion.
        QCOMPARE(form->terminalList().row(0).Connected, autoDisconnect ? QStringLiteral("0") : QStringLiteral("1"));
        QCOMPARE(com_->terminal().requestCount() > 0, !autoDisconnect);
        QCOMPARE(form->terminalList().row(1).Connected, autoDisconnect ? QStringLiteral("0") : QStringLiteral("1"));
        QCOMPARE(status(*form), autoDisconnect ? QStringLiteral("结束当前操作") : QStringLiteral("备份人员完成"));
        QCOMPARE(lines.last() == QStringLiteral("结束当前操作"), autoDisconnect);
        // The staff row of the user whose template failed is there all the same.
        QCOMPARE(Rows(form->dm(), QStringLiteral("Select Userid from Userinfo where Userid='2'")), QStringList{"2"});
    }

    // S_DownFP: the templates of the staff chosen in the grid, from the
    // terminals on which they hold a right; the grid is kept still meanwhile.
    void downloadTemplatesOfTheSelection()
    {
        auto form = window(Backend::SQLite);
        QVERIFY(form);
        addBoth(*form);
        const QList<sim::StaffMember> staff = Staff(6);
        QVERIFY(tcp_->terminal().staff().setMembers(staff));
        QVERIFY(com_->terminal().staff().setMembers(staff));
        for (const sim::StaffMember& m : staff)
            QVERIFY(Exec(form->dm(), QStringLiteral("Insert into Userinfo(Userid,Name) values(?,?)"),
                         {QString::number(m.id), m.name}));
        // Member 3 holds a right on A, member 6 on B only, member 5 on none.
        for (const auto& [user, client] : QList<QPair<QString, QString>>{{"3", "1"}, {"6", "2"}, {"2", "1"}})
            QVERIFY(Exec(form->dm(), QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,1)"),
                         {user, client}));

        // Nothing chosen yet: the operator is told, and nothing runs.
        form->action("S_DownFP")->trigger();
        QCOMPARE(prompter_.infos, QStringList{"尚未选择人员！"});
        QVERIFY(!form->operationRunning());

        form->staffPanel().cxTreeView1Click();
        auto* grid = form->findChild<QTableView*>("cxGrid2");
        // Rows are found by the user id in column 0, not by position. The Select flag adds each
        // row to the selection; ClearAndSelect would leave only the last one.
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QString id = grid->model()->index(r, 0).data().toString();
            if (id == "3" || id == "5" || id == "6")
                grid->selectionModel()->select(grid->model()->index(r, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QCOMPARE(form->staffPanel().selectedUserids().size(), 3);
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        form->action("S_DownFP")->trigger();
        // The trigger returns while the batch is still running, so the disabled grid and tree can
        // be checked here before the wait lets it finish.
        QVERIFY(form->operationRunning());
        QVERIFY(!grid->isEnabled());
        QVERIFY(!form->findChild<QTreeWidget*>("cxTreeView1")->isEnabled());
        QVERIFY(finished.wait(Ms(20000)));

        // Member 3 (index 2) has fingers 1 and 10, member 6 (index 5) too; X628 and J3 differ in the fingers asked.
        QCOMPARE(Requests(tcp_->terminal(), 0x44), (QStringList{"000000000301", "000000000302"}));
        QStringList onB;
        // The J3 is asked for all ten fingers, whether enrolled or not. The finger is written as
        // two hex digits, so finger 10 ends in 0a.
        for (int f = 1; f <= 10; ++f)
            onB << QStringLiteral("0000000006%1").arg(f, 2, 16, QLatin1Char('0'));
        QCOMPARE(Requests(com_->terminal(), 0x44), onB);
        QList<sim::StaffMember> fetched{staff[2], staff[5]};
        fetched[0].fingers[9].clear();  // finger 10 is not asked of a terminal that keeps two
        verifyTemplates(fetched);
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("1"));
        QCOMPARE(form->terminalList().row(1).Connected, QStringLiteral("1"));
        QCOMPARE(status(*form), QStringLiteral("下载指纹完成"));
        const QStringList lines = logLines(*form);
        for (const char* line : {"下载指纹...", "下载指纹：1[A]", "1[A]下载指纹完成", "下载指纹：2[B]", "2[B]下载指纹完成"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
        QVERIFY(grid->isEnabled());
        QVERIFY(form->findChild<QTreeWidget*>("cxTreeView1")->isEnabled());
    }

    // A face terminal's backup cannot be stopped: the button is held while
    // it is served and given back after it. The template download leaves it.
    void faceTerminalHoldsTheStop()
    {
        QString why;
        const QString connection = dbs_->fresh(Backend::SQLite, &why);
        QVERIFY2(!connection.isEmpty(), qPrintable(why));
        // The link points to the face control and that to the SDK, so they are declared in this
        // order and destroyed in reverse, the user before what it uses.
        sim::ScriptedFaceSdk sdk;
        FaceControl face(&sdk, Ms(400));
        TerminalLink link(::testing::FastLinks());
        link.setFaceControl(&face);
        QVERIFY(face.Initialize());
        FaceUserInfo u;
        u.userId = 1001;
        u.userName = QStringLiteral("Ann");
        sdk.setUsers({u});
        NullHost host;
        // Nothing sets this flag, so a run reported as stopped would have ended for another
        // reason.
        std::atomic_bool stop{false};
        OperationContext ctx(link, host, stop, {});
        RecordingRows rows;
        TerminalRow row;
        row.ClientNumber = "9";
        row.ClientName = "F";
        row.ClientID = "9";
        row.Linkmode = "1";
        row.IPaddress = "192.168.0.30";
        row.DeviceType = "1";
        StaffRunEnv env;
        env.connection = connection;
        env.transfer.programDir = home_->path();
        env.selection = QStringList{"1001"};
        QList<bool> held;
        // Records each change of the button in order: false takes the stop away, true gives it
        // back.
        env.stopAvailable = [&](bool available) { held << available; };

        // The row key 5 differs from the terminal number 9 on purpose of the checks: the mark must
        // carry the key, and the stored right the number.
        const StaffRunOutcome backup = RunStaffRows(ctx, rows, StaffRunKind::Backup, {{5, row}}, env);
        QVERIFY(!backup.stopped);
        QCOMPARE(held, (QList<bool>{false, true}));
        QCOMPARE(rows.marks, QStringList{"5:online"});
        // The run was given only the connection string, so the result is read through a database
        // module of its own.
        TDM dm;
        QVERIFY(dm.open(connection));
        QCOMPARE(Rows(dm, kRights), QStringList{"1001|9|1"});

        held.clear();
        RunStaffRows(ctx, rows, StaffRunKind::DownloadTemplates, {{5, row}}, env);
        // An empty list means that the callback was not called at all, neither to hold the button
        // nor to release it.
        QCOMPARE(held, QList<bool>());
        QCOMPARE(sdk.callCount(QStringLiteral("GetSingleUserFeature")), 1);
    }

    // Restore into two empty terminals, then back up from them into a
    // database emptied meanwhile: the same staff, rights and templates come
    // back, through the terminals.
    void restoreThenBackUp_data() { quorvel::testing::BackendRows(); }
    void restoreThenBackUp()
    {
        QFETCH(Backend, backend);
        auto form = window(backend);
        if (!form && backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
            QSKIP("no PostgreSQL server");
        QVERIFY(form);
        addBoth(*form);
        // Fingers 1 and 2, which every model takes; modes every layout keeps.
        QList<sim::StaffMember> staff = Staff(60);
        for (sim::StaffMember& m : staff) {
            std::swap(m.fingers[1], m.fingers[9]);
            m.verifyMode = quint8(1 + m.id % 4);
        }
        QVERIFY(StoreStaff(form->dm(), staff, {"1", "2"}, home_->path()));
        QVERIFY(Exec(form->dm(), QStringLiteral("Insert into Dept(Deptid,DeptName,SupDeptid) values(2,'Sales',1)")));
        // B in the 30-byte layout, which takes the departments first.
        com_->terminal().setFirmware(Firmware("V3.10", 0));

        QVERIFY(runCommand(*form, "S_Restore"));
        QCOMPARE(prompter_.questions.size(), 1);
        QVERIFY(prompter_.questions[0].contains("1[A]\r\n2[B]\r\n"));
        QCOMPARE(status(*form), QStringLiteral("恢复人员完成"));
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("1"));
        QCOMPARE(form->terminalList().row(1).Connected, QStringLiteral("1"));
        const QStringList lines = logLines(*form);
        for (const char* line : {"恢复人员：1[A]", "1[A]恢复人员完成", "恢复人员：2[B]", "2[B]上传部门资料...",
                                 "2[B]上传部门完成", "2[B]恢复人员完成"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
        // B shows departments: it holds the database's two.
        QCOMPARE(com_->terminal().area<sim::DepartmentArea>().departments().size(), 2);
        QCOMPARE(tcp_->terminal().staff().members().size(), 60);

        QVERIFY(Exec(form->dm(), QStringLiteral("Delete from UserPower")));
        QVERIFY(Exec(form->dm(), QStringLiteral("Delete from Userinfo")));
        QVERIFY(QDir(home_->filePath("Template")).removeRecursively());
        QVERIFY(QDir().mkpath(home_->filePath("Template")));
        QVERIFY(runCommand(*form, "S_Backup"));
        QCOMPARE(status(*form), QStringLiteral("备份人员完成"));
        QCOMPARE(Rows(form->dm(), kStaffColumns), ExpectedStaff(staff));
        QStringList rights = ExpectedRights(staff, "1") + ExpectedRights(staff, "2");
        rights.sort();
        QCOMPARE(Rows(form->dm(), kRights), rights);
        verifyTemplates(staff);
    }

    // S_UpFP and S_DelU2 act on the terminals where the chosen staff hold a
    // right; a terminal that refuses a deletion keeps that member's right.
    void uploadAndDeleteTheSelection()
    {
        auto form = window(Backend::SQLite);
        QVERIFY(form);
        addBoth(*form);
        const QList<sim::StaffMember> staff = Staff(6);
        QVERIFY(StoreStaff(form->dm(), staff.mid(0, 2), {"1", "2"}, home_->path()));
        QVERIFY(StoreStaff(form->dm(), {staff[2]}, {"1"}, home_->path()));
        QVERIFY(StoreStaff(form->dm(), {staff[3], staff[4]}, {}, home_->path()));
        QVERIFY(StoreStaff(form->dm(), {staff[5]}, {"2"}, home_->path()));

        form->action("S_UpFP")->trigger();
        QCOMPARE(prompter_.infos, QStringList{"尚未选择人员！"});
        form->staffPanel().cxTreeView1Click();
        auto* grid = form->findChild<QTableView*>("cxGrid2");
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QString id = grid->model()->index(r, 0).data().toString();
            if (id == "2" || id == "3" || id == "5" || id == "6")
                grid->selectionModel()->select(grid->model()->index(r, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        form->action("S_UpFP")->trigger();
        QVERIFY(!grid->isEnabled());
        QVERIFY(finished.wait(Ms(20000)));
        QVERIFY(grid->isEnabled());
        QCOMPARE(status(*form), QStringLiteral("上传人员和指纹完成"));
        auto ids = [](const sim::Terminal& t) {
            QList<quint64> out;
            for (const sim::StaffMember& m : t.staff().members())
                out << m.id;
            std::sort(out.begin(), out.end());
            return out;
        };
        QCOMPARE(ids(tcp_->terminal()), (QList<quint64>{2, 3}));
        QCOMPARE(ids(com_->terminal()), (QList<quint64>{2, 6}));
        QCOMPARE(tcp_->terminal().staff().member(3)->fingers[0], staff[2].fingers[0]);
        for (const char* line : {"上传人员和指纹...", "上传人员和指纹：1[A]", "1[A]上传人员和指纹完成", "2[B]上传人员和指纹完成"})
            QVERIFY2(logLines(*form).contains(QString::fromUtf8(line)), line);

        tcp_->terminal().area<sim::TemplateArea>().setRefusedDeletions({2});
        finished.clear();
        form->action("S_DelU2")->trigger();
        QVERIFY(finished.wait(Ms(20000)));
        QCOMPARE(status(*form), QStringLiteral("从设备删除人员完成"));
        QCOMPARE(ids(tcp_->terminal()), QList<quint64>{2});
        QCOMPARE(ids(com_->terminal()), QList<quint64>{});
        QCOMPARE(Rows(form->dm(), QStringLiteral("Select Userid, ClientNumber from UserPower")),
                 (QStringList{"1|1", "1|2", "2|1"}));
        const QStringList lines = logLines(*form);
        QCOMPARE(lines.count(QStringLiteral("2删除失败")), 1);
        for (const char* line : {"从设备删除人员...", "从设备删除人员：1[A]", "1[A]从设备删除人员完成", "2[B]从设备删除人员完成"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
        // Neither terminal was asked its model for the deletion.
        QCOMPARE(Requests(com_->terminal(), 0x4C), (QStringList{"0000000002ff", "0000000006ff"}));
        // The terminals column shows the rights left.
        StaffGridModel* model = form->staffPanel().model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->userid(r) == "2")
                QCOMPARE(model->index(r, 11).data().toString(), QStringLiteral("1"));
        }
    }

    // The hidden enrolment button asks the first terminal, checked or not.
    void remoteEnrolmentButton()
    {
        auto form = window(Backend::SQLite);
        QVERIFY(form);
        addBoth(*form);
        form->terminalList().setChecked(0, false);
        auto* button = form->findChild<QPushButton*>("Button3");
        QVERIFY(button);
        QVERIFY(button->isHidden());
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        button->click();
        QVERIFY(finished.wait(Ms(20000)));
        QCOMPARE(Requests(tcp_->terminal(), 0x5C), (QStringList{"00000000010100", "00000000010101"}));
        QCOMPARE(com_->terminal().requestCount(), 0);
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("1"));

        tcp_->terminal().area<sim::RemoteEnrolArea>().setRefused(true);
        finished.clear();
        button->click();
        QVERIFY(finished.wait(Ms(20000)));
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("0"));
    }
};

// The form and its views are widgets, so the test needs the main function that creates a full
// application object.
QTEST_MAIN(TestStaffTransfer)
#include "tst_stafftransfer.moc"
