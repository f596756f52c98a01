// The order in which the main window comes up and goes down, and what stops it.

#include "Lifecycle.h"

#include <QStringList>
#include <QTest>

#include <stdexcept>

using namespace quorvel;

namespace {

// Stands in for the main window's steps. Each non-const step appends its word to calls, so one
// comparison checks both which steps ran and in what order. The flags decide what a step returns
// or whether it throws; the defaults let a start succeed, and a test changes just the ones it is
// about.
class Recorder : public MainWindowSteps {
public:
    QStringList calls;
    bool folders = true;
    bool login = true;
    bool database = true;
    bool parameter = false;
    bool autoDownload = false;
    bool confirm = true;
    bool serverThrows = false;
    bool unattendedThrows = false;
    // Set by markDatabaseOpen and read by databaseOpen, so one Recorder carries the outcome of
    // RunFormCreate into a later RunFormShow.
    bool opened = false;

    void setVersionText() override { calls << "version"; }
    void forceDateTimeFormats() override { calls << "formats"; }
    void alignViews() override { calls << "align"; }
    void createSharedObjects() override { calls << "shared"; }
    void fillLanguageCombo() override { calls << "languages"; }
    void loadSettings() override { calls << "settings"; }
    void clearTemplatesLoaded() override { calls << "templates"; }
    bool prepareFolders() override { calls << "folders"; return folders; }
    void readAnsiCodePage() override { calls << "codepage"; }
    void initCodeTables() override { calls << "codetables"; }
    bool adminLogin() override { calls << "login"; return login; }
    bool openDatabase() override { calls << "open"; return database; }
    void reportDatabaseFailure() override { calls << "dbmessage"; }
    void markDatabaseOpen() override { calls << "opened"; opened = true; }
    void upgradeDatabase() override { calls << "upgrade"; }
    void loadTerminalList() override { calls << "terminals"; }
    void loadStatusTable() override { calls << "status"; }
    void loadAutoDownloadTimes() override { calls << "schedule"; }
    void expandGroupTree() override { calls << "groups"; }
    void setTcpReadTimeout() override { calls << "timeout"; }
    void startSpeech() override { calls << "speech"; }
    void startInboundServer() override
    {
        // Recorded before the throw, so an attempt that fails still appears in calls.
        // runUnattended does the same.
        calls << "server";
        if (serverThrows)
            throw std::runtime_error("port in use");
    }

    // The const queries cannot append to calls, so the expected lists say nothing about when or
    // how often they are asked.
    bool databaseOpen() const override { return opened; }
    void initFaceControl() override { calls << "face"; }
    void openLiveRecords() override { calls << "live"; }
    void loadDeptTree() override { calls << "depts"; }
    void reopenRecStatus() override { calls << "recstatus"; }
    void loadExportSettings() override { calls << "export"; }
    void applyDeviceFamily() override { calls << "family"; }
    void ensureUserCtrlLog() override { calls << "ctrllog"; }
    bool hasCommandLineParameter() const override { return parameter; }
    bool autoDownloadSet() const override { return autoDownload; }
    void runUnattended() override
    {
        calls << "unattended";
        if (unattendedThrows)
            throw std::runtime_error("terminal failed");
    }

    bool confirmExit() override { calls << "confirm"; return confirm; }
    void endMonitoring() override { calls << "endmonitor"; }
    void saveCloseSettings() override { calls << "save"; }
    void freePopUp() override { calls << "popup"; }
    // Throws on each call, with no flag to turn it off, so formClose also proves that a failure
    // here does not keep the steps after it from running.
    void stopSpeech() override { calls << "stopspeech"; throw std::runtime_error("ignored"); }
    void disconnectInbound() override { calls << "disconnect"; }
    void stopInboundServer() override { calls << "stopserver"; }
    void releaseFaceControl() override { calls << "release"; }
};

// The prefix shared by all the create tests, whatever the login answers. It holds even when
// prepareFolders returns false: "codepage" and "codetables" still follow "folders".
const QStringList kBeforeLogin{"version", "formats", "align", "shared", "languages", "settings",
                               "templates", "folders", "codepage", "codetables"};
// "server" has to stay last, because serverThatCannotListenIsIgnored looks for it with
// calls.last().
const QStringList kAfterOpen{"opened", "upgrade", "terminals", "status", "schedule", "groups", "timeout", "speech", "server"};

}  // namespace

