// The records of the database written back to a simulated terminal over
// loopback TCP, from fresh SQLite and PostgreSQL databases, and the one-page
// read of new records: the bytes sent, what the terminal holds afterwards,
// what is stored and reported taken, and the log lines.

#include "BackendRows.h"
#include "CommandRigs.h"
#include "CountCommands.h"
#include "RecordDownload.h"
#include "RecordSendBack.h"
#include "TestDatabases.h"

#include <QSqlQuery>
#include <QTest>

#include <algorithm>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;
using ::testing::Bytes;
using ::testing::Hex;

// Runs two routines against a simulated terminal: one sends the stored Checkinout rows back with
// command 0x41, the other reads at most one page of new records with 0x40, stores them and reports
// them with 0x4E. A Rig holds the link, the database, the session and the sink, and its setUp has
// to succeed before rows are stored or a routine is called. A test then shapes the simulator's
// records or sets a fault, runs the routine, and compares the requests the simulator logged, the
// records it holds, the table and the host's log lines.
Q_DECLARE_METATYPE(sim::Fault::Kind)

namespace {

const QDateTime kNow(QDate(2024, 3, 1), QTime(9, 0));
const QString kCaption = QStringLiteral("1[Gate]");
// The same moment as kNow, written as the log shows it. The two must change together, or the
// expected log lines no longer match.
const QString kStamp = QStringLiteral("[2024-03-01 09:00:00]");
// Used both to set up the simulator and as the machine number given to the routines, so the two
// sides agree.
constexpr quint32 kMachine = 7;

// Keeps the rows and notices it is given so that testRead can count them; counts and speech are
// dropped.
class RecordingSink : public RecordSink {
public:
    bool recordRow(const MemRecordRow& row) override
    {
        rows << row;
        return true;
    }
    void countRecord(int) override {}
    void notice(const RecordNotice& n) override { notices << n; }
    void speak(const QString&) override {}

    QList<MemRecordRow> rows;
    QList<RecordNotice> notices;
};

// One Checkinout row: user id text, check time text (null: none), terminal.
struct StoredRow {
    const char* userid;
    const char* time;
    const char* sensorid;
};

// Each test run makes its own, so simulator records, faults, requests and log lines do not carry
// over to the next.
struct Rig : ::testing::SessionRig {
    ::testing::LinkRig link;
    TDM dm;
    RecordDownloadSettings settings;
    RecordingSink sink;
    QTemporaryDir programDir;

    Rig() : SessionRig(kNow) {}

    sim::Terminal& terminal() { return link.sim.terminal(); }

    // False (the test skips) when the backend cannot be had.
    bool setUp(TestDatabases& dbs, Backend backend)
    {
        if (!dbs.openFresh(backend, dm))
            return false;
        // From here on a failure ends the program with qFatal instead of returning false, because
        // a skip would hide a broken setup as if only the server were absent.
        if (!dm.loadStatusTable())
            qFatal("database: %s", qPrintable(dm.lastError()));
        if (!link.setUp(QStringLiteral("tcp"), kMachine))
            qFatal("no simulator link");
        link.link.CurMachine.ClientNumber = 1;
        link.link.CurMachine.ClientName = QStringLiteral("Gate");
        link.link.CurMachine.RecTimeSeconds = true;
        openSession(link.link);
        settings.programDir = programDir.path();
        if (!link.link.OpenLink())
            qFatal("the link did not open");
        return true;
    }

    // Hands over dm.Status, so setUp, which calls loadStatusTable, has to come first.
    RecordDownload download() { return RecordDownload(*s, dm, dm.Status, settings, QStringLiteral("1"), 0, &sink); }

