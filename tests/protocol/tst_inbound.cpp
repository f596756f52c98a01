// The inbound server and link mode 4 against the terminal simulator connecting
// in over real loopback sockets: identify and the terminal row, exchanges,
// half frames, reconnects and second claims, frames that must never reach a
// waiting command, peers that misbehave (floods, silence, too many), bursts of
// connections, and listening again on a new port.

#include "CommLog.h"
#include "Frame.h"
#include "InboundServer.h"
#include "SimFrame.h"
#include "TerminalSimulator.h"
#include "TestTimeouts.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <future>

#include <sys/resource.h>

using namespace quorvel;
using testing::Ms;

// The enums travel as columns of the exchange table. addColumn and QFETCH go through the meta-type
// system, and the macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(LinkError)
Q_DECLARE_METATYPE(sim::Fault::Kind)

namespace {

// The length is given because the text holds zero bytes: built from the literal alone, the array
// would stop after "X628" and have 4 bytes instead of 8. It has to match what the simulator
// answers to command 0x48, since tests compare whole replies with it.
const QByteArray kModelReplyData("X628\0\0\0\0", 8);
// The server's clock is replaced by this fixed time, so the times in the signals can be compared
// exactly.
const QDateTime kNow(QDate(2024, 5, 6), QTime(7, 8, 9));

// What the terminal list would be told, recorded on the thread of the test
// (the GUI thread's stand-in), where the signals must arrive queued.
class Rows : public QObject {
public:
    // One recorded signal. For "online", address is the peer's address; for "claim" it is the old
    // and the new peer joined by " > "; for "offline" it stays empty.
    struct Change {
        QString kind;  // "online", "offline", "claim"
        qint64 machine = 0;
        QString address;
        QDateTime at;
        bool onOwnThread = false;
    };

    // Passing this as the context object makes Qt run each lambda on the thread Rows lives in,
    // queued when the signal comes from another thread. That is why changes needs no lock. The
    // thread check is made inside the lambda, so a later switch to a direct connection would show
    // up in onOwnThread.
    explicit Rows(Server& s)
    {
        connect(&s, &Server::terminalOnline, this, [this](qint64 m, const QString& a, const QDateTime& at) {
            changes << Change{QStringLiteral("online"), m, a, at, QThread::currentThread() == thread()};
        });
        connect(&s, &Server::terminalOffline, this, [this](qint64 m, const QDateTime& at) {
            changes << Change{QStringLiteral("offline"), m, {}, at, QThread::currentThread() == thread()};
        });
        connect(&s, &Server::numberClaimed, this,
                [this](qint64 m, const QString& was, const QString& now, const QDateTime& at) {
                    changes << Change{QStringLiteral("claim"), m, was + QLatin1String(" > ") + now, at,
                                      QThread::currentThread() == thread()};
                });
    }
    int count(const QString& kind) const
    {
        int n = 0;
        for (const Change& c : changes)
            n += c.kind == kind ? 1 : 0;
        return n;
    }
    // Here n is the total since the rig was built, not the number of further changes, so the call
    // returns at once if enough are already recorded. Queued signals are delivered only while
    // events are processed, which qWaitFor does; a plain sleep would see nothing arrive.
    bool waitFor(const QString& kind, int n, int ms = Ms(3000))
    {
        return QTest::qWaitFor([&] { return count(kind) >= n; }, ms);
    }
    QList<Change> changes;
};

// A fresh server, log and link for one test. The order of the members matters: rows connects to
// server in its initializer, so server has to come first, and log is destroyed before logDir
// removes the directory it writes to.
struct Rig {
    Server server;
    Rows rows{server};
    QTemporaryDir logDir;
    std::unique_ptr<CommLog> log;
    TerminalLink link{testing::FastLinks()};
    // Stays 0 until setUp has listened; connectTerminal uses it, so setUp has to come first.
    quint16 port = 0;

    // The keys of known are machine numbers, the values the list numbers shown for them: {7, 3}
    // gives DeviceIdText "7" and NumberText "3". Clock, list and log are in place before listen,
    // so the first connection already meets them. The link is set to inbound mode for machine 7; a
    // test for another terminal changes ClientID itself.
    bool setUp(const QHash<qint64, qint32>& known = {{7, 3}})
    {
        server.setClock([] { return kNow; });
        server.setKnownTerminals(known);
        log = std::make_unique<CommLog>(logDir.path());
        server.setCommLog(log.get());
        link.setCommLog(log.get());
        if (!server.listen(0))
            return false;
        // Port 0 lets the system choose a free port, so the real number has to be read back.
        port = server.port();
        link.setInboundLinks(&server);
        LinkSettings s = link.settings();
        // The tables are built around this value: a reply delayed by 100 ms still arrives in time,
        // one delayed by 600 ms does not.
        s.inboundReplyTimeoutMs = Ms(300);
        link.setSettings(s);
        link.CurMachine.Linkmode = LinkInbound;
        link.CurMachine.ClientID = 7;
        return port != 0;
    }

