// The inbound server and link mode 4 against the terminal simulator connecting
// in over real loopback sockets: identify and the terminal row, exchanges,
// reconnects, frames that must never reach a waiting command, peers that
// misbehave, and listening again on a new port.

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

using namespace quorvel;
using testing::Ms;

Q_DECLARE_METATYPE(LinkError)
Q_DECLARE_METATYPE(sim::Fault::Kind)

namespace {

const QByteArray kModelReplyData("X628\0\0\0\0", 8);
const QDateTime kNow(QDate(2024, 5, 6), QTime(7, 8, 9));

// What the terminal list would be told, recorded on the thread of the test
// (the GUI thread's stand-in), where the signals must arrive queued.
class Rows : public QObject {
public:
    struct Change {
        QString kind;  // "online", "offline", "conflict"
        qint64 machine = 0;
        QString address;
        QDateTime at;
        bool onOwnThread = false;
    };

    explicit Rows(Server& s)
    {
        connect(&s, &Server::terminalOnline, this, [this](qint64 m, const QString& a, const QDateTime& at) {
            changes << Change{QStringLiteral("online"), m, a, at, QThread::currentThread() == thread()};
        });
        connect(&s, &Server::terminalOffline, this, [this](qint64 m, const QDateTime& at) {
            changes << Change{QStringLiteral("offline"), m, {}, at, QThread::currentThread() == thread()};
        });
        connect(&s, &Server::addressConflict, this,
                [this](qint64 m, const QString& was, const QString& now, const QDateTime& at) {
                    changes << Change{QStringLiteral("conflict"), m, was + QLatin1String(" > ") + now, at,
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
    bool waitFor(const QString& kind, int n, int ms = Ms(3000))
    {
        return QTest::qWaitFor([&] { return count(kind) >= n; }, ms);
    }
    QList<Change> changes;
};

struct Rig {
    Server server;
    Rows rows{server};
    QTemporaryDir logDir;
    std::unique_ptr<CommLog> log;
    TerminalLink link{testing::FastLinks()};
    quint16 port = 0;

    bool setUp(const QHash<qint64, qint32>& known = {{7, 3}})
    {
        server.setClock([] { return kNow; });
        server.setKnownTerminals(known);
        log = std::make_unique<CommLog>(logDir.path());
        server.setCommLog(log.get());
        link.setCommLog(log.get());
        if (!server.listen(0))
            return false;
        port = server.port();
        link.setInboundLinks(&server);
        LinkSettings s = link.settings();
        s.inboundReplyTimeoutMs = Ms(300);
        link.setSettings(s);
        link.CurMachine.Linkmode = LinkInbound;
        link.CurMachine.ClientID = 7;
        return port != 0;
    }

    // Connects a simulated terminal and waits until its identify answer made it known.
    int connectTerminal(sim::TerminalSimulator& t, int onlineBefore)
    {
        const int id = t.connectInbound(port);
        if (id == 0 || !rows.waitFor(QStringLiteral("online"), onlineBefore + 1))
            return 0;
        return id;
    }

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

QByteArray Hex(const QByteArray& b)
{
    return b.toHex(' ').toUpper();
}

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
        const Rows::Change on = rig.rows.changes.value(0);
        QCOMPARE(on.kind, QStringLiteral("online"));
        QCOMPARE(on.machine, 7);
        QCOMPARE(on.address, QStringLiteral("127.0.0.1"));
        QCOMPARE(on.at, kNow);
        QVERIFY(on.onOwnThread);

        const QList<GprsConnectionInfo> conns = rig.server.connections();
        QCOMPARE(conns.size(), 1);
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
        // The server takes whole frames; this link checks no CRC.
        QTest::newRow("bad CRC taken as it is") << F::BadCrc << 0 << full << LinkError::None << true;
        QTest::newRow("busy frame first") << F::BusyFirst << 0 << full << LinkError::None << true;
        QTest::newRow("noise piece first") << F::NoisePiece << 0 << full << LinkError::None << true;
        QTest::newRow("late within the time-out") << F::Delay << 100 << full << LinkError::None << true;
        QTest::newRow("silent") << F::NoReply << 0 << full << LinkError::Timeout << true;
        QTest::newRow("too late") << F::Delay << 600 << full << LinkError::Timeout << true;
        QTest::newRow("truncated") << F::Truncated << 0 << full << LinkError::Timeout << true;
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

        QVERIFY(rig.link.OpenLink());
        const QByteArray request = BuildRequest(7, 0x48);
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        const bool ok = rig.link.SendCommand(request, reply, capacity);
        const qint64 took = clock.elapsed();
        QCOMPARE(rig.link.lastError(), error);
        QCOMPARE(ok, error == LinkError::None);
        QVERIFY2(took < Ms(300) + Ms(700) + 700, qPrintable(QString::number(took)));
        if (ok) {
            QByteArray expected = sim::Reply(7, 0xC8, 0, kModelReplyData);
            if (fault == sim::Fault::BadCrc)
                expected[expected.size() - 2] = char(expected[expected.size() - 2] ^ 0x5A);
            QCOMPARE(Hex(reply), Hex(expected));
        } else {
            QVERIFY(reply.isEmpty());
        }
        // The request is logged; replies through the server are not.
        const QByteArray log = rig.logText();
        QVERIFY2(log.contains("  " + Hex(request) + "\r\n\r\n"), log.constData());
        QVERIFY2(!log.contains("\r\n\r\n A5"), log.constData());
        rig.link.CloseLink();

        QTest::qWait(Ms(50));
        QCOMPARE(t.inboundConnected(id), staysConnected);
        if (!staysConnected)
            QVERIFY(rig.rows.waitFor(QStringLiteral("offline"), 1));
        else
            QCOMPARE(rig.rows.count(QStringLiteral("offline")), 0);
    }

    void severalExchangesAndLinksOnOneConnection()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        sim::TerminalSimulator t;
        t.terminal().setMachine(7);
        QVERIFY(rig.connectTerminal(t, 0) != 0);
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
        const quint64 firstSerial = rig.server.connectionOf(7)->serial();
        const int second = rig.connectTerminal(t, 1);
        QVERIFY(second != 0);
        QVERIFY(rig.server.connectionOf(7)->serial() != firstSerial);  // the new one replaces the old
        QCOMPARE(rig.server.connectionCount(), 2);                    // which stays connected meanwhile
        QCOMPARE(rig.rows.count(QStringLiteral("conflict")), 0);      // same address: no claim

        // The stale connection ends: the row stays online.
        t.closeInbound(first);
        QTRY_COMPARE(rig.server.connectionCount(), 1);
        QTest::qWait(Ms(50));
        QCOMPARE(rig.rows.count(QStringLiteral("offline")), 0);

        // Identifying again keeps the connection in the lookup.
        QVERIFY(t.sendInbound(second, sim::Reply(7, 0xB8, 0, QByteArray(6, 0))));
        QVERIFY(rig.rows.waitFor(QStringLiteral("online"), 3));
        QVERIFY(rig.server.connectionOf(7));

        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        rig.link.CloseLink();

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
        QVERIFY(rig.connectTerminal(real, 0) != 0);
        sim::TerminalSimulator claimer;
        claimer.terminal().setMachine(7);
        const int id = claimer.connectInbound(rig.port, QStringLiteral("127.0.0.1"), 3000, QStringLiteral("127.0.0.2"));
        QVERIFY(id != 0);
        QVERIFY(rig.rows.waitFor(QStringLiteral("conflict"), 1));
        const Rows::Change c = rig.rows.changes[rig.rows.changes.size() - 2];
        QCOMPARE(c.kind, QStringLiteral("conflict"));
        QCOMPARE(c.machine, 7);
        QCOMPARE(c.address, QStringLiteral("127.0.0.1 > 127.0.0.2"));
        QVERIFY(rig.logText().contains("inbound terminal 7 connected from 127.0.0.1 was claimed from 127.0.0.2"));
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

        QVERIFY(rig.link.OpenLink());
        const int before = t.terminal().requestCount();
        auto exchange = std::async(std::launch::async, [&] {
            QByteArray reply;
            const bool ok = rig.link.SendCommand(BuildRequest(7, 0x48), reply);
            return std::make_pair(ok, reply);
        });
        QTRY_VERIFY_WITH_TIMEOUT(t.terminal().requestCount() > before, Ms(1000));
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
        QTRY_VERIFY(t.terminal().requestCount() >= 1);  // it was asked and answered
        QTest::qWait(Ms(100));
        QCOMPARE(rig.rows.changes.size(), 0);
        QCOMPARE(rig.server.connectionCount(), 1);
        QCOMPARE(rig.server.connections().value(0).DeviceIdText, QString());
        QVERIFY(rig.logText().contains("inbound terminal 9 identified from 127.0.0.1:"));

        rig.link.CurMachine.ClientID = 9;
        QVERIFY(!rig.link.OpenLink());
        QCOMPARE(rig.link.lastError(), LinkError::NoTerminal);
        QVERIFY(t.inboundConnected(id));
    }

    void aHostilePeerIsDisconnectedAndTheOthersGoOn_data()
    {
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("noise flood") << QByteArray(64 * 1024, char(0x55));
        QByteArray longFrame("\xA5\x00\x00\x00\x07\xC8\x00\x03\x00", 9);  // announces 768 data bytes
        QTest::newRow("frame length above the limit") << longFrame;
        QByteArray random(256 * 1024, Qt::Uninitialized);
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

        // A port that is taken fails; the server then listens nowhere.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        QString error;
        QVERIFY(!rig.server.listen(taken.serverPort(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!rig.server.isListening());

        // What the settings dialog does on a new port: disconnect, listen again.
        rig.server.disconnectAll();
        QVERIFY(rig.rows.waitFor(QStringLiteral("offline"), 1));
        QCOMPARE(rig.server.connectionCount(), 0);
        const quint16 newPort = FreePort();
        QVERIFY(rig.server.listen(newPort));
        QCOMPARE(rig.server.port(), newPort);

        sim::TerminalSimulator again;
        again.terminal().setMachine(7);
        QCOMPARE(again.connectInbound(oldPort, QStringLiteral("127.0.0.1"), Ms(500)), 0);
        rig.port = newPort;
        QVERIFY(rig.connectTerminal(again, 1) != 0);

        rig.server.close();
        QVERIFY(!rig.server.isListening());
        QCOMPARE(rig.server.connectionCount(), 1);  // closing the port leaves the connections
    }
};

QTEST_GUILESS_MAIN(TestInbound)
#include "tst_inbound.moc"