    // Inserts in list order, which is the order everyRowInLogidOrder expects on the wire. A failed
    // QVERIFY here leaves only this helper: the calling test goes on, already marked as failed.
    void store(const QList<StoredRow>& rows)
    {
        QSqlQuery q = dm.query();
        for (const StoredRow& r : rows) {
            QVERIFY(q.prepare(QStringLiteral("Insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) values(?,?,?,?)")));
            q.addBindValue(QString::fromLatin1(r.userid));
            // A null variant of string type stores SQL NULL, which is not the same as an empty
            // text.
            q.addBindValue(r.time ? QVariant(QString::fromLatin1(r.time)) : QVariant(QMetaType::fromType<QString>()));
            q.addBindValue(QStringLiteral("I"));
            q.addBindValue(QString::fromLatin1(r.sensorid));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }

    int storedCount()
    {
        QSqlQuery q = dm.query();
        // -1 marks a failed query, so it cannot be mistaken for an empty table.
        return q.exec(QStringLiteral("Select count(*) from Checkinout")) && q.next() ? q.value(0).toInt() : -1;
    }

    // The data of each request with this command, in hexadecimal.
    QList<QByteArray> sent(quint8 command)
    {
        QList<QByteArray> out;
        for (const sim::Request& r : terminal().requests()) {
            if (r.command == command)
                out << Hex(r.data);
        }
        return out;
    }
    // The command codes in order of arrival, which lets testRead check what was asked first.
    QList<int> commands()
    {
        QList<int> out;
        for (const sim::Request& r : terminal().requests())
            out << r.command;
        return out;
    }
};

// A record as the terminal keeps one that was written to it: first fingerprint, status 0, no work code.
QByteArray Written(const char* user, const char* time)
{
    // Five bytes of user id, four of time and these five make up a 14-byte record: verify flags 1,
    // status 0 and a three-byte work code of 0.
    return Bytes(user) + Bytes(time) + Bytes("01 00 00 00 00");
}

}  // namespace

class TestRecordSendBack : public QObject {
    Q_OBJECT

    TestDatabases dbs_;

private slots:
    void everyRowInLogidOrder_data() { quorvel::testing::BackendRows(); }

    // Every row, of every terminal, in the order it was stored; a row that
    // cannot travel is logged and the rows after it still go.
    void everyRowInLogidOrder()
    {
        QFETCH(Backend, backend);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        // The simulator starts empty, so what it holds at the end is exactly what was sent.
        rig.terminal().records().setRecords(0);
        // Three rows can travel and three cannot: A7 is not a number, 1999 lies before the
        // terminal's time begins, and user 5 has no time. The terminal numbers differ on purpose,
        // since rows of every terminal go to this one.
        rig.store({{"123", "2000-01-03 00:00:01", "1"},
                   {"123", "2000-01-02 00:00:00", "2"},
                   {"A7", "2024-02-29 08:00:00", "1"},
                   {"900", "1999-12-31 23:59:59", "2"},
                   {"5", nullptr, "1"},
                   // Berlin moves its clocks from 02:00 to 03:00 that night; the stored time is sent as it stands.
                   {" 42 ", "2024-03-31 02:30:00", "3"}});
        SendBackCount count;
        QVERIFY(WriteAllRecordsToTerminal(*rig.s, rig.dm.database(), kCaption, kMachine, &count));

        // Times are seconds counted from 2000-01-02 00:00:00. The first row is one day and one
        // second later, 86401 or hex 15181, and the second row is 0. The last is 8855 days and
        // 9000 seconds, 765081000 or hex 2D9A35A8. User 123 is hex 7B, and " 42 " loses its blanks
        // and becomes 2A.
        const QList<QByteArray> records = {Written("00 00 00 00 7B", "00 01 51 81"),
                                           Written("00 00 00 00 7B", "00 00 00 00"),
                                           Written("00 00 00 00 2A", "2D 9A 35 A8")};
        QList<QByteArray> hex;
        for (const QByteArray& r : records)
            hex << Hex(r);
        QCOMPARE(rig.sent(0x41), hex);
        QCOMPARE(rig.terminal().records().records(), records);
        // Records written back count as new on the terminal, so a later read of new records would
        // find them again.
        QCOMPARE(rig.terminal().records().newRecordCount(), 3);
        QCOMPARE(count.rows, 6);
        QCOMPARE(count.sent, 3);
        QCOMPARE(count.skipped, 3);
        // Progress counts skipped rows as well, so it ends at 6 of 6 although only 3 were sent.
        QCOMPARE(rig.host.lastProgress, qMakePair(6, 6));
        // The id and time are logged as stored; for the row without a time the line ends after the
        // colon.
        QCOMPARE(rig.host.take(), QStringList({
                                      kStamp + kCaption + QStringLiteral("考勤记录无法发送，用户：A7，时间：2024-02-29 08:00:00"),
                                      kStamp + kCaption + QStringLiteral("考勤记录无法发送，用户：900，时间：1999-12-31 23:59:59"),
                                      kStamp + kCaption + QStringLiteral("考勤记录无法发送，用户：5，时间："),
                                  }));
        // The database keeps its rows.
        QCOMPARE(rig.storedCount(), 6);
    }

    void emptyTable_data() { quorvel::testing::BackendRows(); }

