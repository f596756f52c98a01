// Real-time monitoring and the scheduled download in the main window, against
// simulated terminals: records that appear between passes reach the live grid
// and the counters, leaving the tab ends monitoring, and the schedule fires
// once for a time it passed, or writes its notice while monitoring runs.

#include "DownloadSchedule.h"
#include "FrmMain.h"
#include "DownloadCommands.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "RecordStore.h"
#include "TerminalSimulator.h"
#include "TestDatabases.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;

namespace {

// Swallows messages and answers yes to questions, so no box can hold up a test that has no
// operator.
class SilentPrompter : public Prompter {
public:
    void info(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString&) override {}
    bool confirm(QWidget*, const QString&, const QString&, bool) override { return true; }
};

QByteArray record(quint64 user, quint32 seconds)
{
    // Encoded with the program's own encoder, so the simulated terminal serves records in the form
    // that the download decodes.
    AttRecord r;
    r.UserId = user;
    r.Seconds = seconds;
    r.VerifyFlags = 1;
    return EncodeAttRecord(r);
}

// The edit's text fits in the room the edit gives it, so it is seen whole.
bool showsWhole(QLineEdit* e)
{
    // Rebuilds the style option that a line edit makes for itself, since its own initStyleOption
    // is protected. Frame width and read-only state are set by hand because initFrom fills in only
    // what widgets have in common.
    QStyleOptionFrame option;
    option.initFrom(e);
    option.rect = e->rect();
    option.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, e) : 0;
    option.state |= QStyle::State_Sunken;
    if (e->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    const QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &option, e).marginsRemoved(e->textMargins());
    // The edit keeps two pixels free on each side of the text.
    return room.width() - 4 >= e->fontMetrics().horizontalAdvance(e->text());
}

// Users run from first to first + n - 1, each one minute after the one before. records(10, 2)
// gives users 10 and 11 at 400000600 and 400000660 seconds. The calls here use separate ranges, so
// no record repeats an earlier one.
QList<QByteArray> records(int first, int n)
{
    QList<QByteArray> out;
    for (int i = 0; i < n; ++i)
        out << record(first + i, 400000000 + 60 * (first + i));
    return out;
}

}  // namespace

// The tests share one database and one simulator and run in the order they are declared, so
// records stored by one are still there for the next. A test that changes the terminal has to put
// it back, and counts are best taken relative to a starting value.
class TestMonitoring : public QObject {
    Q_OBJECT

    TestDatabases dbs_;
    QTemporaryDir home_;
    sim::TerminalSimulator terminal_;
    QString connection_;

