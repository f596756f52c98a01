// The unattended run of the built program: a program folder with two
// terminals, one answering and one not; the new records are stored, the log
// says which terminal failed, and the exit status tells a scheduler so. A
// terminal that connects in, while the program starts or after the run began,
// is read too. A start that meets a fault ends on its own with its status,
// saying why on stderr; the requests for the usage text and the version read
// no terminal. And the README's trial: the program reads quorvel_sim started
// with the example state.

#include "Database.h"
#include "IniFile.h"
#include "RecordStore.h"
#include "SimProcess.h"
#include "TerminalSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

    // Starts the program on a program folder, without a display.
    void start(QProcess& p, const QString& home, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("QUORVEL_HOME"), home);
        env.insert(QStringLiteral("TMPDIR"), tmp_.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUORVEL_EXE), arguments);
    }

    // The unattended run of home_, its output and errors together.
    void start(QProcess& p)
    {
        p.setProcessChannelMode(QProcess::MergedChannels);
        start(p, home_.path(), {QStringLiteral("auto")});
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

    struct Run {
        int status = -1;  // -1: still running at the bound, -2: crashed
        QByteArray out;
        QByteArray err;
    };

    // Runs the program on a folder; one still running at the bound is stopped.
    Run runWithin(const QString& home, const QStringList& arguments, int boundMs)
    {
        QProcess p;
        start(p, home, arguments);
        Run r;
        if (!p.waitForFinished(boundMs)) {
            p.kill();
            p.waitForFinished();
        } else {
            r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        }
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    static bool copyShippedDatabase(const QString& folder)
    {
        const QString db = QDir(folder).filePath(QStringLiteral("Att2003.db"));
        return QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), db)
            && QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
    }

    // Runs one statement on a SQLite file, which it makes when missing.
    static bool execute(const QString& file, const QString& sql)
    {
        bool ok = false;
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
            d.setDatabaseName(file);
            ok = d.open() && QSqlQuery(d).exec(sql);
            d.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
        return ok;
    }

    // The objects in a SQLite file, as "type name" lines.
    static QStringList schemaOf(const QString& file)
    {
        QStringList lines;
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
            d.setDatabaseName(file);
            if (d.open()) {
                QSqlQuery q(d);
                q.exec(QStringLiteral("Select type, name from sqlite_master order by name"));
                while (q.next())
                    lines << q.value(0).toString() + u' ' + q.value(1).toString();
            }
            d.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("schema"));
        return lines;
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

    void startUpFaultsEndTheRun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");  // a part of what stderr says
        // Advice only: the run goes on, and finds no terminal to read.
        QTest::newRow("a language option that is not a number") << "language" << 0 << "PageCode";
        QTest::newRow("a folder that cannot be made") << "folder" << 1 << "Log";
        QTest::newRow("a zero-byte database") << "empty database" << 1 << "数据库连接失败";
        QTest::newRow("a database without the base tables") << "foreign database" << 1 << "数据库连接失败";
        // The run goes on without them, but an unread list is no success.
        QTest::newRow("a status table and terminal list that cannot be read") << "no list" << 2 << "Clientnumber";
    }

    void startUpFaultsEndTheRun()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, said);
        QTemporaryDir home;
        const QString db = home.filePath(QStringLiteral("Att2003.db"));
        if (fault == QLatin1String("empty database")) {
            QVERIFY(writeFile(db, QByteArray()));
        } else if (fault == QLatin1String("foreign database")) {
            QVERIFY(execute(db, QStringLiteral("Create table Notes (Line text)")));
        } else {
            QVERIFY(copyShippedDatabase(home.path()));
        }
        if (fault == QLatin1String("language"))
            QVERIFY(writeFile(home.filePath(QStringLiteral("Chinese.ini")), "[LanguageOptions]\r\nPageCode=abc\r\n"));
        if (fault == QLatin1String("folder"))
            QVERIFY(writeFile(home.filePath(QStringLiteral("Log")), "in the way"));
        // Marked as upgraded, so the columns the list needs are never added.
        if (fault == QLatin1String("no list"))
            QVERIFY(execute(db, QStringLiteral("Create table T_UpdateClient (Clientid varchar(10))")));
        const QStringList schemaBefore = schemaOf(db);

        const Run r = runWithin(home.path(), {QStringLiteral("auto")}, 10000);
        QVERIFY2(r.status != -1, "the run did not end within 10 s");
        QCOMPARE(r.status, status);
        QVERIFY2(QString::fromUtf8(r.err).contains(said), r.err.constData());
        if (fault == QLatin1String("empty database"))
            QCOMPARE(QFileInfo(db).size(), 0);
        if (fault == QLatin1String("foreign database"))
            QCOMPARE(schemaOf(db), schemaBefore);
    }

    void usageAndVersionReadNoTerminal_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("printed");
        QTest::newRow("--help") << "--help" << "--version";
        QTest::newRow("-h") << "-h" << "--help";
        QTest::newRow("--version") << "--version" << "quorvel V4.0.12\n";
        QTest::newRow("-v") << "-v" << "quorvel V4.0.12\n";
    }

    void usageAndVersionReadNoTerminal()
    {
        QFETCH(QString, argument);
        QFETCH(QString, printed);
        sim::TerminalSimulator terminal;
        terminal.terminal().setMachine(1);
        terminal.terminal().setModel("X24");
        const quint16 port = terminal.listenTcp(freePort());
        QVERIFY(port != 0);
        terminal.terminal().records().setRecordBytes({record(100, 400000000), record(101, 400000060)}, 0);
        QVERIFY(prepare(port, true));
        // With automatic clearing on, a download would also empty the terminal.
        QVERIFY(IniFile(home_.filePath(QStringLiteral("RADidov.dat"))).writeString(QStringLiteral("SYSCONTROL"),
                                                                                   QStringLiteral("AutoDelRec"),
                                                                                   QStringLiteral("1")));

        const Run r = runWithin(home_.path(), {argument}, 10000);
        QCOMPARE(r.status, 0);
        QVERIFY2(QString::fromUtf8(r.out).contains(printed), r.out.constData());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(terminal.tcpConnections(), 0);
        QCOMPARE(terminal.terminal().records().newRecordCount(), 2);
        QCOMPARE(stored(), QStringList());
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
