// The unattended run of the built program: a program folder with two
// terminals, one answering and one not; the new records are stored, the log
// says which terminal failed, and the exit status tells a scheduler so. A
// terminal that connects in, while the program starts or after the run began,
// is read too. And the README's trial: the program reads quorvel_sim started
// with the example state.

#include "Database.h"
#include "RecordStore.h"
#include "SimProcess.h"
#include "TerminalSimulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace quorvel;

namespace {

QByteArray record(quint64 user, quint32 seconds)
{
    AttRecord r;
    r.UserId = user;
    r.Seconds = seconds;
    r.VerifyFlags = 1;
    return EncodeAttRecord(r);
}

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

}  // namespace

class TestUnattended : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    QTemporaryDir tmp_;

    struct Row {
        QString number, name, machine, address;
        QString linkmode = QStringLiteral("1");
    };

    bool prepare(quint16 port, bool secondReachable)
    {
        // Two terminals over TCP; the second one at an address nobody listens on.
        // Reachable, it is the same simulated terminal under a second number.
        return prepare(port, {{QStringLiteral("1"), QStringLiteral("Gate"), QStringLiteral("1"), QStringLiteral("127.0.0.1")},
                              {QStringLiteral("2"), QStringLiteral("Back"), secondReachable ? QStringLiteral("1") : QStringLiteral("2"),
                               secondReachable ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.9")}});
    }

    bool prepare(quint16 port, const QList<Row>& rows, int netTimeout = 2)
    {
        const QString db = home_.filePath(QStringLiteral("Att2003.db"));
        QFile::remove(db);
        if (!QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), db))
            return false;
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        {
            // Upgraded first, as a first start of the program would.
            TDM dm;
            if (!dm.open(QStringLiteral("Provider=SQLite;Data Source=") + db))
                return false;
            dm.upgradeDatabase();
            for (const Row& r : rows) {
                QSqlQuery q = dm.query();
                q.prepare(QStringLiteral("Insert into FingerClient(Clientnumber, ClientName, Clientid, Linkmode, IPaddress) "
                                         "values(?, ?, ?, ?, ?)"));
                for (const QString& v : {r.number, r.name, r.machine, r.linkmode, r.address})
                    q.addBindValue(v);
                if (!q.exec())
                    return false;
            }
            dm.close();
        }
        QFile settings(home_.filePath(QStringLiteral("RADidov.dat")));
        if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        settings.write(
            QStringLiteral("[SYSCONTROL]\r\nNETPort=%1\r\nNET_RespTimeout=%2\r\n").arg(port).arg(netTimeout).toLatin1());
        return true;
    }

    void start(QProcess& p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("QUORVEL_HOME"), home_.path());
        env.insert(QStringLiteral("TMPDIR"), tmp_.path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(QUORVEL_EXE), {QStringLiteral("auto")});
    }

    int finish(QProcess& p, QByteArray* output)
    {
        if (!p.waitForFinished(60000)) {
            p.kill();
            return -1;
        }
        *output = p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    int run(QByteArray* output)
    {
        QProcess p;
        start(p);
        return finish(p, output);
    }

    // The records stored from terminal 1, one "user time" text each, in time order.
    QStringList stored()
    {
        QStringList rows;
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            d.setDatabaseName(home_.filePath(QStringLiteral("Att2003.db")));
            if (d.open()) {
                QSqlQuery q(d);
                q.exec(QStringLiteral("Select Userid, CheckTime from Checkinout where Sensorid = '1' order by CheckTime"));
                while (q.next())
                    rows << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
            }
            d.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return rows;
    }

private slots:
    void readsTheReachableTerminalAndReportsTheOther()
    {
        sim::TerminalSimulator terminal;
        terminal.terminal().setMachine(1);
        terminal.terminal().setModel("X24");
        const quint16 port = terminal.listenTcp(freePort());
        QVERIFY(port != 0);
        // 30 records, 3 of them taken before: 27 new ones, in two pages.
        QList<QByteArray> records;
        for (int i = 0; i < 30; ++i)
            records << record(100 + i, 400000000 + 60 * i);
        terminal.terminal().records().setRecordBytes(records, 3);
        QVERIFY(prepare(port, false));

        QByteArray output;
        QCOMPARE(run(&output), 2);  // a terminal failed
        QCOMPARE(stored().size(), 27);
        QCOMPARE(terminal.terminal().records().newRecordCount(), 0);
        // The exchange log of the day holds the page reads.
        const QStringList logs = QDir(home_.filePath(QStringLiteral("Log"))).entryList({QStringLiteral("*.txt")});
        QCOMPARE(logs.size(), 1);

        // With both terminals answering, every one is read: exit 0.
        QVERIFY(prepare(port, true));
        terminal.terminal().records().setRecordBytes(records, 0);
        QCOMPARE(run(&output), 0);
    }

    void readsATerminalThatConnectsIn_data()
    {
        QTest::addColumn<int>("afterListeningMs");
        // The usual case after a restart of the PC: the terminal is back first.
        QTest::newRow("connecting while the program starts") << -1;
        QTest::newRow("connecting after the run began") << 1000;
    }
    void readsATerminalThatConnectsIn()
    {
        QFETCH(int, afterListeningMs);
        sim::TerminalSimulator terminal;
        terminal.terminal().setMachine(7);
        terminal.terminal().setModel("X24");
        QList<QByteArray> records;
        for (int i = 0; i < 40; ++i)
            records << record(200 + i, 400000000 + 60 * i);
        terminal.terminal().records().setRecordBytes(records, 0);
        const quint16 port = freePort();
        Row inbound{QStringLiteral("1"), QStringLiteral("Remote"), QStringLiteral("7"), QString()};
        inbound.linkmode = QStringLiteral("4");
        QVERIFY(prepare(port, {inbound}, 5));

        QProcess p;
        start(p);
        QElapsedTimer clock;
        clock.start();
        const auto running = [&] { return p.state() != QProcess::NotRunning && clock.elapsed() < 30000; };
        int id = 0;
        if (afterListeningMs < 0) {
            // Connects the moment the program listens.
            while (!id && running()) {
                id = terminal.connectInbound(port, QStringLiteral("127.0.0.1"), 200);
                if (!id)
                    QThread::msleep(1);
            }
        } else {
            bool listening = false;
            while (!listening && running()) {
                QTcpSocket probe;
                probe.connectToHost(QStringLiteral("127.0.0.1"), port);
                listening = probe.waitForConnected(200);
                if (!listening)
                    QThread::msleep(5);
            }
            QVERIFY(listening);
            QThread::msleep(static_cast<unsigned long>(afterListeningMs));
            QVERIFY(p.state() != QProcess::NotRunning);
            id = terminal.connectInbound(port);
        }
        QVERIFY(id != 0);
        QByteArray output;
        QCOMPARE(finish(p, &output), 0);
        QCOMPARE(stored().size(), 40);
        QCOMPARE(terminal.terminal().records().newRecordCount(), 0);
    }

    void readsTheSimulatorStartedWithTheExampleState()
    {
        testing::SimProcess sim;
        QVERIFY2(sim.start(QStringLiteral(QUORVEL_SIM_EXE),
                           {QStringLiteral("--state"), QStringLiteral(QUORVEL_SIM_EXAMPLE), QStringLiteral("--tcp"), QStringLiteral("0")}),
                 qPrintable(sim.output));
        QVERIFY(prepare(sim.port, {{QStringLiteral("1"), QStringLiteral("Trial"), QStringLiteral("1"), QStringLiteral("127.0.0.1")}}));
        QByteArray output;
        QCOMPARE(run(&output), 0);
        // The ten records the file has not marked as read, at the times it names.
        const QStringList rows = stored();
        QCOMPARE(rows.size(), 10);
        QCOMPARE(rows.first(), QStringLiteral("3 2024-05-06 08:15:05"));
        QCOMPARE(rows.last(), QStringLiteral("2 2024-05-07 08:04:30"));
    }

    void missingDatabaseEndsWithItsStatus()
    {
        QFile::remove(home_.filePath(QStringLiteral("Att2003.db")));
        QByteArray output;
        QCOMPARE(run(&output), 1);
    }
};

QTEST_GUILESS_MAIN(TestUnattended)
#include "tst_unattended.moc"
