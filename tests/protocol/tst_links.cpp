// The program's links against the terminal simulator: the same exchanges over
// TCP and over a pseudo-terminal, then what belongs to each link alone.

#include "Frame.h"
#include "LinkRig.h"
#include "SimFrame.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

using namespace quorvel;
using testing::LinkRig;
using testing::Ms;

// Drives a TerminalLink through whole request and reply exchanges with a simulated terminal and
// checks the reply, the error code, the log text and the time taken. A test sets the link's
// settings and the simulator's fault first, then opens the link, sends commands and reads back
// what both ends recorded. The table-driven exchanges run over TCP and a pseudo-terminal with the
// same expectations, except where the two transports read differently. The later tests cover the
// busy guard, the choice of serial port and the scan that probes for a terminal. Simulators and
// links are built inside the test functions, so no connection passes from one test to another.
Q_DECLARE_METATYPE(LinkError)
Q_DECLARE_METATYPE(sim::Fault::Kind)

namespace {

// The length is given because the text holds NUL bytes: without it the array would end after
// "X628" and lose the four bytes of padding.
const QByteArray kModelReplyData("X628\0\0\0\0", 8);

// Port 0 lets the system pick an unused port. The server is destroyed on return, so the number
// comes back with this listener gone and a connection to it can be expected to fail.
quint16 FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Spaced upper-case hex is the form the log entries are compared in, and it keeps a failed
// comparison of binary frames readable.
QByteArray Hex(const QByteArray& b)
{
    return b.toHex(' ').toUpper();
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row. A failed QVERIFY
// or QCOMPARE returns from the slot at once, so a closing CloseLink is skipped and cleanup is left
// to the destructors.
class TestLinks : public QObject {
    Q_OBJECT
private slots:
    void exchange_data()
    {
        QTest::addColumn<QString>("kind");
        // A column's type must be known to Qt's metatype system, which is why both enums are
        // declared to it at the top.
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<LinkError>("error");
        // True where the log must also hold an "E:" entry with the rejected frame. That goes with
        // a CRC failure over TCP only: the serial "bad CRC" row expects the same error but no
        // entry.
        QTest::addColumn<bool>("crcEntry");

        using F = sim::Fault;
        for (const QString& kind : {QStringLiteral("tcp"), QStringLiteral("serial")}) {
            const bool tcp = kind == QLatin1String("tcp");
            // Returns a pointer because a lambda with a deduced return type would otherwise try to
            // copy the row object. The prefix keeps row names distinct, as in "tcp/silent" and
            // "serial/silent".
            auto row = [&](const char* name) { return &QTest::newRow(qPrintable(kind + QLatin1Char('/') + name)); };
            *row("answer") << kind << F::None << 0 << LinkError::None << false;
            *row("busy frame first") << kind << F::BusyFirst << 0 << LinkError::None << false;
            *row("noise piece first") << kind << F::NoisePiece << 0 << LinkError::None << false;
            *row("late within the time-out") << kind << F::Delay << 100 << LinkError::None << false;
            // A serial read takes the whole piece and sees the length fail; a
            // stream read stops at the announced length and sees the CRC fail.
            *row("noise inside the reply") << kind << F::NoiseInside << 0
                                           << (tcp ? LinkError::BadCrc : LinkError::TooLong) << tcp;
            // A stream read never takes more than the frame; what follows stays unread.
            *row("longer than announced") << kind << F::LongerThanAnnounced << 2
                                          << (tcp ? LinkError::None : LinkError::TooLong) << false;
            *row("longer than the buffer") << kind << F::OverBuffer << 700 << LinkError::OverBuffer << false;
            *row("bad CRC") << kind << F::BadCrc << 0 << LinkError::BadCrc << tcp;
            // Told apart from silence: a cut reply is worth asking for again.
            *row("truncated") << kind << F::Truncated << 0 << LinkError::PartialReply << false;
            *row("silent") << kind << F::NoReply << 0 << LinkError::Timeout << false;
            *row("too late") << kind << F::Delay << 3000 << LinkError::Timeout << false;
            // Only TCP has a connection the terminal can drop, so this row has no serial
            // counterpart.
            if (tcp)
                *row("disconnect mid-reply") << kind << F::Disconnect << 0 << LinkError::Closed << false;
        }
    }
    void exchange()
    {
        QFETCH(QString, kind);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(LinkError, error);
        QFETCH(bool, crcEntry);

        LinkRig rig;
        QVERIFY(rig.setUp(kind));
        // A time-out far from the replies that come early or late, for a busy machine.
        const int timeout = Ms(1000);
        LinkSettings s = rig.link.settings();
        // Both time-outs are set because the row's kind decides which one governs the read.
        s.tcpReadTimeoutMs = timeout;
        s.serialSilenceMs = timeout;
        rig.link.setSettings(s);
        // The value is scaled for slow machines, so the delays of 100 and 3000 stay on their own
        // sides of the 1000 time-out. The -1 sets no count, unlike the 1 used for the single late
        // reply further down.
        rig.sim.terminal().setFault({fault, value * testing::Scale(), -1});
        QVERIFY(rig.link.OpenLink());
        QVERIFY(rig.link.LinkBusy());

        const QByteArray request = BuildRequest(7, 0x48);
        QByteArray reply;
        QElapsedTimer t;
        t.start();
        const bool ok = rig.link.SendCommand(request, reply);
        const qint64 took = t.elapsed();
        QCOMPARE(rig.link.lastError(), error);
        QCOMPARE(ok, error == LinkError::None);
        // Every failure ends within its time-out (plus the scheduling slack of a busy machine).
        QVERIFY2(took < timeout + Ms(700) + 700, qPrintable(QString::number(took)));

        // A reply code is the request code plus 0x80: 0x48 is answered by 0xC8, and 0x38 by 0xB8.
        const QByteArray expected = sim::Reply(7, 0xC8, 0, kModelReplyData);
        const QByteArray log = rig.logText();
        // A request entry is indented by two spaces and a reply entry by one. That difference is
        // what the checks below use to tell them apart.
        QVERIFY2(log.contains("  " + Hex(request) + "\r\n\r\n"), log.constData());
        if (ok) {
            QCOMPARE(Hex(reply), Hex(expected));
            QVERIFY(ReplyOk(reply, 0x48));
            QVERIFY(log.endsWith("\r\n\r\n " + Hex(expected) + "\r\n\r\n"));
        } else {
            // A failed command must leave no partial bytes in the caller's buffer, even when part
            // of a reply did arrive, as in the truncated row.
            QVERIFY(reply.isEmpty());
            QVERIFY2(!log.contains("\r\n\r\n A5"), log.constData());  // no reply entry
        }
        QCOMPARE(log.contains("E: A5"), crcEntry);
        rig.link.CloseLink();
        QVERIFY(!rig.link.LinkBusy());
    }

    void severalExchangesOnOneLink_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("serial") << "serial";
    }
    void severalExchangesOnOneLink()
    {
        QFETCH(QString, kind);
        LinkRig rig;
        // The four bytes of this machine number all differ, so a swapped or dropped byte would
        // change the frame.
        QVERIFY(rig.setUp(kind, 0x01020304));
        rig.sim.terminal().setModel("ZK9444");
        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(0x01020304, 0x38), reply));
        // The 0x38 reply is 17 bytes long with its code at index 5. The port probe recognises a
        // terminal by this same length and code.
        QCOMPARE(reply.size(), 17);
        QCOMPARE(quint8(reply[5]), quint8(0xB8));
        QVERIFY(rig.link.SendCommand(BuildRequest(0x01020304, 0x48), reply));
        // The name fills a fixed field of 8 bytes: six characters, then two NULs.
        QCOMPARE(ReplyData(reply).toByteArray(), QByteArray("ZK9444\0\0", 8));
        QVERIFY(rig.link.SendCommand(BuildRequest(0x01020304, 0x30), reply));
        QCOMPARE(ReplyDataLength(reply), 18);
        QCOMPARE(ReplyData(reply).first(8).toByteArray(), QByteArray("V2.08.80"));
        // The terminal heard exactly the program's bytes.
        const auto heard = rig.sim.terminal().requests();
        QCOMPARE(heard.size(), 3);
        QCOMPARE(Hex(heard[0].raw), Hex(BuildRequest(0x01020304, 0x38)));
    }

    // A reply that comes after its time-out was read as the answer to the
    // next request, and every exchange after it was one off.
    void aLateReplyLeavesTheNextExchangesCorrect_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("serial") << "serial";
    }
    void aLateReplyLeavesTheNextExchangesCorrect()
    {
        QFETCH(QString, kind);
        LinkRig rig;
        QVERIFY(rig.setUp(kind));
        LinkSettings s = rig.link.settings();
        s.tcpReadTimeoutMs = Ms(400);
        s.serialSilenceMs = Ms(400);
        // The last field limits the delay to one reply, so the exchanges that follow are answered
        // promptly.
        rig.link.setSettings(s);
        // Late by far more than the time-out, so a busy machine cannot make it timely.
        rig.sim.terminal().setFault({sim::Fault::Delay, Ms(2000), 1});
        QVERIFY(rig.link.OpenLink());
        // Taken before the first command, so that one more write means exactly the delayed reply
        // has gone out.
        const int sent = rig.sim.terminal().writesSent();
        QByteArray reply;
        QVERIFY(!rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        QCOMPARE(rig.link.lastError(), LinkError::Timeout);
        // The late reply is in before the next request.
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim.terminal().writesSent(), sent + 1, Ms(10000));
        // A different command is sent on purpose. The stale reply carries 0xC8 while this request
        // needs 0xB0, so reading the old bytes would fail the check. Had the same command been
        // repeated, the stale answer would have looked right.
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x30), reply));
        QVERIFY2(ReplyOk(reply, 0x30), Hex(reply).constData());
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        QCOMPARE(Hex(reply), Hex(sim::Reply(7, 0xC8, 0, kModelReplyData)));
        rig.link.CloseLink();
    }

    // A wrong reply code is a whole frame: the link hands it on, the command refuses it.
    void wrongCodeIsTheCommandsToRefuse()
    {
        LinkRig rig;
        QVERIFY(rig.setUp("tcp"));
        rig.sim.terminal().setFault({sim::Fault::WrongCode, 0, -1});
        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        QVERIFY(!ReplyOk(reply, 0x48));
    }

    void logFailureAbandonsTheCommandAndKeepsTheLink()
    {
        LinkRig rig;
        QVERIFY(rig.setUp("tcp"));
        // The path points below the temporary directory at something this test never creates, so
        // writing the log fails.
        CommLog broken(rig.logDir.path() + "/missing");
        rig.link.setCommLog(&broken);
        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        // The request is logged before it is sent, so a log failure ends the command with nothing
        // on the wire.
        QVERIFY(!rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        QCOMPARE(rig.link.lastError(), LinkError::LogFailed);
        // Gives a request time to reach the simulator. Without the wait, a count of zero could
        // just mean that it had not arrived yet.
        QTest::qWait(50);
        QCOMPARE(rig.sim.terminal().requestCount(), 0);  // nothing was sent
        QVERIFY(rig.link.LinkBusy());
        rig.link.setCommLog(rig.log.get());
        // Works without another OpenLink, which shows that the connection itself survived the log
        // failure.
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        rig.link.CloseLink();
    }

    void tcpOpenFailureClearsTheGuard()
    {
        TerminalLink link(testing::FastLinks());
        LinkSettings s = link.settings();
        s.netPort = FreePort();
        link.setSettings(s);
        link.CurMachine.Linkmode = LinkTcp;
        link.CurMachine.IPaddress = "127.0.0.1";
        // Set to true beforehand, so the check below proves that a failed open clears the flag and
        // not merely that it was never set.
        link.CurMachine.LinkOpen = true;
        QVERIFY(!link.OpenLink());
        QCOMPARE(link.lastError(), LinkError::ConnectFailed);
        QVERIFY(!link.LinkBusy());
        QVERIFY(!link.CurMachine.LinkOpen);
        link.CloseLink();  // harmless after a failed open
        link.ClearLinkBusy();
        QByteArray reply;
        QVERIFY(!link.SendCommand(BuildRequest(1, 0x48), reply));
        QCOMPARE(link.lastError(), LinkError::NotOpen);

        // The next terminal opens normally.
        sim::TerminalSimulator sim;
        // The same link object is used again. If the failed open had left the guard set, this
        // OpenLink would be refused as busy.
        s.netPort = sim.listenTcp();
        link.setSettings(s);
        QVERIFY(link.OpenLink());
        QVERIFY(link.CurMachine.LinkOpen);
    }

    void openWhileOpenFailsAndKeepsTheOpenLink()
    {
        LinkRig rig;
        QVERIFY(rig.setUp("tcp"));
        QVERIFY(rig.link.OpenLink());
        // The second open must be refused before it touches the socket, since the command below
        // still has to run over the first connection.
        QVERIFY(!rig.link.OpenLink());
        QCOMPARE(rig.link.lastError(), LinkError::Busy);
        QVERIFY(rig.link.LinkBusy());
        QByteArray reply;
        QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x48), reply));
    }

    void everyTcpOpenStartsFromAClosedSocket()
    {
        LinkRig rig;
        QVERIFY(rig.setUp("tcp"));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(rig.link.OpenLink());
            QByteArray reply;
            QVERIFY(rig.link.SendCommand(BuildRequest(7, 0x38), reply));
            rig.link.CloseLink();
        }
        // The simulator may count a connection a little after the client sees it, so the total is
        // polled. Three shows that each pass connected anew.
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim.tcpConnections(), 3, 2000);
    }

    void tcpReadTimeoutIsTheResponseTimeout()
    {
        LinkRig rig;
        QVERIFY(rig.setUp("tcp"));
        rig.link.setTcpReadTimeoutMs(Ms(150));
        rig.sim.terminal().setFault({sim::Fault::NoReply, 0, -1});
        QVERIFY(rig.link.OpenLink());
        QByteArray reply;
        QElapsedTimer t;
        t.start();
        QVERIFY(!rig.link.SendCommand(BuildRequest(7, 0x48), reply));
        // The 5 ms allows for timer rounding. The lower bound shows that the link really waited,
        // and the upper one that the new time-out replaced the longer default or was not added to
        // another.
        QVERIFY(t.elapsed() >= Ms(150) - 5);
        QVERIFY(t.elapsed() < Ms(150) + 500);
    }

    void fixedPortOpensItsNumberAt9600AndWaitsFirst()
    {
        sim::TerminalSimulator sims[3];
        testing::FixedPorts ports;
        for (auto& s : sims) {
            // All three terminals have the same machine number, so any of them could answer. Only
            // the request counts at the end show which port was used.
            s.terminal().setMachine(5);
            const QString p = s.openPty();
            QVERIFY(!p.isEmpty());
            ports.paths_ << p;
        }
        LinkSettings settings = testing::FastLinks();
        settings.delayTimeMs = Ms(150);
        TerminalLink link(settings);
        link.setSerialPorts(&ports);
        link.CurMachine.Linkmode = LinkSerialFixed;
        // In this mode IPaddress holds a port number counted from 1, so "3" selects sims[2].
        link.CurMachine.IPaddress = "3";
        link.CurMachine.ClientID = 5;
        QVERIFY(link.OpenLink());
        QVERIFY(link.CurMachine.LinkOpen);
        // Two rounds show that the delay comes before every command and not just the first one
        // after opening.
        for (int i = 0; i < 2; ++i) {
            QElapsedTimer t;
            t.start();
            QByteArray reply;
            QVERIFY(link.SendCommand(BuildRequest(5, 0x48), reply));
            QVERIFY2(t.elapsed() >= Ms(150), qPrintable(QString::number(t.elapsed())));
        }
        // Exactly the two commands arrived, so opening a fixed port sends no probe of its own.
        QCOMPARE(sims[2].terminal().requestCount(), 2);
        QCOMPARE(sims[2].terminal().lastBaud(), 9600);
        QCOMPARE(sims[0].terminal().requestCount() + sims[1].terminal().requestCount(), 0);
    }

    void fixedPortThatNamesNoDevice_data()
    {
        QTest::addColumn<QString>("text");
        // The list has one port and numbering starts at 1, so "2" lies past its end and "0" before
        // its start.
        QTest::newRow("beyond the list") << "2";
        QTest::newRow("zero") << "0";
        QTest::newRow("not a number") << "COM1";
        QTest::newRow("empty") << "";
    }
    void fixedPortThatNamesNoDevice()
    {
        QFETCH(QString, text);
        sim::TerminalSimulator sim;
        testing::FixedPorts ports({sim.openPty()});
        TerminalLink link(testing::FastLinks());
        link.setSerialPorts(&ports);
        link.CurMachine.Linkmode = LinkSerialFixed;
        link.CurMachine.IPaddress = text;
        QVERIFY(!link.OpenLink());
        QCOMPARE(link.lastError(), LinkError::NoPort);
        QVERIFY(!link.LinkBusy());
        QVERIFY(!link.CurMachine.LinkOpen);
    }

    void scanWithNoPortsOpensNothing()
    {
        testing::FixedPorts none;
        TerminalLink link(testing::FastLinks());
        link.setSerialPorts(&none);
        link.CurMachine.Linkmode = LinkSerialProbe;
        QVERIFY(!link.OpenLink());
        QCOMPARE(link.lastError(), LinkError::NoPort);
        QVERIFY(!link.LinkBusy());
        // A scan that finds nothing must not write a port number into the machine record.
        QCOMPARE(link.CurMachine.IPaddress, QString());
    }

    // Two ports where only the first listed answers: the last listed is probed
    // first, then the first one is found and opened at 57600 baud.
    void scanProbesFromTheLastPort()
    {
        sim::TerminalSimulator answering;
        sim::TerminalSimulator silent;
        answering.terminal().setMachine(3);
        silent.terminal().setMachine(3);
        silent.terminal().setFault({sim::Fault::NoReply, 0, -1});
        testing::FixedPorts ports({answering.openPty(), silent.openPty()});
        TerminalLink link(testing::FastLinks());
        link.setSerialPorts(&ports);
        link.CurMachine.Linkmode = LinkSerialProbe;
        link.CurMachine.ClientID = 3;
        QVERIFY(link.OpenLink());
        // The scan stores the number of the port it found. It is the position in the list, 1 here,
        // although that port was probed second.
        QCOMPARE(link.CurMachine.IPaddress, QString("1"));
        QVERIFY(link.CurMachine.LinkOpen);

        const auto first = silent.terminal().requests();
        const auto second = answering.terminal().requests();
        // A silent port gets a single probe and no retry, which keeps a scan over many ports
        // short.
        QCOMPARE(first.size(), 1);
        QVERIFY(!second.isEmpty());
        QVERIFY(first[0].seq < second[0].seq);
        QCOMPARE(Hex(first[0].raw), Hex(BuildRequest(3, 0x38)));
        QCOMPARE(answering.terminal().lastBaud(), 57600);

        QByteArray reply;
        QVERIFY(link.SendCommand(BuildRequest(3, 0x48), reply));
    }

    // A probe accepts exactly 17 bytes carrying code B8 and looks no further. An extra byte or a
    // preceding busy frame therefore rejects a terminal that is there, while a bad CRC does not.
    void probe_data()
    {
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("answers");
        QTest::newRow("17 bytes, B8") << sim::Fault::None << 0 << true;
        QTest::newRow("17 bytes, B8, after a busy frame is more than 17") << sim::Fault::BusyFirst << 0 << false;
        QTest::newRow("17 bytes, not B8") << sim::Fault::WrongCode << 0 << false;
        QTest::newRow("18 bytes") << sim::Fault::LongerThanAnnounced << 1 << false;
        QTest::newRow("17 bytes, bad CRC is not checked") << sim::Fault::BadCrc << 0 << true;
        QTest::newRow("silence") << sim::Fault::NoReply << 0 << false;
        QTest::newRow("8 bytes, then silence") << sim::Fault::Truncated << 0 << false;
    }
    void probe()
    {
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(bool, answers);
        sim::TerminalSimulator sim;
        sim.terminal().setMachine(3);
        // The fault has to outlast one request, because the port is probed directly and then again
        // by the scan.
        sim.terminal().setFault({fault, value, -1});
        testing::FixedPorts ports({sim.openPty()});
        TerminalLink link(testing::FastLinks());
        link.setSerialPorts(&ports);
        link.CurMachine.ClientID = 3;
        QElapsedTimer t;
        t.start();
        QCOMPARE(link.ProbeComPort(1), answers);
        QVERIFY(t.elapsed() < Ms(200) + 500);
        // The scan returns the port number, or 0 for none, which cannot be confused with a port
        // because numbering starts at 1.
        QCOMPARE(link.ScanComPorts(), answers ? 1 : 0);
        QVERIFY(!link.ProbeComPort(2));  // no such port
    }
};

// The guiless main supplies an event loop without needing a display. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
