// The operation thread and the host that command routines report through.

#include "Frame.h"
#include "Operation.h"
#include "TerminalSimulator.h"
#include "TestTimeouts.h"

#include <QTest>
#include <QThread>

#include <mutex>
#include <stdexcept>

using namespace quorvel;

namespace {

// Supports tests of OperationThread by collecting what a running operation reports, so that the
// test can compare it afterwards. A test passes a lambda to start, which runs it on the worker
// thread; log, status and progress calls on its context end up in the overrides here. Since those
// calls come from another thread, each override takes the same mutex before it appends. The tests
// wait for the finished signal or for waitIdle before they read results, and use a fixed clock
// where the time shows in a line.
class RecordingHost : public OperationHost {
public:
    void logLine(const QString& line) override
    {
        std::lock_guard<std::mutex> l(m);
        lines << line;
        threads << QThread::currentThread();
    }
    void statusText(const QString& text) override
    {
        std::lock_guard<std::mutex> l(m);
        statuses << text;
    }
    void progress(int position, int maximum) override
    {
        std::lock_guard<std::mutex> l(m);
        progresses << qMakePair(position, maximum);
    }
    std::mutex m;
    QStringList lines;
    QStringList statuses;
    QList<QPair<int, int>> progresses;
    QList<QThread*> threads;
};

// Month, day, hour, minute and second are all single digits, so a missing leading zero would show
// in the log line.
const QDateTime kNow(QDate(2024, 3, 9), QTime(8, 5, 7));

// The operation thread emits finished on its own thread, maybe before the
// test begins to wait (a QSignalSpy would then miss it): each ending is
// recorded on the test's thread through its event loop.
struct Endings {
    explicit Endings(OperationThread& ops)
    {
        QObject::connect(&ops, &OperationThread::finished, &receiver, [this](bool ok) { completed << ok; },
                         Qt::QueuedConnection);
    }
    bool wait()
    {
        return QTest::qWaitFor([this] { return !completed.isEmpty(); }, testing::Ms(10000));
    }
    QObject receiver;
    QList<bool> completed;
};

}  // namespace

class TestOperation : public QObject {
    Q_OBJECT
private slots:
    void logLine_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("caption and text") << "1[Door]" << " 同步时间成功" << "[2024-03-09 08:05:07]1[Door] 同步时间成功";
        QTest::newRow("no caption") << "" << "text" << "[2024-03-09 08:05:07]text";
        QTest::newRow("afternoon is 24-hour") << "x" << "" << "[2024-03-09 20:05:07]x";
    }
    // The caption and the text are joined with nothing between them; the space in the first row
    // belongs to its text. The expected line also selects the clock: one with 20:05 gets twelve
    // hours added to 08:05:07.
    void logLine()
    {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, line);
        const QDateTime at = line.contains("20:05") ? kNow.addSecs(12 * 3600) : kNow;
        QCOMPARE(LogLineText(at, caption, text), line);
    }

    void runsOnItsOwnThreadAndReports()
    {
        RecordingHost host;
        OperationThread ops(host, [] { return kNow; });
        Endings finished(ops);
        QThread* ran = nullptr;
        QVERIFY(ops.start([&](OperationContext& ctx) {
            ran = QThread::currentThread();
            ctx.status("reading");
            ctx.progress(1, 4);
            ctx.log("2[Gate]", " done");
        }));
        QVERIFY(finished.wait());
        QCOMPARE(finished.completed, QList<bool>{true});
        QVERIFY(ran && ran != QThread::currentThread());
        QCOMPARE(host.lines, QStringList{"[2024-03-09 08:05:07]2[Gate] done"});
        QCOMPARE(host.statuses, QStringList{"reading"});
        QCOMPARE(host.progresses.size(), 1);
        QVERIFY(!ops.OperationRunning());
    }

    void oneOperationAtATimeAndStop()
    {
        RecordingHost host;
        OperationThread ops(host);
        std::atomic_int rounds{0};
        QVERIFY(ops.start([&](OperationContext& ctx) {
            while (!ctx.stopRequested()) {
                ++rounds;
                QThread::msleep(5);
            }
        }));
        QVERIFY(ops.OperationRunning());
        QVERIFY(!ops.start([](OperationContext&) {}));
        QTRY_VERIFY(rounds.load() > 0);
        ops.requestStop();
        QVERIFY(ops.waitIdle(testing::Ms(10000)));
        QVERIFY(!ops.OperationRunning());
        // The flag is fresh for the next operation.
        bool stoppedAtStart = true;
        QVERIFY(ops.start([&](OperationContext& ctx) { stoppedAtStart = ctx.stopRequested(); }));
        QVERIFY(ops.waitIdle(testing::Ms(10000)));
        QVERIFY(!stoppedAtStart);
    }

    // An exception inside an operation closes its link and frees the thread.
    void exceptionClosesTheLink()
    {
        sim::TerminalSimulator sim;
        sim.terminal().setMachine(4);
        RecordingHost host;
        OperationThread ops(host);
        ops.link().setSettings(testing::FastLinks());
        LinkSettings s = ops.link().settings();
        s.netPort = sim.listenTcp();
        ops.link().setSettings(s);
        Endings finished(ops);
        QVERIFY(ops.start([](OperationContext& ctx) {
            ctx.link().CurMachine.Linkmode = LinkTcp;
            ctx.link().CurMachine.IPaddress = "127.0.0.1";
            if (!ctx.link().OpenLink())
                return;
            QByteArray reply;
            ctx.link().SendCommand(BuildRequest(4, 0x48), reply);
            throw std::runtime_error("unexpected");
        }));
        QVERIFY(finished.wait());
        QCOMPARE(finished.completed, QList<bool>{false});
        QCOMPARE(sim.terminal().requestCount(), 1);
        QVERIFY(!ops.OperationRunning());
        bool busy = true;
        QVERIFY(ops.start([&](OperationContext& ctx) { busy = ctx.link().LinkBusy(); }));
        QVERIFY(ops.waitIdle(testing::Ms(10000)));
        QVERIFY(!busy);
    }

    void queuedHostDeliversOnTheReceiversThread()
    {
        QueuedHost host;
        QThread* deliveredOn = nullptr;
        QString got;
        // Passing this as the context ties the lambda to the thread of the test object. The line
        // therefore arrives through the event loop, which QTRY_COMPARE keeps running while it
        // waits.
        connect(&host, &QueuedHost::logLineReady, this, [&](const QString& l) {
            deliveredOn = QThread::currentThread();
            got = l;
        });
        OperationThread ops(host, [] { return kNow; });
        QVERIFY(ops.start([](OperationContext& ctx) { ctx.log("c", "t"); }));
        QTRY_COMPARE(got, QString("[2024-03-09 08:05:07]ct"));
        QCOMPARE(deliveredOn, QThread::currentThread());
    }

    void shutdownStopsAndJoinsWithinItsBound()
    {
        RecordingHost host;
        OperationThread ops(host);
        QVERIFY(ops.start([](OperationContext& ctx) {
            while (!ctx.stopRequested())
                QThread::msleep(2);
        }));
        QVERIFY(ops.shutdown(2000));
        // Shutdown is final: unlike after requestStop, no new operation is accepted.
        QVERIFY(!ops.start([](OperationContext&) {}));
    }
};

QTEST_GUILESS_MAIN(TestOperation)
#include "tst_operation.moc"