    // Nothing stored: nothing sent, and that is a success.
    void emptyTable()
    {
        QFETCH(Backend, backend);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        // The terminal has three records of its own, and the check for 3 below shows that an empty
        // table neither clears nor adds to them.
        rig.terminal().records().setRecords(3);
        SendBackCount count;
        QVERIFY(WriteAllRecordsToTerminal(*rig.s, rig.dm.database(), kCaption, kMachine, &count));
        QVERIFY(rig.sent(0x41).isEmpty());
        QCOMPARE(count.rows, 0);
        QCOMPARE(rig.terminal().records().recordCount(), 3);
        QVERIFY(rig.host.take().isEmpty());
        QCOMPARE(rig.host.lastProgress, qMakePair(0, 0));
    }

    void refusedRecordEndsTheSending_data()
    {
        // Four ways for a write to fail, which must all end the same way. The fault kind can be a
        // column type because it is declared as a metatype above.
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::newRow("status 1") << sim::Fault::Status;
        QTest::newRow("no reply") << sim::Fault::NoReply;
        QTest::newRow("bad CRC") << sim::Fault::BadCrc;
        QTest::newRow("wrong reply code") << sim::Fault::WrongCode;
    }

    // The second record is not taken: the rest are not sent, and the result says so.
    void refusedRecordEndsTheSending()
    {
        QFETCH(sim::Fault::Kind, fault);
        Rig rig;
        // The faults concern the link and not the database, so SQLite alone is enough, and as it
        // needs no server a failed setup is an error and not a skip.
        QVERIFY(rig.setUp(dbs_, Backend::SQLite));
        rig.terminal().records().setRecords(0);
        rig.store({{"1", "2024-01-01 08:00:00", "1"}, {"2", "2024-01-01 08:01:00", "1"}, {"3", "2024-01-01 08:02:00", "1"}});
        sim::Fault f;
        f.kind = fault;
        f.command = 0x41;
        // Lets the first 0x41 pass, so the fault hits the second record.
        f.skip = 1;
        rig.terminal().setFault(f);
        SendBackCount count;
        QVERIFY(!WriteAllRecordsToTerminal(*rig.s, rig.dm.database(), kCaption, kMachine, &count));
        // Two requests, of which one was accepted: the failed record is not sent a second time,
        // even without a reply, and the third never leaves.
        QCOMPARE(rig.sent(0x41).size(), 2);
        QCOMPARE(count.sent, 1);
        QCOMPARE(rig.host.lastProgress, qMakePair(1, 3));
        // The routine writes no text of its own for the terminal's refusal.
        QVERIFY(rig.host.take().isEmpty());
    }

