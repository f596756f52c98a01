// The record commands over the checked terminals, as the operation thread
// runs them (RunRecordRows), against the terminal simulator and the scripted
// face terminal, on SQLite and PostgreSQL: the record repair across runs that
// broke off, and the RecStatus of face terminals.

#include "FaceSdk.h"
#include "LinkRig.h"
#include "CommandRigs.h"
#include "RecordCommands.h"
#include "RecordRepair.h"
#include "SimFace.h"
#include "TerminalTime.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>


using namespace quorvel;
using quorvel::testing::AcceptInserts;
using quorvel::testing::Backend;
using quorvel::testing::RefuseInserts;
using quorvel::testing::TestDatabases;
using ::testing::Ms;

Q_DECLARE_METATYPE(quorvel::testing::Backend)

namespace {

class RecordingHost : public ::testing::RecordingHost, public BatchRowHost {
public:
    void markRow(quint64, bool) override {}
    void setRowColumn(quint64, int, const QString&) override {}
    void tellOperator(OperationContext&, const QString&) override {}
};

const QDateTime kNow(QDate(2024, 3, 1), QTime(9, 0));
constexpr int kRecords = 40;

// Seconds that the calendar rule reads as a time in 2012, the years the repair moves.
quint32 SecondsIn2012()
{
    quint32 s = 0;
    while (DecodeTerminalTime(s, false)->date() < QDate(2012, 3, 1))
        s += 86400 * 10;
    return s;
}

// A terminal of a model that keeps its record times by the calendar rule,
// whose 40 records an old program stored one day late.
struct Rig {
    ::testing::LinkRig link;
    TDM dm;
    QString connection;
    RecordingHost host;
    std::atomic_bool stop{false};
    QTemporaryDir programDir;
    QList<QDateTime> times;  // as the download reads them

    bool setUp(TestDatabases& dbs, Backend backend)
    {
        QString why;
        connection = dbs.fresh(backend, &why);
        if (connection.isEmpty()) {
            if (backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
                return false;
            qFatal("no database: %s", qPrintable(why));
        }
        if (!dm.open(connection) || !dm.loadStatusTable() || !link.setUp(QStringLiteral("tcp"), 7))
            qFatal("no rig: %s", qPrintable(dm.lastError()));
        link.sim.terminal().setModel("X24");
        link.sim.terminal().setFirmware(QByteArray("V2.08.10", 8) + QByteArray(10, char(0)));
        return true;
    }

    void seedRepairCase()
    {
        const quint32 first = SecondsIn2012();
        QList<QByteArray> records;
        for (int i = 0; i < kRecords; ++i) {
            AttRecord r;
            r.UserId = quint64(i) + 1;
            r.Seconds = first + 3600u * quint32(i);
            r.VerifyFlags = 1;
            records << EncodeAttRecord(r);
            times << *DecodeTerminalTime(r.Seconds, false);
            QSqlQuery q = dm.query();
            q.prepare(QStringLiteral("Insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) values(?,?,?,'1')"));
            q.addBindValue(QString::number(i + 1));
            q.addBindValue(DateTimeParam(times.last().addDays(1)));
            // The put-back copies the old status character; the download stores the table's "I".
            q.addBindValue(i == 0 ? QStringLiteral("X") : QStringLiteral("I"));
            if (!q.exec())
                qFatal("seed: %s", qPrintable(q.lastError().text()));
        }
        link.sim.terminal().records().setRecordBytes(records);
    }

    RecordRunOutcome run(RecordCommandKind kind, const TerminalRow& row)
    {
        OperationContext ctx(link.link, host, stop, [] { return kNow; });
        RecordRunEnv env;
        env.connection = connection;
        env.status = dm.Status;
        env.download.programDir = programDir.path();
        return RunRecordRows(ctx, host, kind, {BatchRow{1, row}}, env);
    }

    // A TCP terminal's row, as the list holds it.
    static TerminalRow listRow(const char* number, const char* name, const char* sid, const char* deviceType)
    {
        TerminalRow r;
        r.ClientNumber = QString::fromLatin1(number);
        r.ClientName = QString::fromLatin1(name);
        r.ClientID = QString::fromLatin1(sid);
        r.Linkmode = QStringLiteral("1");
        r.IPaddress = QStringLiteral("127.0.0.1");
        r.DeviceType = QString::fromLatin1(deviceType);
        return r;
    }
    static TerminalRow frameRow() { return listRow("1", "Gate", "7", "0"); }

    // Every stored record of the terminal as "user|time", in time order.
    QStringList stored(const QString& sensor = QStringLiteral("1"))
    {
        QSqlQuery q = dm.query();
        q.prepare(QStringLiteral("Select Userid, CheckTime from Checkinout where Sensorid=? order by CheckTime, Userid"));
        q.addBindValue(sensor);
        QStringList out;
        if (!q.exec())
            return {q.lastError().text()};
        while (q.next())
            out << q.value(0).toString() + u'|' + DateTimeParam(DateTimeValue(q.value(1)));
        return out;
    }

    QStringList expected(int shiftDays = 0) const
    {
        QStringList out;
        for (int i = 0; i < times.size(); ++i)
            out << QString::number(i + 1) + u'|' + DateTimeParam(times[i].addDays(shiftDays));
        return out;
    }

    bool repaired()
    {
        QSqlQuery q = dm.query();
        return q.exec(QStringLiteral("Select count(*) from T_UpdateClient where Clientid='1'")) && q.next()
            && q.value(0).toInt() == 1;
    }

    int pageReads()
    {
        int n = 0;
        for (const sim::Request& r : link.sim.terminal().requests())
            n += r.command == 0x40;
        return n;
    }

    bool exec(const QString& sql) { return quorvel::testing::Exec(dm, sql); }
};

}  // namespace

class TestRecordCommands : public QObject {
    Q_OBJECT