class TestLifecycle : public QObject {
    Q_OBJECT

private slots:
    void formCreateInOrder()
    {
        Recorder r;
        QCOMPARE(RunFormCreate(r), CreateResult::Ready);
        QCOMPARE(r.calls, kBeforeLogin + QStringList({"login", "open"}) + kAfterOpen);
    }

    void failedLoginEndsBeforeTheDatabase()
    {
        Recorder r;
        r.login = false;
        QCOMPARE(RunFormCreate(r), CreateResult::EndProgram);
        QCOMPARE(r.calls, kBeforeLogin + QStringList{"login"});
    }

    void databaseFailureStopsThere()
    {
        Recorder r;
        r.database = false;
        QCOMPARE(RunFormCreate(r), CreateResult::NoDatabase);
        QCOMPARE(r.calls, kBeforeLogin + QStringList({"login", "open", "dbmessage"}));
        // Clearing calls leaves opened false, so the empty list below belongs to RunFormShow
        // alone: without an open database it runs no recorded step and still answers Shown.
        r.calls.clear();
        QCOMPARE(RunFormShow(r), ShowResult::Shown);
        QVERIFY(r.calls.isEmpty());
    }

    // A folder failure takes effect only after the login. If the login is accepted the result is
    // NoDatabase, with neither "open" nor "dbmessage" recorded; if it is refused, EndProgram wins.
    void folderFailureStillAsksTheLogin()
    {
        Recorder r;
        r.folders = false;
        QCOMPARE(RunFormCreate(r), CreateResult::NoDatabase);
        QCOMPARE(r.calls, kBeforeLogin + QStringList{"login"});

        Recorder refused;
        refused.folders = false;
        refused.login = false;
        QCOMPARE(RunFormCreate(refused), CreateResult::EndProgram);
    }

    void serverThatCannotListenIsIgnored()
    {
        Recorder r;
        r.serverThrows = true;
        QCOMPARE(RunFormCreate(r), CreateResult::Ready);
        QCOMPARE(r.calls.last(), QStringLiteral("server"));
    }

    void formShow_data()
    {
        QTest::addColumn<bool>("parameter");
        QTest::addColumn<bool>("autoDownload");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("unattended");
        QTest::newRow("plain start") << false << false << false << false;
        QTest::newRow("command-line parameter") << true << false << false << true;
        QTest::newRow("AutoDownload set") << false << true << false << true;
        // The expected list is the same as for a run that succeeds, since "unattended" is recorded
        // before the throw, and the result must still be Terminate.
        QTest::newRow("a failing run still ends") << true << false << true << true;
    }

    void formShow()
    {
        QFETCH(bool, parameter);
        QFETCH(bool, autoDownload);
        QFETCH(bool, throws);
        QFETCH(bool, unattended);
        Recorder r;
        // Takes the place of a RunFormCreate call; with opened false the show would record
        // nothing.
        r.opened = true;
        r.parameter = parameter;
        r.autoDownload = autoDownload;
        r.unattendedThrows = throws;
        QStringList expected{"face", "live", "depts", "recstatus", "export", "family", "ctrllog"};
        if (unattended)
            expected << "unattended";
        QCOMPARE(RunFormShow(r), unattended ? ShowResult::Terminate : ShowResult::Shown);
        QCOMPARE(r.calls, expected);
    }

    void formClose()
    {
        Recorder r;
        QVERIFY(RunFormClose(r));
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // the macro's arguments. "disconnect" and "stopserver" must follow "stopspeech" although
        // that step throws.
        QCOMPARE(r.calls, (QStringList{"confirm", "endmonitor", "save", "popup", "stopspeech", "disconnect", "stopserver"}));

        // Declining the question returns false with "confirm" as the sole entry, so nothing has
        // been saved or shut down by then.
        Recorder cancelled;
        cancelled.confirm = false;
        QVERIFY(!RunFormClose(cancelled));
        QCOMPARE(cancelled.calls, QStringList{"confirm"});

        // Face control is released here and not in RunFormClose, whose list above has no
        // "release".
        Recorder destroyed;
        RunFormDestroy(destroyed);
        QCOMPARE(destroyed.calls, QStringList{"release"});
    }
};

QTEST_GUILESS_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