    // Counts over a connection of its own, apart from the window's. A failure gives -1, which
    // cannot be taken for an empty table.
    int stored()
    {
        TDM dm;
        if (!dm.open(connection_))
            return -1;
        QSqlQuery q = dm.query();
        return q.exec(QStringLiteral("Select count(*) from Checkinout")) && q.next() ? q.value(0).toInt() : -1;
    }

private slots:
    void initTestCase()
    {
        QString why;
        connection_ = dbs_.fresh(Backend::SQLite, &why);
        QVERIFY2(!connection_.isEmpty(), qPrintable(why));
        terminal_.terminal().setMachine(1);
        terminal_.terminal().setModel("X24");
        QTcpServer probe;
        // Listening on port 0 lets the system choose a free port. The probe must be closed before
        // the simulator can take that port, and the result is checked because listening may still
        // fail.
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 wanted = probe.serverPort();
        probe.close();
        const quint16 port = terminal_.listenTcp(wanted);
        QVERIFY(port != 0);
        {
            TDM dm;
            QVERIFY(dm.open(connection_));
            QSqlQuery q = dm.query();
            // Two terminals, both this simulated one, under two numbers.
            QVERIFY(q.exec(QStringLiteral("Insert into FingerClient(Clientnumber, ClientName, Clientid, Linkmode, "
                                          "IPaddress) values('1', 'Gate', '1', '1', '127.0.0.1')")));
            QVERIFY(q.exec(QStringLiteral("Insert into FingerClient(Clientnumber, ClientName, Clientid, Linkmode, "
                                          "IPaddress) values('2', 'Back', '1', '1', '127.0.0.1')")));
        }
        // The program directory and its settings file must be in place before a TFrmMain is made:
        // they lead the window to this test's database and to the simulator's port.
        SetProgramDir(home_.path());
        IniFile ini(home_.filePath(QStringLiteral("RADidov.dat")));
        ini.writeString(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection"), connection_);
        ini.writeInteger(QStringLiteral("SYSCONTROL"), QStringLiteral("NETPort"), port);
        ini.writeInteger(QStringLiteral("SYSCONTROL"), QStringLiteral("NET_RespTimeout"), 2);
    }

    void monitoringPassesStoreNewRecords()
    {
        terminal_.terminal().records().setRecordBytes(records(1, 5));
        SilentPrompter prompter;
        TFrmMain form(&prompter);
        QCOMPARE(form.FormCreate(), CreateResult::Ready);
        form.resize(1280, 800);
        // Shown at a fixed size, because isVisible() is false for a child of a hidden window and
        // showsWhole() measures real widths.
        form.show();
        auto* ribbon = form.findChild<QTabWidget*>(QStringLiteral("dxRibbon1"));
        ribbon->setCurrentIndex(1);
        form.action(QStringLiteral("S_Start"))->trigger();
        QVERIFY(form.monitoringOn());
        auto* started = form.findChild<QLineEdit*>(QStringLiteral("E_Start"));
        QCOMPARE(started->text().size(), 19);  // yyyy-mm-dd hh:mm:ss
        QVERIFY(showsWhole(started));
        // The live grid on the tab shows each record as it comes.
        auto* grid = form.findChild<QTableView*>(QStringLiteral("cxGrid1"));
        QVERIFY(grid->isVisible());
        QVERIFY(grid->model());
        // Five rows and not ten, although two terminals lead to the same simulator: the first one
        // read, Gate, takes the new records, which leaves none for the second.
        QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 5, 15000);
        QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("编号"));
        QCOMPARE(grid->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("日期/时间"));
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QStringLiteral("1"));
        QCOMPARE(grid->model()->index(4, 1).data().toString(), QStringLiteral("5"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(grid->model()->index(0, 5).data().toString())
                    .hasMatch());
        QCOMPARE(grid->model()->index(0, 6).data().toString(), QStringLiteral("I"));
        QCOMPARE(grid->model()->index(0, 9).data().toString(), QStringLiteral("指纹1"));
        QCOMPARE(grid->model()->index(0, 14).data().toString(), QStringLiteral("Gate"));
        // Hiding a column does not renumber the model, so the indexes used here count column 8 as
        // well.
        QVERIFY(grid->isColumnHidden(8));
        QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("E_IN"))->text(), QStringLiteral("5"));
        QCOMPARE(terminal_.terminal().records().newRecordCount(), 0);

        // Records made between passes come with the next one.
        terminal_.terminal().records().appendRecords(records(10, 2));
        // The grid grows from 5 to 7 rows: a later pass adds to it and does not bring the first
        // five records again.
        QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 7, 15000);
        // No wait here: by the time the grid shows a record, it must already be in the table.
        QCOMPARE(stored(), 7);

        // Another tab ends monitoring once the pass in progress is over.
        QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 10000);
        ribbon->setCurrentIndex(0);
        QVERIFY(!form.monitoringOn());
        // The end time is seen whole on the real-time tab.
        ribbon->setCurrentIndex(1);
        auto* ended = form.findChild<QLineEdit*>(QStringLiteral("E_End"));
        QCOMPARE(ended->text().size(), 19);
        QVERIFY(showsWhole(ended));
        QVERIFY(!form.timer1()->isActive());
    }

    void stateOfAFlaggedTerminalShowsAfterEachPass()
    {
        terminal_.terminal().setModel("QY94");
        // Together with the model set above, this state byte makes the terminal count as flagged;
        // the image of row 0 shows it after a pass.
        terminal_.terminal().control().setStateByte(0x01);
        SilentPrompter prompter;
        TFrmMain form(&prompter);
        QCOMPARE(form.FormCreate(), CreateResult::Ready);
        auto* ribbon = form.findChild<QTabWidget*>(QStringLiteral("dxRibbon1"));
        ribbon->setCurrentIndex(1);
        form.action(QStringLiteral("S_Start"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(form.terminalList().row(0).Image, kImageFlagged, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 10000);
        form.action(QStringLiteral("S_End"))->trigger();
        // The simulator is shared, so the model and state are put back for the test that follows.
        terminal_.terminal().setModel("X24");
        terminal_.terminal().control().setStateByte(0x00);
    }

    void scheduledDownloadFiresOnceAndGivesWayToMonitoring()
    {
        {
            TDM dm;
            QVERIFY(dm.open(connection_));
            // Written before the window exists, because FormCreate has to pick the schedule up:
            // nextDownloadTime() is checked right after it.
            QVERIFY(WriteBaseParaSchedule(dm.database(), true, QStringLiteral("08:30"), QStringLiteral("总公司"), nullptr));
        }
        terminal_.terminal().records().appendRecords(records(20, 3));
        QDateTime clock = QDateTime(QDate(2026, 12, 21), QTime(8, 0));
        SilentPrompter prompter;
        TFrmMain form(&prompter);
        // The lambda holds a reference, so assigning to clock moves the window's time. It is set
        // before FormCreate so that the first download time is planned from the test's date and
        // not from today's.
        form.setClock([&clock] { return clock; });
        QCOMPARE(form.FormCreate(), CreateResult::Ready);
        QCOMPARE(form.downloadCommands().nextDownloadTime(), QStringLiteral("08:30"));
        QVERIFY(form.downloadCommands().timer3()->isActive());
        // Earlier tests have left records in the table, so only the growth is checked, by the
        // three records appended above.
        const int before = stored();

        form.downloadCommands().Timer3Timer();  // 08:00: nothing yet
        QVERIFY(!form.operationRunning());
        clock = QDateTime(QDate(2026, 12, 21), QTime(8, 47, 13));  // a late tick still fires
        QSignalSpy finished(&form, &TFrmMain::operationFinished);
        // The timer's handler is called directly, so the test need not wait for a real tick. The
        // download goes on after the call returns, which is why the end is awaited separately.
        form.downloadCommands().Timer3Timer();
        QVERIFY(form.operationRunning());
        QVERIFY(finished.wait(15000));
        QCOMPARE(stored(), before + 3);
        QVERIFY(form.downloadCommands().timer3()->isActive());
        // The clock still reads 08:47:13, past 08:30, yet nothing starts: firing has already moved
        // the plan on to the 22nd.
        form.downloadCommands().Timer3Timer();  // once only
        QVERIFY(!form.operationRunning());

        // The next day, with monitoring on, the time gives way and the next day is planned.
        auto* ribbon = form.findChild<QTabWidget*>(QStringLiteral("dxRibbon1"));
        ribbon->setCurrentIndex(1);
        form.action(QStringLiteral("S_Start"))->trigger();
        clock = QDateTime(QDate(2026, 12, 22), QTime(8, 30));
        // Monitoring is on at the planned minute, so the handler writes the notice instead of
        // starting a download.
        form.downloadCommands().Timer3Timer();
        auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("cx_info"));
        QVERIFY(memo->toPlainText().contains(QStringLiteral("正在执行其他操作，本次定时下载被忽略！")));
        form.action(QStringLiteral("S_End"))->trigger();
        // A pass may still be running after monitoring is stopped. It has to end first, or the
        // check at 09:00 would see that pass and take it for a download.
        QTRY_VERIFY_WITH_TIMEOUT(!form.operationRunning(), 10000);
        clock = QDateTime(QDate(2026, 12, 22), QTime(9, 0));
        form.downloadCommands().Timer3Timer();
        QVERIFY(!form.operationRunning());  // the 22nd's time was passed over
        clock = QDateTime(QDate(2026, 12, 23), QTime(8, 30));
        form.downloadCommands().Timer3Timer();
        QVERIFY(form.operationRunning());
        // wait() looks for a new signal, so the ones the spy has already counted do not satisfy
        // it. It also keeps the window alive until the download is over.
        QVERIFY(finished.wait(15000));
    }
};

QTEST_MAIN(TestMonitoring)
#include "tst_monitoring.moc"
