// The record download against the terminal simulator over loopback TCP and a
// pseudo-terminal, into fresh SQLite and PostgreSQL databases: pages, repeats,
// marking, clearing, faults on the link and in the database, monitoring, and
// the face twins against the scripted face terminal.

#include "LinkRig.h"
#include "RecordDownload.h"
#include "SimFace.h"
#include "TerminalTime.h"
#include "TestDatabases.h"

#include <QBuffer>
#include <QImage>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <mutex>
#include <stdexcept>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;
using ::testing::Ms;

// Makes Backend storable in a QVariant, which is how addColumn keeps a data row's value and QFETCH
// hands it back to the test.
Q_DECLARE_METATYPE(quorvel::testing::Backend)
Q_DECLARE_METATYPE(sim::Fault::Kind)

namespace {

// The context's clock is fixed at this moment, so a log line that carries the time can be compared
// whole, as the last check of face() does through LogLineText.
const QDateTime kNow(QDate(2024, 3, 1), QTime(9, 0));

// Keeps what a download reports to its host. The two writers lock m, but all() and the tests'
// direct reads of lines and lastProgress take no lock, so they belong after the download call has
// returned.
class RecordingHost : public OperationHost {
public:
    void logLine(const QString& line) override
    {
        std::lock_guard<std::mutex> l(m);
        lines << line;
    }
    // Dropped on purpose: no test here checks the status text, only the log lines and the last
    // progress.
    void statusText(const QString&) override {}
    void progress(int position, int maximum) override
    {
        std::lock_guard<std::mutex> l(m);
        // Only the latest pair is kept, so a test sees where the progress ended, such as 26 of 26,
        // and not the steps before it.
        lastProgress = {position, maximum};
    }
    QString all() const { return lines.join(u'\n'); }
    std::mutex m;
    QStringList lines;
    QPair<int, int> lastProgress;
};

// Stands in for the live grid, the counters, the notices and the speech of a monitoring program.
// It takes no lock, so the tests look at it only between downloads. The two switches at the end
// make a row or a notice fail on request.
class RecordingSink : public RecordSink {
public:
    bool recordRow(const MemRecordRow& row) override
    {
        // The row is kept before the answer is given, so a refused row still shows up in rows.
        // noticeFailures needs this to tell a row that was offered and refused from one that was
        // never offered.
        rows << row;
        return postRows;
    }
    // Indexes outside the three counters are pulled to the nearest one: a record of status 5
    // counts under index 2, and a negative index would count under 0.
    void countRecord(int statusIndex) override { ++counts[qBound(0, statusIndex, 2)]; }
    void notice(const RecordNotice& n) override
    {
        // Stored before the throw, so a test can still examine the notice whose delivery failed.
        notices << n;
        if (throwOnNotice)
            throw std::runtime_error("no notice");
    }
    void speak(const QString& text) override { spoken << text; }

    QList<MemRecordRow> rows;
    int counts[3] = {0, 0, 0};  // E_IN, E_Out, E_Other
    QList<RecordNotice> notices;
    QStringList spoken;
    bool postRows = true;
    bool throwOnNotice = false;
};

// Builds the terminal's bytes for one record. The encoded time is dereferenced unchecked, so the
// caller must pass a time that EncodeTerminalTime can express.
QByteArray record(quint64 user, const QDateTime& at, quint8 flags = 1, quint8 status = 0, quint32 work = 0)
{
    AttRecord r;
    r.UserId = user;
    r.Seconds = *EncodeTerminalTime(at);
    r.VerifyFlags = flags;
    r.StatusByte = status;
    r.WorkCode = work;
    return EncodeAttRecord(r);
}

// A record as "user|yyyy-MM-dd HH:mm:ss", as the download reads it (day count).
QString keyOf(const QByteArray& bytes)
{
    // The argument true has to agree with CurMachine.RecTimeSeconds, which setUp turns on. In a
    // test that turns it off, these keys would not match what the download stores.
    const AttRecord r = DecodeAttRecord(reinterpret_cast<const uchar*>(bytes.constData()));
    return QString::number(r.UserId) + u'|' + DateTimeParam(*DecodeTerminalTime(r.Seconds, true));
}

// Sorted as text, so two lists compare as sets in which duplicates still count. The order is not
// numeric, "10|" comes before "1|" because a digit sorts below the bar, but storedKeys sorts the
// same way and both sides agree.
QStringList keysOf(const QList<QByteArray>& records)
{
    QStringList out;
    for (const QByteArray& r : records)
        out << keyOf(r);
    std::sort(out.begin(), out.end());
    return out;
}

// The data of each 0x40 and 0x4E request, as hexadecimal text.
QStringList requestsOf(const sim::Terminal& t, quint8 command)
{
    // Requests are kept in the order they were sent. For 0x40 the text is a mode byte and a record
    // count: "0219" is mode 2 and 0x19 = 25 records. For 0x4E a three-byte count follows the first
    // byte: "02000019" reports 25 taken, and "00000000" clears the terminal.
    QStringList out;
    for (const sim::Request& r : t.requests()) {
        if (r.command == command)
            out << QString::fromLatin1(r.data.toHex());
    }
    return out;
}

// The sensor under which download() stores every record, the face tests' included, and by which
// storedKeys() finds them again. It matches the ClientNumber 1 that setUp gives the machine.
constexpr char kSensor[] = "1";

// One terminal, one fresh database and one session for a single test. The order of the members
// matters: s is built on ctx, and ctx on link, host and stop, and since members are destroyed in
// reverse order each user goes before the things it uses.
struct Rig {
    ::testing::LinkRig link;
    TestDatabases* dbs = nullptr;
    TDM dm;
    RecordingHost host;
    // No test here sets it, so no download is ended by a stop request.
    std::atomic_bool stop{false};
    Language lang;
    std::unique_ptr<OperationContext> ctx;
    std::unique_ptr<CommandSession> s;
    RecordDownloadSettings settings;
    RecordingSink sink;
    QTemporaryDir programDir;
    QString connection;

    sim::Terminal& terminal() { return link.sim.terminal(); }