    void testRead_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<bool>("monitoring");
        QTest::addColumn<int>("total");
        // Records the terminal already counts as read; total minus taken are new.
        QTest::addColumn<int>("taken");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<QByteArray>>("pages");    // 0x40 data
        QTest::addColumn<QList<QByteArray>>("reports");  // 0x4E data
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("text");
        using L = QList<QByteArray>;
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            const QByteArray on = QByteArray(" on ") + TestDatabases::name(b);
            QTest::newRow("nothing new" + on) << b << false << 4 << 4 << true << L() << L() << 0 << "没有新记录";
            // The line saying there are no new records is left out while monitoring, though the
            // result is still success.
            QTest::newRow("nothing new while monitoring" + on) << b << true << 4 << 4 << true << L() << L() << 0 << "";
            // 30 - 4 leaves 26 new, but a single page is read. Hex 19 is 25, both as the number
            // asked for and as the number reported taken, and one record stays new.
            QTest::newRow("one page of 25 out of 26" + on)
                << b << false << 30 << 4 << true << L{"02 19"} << L{"02 00 00 19"} << 25 << "";
            // The request asks for 25 even though only 3 are new; the report carries the number
            // that was stored, 3.
            QTest::newRow("three new while monitoring" + on)
                << b << true << 10 << 7 << true << L{"02 19"} << L{"02 00 00 03"} << 3 << "";
        }
    }

    // One 0x40 for 25 new records at most, what came stored and then reported taken.
    void testRead()
    {
        QFETCH(Backend, backend);
        QFETCH(bool, monitoring);
        QFETCH(int, total);
        QFETCH(int, taken);
        QFETCH(bool, ok);
        QFETCH(QList<QByteArray>, pages);
        QFETCH(QList<QByteArray>, reports);
        QFETCH(int, stored);
        QFETCH(QString, text);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        rig.s->setMonitoring(monitoring);
        rig.terminal().records().setRecords(total, taken);
        RecordDownload d = rig.download();
        QCOMPARE(TestReadNewRecords(*rig.s, d, kCaption, kMachine), ok);
        // The counts are read first, and with nothing new no page is asked for.
        QCOMPARE(rig.commands().first(), 0x3C);
        QCOMPARE(rig.sent(0x40), pages);
        QCOMPARE(rig.sent(0x4E), reports);
        QCOMPARE(rig.storedCount(), stored);
        // For the page of 25 this is 30 - 4 - 25 = 1 record left for the next read.
        QCOMPARE(rig.terminal().records().newRecordCount(), total - taken - stored);
        QCOMPARE(rig.host.take(), text.isEmpty() ? QStringList() : QStringList{kStamp + kCaption + text});
        // While monitoring, the stored records are shown; a page this small raises its notices.
        QCOMPARE(rig.sink.rows.size(), monitoring ? stored : 0);
        QCOMPARE(rig.sink.notices.size(), monitoring ? stored : 0);
    }

    void testReadFails_data()
    {
        QTest::addColumn<bool>("monitoring");
        QTest::addColumn<QString>("why");
        QTest::addColumn<int>("reports");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("text");
        for (bool monitoring : {false, true}) {
            const QByteArray on = monitoring ? " while monitoring" : "";
            // While monitoring no failure is logged, so the expected text is blank there; the
            // return value is then the only sign.
            const auto quiet = [monitoring](const char* t) { return monitoring ? QString() : QString::fromUtf8(t); };
            QTest::newRow("counts unreadable" + on) << monitoring << "counts" << 0 << 0 << quiet("读取考勤机上的记录数信息失败");
            QTest::newRow("page refused" + on) << monitoring << "page" << 0 << 0 << quiet("读取考勤记录失败");
            QTest::newRow("more records than asked" + on) << monitoring << "long page" << 0 << 0 << quiet("读取考勤记录失败");
            QTest::newRow("database refuses a record" + on) << monitoring << "database" << 0 << 0 << quiet("读取考勤记录失败");
            // Stored, but the report's answer is refused.
            QTest::newRow("report refused" + on) << monitoring << "report" << 1 << 25 << QString();
        }
    }

    // Nothing is reported taken that was not stored; every failure returns false.
    void testReadFails()
    {
        QFETCH(bool, monitoring);
        QFETCH(QString, why);
        QFETCH(int, reports);
        QFETCH(int, stored);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY(rig.setUp(dbs_, Backend::SQLite));
        rig.s->setMonitoring(monitoring);
        rig.terminal().records().setRecords(30);
        sim::Fault f;
        // The first three cases refuse one command each. The other two put the kind back to None
        // and cause the failure further down, by an overlong page or by the database.
        f.kind = sim::Fault::Status;
        if (why == QLatin1String("counts"))
            f.command = 0x3C;
        else if (why == QLatin1String("page"))
            f.command = 0x40;
        else if (why == QLatin1String("report"))
            f.command = 0x4E;
        else
            f.kind = sim::Fault::None;
        rig.terminal().setFault(f);
        // 26 records answer a request for 25, and the whole page is refused instead of being cut
        // short.
        if (why == QLatin1String("long page"))
            rig.terminal().records().setPageRecords(26);
        // One refused row undoes the whole page: the expected count stored is 0 and no 0x4E goes
        // out, so the terminal still offers all 30.
        if (why == QLatin1String("database"))
            QVERIFY(quorvel::testing::RefuseInserts(rig.dm, "Checkinout", "Userid", "3"));
        RecordDownload d = rig.download();
        QVERIFY(!TestReadNewRecords(*rig.s, d, kCaption, kMachine));
        // Unreadable counts stop the read before any page; the other failures come after exactly
        // one page request, with no second try.
        QCOMPARE(rig.sent(0x40).size(), why == QLatin1String("counts") ? 0 : 1);
        QCOMPARE(rig.sent(0x4E).size(), reports);
        QCOMPARE(rig.storedCount(), stored);
        // Looked at only where no report went out. In the report case 25 rows stay stored although
        // the call returns false.
        if (reports == 0)
            QCOMPARE(rig.terminal().records().newRecordCount(), 30);
        QCOMPARE(rig.host.take(), text.isEmpty() ? QStringList() : QStringList{kStamp + kCaption + text});
    }
};

QTEST_GUILESS_MAIN(TestRecordSendBack)
#include "tst_recordsendback.moc"