    TestDatabases dbs_;

private slots:
    void repairAfterARunThatBrokeOff_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("fault");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            for (const char* f : {"interrupted read-all", "refused move", "refused put-back"})
                QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(TestDatabases::name(b)), QLatin1String(f))))
                    << b << QString::fromLatin1(f);
        }
    }

    // A repair that broke off in one run (the download, the move or the
    // put-back) completes in the next, and every record ends at the time the
    // terminal gives it: none is left a day late, none is put a day early.
    void repairAfterARunThatBrokeOff()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, fault);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        rig.seedRepairCase();
        const QStringList before = rig.stored();
        QCOMPARE(before, rig.expected(1));

        if (fault == QLatin1String("interrupted read-all")) {
            sim::Fault silent;
            silent.kind = sim::Fault::NoReply;
            silent.command = 0x40;
            silent.skip = 1;  // the first page comes, the second never
            silent.times = 1;
            rig.link.sim.terminal().setFault(silent);
            const RecordRunOutcome first = rig.run(RecordCommandKind::ReadAll, Rig::frameRow());
            QCOMPARE(first.failed, 1);
            QCOMPARE(rig.stored().size(), 25);  // the page that came; the old rows are aside
        } else if (fault == QLatin1String("refused move")) {
            QVERIFY(RefuseInserts(rig.dm, QStringLiteral("T_Checkinout"), QStringLiteral("Userid"), QStringLiteral("3")));
            const RecordRunOutcome first = rig.run(RecordCommandKind::ReadAll, Rig::frameRow());
            // The terminal is not read while its old rows cannot be moved aside.
            QCOMPARE(first.failed, 1);
            QCOMPARE(rig.pageReads(), 0);
            QCOMPARE(rig.stored(), before);
            QVERIFY(rig.host.take().join(u'\n').contains(QStringLiteral("1[Gate]读取考勤记录失败")));
            QVERIFY(AcceptInserts(rig.dm, QStringLiteral("T_Checkinout")));
        } else {
            QVERIFY(RefuseInserts(rig.dm, QStringLiteral("Checkinout"), QStringLiteral("CheckType"), QStringLiteral("X")));
            const RecordRunOutcome first = rig.run(RecordCommandKind::ReadAll, Rig::frameRow());
            QCOMPARE(first.failed, 0);  // the records were read; putting the old ones back was refused
            QCOMPARE(rig.stored(), rig.expected());
            QVERIFY(!rig.repaired());
            QVERIFY(AcceptInserts(rig.dm, QStringLiteral("Checkinout")));
        }
        QVERIFY(!rig.repaired());

        rig.link.sim.terminal().setFault({});
        const RecordRunOutcome second = rig.run(RecordCommandKind::ReadNew, Rig::frameRow());
        QCOMPARE(second.failed, 0);
        QCOMPARE(rig.stored(), rig.expected());
        QVERIFY(rig.repaired());
        QSqlQuery aside = rig.dm.query();
        QVERIFY(aside.exec(QStringLiteral("Select count(*) from T_Checkinout")) && aside.next());
        QCOMPARE(aside.value(0).toInt(), 0);
    }

    void faceTerminalsTakeTheirRecStatus_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<int>("recStatus");
        QTest::addColumn<QString>("types");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            const QString name = QString::fromLatin1(TestDatabases::name(b));
            QTest::newRow(qPrintable(name + "/RecStatus 0: the records' own")) << b << 0 << "I O 2";
            QTest::newRow(qPrintable(name + "/RecStatus 1: all entry 0")) << b << 1 << "I I I";
            QTest::newRow(qPrintable(name + "/RecStatus 2: all entry 1")) << b << 2 << "O O O";
        }
    }

    // A face terminal's records take the terminal's RecStatus as a frame
    // terminal's do.
    void faceTerminalsTakeTheirRecStatus()
    {
        QFETCH(Backend, backend);
        QFETCH(int, recStatus);
        QFETCH(QString, types);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        QVERIFY(rig.exec(QStringLiteral("Insert into FingerClient(ClientNumber,ClientName,ClientID,Linkmode,IPaddress,"
                                        "DeviceType,RecStatus) values('2','Face',8,1,'127.0.0.1',1,%1)")
                             .arg(recStatus)));
        sim::ScriptedFaceSdk sdk;
        FaceControl control(&sdk, Ms(2000));
        QVERIFY(control.Initialize());
        rig.link.link.setFaceControl(&control);
        QList<FaceAccessRecord> items;
        for (int i = 0; i < 3; ++i) {
            FaceAccessRecord r;
            r.userId = i + 1;
            r.recTime = QStringLiteral("2024-01-02 08:0%1:00").arg(i);
            r.reason = i + 1;  // status entries 0, 1, 2
            items << r;
        }
        sdk.setRecords(items);
        TerminalRow row = Rig::listRow("2", "Face", "8", "1");
        row.CommPort = QString::number(kFaceDefaultPort);
        const RecordRunOutcome outcome = rig.run(RecordCommandKind::ReadNew, row);
        QCOMPARE(outcome.failed, 0);
        QSqlQuery q = rig.dm.query();
        QVERIFY(q.exec(QStringLiteral("Select CheckType from Checkinout where Sensorid='2' order by Userid")));
        QStringList got;
        while (q.next())
            got << q.value(0).toString();
        QCOMPARE(got.join(u' '), types);
    }
};

QTEST_GUILESS_MAIN(TestRecordCommands)
#include "tst_recordcommands.moc"
