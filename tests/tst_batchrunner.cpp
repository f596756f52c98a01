// The batch runner of the main window against simulator terminals: time
// synchronisation over TCP and RS-485 (pseudo-terminal) terminals and one that
// cannot be reached, the stop button during initialisation, the refusal of a
// second run, the face and feature checks of the settings members, a refused
// USB drive, and the row of a terminal that connects in.

#include "ControlCommands.h"
#include "FrmMain.h"
#include "BatchCommands.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "TerminalSimulator.h"
#include "TestDatabases.h"
#include "TestTimeouts.h"
#include "WindowRig.h"

#include <QAction>
#include <QListView>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStatusBar>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace quorvel;
using ::testing::Ms;

namespace {

// Answers message boxes without showing them and records them in order, so a test can check
// afterwards which ones came up. The window works with a pointer to it, so it must outlive the
// window: here it is a member of the test class, while the windows are locals of the test
// functions.
class TestPrompter : public Prompter {
public:
    struct Box {
        QString kind;
        QString text;
        // Taken from the argument of confirm(); the entries made by info() and error() keep false.
        bool cancelDefault = false;
    };
    QList<Box> boxes;
    bool answer = true;
    std::function<void()> onConfirm;

    void info(QWidget*, const QString&, const QString& text) override { boxes.append({"info", text}); }
    void error(QWidget*, const QString&, const QString& text) override { boxes.append({"error", text}); }
    // Returns at once, so a question never holds up the test. With `answer` true, as init() sets
    // it, triggering a command goes straight on into its batch.
    bool confirm(QWidget*, const QString&, const QString& text, bool cancelDefault) override
    {
        boxes.append({"confirm", text, cancelDefault});
        return answer;
    }
};

// A machine without USB terminal drives.
class NoDrives : public UsbDriveBackend {
public:
    QStringList ListUsbTerminalDrives() override { return {}; }
    // openRefused() is not overridden here, so a terminal on this backend is logged as unreachable
    // rather than as access denied.
    std::unique_ptr<ScsiDevice> openDrive(const QString&) override { return nullptr; }
};

// A terminal drive the system does not let this process open.
class RefusedDrive : public UsbDriveBackend {
public:
    QStringList ListUsbTerminalDrives() override { return {QStringLiteral("/dev/sr0")}; }
    std::unique_ptr<ScsiDevice> openDrive(const QString&) override { return nullptr; }
    // openDrive() gives null in NoDrives as well, so the listed drive and this answer are what
    // tell refused access from a missing drive.
    bool openRefused() const override { return true; }
};

}  // namespace

// Each test function gets three fresh simulators from init(), builds its own window with window(),
// fills the list with addTerminals() and starts a batch. The batch runs on while the test waits
// for operationFinished; the outcome is then read from three sides: what the simulators received,
// the rows of the terminal list, and the log and status texts.
class TestBatchRunner : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<quorvel::testing::TestDatabases> dbs_;
    TestPrompter prompter_;
    std::unique_ptr<sim::TerminalSimulator> tcp_;   // "1[A]": TCP on loopback, machine 1
    std::unique_ptr<sim::TerminalSimulator> com1_;  // "2[B]": RS-485 on COM1, machine 2
    std::unique_ptr<sim::TerminalSimulator> com2_;  // "4[D]": RS-485 on COM2, machine 4
    ::testing::FixedPorts ports_;
    // The port the TCP simulator got in init(). window() copies it into the link settings, so
    // init() has to come first.
    quint16 port_ = 0;

    // Builds a main window on a new SQLite database and points its link at the simulators. Returns
    // null if the database or the window cannot be set up, so callers check the result before
    // using it. The window holds pointers to `prompter_` and `ports_`, which stay alive longer
    // because they are members.
    std::unique_ptr<TFrmMain> window()
    {
        QString why;
        const QString connection = dbs_->fresh(quorvel::testing::Backend::SQLite, &why);
        if (connection.isEmpty())
            return nullptr;
        // Written before FormCreate(), so the window finds the connection of the new database when
        // it starts. The file lies in the program folder that init() has set.
        IniFile(home_->filePath("RADidov.dat")).writeString("SYSCONTROL", "DBConnection", connection);
        auto form = std::make_unique<TFrmMain>(&prompter_);
        // Accepts the login without asking, since nobody is there to fill in a dialog.
        form->setLoginHandler([] { return true; });
        if (form->FormCreate() != CreateResult::Ready)
            return nullptr;
        LinkSettings links = ::testing::FastLinks();
        links.netPort = port_;
        form->operations().link().setSettings(links);
        // Replaces the real serial ports by the pseudo-terminals, so a row with address "1"
        // reaches `com1_` and one with "2" reaches `com2_`.
        form->operations().link().setSerialPorts(&ports_);
        return form;
    }

    // Terminals in list order; "3[C]" is a TCP terminal nobody listens for.
    static void addTerminals(TFrmMain& form, const QList<QStringList>& rows)
    {
        ::testing::WindowRig::addTerminals(form, rows);
    }

    static QString log(TFrmMain& form) { return form.findChild<QPlainTextEdit*>("cx_info")->toPlainText(); }
    static QString status(TFrmMain& form)
    {
        return form.findChild<QStatusBar*>("SB_")->findChild<QLabel*>()->text();
    }