    // Connects a simulated terminal and waits until its identify answer made it known.
    int connectTerminal(sim::TerminalSimulator& t, int onlineBefore)
    {
        // Since waitFor counts from the start of the rig, onlineBefore is the number of "online"
        // changes already recorded: a second terminal passes 1 and waits for a total of 2. A
        // result of 0 means either that the connection failed or that no "online" came in time. A
        // number that is not in the list raises no such change, so tests for those call
        // connectInbound directly.
        const int id = t.connectInbound(port);
        if (id == 0 || !rows.waitFor(QStringLiteral("online"), onlineBefore + 1))
            return 0;
        return id;
    }

    // Joins the log files in name order; one that cannot be opened is left out, so an empty result
    // does not prove that nothing was logged.
    QByteArray logText() const
    {
        QByteArray all;
        for (const QString& f : QDir(logDir.path()).entryList(QDir::Files, QDir::Name)) {
            QFile file(logDir.path() + QLatin1Char('/') + f);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

// Gives bytes such as A5 00 07 as "A5 00 07". Failed comparisons become readable, and the form is
// the one the communication log uses, so the result can also be searched for in logText.
QByteArray Hex(const QByteArray& b)
{
    return b.toHex(' ').toUpper();
}

// Replies carry the request's command plus 0x80, so the identify request 0x38 is answered with
// 0xB8. With its 9 header bytes, 6 data bytes and 2 CRC bytes the frame is 17 bytes long.
QByteArray IdentifyAnswer(quint32 machine)
{
    return sim::Reply(machine, 0xB8, 0, QByteArray(6, 0));
}

// Counts lines, not occurrences: a line that holds the part twice adds 1.
int Lines(const QByteArray& log, const QByteArray& part)
{
    int n = 0;
    for (const QByteArray& line : log.split('\n'))
        n += line.contains(part) ? 1 : 0;
    return n;
}

// The probing socket closes on return, which frees the port for the caller. Nothing reserves the
// number, so callers listen on it right away.
quint16 FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

}  // namespace

class TestInbound : public QObject {
    Q_OBJECT
private slots:
    void identifyMarksTheRowOnlineAndDisconnectOffline()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        const int id = rig.connectTerminal(t, 0);
        QVERIFY(id != 0);

        // The server asked first, with machine number 0.
        QCOMPARE(Hex(t.terminal().requests().value(0).raw), QByteArray("A5 00 00 00 00 38 00 00 93 D6"));
        // With value(0) an empty list gives a default Change, so a missing signal fails the
        // comparisons below instead of reading past the end.
        const Rows::Change on = rig.rows.changes.value(0);
        QCOMPARE(on.kind, QStringLiteral("online"));
        QCOMPARE(on.machine, 7);
        QCOMPARE(on.address, QStringLiteral("127.0.0.1"));
        QCOMPARE(on.at, kNow);
        QVERIFY(on.onOwnThread);

        const QList<GprsConnectionInfo> conns = rig.server.connections();
        QCOMPARE(conns.size(), 1);
        // The 3 comes from the list given to setUp, not from the terminal, which only reports its
        // machine number 7.
        QCOMPARE(conns[0].NumberText, QStringLiteral("3"));
        QCOMPARE(conns[0].DeviceIdText, QStringLiteral("7"));
        QCOMPARE(conns[0].PeerIP, QStringLiteral("127.0.0.1"));
        QVERIFY(conns[0].inLookup);
        // Who claimed the number, from where, is kept.
        QVERIFY2(rig.logText().contains("inbound terminal 7 identified from 127.0.0.1:"), rig.logText().constData());

        t.closeInbound(id);
        QVERIFY(rig.rows.waitFor(QStringLiteral("offline"), 1));
        QCOMPARE(rig.rows.changes.last().machine, 7);
        QCOMPARE(rig.rows.changes.last().at, kNow);
        QTRY_COMPARE(rig.server.connectionCount(), 0);
    }

    void exchange_data()
    {
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<qsizetype>("capacity");
        QTest::addColumn<LinkError>("error");
        QTest::addColumn<bool>("staysConnected");

        using F = sim::Fault;
        const qsizetype full = kFrameBufferSize;
        QTest::newRow("answer") << F::None << 0 << full << LinkError::None << true;
        // Frames on this link carry a CRC as on every other.
        QTest::newRow("bad CRC") << F::BadCrc << 0 << full << LinkError::BadCrc << true;
        QTest::newRow("busy frame first") << F::BusyFirst << 0 << full << LinkError::None << true;
        QTest::newRow("noise piece first") << F::NoisePiece << 0 << full << LinkError::None << true;
        QTest::newRow("late within the time-out") << F::Delay << 100 << full << LinkError::None << true;
        QTest::newRow("silent") << F::NoReply << 0 << full << LinkError::Timeout << true;
        QTest::newRow("too late") << F::Delay << 3000 << full << LinkError::Timeout << true;
        QTest::newRow("truncated") << F::Truncated << 0 << full << LinkError::PartialReply << true;
        QTest::newRow("disconnect mid-reply") << F::Disconnect << 0 << full << LinkError::Closed << false;
        // 550 data bytes: a whole frame for the server, too long for a 512-byte reply buffer.
        QTest::newRow("longer than the reply buffer")
            << F::OverBuffer << 550 << qsizetype(kSmallBufferSize) << LinkError::OverBuffer << true;
        QTest::newRow("longer than a frame may be") << F::OverBuffer << 700 << full << LinkError::Closed << false;
    }
    void exchange()
    {
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(qsizetype, capacity);
        QFETCH(LinkError, error);
        QFETCH(bool, staysConnected);

        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        t.terminal().setGapMs(Ms(40));
        const int id = rig.connectTerminal(t, 0);
        QVERIFY(id != 0);
        // A delay scales with the time-outs; a length does not.
        t.terminal().setFault({fault, fault == sim::Fault::Delay ? value * testing::Scale() : value, -1});
        // A time-out far from the replies that come early or late, for a busy machine.
        const int timeout = Ms(1000);
        LinkSettings s = rig.link.settings();
        s.inboundReplyTimeoutMs = timeout;
        rig.link.setSettings(s);

        QVERIFY(rig.link.OpenLink());
        const QByteArray request = BuildRequest(7, 0x48);
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        const bool ok = rig.link.SendCommand(request, reply, capacity);
        const qint64 took = clock.elapsed();
        QCOMPARE(rig.link.lastError(), error);
        QCOMPARE(ok, error == LinkError::None);
        QVERIFY2(took < timeout + Ms(700) + 700, qPrintable(QString::number(took)));
        if (ok)
            QCOMPARE(Hex(reply), Hex(sim::Reply(7, 0xC8, 0, kModelReplyData)));
        else
            QVERIFY(reply.isEmpty());
        // The request is logged; replies through the server are not, a bad CRC is.
        const QByteArray log = rig.logText();
        QVERIFY2(log.contains("  " + Hex(request) + "\r\n\r\n"), log.constData());
        QVERIFY2(!log.contains("\r\n\r\n A5"), log.constData());
        QCOMPARE(log.contains("\r\n\r\nE: A5 00 00 00 07 C8"), fault == sim::Fault::BadCrc);
        rig.link.CloseLink();

        if (staysConnected) {
            QTest::qWait(Ms(50));
            QVERIFY(t.inboundConnected(id));
            QCOMPARE(rig.rows.count(QStringLiteral("offline")), 0);
        } else {
            // The peer learns of the close a moment after the server made it.
            QTRY_VERIFY_WITH_TIMEOUT(!t.inboundConnected(id), Ms(10000));
            QVERIFY(rig.rows.waitFor(QStringLiteral("offline"), 1));
        }
    }

    // A reply that stops partway must not be completed by the next one.
    void aHalfReplyThenAFullOne()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        QVERIFY(rig.connectTerminal(t, 0) != 0);
        // The last field limits the fault to one reply, so the same request is cut short the first
        // time and answered in full the second. Elsewhere -1 leaves the fault on.
        t.terminal().setFault({sim::Fault::Truncated, 0, 1});
        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(!rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        QCOMPARE(rig.link.lastError(), LinkError::PartialReply);
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        QCOMPARE(Hex(reply), Hex(sim::Reply(7, 0xC8, 0, kModelReplyData)));
        // A different command follows to show that no leftover bytes have put the stream out of
        // step.
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x30), reply));
        QVERIFY(ReplyOk(reply, 0x30));
        rig.link.CloseLink();
    }

    // The terminal answers a change of its machine number from the new number.
    void aMachineNumberChangeIsAnsweredFromTheNewNumber_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("SetMachineSID") << 0x47;
        QTest::newRow("the wide form") << 0x75;
    }
    void aMachineNumberChangeIsAnsweredFromTheNewNumber()
    {
        QFETCH(int, command);
        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        QVERIFY(rig.connectTerminal(t, 0) != 0);
        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        // The four data bytes are the new number, high byte first: 0x0000012C = 1 * 256 + 44 =
        // 300. The length is given because the first byte is zero.
        QVERIFY2(rig.link.SendCommand(BuildRequest(7, quint8(command), QByteArray("\x00\x00\x01\x2C", 4)), reply),
                 LinkErrorText(rig.link.lastError()));
        // The reply already carries 300 although the request went to 7. Its command is again the
        // request's plus 0x80: 0x47 gives 0xC7, 0x75 gives 0xF5.
        QCOMPARE(Hex(reply), Hex(sim::Reply(300, quint8(command + 0x80), 0, {})));
        QCOMPARE(t.terminal().machine(), 300u);
        // Only that command takes a reply from another number.
        QVERIFY(!rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        // The simulator is machine 300 by now, so no reply carrying 7 can come and the command
        // runs out its time.
        QCOMPARE(rig.link.lastError(), LinkError::Timeout);
        rig.link.CloseLink();
    }

    void severalExchangesAndLinksOnOneConnection()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        QVERIFY(rig.connectTerminal(t, 0) != 0);
        // The second round shows that a link can be opened again on the same connection, without
        // the terminal dialling in anew.
        for (int open = 0; open < 2; ++open) {
            QVERIFY(rig.link.OpenLink());
            for (quint8 command : {quint8(0x48), quint8(0x30), quint8(0x48)}) {
                QByteArray reply;
                QVERIFY(rig.link.SendCommand(BuildRequest(7, command), reply));
                QVERIFY(ReplyOk(reply, command));
            }
            // Closing forgets the connection; the terminal stays connected.
            rig.link.CloseLink();
            QVERIFY(!rig.link.LinkBusy());
        }
        QCOMPARE(rig.server.connectionCount(), 1);
        QCOMPARE(rig.rows.count(QStringLiteral("offline")), 0);
    }

    void aTerminalThatIsNotConnectedFailsTheOpen()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Machine 7 is in the list but has not connected. OpenLink reports that itself, before any
        // command is sent.
        QVERIFY(!rig.link.OpenLink());
        QCOMPARE(rig.link.lastError(), LinkError::NoTerminal);
        rig.link.CloseLink();  // harmless
        QVERIFY(!rig.link.LinkBusy());
    }

    void reconnectKeepsTheRowOnline()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        const int first = rig.connectTerminal(t, 0);
        QVERIFY(first != 0);
        // Both connections come from the same address and carry the same machine number, so only
        // the serial can tell them apart.
        const quint64 firstSerial = rig.server.connectionOf(7)->serial();
        const int second = rig.connectTerminal(t, 1);
        QVERIFY(second != 0);
        QVERIFY(rig.server.connectionOf(7)->serial() != firstSerial);  // the new one replaces the old
        QCOMPARE(rig.server.connectionCount(), 2);                    // which stays connected meanwhile
        // A claim from the same address is one too.
        QVERIFY(rig.rows.waitFor(QStringLiteral("claim"), 1));
        QVERIFY(rig.logText().contains("inbound terminal 7 connected from 127.0.0.1:"));

        // The stale connection ends: the row stays online.
        t.closeInbound(first);
        QTRY_COMPARE(rig.server.connectionCount(), 1);
        // Checks for something that must not happen need a pause first, so that a wrong "offline"
        // has time to arrive.
        QTest::qWait(Ms(50));
        QCOMPARE(rig.rows.count(QStringLiteral("offline")), 0);

        // Identifying again keeps the connection in the lookup; nothing changed, so nothing is told.
        QVERIFY(t.sendInbound(second, IdentifyAnswer(7)));
        QTest::qWait(Ms(100));
        // The two are the two connects above; the repeated answer adds neither a change nor a log
        // line.
        QCOMPARE(rig.rows.count(QStringLiteral("online")), 2);
        QCOMPARE(Lines(rig.logText(), "identified from"), 2);
        // Serials are handed out in sequence, so the second connection has the first one's plus 1.
        // A higher value would mean that another connection had taken its place.
        QCOMPARE(rig.server.connectionOf(7)->serial(), firstSerial + 1);

        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        rig.link.CloseLink();

        // This time the connection that ends is the one in the lookup, so the row goes offline and
        // the number no longer leads to a connection.
        t.closeInbound(second);
        QVERIFY(rig.rows.waitFor(QStringLiteral("offline"), 1));
        QVERIFY(!rig.server.connectionOf(7));
    }

    void aNumberClaimedFromAnotherAddressIsLogged()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator real;
        real.terminal().setMachine(7);
        const int realId = rig.connectTerminal(real, 0);
        QVERIFY(realId != 0);
        sim::TerminalSimulator claimer;
        claimer.terminal().setMachine(7);
        const int id = claimer.connectInbound(rig.port, QStringLiteral("127.0.0.1"), 3000, QStringLiteral("127.0.0.2"));
        QVERIFY(id != 0);
        QVERIFY(rig.rows.waitFor(QStringLiteral("claim"), 1));
        // The server tells of the claim before the new connection's "online". With online, claim,
        // online recorded, the size is 3 and index 3 - 2 = 1 is the claim.
        const Rows::Change c = rig.rows.changes[rig.rows.changes.size() - 2];
        QCOMPARE(c.kind, QStringLiteral("claim"));
        QCOMPARE(c.machine, 7);
        QVERIFY2(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:\\d+ > 127\\.0\\.0\\.2:\\d+$")).match(c.address).hasMatch(),
                 qPrintable(c.address));
        QVERIFY(QRegularExpression(QStringLiteral("inbound terminal 7 connected from 127\\.0\\.0\\.1:\\d+ was claimed from "
                                                  "127\\.0\\.0\\.2:\\d+"))
                    .match(QString::fromLatin1(rig.logText()))
                    .hasMatch());
        // The newest claim wins; the terminal takes its number back by identifying again.
        QCOMPARE(rig.server.connectionOf(7)->PeerIP(), QStringLiteral("127.0.0.2"));
        // Identifying again from the older connection counts as a claim in the other direction,
        // hence the wait for a second one.
        QVERIFY(real.sendInbound(realId, IdentifyAnswer(7)));
        QVERIFY(rig.rows.waitFor(QStringLiteral("claim"), 2));
        QCOMPARE(rig.server.connectionOf(7)->PeerIP(), QStringLiteral("127.0.0.1"));
    }

    void framesTheWaitingCommandNeverGets_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("reaches");

        const QByteArray data = kModelReplyData;
        QTest::newRow("the awaited reply (control)") << "same" << sim::Reply(7, 0xC8, 0, data) << true;
        QTest::newRow("from another connection") << "other" << sim::Reply(7, 0xC8, 0, data) << false;
        QTest::newRow("for another machine number") << "same" << sim::Reply(8, 0xC8, 0, data) << false;
        QTest::newRow("busy frame 0xDF") << "same" << sim::Reply(7, 0xDF, 0, {}) << false;
        QTest::newRow("frame 0xFF") << "same" << sim::Reply(7, 0xFF, 0, data) << false;
    }
    void framesTheWaitingCommandNeverGets()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, frame);
        QFETCH(bool, reaches);

        Rig rig;
        QVERIFY(rig.setUp({{7, 3}, {8, 4}}));
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        const int id = rig.connectTerminal(t, 0);
        QVERIFY(id != 0);
        sim::TerminalSimulator other;  // a second peer that never identifies
        other.terminal().setMachine(8);
        other.terminal().setFault({sim::Fault::NoReply, 0, -1});
        const int otherId = other.connectInbound(rig.port);
        QVERIFY(otherId != 0);
        t.terminal().setFault({sim::Fault::NoReply, 0, -1});  // only the injected frame can answer
        // The frame goes in once the test has seen the request: a time-out far
        // beyond that, for a busy machine.
        LinkSettings s = rig.link.settings();
        s.inboundReplyTimeoutMs = Ms(1500);
        rig.link.setSettings(s);

        QVERIFY(rig.link.OpenLink());
        const int before = t.terminal().requestCount();
        auto exchange = std::async(std::launch::async, [&] {
            QByteArray reply;
            const bool ok = rig.link.SendCommand(BuildRequest(7, 0x48), reply);
            return std::make_pair(ok, reply);
        });
        QTRY_VERIFY_WITH_TIMEOUT(t.terminal().requestCount() > before, Ms(1500));
        QVERIFY(from == QLatin1String("same") ? t.sendInbound(id, frame) : other.sendInbound(otherId, frame));
        const auto [ok, reply] = exchange.get();
        QCOMPARE(ok, reaches);
        QCOMPARE(rig.link.lastError(), reaches ? LinkError::None : LinkError::Timeout);
        if (reaches)
            QCOMPARE(Hex(reply), Hex(frame));
        rig.link.CloseLink();
        QVERIFY(t.inboundConnected(id));
    }

    void aReplyWhileNoCommandWaitsIsDropped()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        const int id = rig.connectTerminal(t, 0);
        QVERIFY(id != 0);
        // An early, unasked reply must not answer the next request.
        QVERIFY(t.sendInbound(id, sim::Reply(7, 0xC8, 0, QByteArray("STALE\0\0\0", 8))));
        // Lets the server take in the early frame before the command starts. Its number and
        // command are those of the awaited reply and only the data differs, so the comparison
        // below shows which of the two was delivered.
        QTest::qWait(Ms(50));
        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        QCOMPARE(Hex(reply), Hex(sim::Reply(7, 0xC8, 0, kModelReplyData)));
        rig.link.CloseLink();
        QVERIFY(t.inboundConnected(id));
    }

    void anUnknownMachineNumberStaysConnectedButIsNeverServed()
    {
        Rig rig;
        QVERIFY(rig.setUp({{7, 3}}));
        sim::TerminalSimulator t;
        t.terminal().setMachine(9);
        const int id = t.connectInbound(rig.port);
        QVERIFY(id != 0);
        // No "online" is raised for a number outside the list, so the test watches the simulator's
        // requests instead of the rows.
        QTRY_VERIFY(t.terminal().requestCount() >= 1);  // it was asked and answered
        QTest::qWait(Ms(100));
        QCOMPARE(rig.rows.changes.size(), 0);
        QCOMPARE(rig.server.connectionCount(), 1);
        // The log names terminal 9, but the connection's entry stays without a number, and
        // OpenLink finds no terminal for it.
        QCOMPARE(rig.server.connections().value(0).DeviceIdText, QString());
        QVERIFY(rig.logText().contains("inbound terminal 9 identified from 127.0.0.1:"));

        rig.link.CurMachine.ClientID = 9;
        QVERIFY(!rig.link.OpenLink());
        QCOMPARE(rig.link.lastError(), LinkError::NoTerminal);
        QVERIFY(t.inboundConnected(id));
    }

    // A terminal that connects before its number is in the list is served
    // once it is added, without connecting again.
    void aNumberAddedToTheListServesItsConnection()
    {
        Rig rig;
        QVERIFY(rig.setUp({{7, 3}}));
        sim::TerminalSimulator t;
        t.terminal().setMachine(9);
        QVERIFY(t.connectInbound(rig.port) != 0);
        QTRY_VERIFY(rig.logText().contains("inbound terminal 9 identified from"));
        QVERIFY(!rig.server.connectionOf(9));

        // The call replaces the whole list, so 7 is passed again along with the new entry.
        rig.server.setKnownTerminals({{7, 3}, {9, 5}});
        QVERIFY(rig.rows.waitFor(QStringLiteral("online"), 1));
        QCOMPARE(rig.rows.changes.last().machine, 9);
        QCOMPARE(rig.server.connections().value(0).NumberText, QStringLiteral("5"));
        rig.link.CurMachine.ClientID = 9;
        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(9, 0x48), reply));
        rig.link.CloseLink();
        // A list that changes again leaves it as it is.
        rig.server.setKnownTerminals({{7, 3}, {9, 5}, {11, 6}});
        QTest::qWait(Ms(50));
        QCOMPARE(rig.rows.changes.size(), 1);
    }

    // The columns are played in order: send before, wait waitMs, send answer. The simulator itself
    // stays silent, so only these bytes can identify the connection.
    void whatIdentifiesAConnection_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("identifies");

        const QByteArray answer = IdentifyAnswer(7);
        QByteArray badCrc = answer;
        // Flipping the lowest bit of the last byte damages only the CRC; the rest of the frame
        // stays valid.
        badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x01);
        QTest::newRow("an answer") << QByteArray() << 0 << answer << true;
        QTest::newRow("an answer with a bad CRC") << QByteArray() << 0 << badCrc << false;
        // A model reply cut after its header, older than the reply time-out.
        QTest::newRow("a stale half frame, then an answer")
            << sim::Reply(7, 0xC8, 0, kModelReplyData).left(9) << 400 << answer << true;
    }
    void whatIdentifiesAConnection()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, waitMs);
        QFETCH(QByteArray, answer);
        QFETCH(bool, identifies);
        Rig rig;
        QVERIFY(rig.setUp());
        // The stale half frame waits 400 ms against this 300 ms. Its 9 header bytes announce 8
        // data bytes, so together with the CRC 10 more are due. If the half frame were kept, it
        // would swallow the first 10 of the answer's 17 bytes and the terminal would not be
        // identified.
        rig.server.setReplyTimeoutMs(Ms(300));
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        t.terminal().setFault({sim::Fault::NoReply, 0, -1});  // answers nothing by itself
        const int id = t.connectInbound(rig.port);
        QVERIFY(id != 0);
        // The server's identify request has arrived, so the connection is taken and being read
        // before any bytes are sent.
        QTRY_COMPARE(t.terminal().requestCount(), 1);
        if (!before.isEmpty())
            QVERIFY(t.sendInbound(id, before));
        QTest::qWait(Ms(waitMs));
        QVERIFY(t.sendInbound(id, answer));
        QCOMPARE(rig.rows.waitFor(QStringLiteral("online"), 1, Ms(500)), identifies);
        QCOMPARE(bool(rig.server.connectionOf(7)), identifies);
    }

    // One peer repeating its identify answer cost a log line and a row update
    // each, enough to fill a disk; now it costs one, and the peer its connection.
    void aFloodOfIdentifyAnswers()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        const int id = rig.connectTerminal(t, 0);
        QVERIFY(id != 0);
        // Sent as one block of 10000 * 17 = 170000 bytes, so the server meets the repeats back to
        // back.
        QByteArray flood;
        for (int i = 0; i < 10000; ++i)
            flood += IdentifyAnswer(7);
        QVERIFY(t.sendInbound(id, flood));
        QTRY_VERIFY_WITH_TIMEOUT(!t.inboundConnected(id), Ms(3000));
        QVERIFY(rig.rows.waitFor(QStringLiteral("offline"), 1));
        QCOMPARE(rig.rows.count(QStringLiteral("online")), 1);
        const QByteArray log = rig.logText();
        // The allowed line is the one for the first, asked-for identification.
        QVERIFY2(Lines(log, "inbound") <= 1, log.constData());
        QVERIFY(log.size() < 200);

        // A terminal that identifies now and then stays.
        sim::TerminalSimulator calm;
        calm.terminal().setMachine(7);
        const int calmId = rig.connectTerminal(calm, 1);
        QVERIFY(calmId != 0);
        // Goes exactly up to the number of unasked answers a connection is allowed, which still
        // has to be tolerated.
        for (int i = 0; i < kInboundUnaskedIdentifies; ++i)
            QVERIFY(calm.sendInbound(calmId, IdentifyAnswer(7)));
        QTest::qWait(Ms(100));
        QVERIFY(calm.inboundConnected(calmId));
    }

    // Peers that never say who they are are closed after the bound; past the
    // cap connections are refused at once; the terminal is served throughout.
    void silentPeersAndTheConnectionCap()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // The bound has to be longer than the checks of the held connections below take, or those
        // would be closed for their silence while the test still expects them open. The refused
        // ones must be gone within 300 ms, half the bound, which shows that the cap closed them.
        rig.server.setIdentifyBoundMs(Ms(600));
        rig.server.setConnectionCap(5);
        QCOMPARE(rig.server.connectionCap(), 5);
        sim::TerminalSimulator honest;
        honest.terminal().setMachine(7);
        QVERIFY(rig.connectTerminal(honest, 0) != 0);
        sim::TerminalSimulator silent;
        silent.terminal().setFault({sim::Fault::NoReply, 0, -1});
        QList<int> held;
        for (int i = 0; i < 4; ++i)
            held << silent.connectInbound(rig.port);
        // One honest and four silent connections fill the cap of 5. The test waits until all are
        // counted, so that the next three are surely the ones beyond it.
        QTRY_COMPARE(rig.server.connectionCount(), 5);
        QList<int> refused;
        for (int i = 0; i < 3; ++i)
            refused << silent.connectInbound(rig.port);
        for (int id : std::as_const(refused))
            QTRY_VERIFY_WITH_TIMEOUT(!silent.inboundConnected(id), Ms(300));
        for (int id : std::as_const(held))
            QVERIFY(silent.inboundConnected(id));
        QCOMPARE(rig.server.connectionCount(), 5);
        // Three connections were refused but the line says 1: it is written at the first refusal,
        // and the later two add no line of their own here.
        QCOMPARE(Lines(rig.logText(), "inbound connections refused: 1 (at most 5 at a time)"), 1);
        QCOMPARE(Lines(rig.logText(), "refused"), 1);  // counted once a minute at most

        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        rig.link.CloseLink();

        // The bound passes: the silent ones go, the terminal stays, room is made.
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.connectionCount(), 1, Ms(2000));
        // The peers learn of the close a moment after the server made it.
        for (int id : std::as_const(held))
            QTRY_VERIFY_WITH_TIMEOUT(!silent.inboundConnected(id), Ms(1000));
        const int late = silent.connectInbound(rig.port);
        QVERIFY(late != 0);
        // Well below the 600 ms bound, so the late peer is still within its time to identify and
        // has to be connected.
        QTest::qWait(Ms(100));
        QVERIFY(silent.inboundConnected(late));
        QCOMPARE(rig.server.connectionCount(), 2);
        QCOMPARE(rig.rows.count(QStringLiteral("offline")), 0);
    }

    // The cap stays below the descriptor limit, which the program raises to
    // its hard value at start.
    void theCapLeavesDescriptorsToTheProgram()
    {
        rlimit original{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &original), 0);
        // The test sets the soft limit to 1024 and expects it to be raised afterwards, so the hard
        // limit has to lie clearly above that. An infinite one is fine.
        if (original.rlim_max != RLIM_INFINITY && original.rlim_max < 2048)
            QSKIP("the hard descriptor limit is too low to lower the soft one for the test");
        // Only the soft limit is lowered. The hard one keeps its value, as a process without
        // privileges could not raise it again.
        rlimit low = original;
        low.rlim_cur = 1024;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        // A wanted cap above the room left is cut to the limit less the reserve; one that fits,
        // like 100, comes back unchanged.
        QCOMPARE(ConnectionCapUnderLimit(kInboundConnectionCap), 1024 - kDescriptorReserve);
        QCOMPARE(ConnectionCapUnderLimit(100), 100);
        Server lowServer;
        QCOMPARE(lowServer.connectionCap(), 1024 - kDescriptorReserve);

        const qint64 raised = RaiseDescriptorLimit();
        rlimit now{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &now), 0);
        QCOMPARE(now.rlim_cur, original.rlim_max);
        QCOMPARE(qint64(now.rlim_cur), raised);
        // A new server is needed because the cap is worked out from the limit at construction:
        // lowServer was built under 1024, this one under the raised limit.
        Server server;
        QCOMPARE(server.connectionCap(), int(qMin<qint64>(kInboundConnectionCap, raised - kDescriptorReserve)));
        // The limit belongs to the process, so the tests that follow would inherit a changed one.
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &original), 0);
    }

    // Hundreds of terminals reconnect while the server's thread is held up:
    // every one is still taken and asked who it is once the thread is free.
    void aBurstOfConnections()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        std::atomic_bool held{false};
        const int holdMs = 1500;
        // Timed from the start of the hold, which the test sees only a moment later.
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> heldFrom{0};
        connect(
            &rig.server, &Server::terminalOnline, &rig.server,
            [&] {
                if (held.load())
                    return;
                heldFrom = clock.elapsed();
                held = true;
                QThread::msleep(holdMs);
            },
            Qt::DirectConnection);
        sim::TerminalSimulator first;
        first.terminal().setMachine(7);
        QVERIFY(first.connectInbound(rig.port) != 0);
        QTRY_VERIFY(held.load());
        sim::TerminalSimulator crowd;
        crowd.terminal().setMachine(50);
        crowd.terminal().setFault({sim::Fault::NoReply, 0, -1});
        const int n = 300;
        QCOMPARE(crowd.connectInboundMany(rig.port, n).size(), n);
        // A connection the queue had no room for waits for the system's
        // retry, a second or three later.
        QTRY_VERIFY_WITH_TIMEOUT(crowd.terminal().requestCount() == n, holdMs + 900);
        QCOMPARE(rig.server.connectionCount(), n + 1);
        QVERIFY(clock.elapsed() - heldFrom >= holdMs - 100);
    }

    void aHostilePeerIsDisconnectedAndTheOthersGoOn_data()
    {
        QTest::addColumn<QByteArray>("bytes");

        // A run of bytes without the 0xA5 that starts a frame, so no frame can begin anywhere in
        // it.
        QTest::newRow("noise flood") << QByteArray(64 * 1024, char(0x55));
        QByteArray longFrame("\xA5\x00\x00\x00\x07\xC8\x00\x03\x00", 9);  // announces 768 data bytes
        QTest::newRow("frame length above the limit") << longFrame;
        QByteArray random(256 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator gen(20240506);
        for (char& c : random)
            c = static_cast<char>(gen.bounded(256));
        QTest::newRow("random bytes") << random;
    }
    void aHostilePeerIsDisconnectedAndTheOthersGoOn()
    {
        QFETCH(QByteArray, bytes);

        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator good;
        good.terminal().setMachine(7);
        QVERIFY(rig.connectTerminal(good, 0) != 0);
        sim::TerminalSimulator bad;
        bad.terminal().setMachine(50);
        const int badId = bad.connectInbound(rig.port);
        QVERIFY(badId != 0);
        QTRY_COMPARE(rig.server.connectionCount(), 2);

        // The result is not checked: the server may end the connection before all bytes are out,
        // and that is the wanted outcome.
        bad.sendInbound(badId, bytes);
        QTRY_VERIFY_WITH_TIMEOUT(!bad.inboundConnected(badId), Ms(3000));
        QTRY_COMPARE(rig.server.connectionCount(), 1);

        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        rig.link.CloseLink();
        QCOMPARE(rig.rows.count(QStringLiteral("offline")), 0);
    }

    void listeningAgainOnANewPort()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        QVERIFY(rig.connectTerminal(t, 0) != 0);
        const quint16 oldPort = rig.port;

        // A port that is taken fails, and the server goes on where it was.
        QTcpServer taken;
        // This socket stays open until the end of the test, which keeps the port occupied while
        // moveTo tries it.
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        QString error;
        QVERIFY(!rig.server.moveTo(taken.serverPort(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(rig.server.isListening());
        QCOMPARE(rig.server.port(), oldPort);
        QCOMPARE(rig.server.connectionCount(), 1);
        sim::TerminalSimulator other;
        other.terminal().setMachine(8);
        // A new connection to the old port shows that the server still accepts there, not merely
        // that it reports the port.
        QVERIFY(other.connectInbound(oldPort, QStringLiteral("127.0.0.1"), Ms(500)) != 0);
        QTRY_COMPARE(rig.server.connectionCount(), 2);

        // A free port: the server moves there and ends the connections to the old one.
        const quint16 newPort = FreePort();
        QVERIFY(rig.server.moveTo(newPort));
        QCOMPARE(rig.server.port(), newPort);
        // Only machine 7 had a row online; number 8 is not in the list, so its connection ends
        // without a change.
        QVERIFY(rig.rows.waitFor(QStringLiteral("offline"), 1));
        QCOMPARE(rig.server.connectionCount(), 0);
        sim::TerminalSimulator again;
        again.terminal().setMachine(7);
        // Connecting to the old port has to fail, and connectInbound reports that as 0.
        QCOMPARE(again.connectInbound(oldPort, QStringLiteral("127.0.0.1"), Ms(500)), 0);
        rig.port = newPort;
        QVERIFY(rig.connectTerminal(again, 1) != 0);

        // Listening elsewhere leaves the connections; closing the port too.
        QVERIFY(rig.server.listen(FreePort()));
        QCOMPARE(rig.server.connectionCount(), 1);
        QVERIFY(rig.server.connectionOf(7));
        rig.server.close();
        QVERIFY(!rig.server.isListening());
        QCOMPARE(rig.server.connectionCount(), 1);
    }
};

// Builds a main with a core application and no GUI, which is enough for the event loop that
// sockets and queued signals need. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestInbound)
#include "tst_inbound.moc"