    // False (the test skips) when the backend cannot be had.
    bool setUp(TestDatabases& d, Backend backend, const QString& kind = QStringLiteral("tcp"))
    {
        QString why;
        connection = d.fresh(backend, &why);
        // An empty connection means no database. Only an absent PostgreSQL server that is not
        // required may skip the test; SQLite, or a required server, ends the whole run, so that a
        // broken setup cannot pass as a skip.
        if (connection.isEmpty()) {
            if (backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
                return false;
            qFatal("no database: %s", qPrintable(why));
        }
        // The status table has to be loaded before download() is called, because dm.Status is
        // handed to each RecordDownload and supplies characters such as "I" and "O".
        if (!dm.open(connection) || !dm.loadStatusTable())
            qFatal("database: %s", qPrintable(dm.lastError()));
        if (!link.setUp(kind, 7))
            qFatal("no simulator link");
        link.link.CurMachine.ClientNumber = 1;
        link.link.CurMachine.ClientName = QStringLiteral("Gate");
        // Record times are read by the day count, the rule that keyOf uses too.
        // recordTimeThatIsNoDate switches this off after setUp to get the calendar rule.
        link.link.CurMachine.RecTimeSeconds = true;
        link.link.CurMachine.Repaired = true;
        // The context comes first because the session is constructed on it. The lambda replaces
        // the real clock with kNow.
        ctx = std::make_unique<OperationContext>(link.link, host, stop, [] { return kNow; });
        s = std::make_unique<CommandSession>(*ctx, lang);
        settings.programDir = programDir.path();
        // The link is already open when this gives true, so a test can fill the terminal and read
        // at once. Only tests that expect a broken link close and reopen it themselves.
        return link.link.OpenLink();
    }

    // Call it once the settings are as the test wants them. The sink goes in by address, so a test
    // may later assign a new value to rig.sink and the same download will write to it.
    RecordDownload download(int recStatus = 0) { return RecordDownload(*s, dm, dm.Status, settings, kSensor, recStatus, &sink); }

    QStringList storedKeys()
    {
        QSqlQuery q = dm.query();
        q.prepare(QStringLiteral("Select Userid, CheckTime from Checkinout where Sensorid = :s"));
        q.bindValue(QStringLiteral(":s"), QString::fromLatin1(kSensor));
        // A failed query must not look like an empty table, because several tests expect no stored
        // rows at all. It therefore ends the run instead of returning an empty list.
        if (!q.exec())
            qFatal("select: %s", qPrintable(q.lastError().text()));
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + u'|' + DateTimeParam(DateTimeValue(q.value(1)));
        // Sorted here rather than by the query, so the order does not hang on a database's
        // collation and equals that of keysOf.
        std::sort(out.begin(), out.end());
        return out;
    }

    bool exec(const QString& sql)
    {
        QSqlQuery q = dm.query();
        if (!q.exec(sql)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return false;
        }
        return true;
    }

    // Refuses the insert of one user's record, as a database may for reasons of its own.
    bool refuseUser(const QString& user) { return quorvel::testing::RefuseInserts(dm, "Checkinout", "Userid", user); }
    // Lifts what refuseUser set up. A test that refused a user calls this before the download that
    // is meant to complete the set.
    bool acceptAll() { return quorvel::testing::AcceptInserts(dm, "Checkinout"); }

    // 60 new records, all to be cleared once stored, and a fault on the page
    // reads after `skip` good pages (or a refused user); the records held.
    QStringList armFault(sim::Fault::Kind kind, int value, int skip, const QString& refusedUser)
    {
        // With clearing switched on, a download that cleared the terminal after a failure would be
        // caught: the record count would fall from 60 to 0.
        settings.AutoDelRec = true;
        terminal().records().setRecords(60);
        // An empty name means no refusal. One that cannot be set up ends the run, since the test
        // would otherwise go on without the fault it is about.
        if (!refusedUser.isEmpty() && !refuseUser(refusedUser))
            qFatal("the refusal cannot be set up");
        sim::Fault f;
        f.kind = kind;
        f.value = value;
        // Only page reads are hit. The counter reading before them and the report of taken records
        // after them work normally, so a failure can be laid to the page itself.
        f.command = 0x40;
        f.skip = skip;
        terminal().setFault(f);
        // Taken before any download, while all 60 records are still new; this is the full set that
        // stored and remaining records are later measured against.
        return keysOf(terminal().records().records());
    }
};

// The line that a failed download logs. The summary of a successful one begins with the same
// characters but goes on differently, so searching for this text finds failures only.
const QString kMsg15 = QStringLiteral("读取考勤记录失败");

}  // namespace

// Each slot builds its own Rig on a fresh database from dbs_, so the tests share no rows and can
// run in any order. A slot named with _data fills the table for the slot of the same name.
class TestRecordDownload : public QObject {
    Q_OBJECT

    TestDatabases dbs_;

    static void backends()
    {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("SQLite") << Backend::SQLite;
        QTest::newRow("PostgreSQL") << Backend::PostgreSQL;
    }

private slots:
    void newRecordsInPages_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("kind");
        QTest::newRow("SQLite over TCP") << Backend::SQLite << "tcp";
        QTest::newRow("SQLite over a pseudo-terminal") << Backend::SQLite << "serial";
        QTest::newRow("PostgreSQL over TCP") << Backend::PostgreSQL << "tcp";
    }