private slots:
    void initTestCase() { dbs_ = std::make_unique<quorvel::testing::TestDatabases>(); }
    void cleanupTestCase() { dbs_.reset(); }

    void init()
    {
        // Has to silence this category because the next statement turns any warning that is still
        // printed into a test failure.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.database.warning=false"));
        // Qt drops this setting at the end of each test function, so it is made here and not once
        // in initTestCase().
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        home_ = std::make_unique<QTemporaryDir>();
        // Gives each test function an empty program folder, so no settings carry over from the one
        // before. It must be set before window() writes its file.
        SetProgramDir(home_->path());
        prompter_.boxes.clear();
        prompter_.answer = true;
        tcp_ = std::make_unique<sim::TerminalSimulator>();
        tcp_->terminal().setMachine(1);
        port_ = tcp_->listenTcp();
        QVERIFY(port_ != 0);
        com1_ = std::make_unique<sim::TerminalSimulator>();
        com1_->terminal().setMachine(2);
        com2_ = std::make_unique<sim::TerminalSimulator>();
        com2_->terminal().setMachine(4);
        // The position in the list decides the COM number: the first path is COM1, the second
        // COM2. An empty path means the pseudo-terminal could not be opened, and a failed check in
        // init() keeps the test function from running.
        ports_.paths_ = {com1_->openPty(), com2_->openPty()};
        QVERIFY(!ports_.paths_[0].isEmpty() && !ports_.paths_[1].isEmpty());
    }

    // Runs after the test function has returned, so its window is already gone and no batch is
    // talking to the simulators when they are destroyed.
    void cleanup()
    {
        tcp_.reset();
        com1_.reset();
        com2_.reset();
    }

    void syncTimeOverThreeTerminals()
    {
        auto form = window();
        QVERIFY(form);
        // A row holds number, name, machine number, kind of link, address and device type. The
        // kinds used in these tests are "1" for TCP, "2" for RS-485, "3" for USB and "4" for a
        // terminal that connects in. Number and name make up the caption in the log, such as
        // "1[A]".
        addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", "0"},
                             {"2", "B", "2", "2", "1", "0"},
                             {"3", "C", "3", "1", "127.0.0.2", "0"}});
        // A stale model is read again; the replies come late, so the run takes a while.
        form->terminalList().setColumn(0, ColModelName, "OLD");
        tcp_->terminal().setFault({sim::Fault::Delay, Ms(120)});
        // Created before the trigger, so that no signal can be missed.
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        int ticks = 0;
        // Counts timer events on the window's thread. If the batch blocked that thread, the count
        // would stay near zero even though the run lasts several times 120 ms.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);

        // One second of slack on either side allows for a clock kept in whole seconds: started at
        // 10:00:05.700, the terminal may report 10:00:05.000, which still lies after 10:00:04.700.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        form->action("S_SyncTime")->trigger();
        // The trigger has returned while the batch is still under way; the checks below depend on
        // that, and the 120 ms delay keeps the run from ending first.
        QVERIFY(form->operationRunning());
        // Not stoppable; ribbon, list and group tree locked while it runs.
        QVERIFY(!form->findChild<QPushButton*>("SP_Stop")->isEnabled());
        QVERIFY(!form->findChild<QTabWidget*>("dxRibbon1")->isEnabled());
        QVERIFY(!form->findChild<QListView*>("cxListView1")->isEnabled());
        QVERIFY(!form->findChild<QTreeWidget*>("cxTreeView2")->isEnabled());
        QCOMPARE(status(*form), QStringLiteral("同步考勤机时间..."));
        QVERIFY(finished.wait(Ms(10000)));
        // The window kept handling events while the terminals were served.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));

        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        // `com2_` is left out because it is not in the list of this test.
        for (auto* s : {tcp_.get(), com1_.get()}) {
            const QDateTime set = s->terminal().control().clock();
            QVERIFY2(set >= before && set <= after, qPrintable(set.toString()));
        }
        TerminalListModel& list = form->terminalList();
        QCOMPARE(list.row(0).Connected, QStringLiteral("1"));
        QCOMPARE(list.row(0).Image, kImageOnline);
        QCOMPARE(list.row(0).ModelName, QStringLiteral("X628"));
        QCOMPARE(list.row(1).Connected, QStringLiteral("1"));
        QCOMPARE(list.row(2).Connected, QStringLiteral("0"));
        QCOMPARE(list.row(2).Image, kImageOffline);
        const QStringList lines = log(*form).split('\n');
        QVERIFY(lines.filter(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]同步考勤机时间\.\.\.$)")).size() == 1);
        QCOMPARE(lines.filter("1[A]同步时间成功").size(), 1);
        QCOMPARE(lines.filter("2[B]同步时间成功").size(), 1);
        // The pattern is anchored at both ends, so the unreachable terminal must give exactly one
        // line with a time stamp, its caption and this text.
        QCOMPARE(lines.filter(QRegularExpression(R"(^\[[^\]]+\]3\[C\]连接不到机器$)")).size(), 1);
        auto* progress = form->findChild<QProgressBar*>("PB_");
        // The maximum is the number of terminals, and the one that could not be reached counts as
        // done too; otherwise the bar would stop at 2.
        QCOMPARE(progress->maximum(), 3);
        QCOMPARE(progress->value(), 3);
        // The done text is shown, not logged.
        QCOMPARE(status(*form), QStringLiteral("同步考勤机完成"));
        QVERIFY(!log(*form).contains("同步考勤机完成"));
        QVERIFY(form->findChild<QTabWidget*>("dxRibbon1")->isEnabled());
        QVERIFY(form->findChild<QListView*>("cxListView1")->isEnabled());
        QVERIFY(form->findChild<QTreeWidget*>("cxTreeView2")->isEnabled());
        QVERIFY(!form->operationRunning());
        // Time synchronisation asks one question with OK as the default button, unlike
        // initialisation, where Cancel is the default.
        QVERIFY(prompter_.boxes.size() == 1 && !prompter_.boxes[0].cancelDefault);
    }

    void stopDuringTheSecondTerminal_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("fault");  // of the second terminal
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("thirdRequests");
        // The stop lets the second terminal finish its command, but the third gets no request at
        // all.
        QTest::newRow("stopped, answers late") << true << int(sim::Fault::Delay) << "1" << 0;
        QTest::newRow("stopped, then the command fails") << true << int(sim::Fault::NoReply) << "1" << 0;
        // Without a stop a failure marks only its own terminal offline, and the run goes on to the
        // third, which receives its one request.
        QTest::newRow("not stopped, the command fails") << false << int(sim::Fault::NoReply) << "0" << 1;
    }
    void stopDuringTheSecondTerminal()
    {
        QFETCH(bool, stop);
        QFETCH(int, fault);
        QFETCH(QString, second);
        QFETCH(int, thirdRequests);
        auto form = window();
        QVERIFY(form);
        addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", "0"},
                             {"2", "B", "2", "2", "1", "0"},
                             {"4", "D", "4", "2", "2", "0"}});
        // The fault sits on the second terminal only, so the first is served normally and the run
        // is held up at a known place.
        com1_->terminal().setFault({static_cast<sim::Fault::Kind>(fault), Ms(250)});
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);

        form->action("S_Init")->trigger();
        QCOMPARE(prompter_.boxes.size(), 1);
        QVERIFY(prompter_.boxes[0].cancelDefault);  // Enter answers Cancel
        QVERIFY(form->findChild<QPushButton*>("SP_Stop")->isEnabled());
        if (stop) {
            // Waits until the second terminal has received a request. A stop given earlier could
            // fall into the first terminal's turn and change which rows are served.
            QTRY_VERIFY_WITH_TIMEOUT(com1_->terminal().requestCount() > 0, Ms(5000));
            form->SP_StopClick();
            QCOMPARE(prompter_.boxes.last().text, QStringLiteral("确定要结束当前的操作吗？"));
            // The button goes dead as soon as the stop is confirmed, although the run is still
            // finishing the current terminal.
            QVERIFY(!form->findChild<QPushButton*>("SP_Stop")->isEnabled());
        }
        QVERIFY(finished.wait(Ms(10000)));

        QCOMPARE(tcp_->terminal().control().initialisations(), 1);
        QCOMPARE(com2_->terminal().requestCount(), thirdRequests);
        TerminalListModel& list = form->terminalList();
        QCOMPARE(list.row(0).Connected, QStringLiteral("1"));
        // Stopped by the operator while it was served: online, whatever the command gave.
        QCOMPARE(list.row(1).Connected, second);
        const QString endText = stop ? QStringLiteral("结束当前操作") : QStringLiteral("初始化考勤机完成");
        QCOMPARE(status(*form), endText);
        // A stopped run ends its log with the stop text, while a run that reaches its end only
        // shows its done text in the status bar.
        const QString lastLine = log(*form).split('\n').last();
        if (stop)
            QVERIFY2(QRegularExpression(R"(^\[[^\]]+\]结束当前操作$)").match(lastLine).hasMatch(), qPrintable(lastLine));
        else
            QVERIFY(!log(*form).contains("结束当前操作"));
        QVERIFY(!form->findChild<QPushButton*>("SP_Stop")->isEnabled());
        QVERIFY(form->findChild<QTabWidget*>("dxRibbon1")->isEnabled());
    }

    void usbHintOncePerRun_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("boxes");
        // The hint depends on the device family of the window, not on the rows: families 2 and 8
        // give it, while 5, 10 and -1 give none.
        QTest::newRow("family 2") << 2 << 1;
        QTest::newRow("family 8") << 8 << 1;
        QTest::newRow("family 5") << 5 << 0;
        QTest::newRow("family 10") << 10 << 0;
        QTest::newRow("no family") << -1 << 0;
    }
    void usbHintOncePerRun()
    {
        QFETCH(int, family);
        QFETCH(int, boxes);
        auto form = window();
        QVERIFY(form);
        NoDrives none;
        form->operations().link().setUsbBackend(&none);
        form->setDeviceType(family);
        // Two USB rows that both fail, so a hint given per terminal would show up as two boxes
        // instead of one.
        addTerminals(*form, {{"1", "A", "1", "3", "", "0"}, {"2", "B", "2", "3", "", "0"}});
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        prompter_.boxes.clear();
        form->batchCommands().S_SyncTimeClick();
        QVERIFY(finished.wait(Ms(10000)));
        QStringList infos;
        // The question asked before the run is recorded as well, so only the boxes of kind "info"
        // are compared.
        for (const auto& b : prompter_.boxes)
            if (b.kind == "info")
                infos << b.text;
        QCOMPARE(infos, boxes ? QStringList{"请检查设备与电脑是否连接？"} : QStringList{});
        // The log still gets one line per terminal; only the box is limited to one per run.
        QCOMPARE(log(*form).split('\n').filter("连接不到机器").size(), 2);
        // `none` is declared after `form` and so is destroyed before it. Taking the backend out
        // first leaves the window no pointer to a dead object.
        form->operations().link().setUsbBackend(nullptr);
    }

    void aRefusedUsbDriveIsReportedAsSuch()
    {
        auto form = window();
        QVERIFY(form);
        RefusedDrive refused;
        form->operations().link().setUsbBackend(&refused);
        addTerminals(*form, {{"1", "A", "1", "3", "", "0"}});
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        form->action("S_SyncTime")->trigger();
        QVERIFY(finished.wait(Ms(10000)));
        QCOMPARE(log(*form).split('\n').filter("1[A]无权访问USB设备").size(), 1);
        // Refused access replaces the general text about an unreachable terminal and is not logged
        // in addition to it.
        QVERIFY(!log(*form).contains("连接不到机器"));
        form->operations().link().setUsbBackend(nullptr);
    }

    // A terminal connected in stays online when a command fails on it, and
    // goes offline with its connection.
    void anInboundRowFollowsItsConnection()
    {
        auto form = window();
        QVERIFY(form);
        LinkSettings links = form->operations().link().settings();
        // Shortens the wait for a reply, because this test lets a command run into that timeout on
        // purpose.
        links.inboundReplyTimeoutMs = Ms(300);
        form->operations().link().setSettings(links);
        Server& server = form->inboundServer();
        // Port 0 lets the system choose a free port, which is read back with port() for the
        // simulator.
        QVERIFY(server.listen(0));
        addTerminals(*form, {{"5", "E", "5", "4", "", "0"}});
        sim::TerminalSimulator t;
        t.terminal().setMachine(5);
        const int id = t.connectInbound(server.port());
        QVERIFY(id != 0);
        TerminalListModel& list = form->terminalList();
        // No command has been started yet: the row goes online merely because machine 5 has
        // connected in.
        QTRY_COMPARE(list.row(0).Connected, QStringLiteral("1"));

        t.terminal().setFault({sim::Fault::NoReply, 0, -1});
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        form->action("S_SyncTime")->trigger();
        QVERIFY(finished.wait(Ms(10000)));
        QCOMPARE(t.terminal().requests().last().command, quint8(0x48));  // the model read went unanswered
        // On the RS-485 row of the stop test a failed command gives "0". Here the connection
        // itself is still open, and that is what decides.
        QCOMPARE(list.row(0).Connected, QStringLiteral("1"));
        QCOMPARE(list.row(0).Image, kImageOnline);
        // A reload of the list keeps it online.
        form->LoadTerminalList();
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("1"));

        t.closeInbound(id);
        QTRY_COMPARE(form->terminalList().row(0).Connected, QStringLiteral("0"));
        form->action("S_SyncTime")->trigger();
        // The same spy serves the second run, because wait() looks for a new signal and does not
        // count the earlier one.
        QVERIFY(finished.wait(Ms(10000)));
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("0"));
        QVERIFY(log(*form).contains("5[E]连接不到机器"));
    }

    void secondRunIsRefused()
    {
        auto form = window();
        QVERIFY(form);
        addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", "0"}});
        // Keeps the first run busy long enough for the second to be asked for while it is still
        // going.
        tcp_->terminal().setFault({sim::Fault::Delay, Ms(300)});
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        // RunBatch() tells by its result whether the run was started. The member is filled in
        // here, without the ribbon, so that its done text "done" can be told apart in the status
        // bar.
        QVERIFY(form->batchCommands().RunBatch([] {
            BatchMember m;
            m.kind = BatchMember::Kind::Initialise;
            m.command = InitTerminal;
            m.startText = "start";
            m.doneText = "done";
            return m;
        }()));
        prompter_.boxes.clear();
        form->batchCommands().S_SyncTimeClick();
        // The refusal is a single info box; the usual question is not asked first.
        QCOMPARE(prompter_.boxes.size(), 1);
        QCOMPARE(prompter_.boxes[0].kind, QStringLiteral("info"));
        QVERIFY(finished.wait(Ms(10000)));
        QCOMPARE(tcp_->terminal().control().initialisations(), 1);
        // The simulated clock is invalid until something sets it, so this shows that the refused
        // run sent nothing, not even after the first had ended.
        QVERIFY(!tcp_->terminal().control().clock().isValid());
        QCOMPARE(status(*form), QStringLiteral("done"));
    }

    void settingsMemberChecks_data()
    {
        QTest::addColumn<QString>("deviceType");
        QTest::addColumn<int>("feature");
        QTest::addColumn<bool>("onlineWhenLacking");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<int>("requests");
        // Device type "1" is turned away before anything is sent, hence no request and an offline
        // row.
        QTest::newRow("face terminal skipped") << "1" << 0 << false << "1[A]该机型无此功能 MienTrak" << "0" << 0;
        // The terminal has to be asked for its model before the feature can be judged, which makes
        // the one request. The refusal then names the model that was read.
        QTest::newRow("model lacks the feature") << "0" << 8 << false << "1[A]该机型无此功能X628" << "0" << 1;
        QTest::newRow("lacking, marked online") << "0" << 8 << true << "1[A]该机型无此功能X628" << "1" << 1;
        // Feature 0 asks for no check, so there are two requests: the model read and the command's
        // own 0x38.
        QTest::newRow("served") << "0" << 0 << false << "1[A]sent" << "1" << 2;
    }
    void settingsMemberChecks()
    {
        QFETCH(QString, deviceType);
        QFETCH(int, feature);
        QFETCH(bool, onlineWhenLacking);
        QFETCH(QString, line);
        QFETCH(QString, connected);
        QFETCH(int, requests);
        auto form = window();
        QVERIFY(form);
        addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", deviceType}});
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        BatchMember m;
        m.startText = "start";
        m.doneText = "done";
        m.feature = feature;
        m.onlineWhenLacking = onlineWhenLacking;
        // Logs before it sends, so the line appears whenever the command is called. Its result
        // says whether a reply came, and a reply is what puts the row online.
        m.command = [](CommandSession& s, const QString& caption, qint64 sid) {
            s.context().log(caption, "sent");
            return s.exchange(sid, 0x38).has_value();
        };
        QVERIFY(form->batchCommands().RunBatch(m));
        QVERIFY(finished.wait(Ms(10000)));
        QVERIFY2(log(*form).contains(line), qPrintable(log(*form)));
        QCOMPARE(form->terminalList().row(0).Connected, connected);
        QCOMPARE(tcp_->terminal().requestCount(), requests);
        // A terminal that was skipped or refused moves the bar on just like one that was served.
        QCOMPARE(form->findChild<QProgressBar*>("PB_")->value(), 1);
        QCOMPARE(status(*form), QStringLiteral("done"));
    }
};

QTEST_MAIN(TestBatchRunner)
#include "tst_batchrunner.moc"