    // 26 new records: pages of 25 and 1, each reported taken with its own count.
    void newRecordsInPages()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, kind);
        Rig rig;
        if (!rig.setUp(dbs_, backend, kind))
            QSKIP("no PostgreSQL server");
        // Of 30 records 4 are already taken, which leaves 26 new ones: a full page of 25 and a
        // page of 1.
        rig.terminal().records().setRecords(30, 4);
        // Must be read before the download, because reporting the pages taken empties the
        // terminal's list of new records.
        const QStringList fresh = keysOf(rig.terminal().records().newRecords());
        RecordDownload d = rig.download();
        QVERIFY(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        QCOMPARE(requestsOf(rig.terminal(), 0x40), QStringList({"0219", "0201"}));
        // One report for each page with that page's count, 0x19 = 25 and then 1. A single report
        // of 26 at the end would fail here.
        QCOMPARE(requestsOf(rig.terminal(), 0x4E), QStringList({"02000019", "02000001"}));
        QCOMPARE(rig.storedKeys(), fresh);
        QCOMPARE(rig.terminal().records().newRecordCount(), 0);
        QCOMPARE(d.TransferTotal, 26);
        QCOMPARE(d.TransferOk, 26);
        QVERIFY(rig.host.all().contains(QStringLiteral("1[Gate]读取考勤记录完成，记录总数：26 ，读取成功：26 ")));
        QCOMPARE(rig.host.lastProgress, qMakePair(26, 26));
        QVERIFY(rig.sink.rows.isEmpty());  // no monitoring: nothing shown

        // Nothing new: Msg47, nothing read.
        QVERIFY(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        QVERIFY(rig.host.lines.last().endsWith(QStringLiteral("没有新记录")));
        // Still the two page requests of the first download: when the terminal has nothing new, no
        // page is asked for.
        QCOMPARE(requestsOf(rig.terminal(), 0x40).size(), 2);
    }

    void allRecords_data() { backends(); }

    // 50 records as pages with modes 1 and 0; the new ones reported taken at
    // the end; a second read-all stores nothing twice; none at all gives Msg48.
    void allRecords()
    {
        QFETCH(Backend, backend);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        // 10 of the 50 are already taken, so read-all has to fetch 50 but report only 40.
        rig.terminal().records().setRecords(50, 10);
        const QStringList held = keysOf(rig.terminal().records().records());
        RecordDownload d = rig.download();
        QVERIFY(d.ReadAllRecords(QStringLiteral("1[Gate]"), 7));
        // Mode 1 starts the set from its first record and mode 0 goes on from there; both pages
        // ask for 0x19 = 25 records.
        QCOMPARE(requestsOf(rig.terminal(), 0x40), QStringList({"0119", "0019"}));
        // Unlike the reading of new records, there is a single report after the last page, and it
        // counts the new records only: 0x28 = 40.
        QCOMPARE(requestsOf(rig.terminal(), 0x4E), QStringList({"02000028"}));
        QCOMPARE(rig.storedKeys(), held);
        QCOMPARE(rig.terminal().records().newRecordCount(), 0);

        // The terminal still holds all 50 and sends them again, so equal keys afterwards show that
        // records already stored are passed over without failing the download.
        QVERIFY(d.ReadAllRecords(QStringLiteral("1[Gate]"), 7));
        QCOMPARE(rig.storedKeys(), held);
        QCOMPARE(requestsOf(rig.terminal(), 0x4E).size(), 1);  // nothing new the second time

        rig.terminal().records().setRecords(0);
        QVERIFY(d.ReadAllRecords(QStringLiteral("1[Gate]"), 7));
        QVERIFY(rig.host.lines.last().endsWith(QStringLiteral("没有记录")));
    }

    // The 60 records travel as pages of 25, 25 and 10. skip is the number of good pages before the
    // fault, pageRecords of 0 leaves the page size to the request, and stored is what must be in
    // the database when the first download ends.
    void faults_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("pageRecords");
        QTest::addColumn<QString>("refusedUser");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("stored");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            const QByteArray on = QByteArray(" on ") + TestDatabases::name(b);
            // A page is stored whole or not at all: the refusal of user 30 costs all of page 2,
            // and only the 25 rows of page 1 stay.
            QTest::newRow("database refuses a record of page 2" + on)
                << b << sim::Fault::None << 0 << 0 << 0 << "30" << false << 25;
            QTest::newRow("link drops during page 2" + on)
                << b << sim::Fault::Disconnect << 0 << 1 << 0 << "" << false << 25;
            // The second reply is limited to 1 + 14 * 3 = 43 bytes, too few for the 25 records
            // asked for. Nothing of such a page is stored, not even the records that did arrive,
            // so the total stays at 25.
            QTest::newRow("page 2 shorter than its count" + on)
                << b << sim::Fault::ShortData << 1 + 14 * 3 << 1 << 0 << "" << false << 25;
            // The terminal answers a request for 25 with 26 records. That is already the case on
            // the first page, so nothing at all is stored.
            QTest::newRow("more records than asked" + on)
                << b << sim::Fault::None << 0 << 0 << 26 << "" << false << 0;
            // The one row that succeeds: a busy answer ahead of a page is waited out and does not
            // count as a failure.
            QTest::newRow("0xDF before every page" + on)
                << b << sim::Fault::BusyFirst << 0 << 0 << 0 << "" << true << 60;
            QTest::newRow("silent terminal" + on)
                << b << sim::Fault::NoReply << 0 << 0 << 0 << "" << false << 0;
        }
    }

    // After every fault the terminal's new records and the stored rows are
    // exactly what it held; with the fault gone, the next download completes it.
    void faults()
    {
        QFETCH(Backend, backend);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(int, skip);
        QFETCH(int, pageRecords);
        QFETCH(QString, refusedUser);
        QFETCH(bool, ok);
        QFETCH(int, stored);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        rig.terminal().records().setPageRecords(pageRecords);
        const QStringList held = rig.armFault(fault, value, skip, refusedUser);

        RecordDownload d = rig.download();
        QCOMPARE(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7), ok);
        QCOMPARE(rig.storedKeys().size(), stored);
        QCOMPARE(rig.host.all().contains(kMsg15), !ok);
        // The stored records and those the terminal still offers must together give the original
        // set. A record reported taken but not stored would be missing here, and one stored but
        // still offered would appear twice. The joined list is sorted again because two sorted
        // lists in a row are not one sorted list.
        QStringList both = rig.storedKeys() + keysOf(rig.terminal().records().newRecords());
        std::sort(both.begin(), both.end());
        QCOMPARE(both, held);
        // Only stored records were reported taken, and nothing was cleared.
        QCOMPARE(rig.terminal().records().recordCount(), ok ? 0 : 60);

        rig.terminal().setFault({});
        rig.terminal().records().setPageRecords(0);
        if (!refusedUser.isEmpty())
            QVERIFY(rig.acceptAll());
        // The Disconnect row has left the link unusable, so it is closed and opened again before
        // the retry. The other rows take the same path.
        rig.link.link.CloseLink();
        QVERIFY(rig.link.link.OpenLink());
        QVERIFY(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        // Equality with the full set shows both that nothing was lost by the fault and that the
        // pages stored earlier were not stored a second time.
        QCOMPARE(rig.storedKeys(), held);
    }

    void allRecordsFaults_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<QString>("refusedUser");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            const QByteArray on = QByteArray(" on ") + TestDatabases::name(b);
            QTest::newRow("database refuses a record of page 2" + on) << b << sim::Fault::None << "30";
            QTest::newRow("link drops during page 2" + on) << b << sim::Fault::Disconnect << "";
        }
    }

    // Read-all's pages share transactions: a page that fails leaves the pages
    // before it committed (another connection sees them), and nothing is
    // marked or cleared; the next read-all completes the set.
    void allRecordsFaults()
    {
        QFETCH(Backend, backend);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(QString, refusedUser);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        // One good page comes before the fault. In the refusal row the link has no fault, so the
        // skip has no effect and user 30 alone breaks page 2.
        const QStringList held = rig.armFault(fault, 0, 1, refusedUser);

        RecordDownload d = rig.download();
        QVERIFY(!d.ReadAllRecords(QStringLiteral("1[Gate]"), 7));
        QVERIFY(rig.host.all().contains(kMsg15));
        // Read-all reports only after its last page, so a failure on the way leaves no 0x4E
        // request at all, and all 60 records stay new although 25 are stored.
        QVERIFY(requestsOf(rig.terminal(), 0x4E).isEmpty());
        QCOMPARE(rig.terminal().records().newRecordCount(), 60);
        // Counting through rig.dm could include rows of its own transaction that is still open. A
        // second connection sees committed rows only, so the 25 found here would survive the end
        // of the program.
        TDM other;
        QVERIFY(other.open(rig.connection));
        QSqlQuery q = other.query();
        QVERIFY(q.exec(QStringLiteral("Select count(*) from Checkinout")) && q.next());
        QCOMPARE(q.value(0).toInt(), 25);

        rig.terminal().setFault({});
        if (!refusedUser.isEmpty())
            QVERIFY(rig.acceptAll());
        rig.link.link.CloseLink();
        QVERIFY(rig.link.link.OpenLink());
        QVERIFY(d.ReadAllRecords(QStringLiteral("1[Gate]"), 7));
        QCOMPARE(rig.storedKeys(), held);
        // The retry ran to its end with AutoDelRec on, so this time the terminal was cleared.
        QCOMPARE(rig.terminal().records().recordCount(), 0);
    }

    void allRecordsCommittedBeforeMarking_data()
    {
        // Both ways a read-all can end send a 0x4E request, one to mark and one to clear, and the
        // commit has to come before either.
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<bool>("autoDelete");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            QTest::newRow(QByteArray(TestDatabases::name(b)) + ", new ones marked") << b << false;
            QTest::newRow(QByteArray(TestDatabases::name(b)) + ", all cleared") << b << true;
        }
    }

    // When the terminal is asked to mark or clear, every record is committed
    // already: a program killed at that moment loses nothing. The next
    // read-all stores nothing twice.
    void allRecordsCommittedBeforeMarking()
    {
        QFETCH(Backend, backend);
        QFETCH(bool, autoDelete);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        rig.settings.AutoDelRec = autoDelete;
        rig.terminal().records().setRecords(60, 10);
        const QStringList held = keysOf(rig.terminal().records().records());
        // Starts at -1 so that "never asked" and "asked with an empty table" stay apart. If the
        // observer cannot open the database or count, the value stays -1 and the comparison with
        // 60 fails.
        std::atomic_int seen{-1};
        const QString connection = rig.connection;
        rig.terminal().setObserver([&seen, connection](const sim::Request& r) {
            // Only the first 0x4E request is measured, since that is the moment from which the
            // terminal may give up records.
            if (r.command != 0x4E || seen >= 0)
                return;
            // A connection of its own, opened inside the observer: it shows only what is
            // committed, and a Qt database connection may be used only in the thread that created
            // it.
            TDM other;
            if (!other.open(connection))
                return;
            QSqlQuery q = other.query();
            if (q.exec(QStringLiteral("Select count(*) from Checkinout")) && q.next())
                seen = q.value(0).toInt();
        });
        RecordDownload d = rig.download();
        QVERIFY(d.ReadAllRecords(QStringLiteral("1[Gate]"), 7));
        // The observer refers to the local variable seen, so it is taken off before that goes out
        // of scope, and the second read-all below runs unobserved.
        rig.terminal().setObserver({});
        QCOMPARE(seen.load(), 60);
        QCOMPARE(rig.storedKeys(), held);

        // Fills the terminal with the same 60 records again, since in the clearing row it is empty
        // by now. The second read-all then meets only records that are already stored.
        rig.terminal().records().setRecords(60, 10);
        QVERIFY(d.ReadAllRecords(QStringLiteral("1[Gate]"), 7));
        QCOMPARE(rig.storedKeys(), held);
    }

    void markingFails_data() { backends(); }

    // A report whose answer is spoiled ends the download: had the terminal
    // not taken it in, the next page would repeat the records. (This one did
    // take it in.) Nothing is cleared, and the next download completes the set.
    void markingFails()
    {
        QFETCH(Backend, backend);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        rig.settings.AutoDelRec = true;
        rig.terminal().records().setRecords(60);
        const QStringList held = keysOf(rig.terminal().records().records());
        sim::Fault f;
        // Spoils the answer to the first 0x4E request and to that one only (times is 1), so the
        // second download needs no clearing of the fault.
        f.kind = sim::Fault::Status;
        f.command = 0x4E;
        f.times = 1;
        rig.terminal().setFault(f);
        RecordDownload d = rig.download();
        QVERIFY(!d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        QVERIFY(rig.host.all().contains(kMsg15));
        // One page request shows that the download stopped at the failed report instead of going
        // on to page 2.
        QCOMPARE(requestsOf(rig.terminal(), 0x40).size(), 1);
        QCOMPARE(rig.storedKeys().size(), 25);
        // Page 1 is stored and the simulator did mark it, so 25 stored and 35 new records make up
        // the 60 without overlap.
        QStringList both = rig.storedKeys() + keysOf(rig.terminal().records().newRecords());
        std::sort(both.begin(), both.end());
        QCOMPARE(both, held);
        QCOMPARE(rig.terminal().records().recordCount(), 60);

        QVERIFY(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        QCOMPARE(rig.storedKeys(), held);
        QCOMPARE(rig.terminal().records().recordCount(), 0);  // cleared only after a complete download
    }

    void repeats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("ok");
        // The page requests expected in order. "0205" asks for 5 new records; a repeat goes out as
        // "1005", which asks for the same page again. A page is sent for at most four times: once
        // and then three repeats.
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("three bad replies, the fourth sending is taken")
            << "tcp" << sim::Fault::BadCrc << 3 << true << QStringList({"0205", "1005", "1005", "1005"});
        QTest::newRow("four bad replies fail the page")
            << "tcp" << sim::Fault::BadCrc << 4 << false << QStringList({"0205", "1005", "1005", "1005"});
        // Silence and a refusing status are final. Only a reply that arrives damaged or cut is
        // worth a repeat.
        QTest::newRow("no reply fails at once") << "tcp" << sim::Fault::NoReply << 1 << false << QStringList({"0205"});
        QTest::newRow("another status fails at once") << "tcp" << sim::Fault::Status << 1 << false << QStringList({"0205"});
        // A page whose reply stops partway is asked for again.
        QTest::newRow("a cut page over TCP") << "tcp" << sim::Fault::Truncated << 1 << true << QStringList({"0205", "1005"});
        QTest::newRow("a cut page over a pseudo-terminal")
            << "serial" << sim::Fault::Truncated << 1 << true << QStringList({"0205", "1005"});
        QTest::newRow("four cut pages fail it")
            << "serial" << sim::Fault::Truncated << 4 << false << QStringList({"0205", "1005", "1005", "1005"});
    }

    void repeats()
    {
        QFETCH(QString, kind);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, times);
        QFETCH(bool, ok);
        QFETCH(QStringList, sent);
        Rig rig;
        QVERIFY(rig.setUp(dbs_, Backend::SQLite, kind));
        rig.terminal().records().setRecords(5);
        const QStringList held = keysOf(rig.terminal().records().records());
        sim::Fault f;
        f.kind = fault;
        f.times = times;
        f.command = 0x40;
        rig.terminal().setFault(f);
        RecordDownload d = rig.download();
        QCOMPARE(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7), ok);
        QCOMPARE(requestsOf(rig.terminal(), 0x40), sent);
        // With a single page there is no partial result: either all 5 are stored and taken, or
        // none is stored and all 5 stay new.
        QCOMPARE(rig.storedKeys(), ok ? held : QStringList());
        QCOMPARE(rig.terminal().records().newRecordCount(), ok ? 0 : 5);
        QCOMPARE(rig.host.all().contains(kMsg15), !ok);
    }

    void statuses_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<int>("statusByte");
        QTest::addColumn<int>("recStatus");
        QTest::addColumn<QString>("checkType");
        QTest::addColumn<bool>("door");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            const QByteArray on = QByteArray(" on ") + TestDatabases::name(b);
            // The top bit of the status byte is the door flag and the low seven bits are the
            // index: 0x81 gives door open and entry 1, which is "O".
            QTest::newRow("0x81: entry 1, door opened" + on) << b << 0x81 << 0 << "O" << true;
            // RecStatus 1 replaces the index by entry 0, but the door flag still comes from the
            // record's own byte.
            QTest::newRow("0x81 with RecStatus 1: entry 0" + on) << b << 0x81 << 1 << "I" << true;
            QTest::newRow("0x00 with RecStatus 2: entry 1" + on) << b << 0x00 << 2 << "O" << false;
            QTest::newRow("index 16 has no entry: its number" + on) << b << 0x10 << 0 << "16" << false;
            // 0xFF gives the door flag and index 127. A two-digit index such as 16 is stored as
            // its number, while three digits do not fit and leave the column empty.
            QTest::newRow("index 127 has no entry and no room: empty" + on) << b << 0xFF << 0 << "" << true;
        }
    }

    // The status a record is stored under, taken from the terminal's RecStatus in FingerClient.
    void statuses()
    {
        QFETCH(Backend, backend);
        QFETCH(int, statusByte);
        QFETCH(int, recStatus);
        QFETCH(QString, checkType);
        QFETCH(bool, door);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        QSqlQuery q = rig.dm.query();
        QVERIFY(q.prepare(QStringLiteral("Insert into FingerClient(ClientID, ClientName, ClientNumber, RecStatus) "
                                         "values(:id, :name, :number, :rs)")));
        q.bindValue(QStringLiteral(":id"), 7);
        q.bindValue(QStringLiteral(":name"), QStringLiteral("Gate"));
        q.bindValue(QStringLiteral(":number"), 1);
        q.bindValue(QStringLiteral(":rs"), recStatus);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        // The value goes through the table and back by the client's ID, so the test covers the
        // lookup as well as its use in the download.
        const int rs = RecStatusOf(rig.dm.database(), 7);
        QCOMPARE(rs, recStatus);
        // The work code has three different bytes, so a lost or swapped byte would show when
        // WorkType is compared.
        rig.terminal().records().setRecordBytes({record(42, QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9)), 8, quint8(statusByte), 0x123456)});
        RecordDownload d = rig.download(rs);
        QVERIFY(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        QVERIFY(q.exec(QStringLiteral("Select Userid, CheckTime, CheckType, WorkType, AttFlag, OpenDoorFlag from Checkinout")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("42"));
        QCOMPARE(DateTimeParam(DateTimeValue(q.value(1))), QStringLiteral("2023-05-06 07:08:09"));
        QCOMPARE(q.value(2).toString(), checkType);
        QCOMPARE(q.value(3).toInt(), 0x123456);
        QCOMPARE(q.value(4).toInt(), 8);
        QCOMPARE(q.value(5).toBool(), door);
        QVERIFY(!q.next());
    }

    // A record whose time is no date is reported and left out; its page is
    // still stored and reported taken, so the terminal does not offer it forever.
    void recordTimeThatIsNoDate()
    {
        Rig rig;
        QVERIFY(rig.setUp(dbs_, Backend::SQLite));
        rig.link.link.CurMachine.RecTimeSeconds = false;  // the calendar rule, whose late counts are no dates
        AttRecord bad;
        bad.UserId = 99;
        bad.Seconds = 0xFFFFFFFF;
        QVERIFY(!DecodeTerminalTime(bad.Seconds, false));
        AttRecord good;
        good.UserId = 5;
        good.Seconds = 1000;
        // The same good record stands on both sides of the bad one. This shows that the page goes
        // on after the bad record, and that a repeat within one page is stored once.
        rig.terminal().records().setRecordBytes({EncodeAttRecord(good), EncodeAttRecord(bad), EncodeAttRecord(good)});
        RecordDownload d = rig.download();
        QVERIFY(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        QVERIFY(rig.host.all().contains(QStringLiteral("考勤记录时间无效，用户：99")));
        QCOMPARE(rig.storedKeys().size(), 1);  // the good one, once
        QCOMPARE(rig.terminal().records().newRecordCount(), 0);
        // The report counts the records of the page, 3, and not the single row stored. A count of
        // 1 would leave the other two new.
        QCOMPARE(requestsOf(rig.terminal(), 0x4E), QStringList({"02000003"}));
    }

    void autoDelete_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<int>("arriving");
        QTest::addColumn<QStringList>("clearing");
        QTest::addColumn<int>("left");
        // Each row starts with 5 records, 3 of them new. clearing lists the 0x4E requests
        // expected, where "02000003" marks three and "00000000" clears; left is what the terminal
        // holds afterwards, 5 + 2 = 7 when two arrive and nothing is cleared.
        QTest::newRow("new records, none arriving: all cleared") << false << 0 << QStringList({"02000003", "00000000"}) << 0;
        QTest::newRow("new records, two arriving: nothing cleared") << false << 2 << QStringList({"02000003"}) << 7;
        QTest::newRow("all records, none arriving: all cleared") << true << 0 << QStringList({"00000000"}) << 0;
        // Exactly the 3 counted at the start are marked, so the two latecomers stay new and the
        // next download fetches them.
        QTest::newRow("all records, two arriving: the new ones taken") << true << 2 << QStringList({"02000003"}) << 7;
    }

    // AutoDelRec clears the terminal only when the second counter reading
    // shows that no record came in during the download.
    void autoDelete()
    {
        QFETCH(bool, all);
        QFETCH(int, arriving);
        QFETCH(QStringList, clearing);
        QFETCH(int, left);
        Rig rig;
        QVERIFY(rig.setUp(dbs_, Backend::SQLite));
        rig.settings.AutoDelRec = true;
        rig.terminal().records().setRecords(5, 2);
        const QStringList stored = keysOf(all ? rig.terminal().records().records() : rig.terminal().records().newRecords());
        QList<QByteArray> late;
        for (int i = 0; i < arriving; ++i)
            late << record(500 + i, QDateTime(QDate(2024, 3, 1), QTime(8, i)));
        // The late records appear just before the second counter reading, after the pages have
        // been read. That is the gap in which clearing would destroy records nobody has stored.
        rig.terminal().counts().arriveBeforeCounts(2, late);
        RecordDownload d = rig.download();
        QVERIFY(all ? d.ReadAllRecords(QStringLiteral("1[Gate]"), 7) : d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        QCOMPARE(requestsOf(rig.terminal(), 0x4E), clearing);
        QCOMPARE(rig.terminal().records().recordCount(), left);
        QCOMPARE(rig.terminal().records().newRecordCount(), arriving);
        // The latecomers are not part of this download; they only keep the terminal from being
        // cleared.
        QCOMPARE(rig.storedKeys(), stored);
    }

    void monitoring_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("notices");
        QTest::newRow("a page of 9 raises nine notices") << 9 << 9;
        QTest::newRow("a page of 10 raises none") << 10 << 0;
    }

    // While monitoring each stored record goes to the live grid and the
    // counters; notices and speech only for pages of fewer than 10.
    void monitoring()
    {
        QFETCH(int, records);
        QFETCH(int, notices);
        Rig rig;
        QVERIFY(rig.setUp(dbs_, Backend::SQLite));
        rig.s->setMonitoring(true);
        rig.settings.EnableTTS = true;
        // The names shown in the grid are looked up, not sent by the terminal: the user's row
        // gives name and duty, and its Deptid leads to the department. Only user 1 gets a row, so
        // the other users show what happens without one.
        QVERIFY(rig.exec(QStringLiteral("Insert into Dept(Deptid, DeptName) values(3, 'Works')")));
        QVERIFY(rig.exec(QStringLiteral("Insert into Userinfo(Userid, Name, Deptid, Duty) values('1', 'Lin', 3, 'Fitter')")));
        QList<QByteArray> page;
        const quint8 flags[] = {1, 3, 12, 32, 16};
        // The status runs 0, 1, 5 and the flags repeat after five records. Status 5 has no
        // character of its own in the table and is shown as "5".
        for (int i = 0; i < records; ++i)
            page << record(quint64(i) + 1, QDateTime(QDate(2024, 2, 1), QTime(8, i)), flags[i % 5], quint8(i % 3 == 2 ? 5 : i % 3));
        rig.terminal().records().setRecordBytes(page);
        RecordDownload d = rig.download();
        QVERIFY(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        QCOMPARE(rig.sink.rows.size(), records);
        QCOMPARE(rig.sink.notices.size(), notices);
        QCOMPARE(rig.sink.spoken.size(), notices);
        QCOMPARE(rig.sink.counts[0] + rig.sink.counts[1] + rig.sink.counts[2], records);
        // Status 0 falls on the records 0, 3, 6 and 9: for 9 records (9 + 2) / 3 = 3, for 10
        // records 12 / 3 = 4.
        QCOMPARE(rig.sink.counts[0], (records + 2) / 3);
        const MemRecordRow& first = rig.sink.rows[0];
        QCOMPARE(first.Ucode, QStringLiteral("1"));
        QCOMPARE(first.Uname, QStringLiteral("Lin"));
        QCOMPARE(first.Udept, QStringLiteral("Works"));
        QCOMPARE(first.Uduty, QStringLiteral("Fitter"));
        QCOMPARE(first.Udate, QStringLiteral("2024-02-01 08:00:00"));
        QCOMPARE(first.UStatusChar, QStringLiteral("I"));
        QCOMPARE(first.Sensorid, QStringLiteral("1"));
        QCOMPARE(first.SensorNumber, QStringLiteral("7"));
        QCOMPARE(first.SensorName, QStringLiteral("Gate"));
        QCOMPARE(first.UAttFlagName, QStringLiteral("指纹1"));
        QCOMPARE(rig.sink.rows[1].UAttFlagName, QString());           // 3 has no name
        QCOMPARE(rig.sink.rows[2].UAttFlagName, QStringLiteral("卡+密码"));
        QCOMPARE(rig.sink.rows[2].UStatusChar, QStringLiteral("5"));
        QCOMPARE(rig.sink.rows[3].UAttFlagName, QStringLiteral("虹膜"));
        QCOMPARE(rig.sink.rows[4].UAttFlagName, QString());           // 16 is a face record's
        QCOMPARE(rig.terminal().records().newRecordCount(), 0);
        QVERIFY(rig.host.lines.isEmpty());  // no summary while monitoring
        if (notices) {
            QCOMPARE(rig.sink.notices[0].text, QStringLiteral("编号：1\r\n姓名：Lin\r\n部门：Works\r\n职务：Fitter"));
            QCOMPARE(rig.sink.notices[0].size, QSize(250, 150));
            // Department and name with a blank between them. For a user without a Userinfo row
            // both are empty and only the blank is left.
            QCOMPARE(rig.sink.spoken[0], QStringLiteral("Works Lin"));
            QCOMPARE(rig.sink.spoken[1], QStringLiteral(" "));  // a user not in Userinfo
        }
    }

    // The notice's picture: the staff photo, else "NoPhoto.bmp"; a notice or
    // a row that fails keeps nothing from being stored and reported taken.
    void noticeFailures()
    {
        Rig rig;
        QVERIFY(rig.setUp(dbs_, Backend::SQLite));
        rig.s->setMonitoring(true);
        // The staff photo is 8 by 6 and the substitute below is 4 by 4, so the size of a notice's
        // icon tells which was used. Comparing colours would be unreliable after JPEG compression.
        QImage photo(8, 6, QImage::Format_RGB32);
        photo.fill(Qt::red);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(photo.save(&buffer, "JPG"));
        QSqlQuery q = rig.dm.query();
        QVERIFY(q.prepare(QStringLiteral("Insert into Userinfo(Userid, Name, Picture) values('1', 'Lin', :p)")));
        q.bindValue(QStringLiteral(":p"), jpeg);
        QVERIFY(q.exec());
        QImage none(4, 4, QImage::Format_RGB32);
        none.fill(Qt::blue);
        // Goes into the directory that setUp entered as settings.programDir.
        QVERIFY(none.save(rig.programDir.filePath(QStringLiteral("NoPhoto.bmp")), "BMP"));

        rig.sink.throwOnNotice = true;
        // User 1 has a stored picture. User 2 has no Userinfo row and must get the substitute.
        rig.terminal().records().setRecordBytes({record(1, QDateTime(QDate(2024, 2, 1), QTime(8, 0))),
                                    record(2, QDateTime(QDate(2024, 2, 1), QTime(8, 1)))});
        RecordDownload d = rig.download();
        QVERIFY(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        QCOMPARE(rig.storedKeys().size(), 2);
        QCOMPARE(rig.terminal().records().newRecordCount(), 0);
        // The first notice threw and the second was still raised, so one failure does not end the
        // notices of the page.
        QCOMPARE(rig.sink.notices.size(), 2);
        QCOMPARE(rig.sink.notices[0].icon.size(), QSize(8, 6));
        QCOMPARE(rig.sink.notices[1].icon.size(), QSize(4, 4));
        // No temporary picture file may remain in the program directory, even when the notice
        // fails.
        QVERIFY(!QFile::exists(rig.programDir.filePath(QStringLiteral("TempPic.bmp"))));
        QVERIFY(!QFile::exists(rig.programDir.filePath(QStringLiteral("TempPic.jpg"))));

        // A row the grid cannot post: no counter, notice or speech, still stored and taken.
        rig.sink = {};
        // The sink was just replaced by an empty one at the same address, which also switches the
        // throwing off; the download built earlier keeps writing to it.
        rig.sink.postRows = false;
        rig.terminal().records().appendRecords({record(3, QDateTime(QDate(2024, 2, 1), QTime(8, 2)))});
        QVERIFY(d.ReadNewRecords(QStringLiteral("1[Gate]"), 7));
        // The row was offered once and refused. What follows for the operator depends on that
        // answer, but storing and reporting the record do not.
        QCOMPARE(rig.sink.rows.size(), 1);
        QCOMPARE(rig.sink.counts[0] + rig.sink.counts[1] + rig.sink.counts[2], 0);
        QVERIFY(rig.sink.notices.isEmpty());
        QCOMPARE(rig.storedKeys().size(), 3);
        QCOMPARE(rig.terminal().records().newRecordCount(), 0);
    }

    void face_data() { backends(); }

    // The face twins: the SDK's records stored with the reason as status,
    // AttFlag 16 and the SDK's time text; no records and refusals.
    void face()
    {
        QFETCH(Backend, backend);
        // The scripted SDK and its control are declared before the rig, so they outlive the link
        // that is given the control's address.
        sim::ScriptedFaceSdk sdk;
        FaceControl control(&sdk, Ms(2000));
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        QVERIFY(control.Initialize());
        QVERIFY(control.Connect(QStringLiteral("127.0.0.1"), kFaceDefaultPort, {}));
        // The face reads reach the terminal through the link's face control, so it must be
        // initialized, connected and set before the first of them.
        rig.link.link.setFaceControl(&control);
        auto item = [](qint32 user, const char* time, qint32 reason, qint32 status = 0) {
            FaceAccessRecord r;
            r.userId = user;
            r.recTime = QString::fromLatin1(time);
            r.reason = reason;
            r.status = status;
            return r;
        };
        // The status index is the reason less one: 1 gives "I", 2 gives "O", and 18 has no entry
        // and gives "17". 500 gives 499, whose three digits leave the status empty. User 3, with
        // reason 0 and status 1, is not stored.
        sdk.setRecords({item(1, "2024-01-02 08:00:00", 1), item(2, "2024-01-02 08:01:00", 2),
                        item(3, "2024-01-02 08:02:00", 0, 1), item(4, "2024-01-02 08:03:00", 18),
                        item(5, "2024-01-02 08:04:00", 500)});
        RecordDownload d = rig.download();
        QVERIFY(d.ReadAllRecordsFace(QStringLiteral("2[Face]"), 8));
        QCOMPARE(d.TransferTotal, 5);
        // User 3 counts in the total of 5 but not among the 4 successes, and the download as a
        // whole still succeeds.
        QCOMPARE(d.TransferOk, 4);
        QVERIFY(rig.host.all().contains(QStringLiteral("读取考勤记录完成，记录总数：5 ，读取成功：4 ")));
        // The list is kept in a variable so that both iterators of the search, and the entry it
        // finds, belong to one list that stays alive.
        const auto calls = sdk.calls();
        const auto access = std::find_if(calls.begin(), calls.end(),
                                         [](const auto& c) { return c.method == QLatin1String("GetAllUsersAccess"); });
        QVERIFY(access != calls.end());
        QCOMPARE(access->args.at(1).toString(), QStringLiteral("2012-10-01 00:00:01"));
        QCOMPARE(access->args.at(2).toString(), QString::fromLatin1(kFaceNoTime));
        QSqlQuery q = rig.dm.query();
        QVERIFY(q.exec(QStringLiteral("Select Userid, CheckTime, CheckType, AttFlag, WorkType from Checkinout order by Userid")));
        QStringList got;
        while (q.next())
            got << QStringLiteral("%1 %2 %3 %4 %5").arg(q.value(0).toString(), DateTimeParam(DateTimeValue(q.value(1))),
                                                       q.value(2).toString(), q.value(3).toString(), q.value(4).toString());
        // The last entry has two blanks in a row where its empty status stands. AttFlag is 16 for
        // all of them, and WorkType is 0.
        QCOMPARE(got, QStringList({"1 2024-01-02 08:00:00 I 16 0", "2 2024-01-02 08:01:00 O 16 0",
                                   "4 2024-01-02 08:03:00 17 16 0", "5 2024-01-02 08:04:00  16 0"}));
        // Read again: nothing doubled.
        QVERIFY(d.ReadNewRecordsFace(QStringLiteral("2[Face]"), 8));
        // The script returns the same five records to the second read, so the four rows show that
        // face records are checked against those already stored too.
        QCOMPARE(rig.storedKeys().size(), 4);

        sim::ScriptedFaceSdk::Answer refuse;
        refuse.result = 5;
        sdk.script(QStringLiteral("GetAllUsersAccess"), refuse);
        QVERIFY(!d.ReadAllRecordsFace(QStringLiteral("2[Face]"), 8));
        QVERIFY(rig.host.lines.last().endsWith(kMsg15));

        // The scripted refusal is removed first, so that an empty answer and a refused call are
        // tested apart: the refusal gives false, no records gives true.
        sdk.clearScripts();
        sdk.setRecords({});
        // Emptied so that the comparison below covers everything this read logs: one line and
        // nothing else.
        rig.host.lines.clear();
        QVERIFY(d.ReadNewRecordsFace(QStringLiteral("2[Face]"), 8));
        QCOMPARE(rig.host.lines, QStringList({LogLineText(kNow, QStringLiteral("2[Face]"), QStringLiteral("没有新记录"))}));
    }

    // Face records while monitoring: each one shown with the face size and
    // name, no page-size limit.
    void faceMonitoring()
    {
        sim::ScriptedFaceSdk sdk;
        FaceControl control(&sdk, Ms(2000));
        Rig rig;
        QVERIFY(rig.setUp(dbs_, Backend::SQLite));
        rig.s->setMonitoring(true);
        QVERIFY(control.Initialize());
        QVERIFY(control.Connect(QStringLiteral("127.0.0.1"), kFaceDefaultPort, {}));
        rig.link.link.setFaceControl(&control);
        QList<FaceAccessRecord> items;
        // Twelve records, more than a page of a frame terminal may have and still raise notices.
        for (int i = 0; i < 12; ++i) {
            FaceAccessRecord r;
            r.userId = i + 1;
            // The minute is padded to two digits, 00 to 11, so every record has a valid time of
            // its own.
            r.recTime = QStringLiteral("2024-01-02 09:%1:00").arg(i, 2, 10, QLatin1Char('0'));
            r.reason = 1;
            items << r;
        }
        sdk.setRecords(items);
        RecordDownload d = rig.download();
        QVERIFY(d.ReadNewRecordsFace(QStringLiteral("2[Face]"), 8));
        QCOMPARE(rig.sink.rows.size(), 12);
        QCOMPARE(rig.sink.notices.size(), 12);
        QCOMPARE(rig.sink.notices[0].size, QSize(270, 170));
        QCOMPARE(rig.sink.rows[0].UAttFlagName, QStringLiteral("人脸"));
        QCOMPARE(rig.sink.rows[0].Udate, QStringLiteral("2024-01-02 09:00:00"));
        QVERIFY(rig.host.lines.isEmpty());  // the new-records twin is silent while monitoring
    }
};

// Supplies main() with a core application only, so the tests need no display. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecordDownload)
#include "tst_recorddownload.moc"
