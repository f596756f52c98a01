// Records from a terminal: the 14-byte record, page replies, the status a
// record is stored under, and storing a page in one transaction, also while
// another program stores the same records on the same server database.

#include "RecordStore.h"
#include "TestDatabases.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTest>

#include <thread>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;

// Follows a terminal record from its bytes to the table: decoding one record, cutting a page reply
// into records, choosing status and verify names, and storing rows with StoreCheckinoutRows. Two
// helpers build the input, one encoding page replies and one making table rows. The storing tests
// open a fresh database per run, on SQLite and PostgreSQL where both matter. The last test uses
// three connections to one server database, so that a second writer holds a row uncommitted while
// the page is being stored.
Q_DECLARE_METATYPE(quorvel::testing::Backend)

namespace {

// Frames records as a terminal's answer: a fixed start, a two-byte length, a count byte, the
// records and two closing bytes. The count is passed separately so that a test can make it
// disagree with the records really present.
QByteArray pageReply(const QList<AttRecord>& records, int count)
{
    QByteArray reply = QByteArray::fromHex("A500000001C000");
    // Covers the count byte and the records, not the closing bytes: two records give 1 + 2 * 14 =
    // 29, sent high byte first as 00 1D.
    const int length = 1 + int(records.size()) * kAttRecordSize;
    reply.append(char(length >> 8)).append(char(length & 0xFF));
    reply.append(char(count));
    for (const AttRecord& r : records)
        reply += EncodeAttRecord(r);
    // The length of 2 is needed because the text begins with a zero byte, at which an append
    // without a length would stop and add nothing.
    reply.append("\x00\x00", 2);  // CRC, not looked at here
    return reply;
}

CheckinoutRow row(const char* user, const char* time, const char* sensor = "1")
{
    CheckinoutRow r;
    r.Userid = QString::fromLatin1(user);
    // The text must have exactly this form, since any other gives an invalid time.
    r.CheckTime = QDateTime::fromString(QString::fromLatin1(time), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    r.CheckType = QStringLiteral("I");
    r.Sensorid = QString::fromLatin1(sensor);
    r.AttFlag = 1;
    return r;
}

}  // namespace

class TestRecordStore : public QObject {
    Q_OBJECT

    TestDatabases dbs_;

    bool openFresh(Backend backend, TDM& dm)
    {
        return dbs_.openFresh(backend, dm);
    }

    static int count(TDM& dm)
    {
        QSqlQuery q = dm.query();
        q.exec(QStringLiteral("Select count(*) from Checkinout"));
        // -1 means the query gave no row, which keeps a failure apart from an empty table.
        return q.next() ? q.value(0).toInt() : -1;
    }

private slots:
    void recordLayout()
    {
        // All 14 bytes differ, so a wrong offset or byte order shows. In turn they are user id
        // (5), seconds (4), verify flags, status and work code (3), with numbers high byte first.
        const QByteArray bytes = QByteArray::fromHex("0102030405" "0A0B0C0D" "09" "81" "123456");
        const AttRecord r = DecodeAttRecord(reinterpret_cast<const uchar*>(bytes.constData()));
        QCOMPARE(r.UserId, 0x0102030405ULL);
        QCOMPARE(r.Seconds, 0x0A0B0C0DU);
        QCOMPARE(int(r.VerifyFlags), 9);
        QCOMPARE(int(r.StatusByte), 0x81);
        QCOMPARE(r.WorkCode, 0x123456U);
        // The way back matters as well, because pageReply builds its input with the encoder.
        QCOMPARE(EncodeAttRecord(r), bytes);
    }

    void pages_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("records");  // -1: the page fails
        AttRecord a;
        a.UserId = 42;
        QTest::newRow("two of two") << pageReply({a, a}, 2) << 2 << 2;
        // A page may hold fewer records than asked for, even none, but one with more fails
        // although it is well formed.
        QTest::newRow("fewer than asked") << pageReply({a}, 1) << 25 << 1;
        QTest::newRow("none") << pageReply({}, 0) << 25 << 0;
        QTest::newRow("more than asked") << pageReply({a, a, a}, 3) << 2 << -1;
        // The count says two records but the bytes hold one, so the page fails instead of yielding
        // the one.
        QTest::newRow("shorter than its count") << pageReply({a}, 2) << 2 << -1;
        QTest::newRow("no count byte") << QByteArray::fromHex("A500000001C000") << 25 << -1;
    }

    void pages()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, asked);
        QFETCH(int, records);
        const RecordPage page = DecodeRecordPage(reply, asked);
        // -1 in the table stands for a failed page, so ok is expected exactly when the number is 0
        // or more.
        QCOMPARE(page.ok, records >= 0);
        if (records >= 0) {
            QCOMPARE(page.records.size(), records);
            for (const AttRecord& r : page.records)
                QCOMPARE(r.UserId, 42ULL);
        } else {
            QVERIFY(!page.error.isEmpty());
        }
    }

    void status_data()
    {
        QTest::addColumn<int>("statusByte");
        QTest::addColumn<int>("recStatus");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("door");
        // The top bit of the status byte is the door flag and the lower seven are the table entry:
        // 0x81 is door opened plus entry 1.
        QTest::newRow("entry 1, door opened") << 0x81 << 0 << 1 << true;
        // RecStatus replaces only the entry; the door flag still comes from the byte.
        QTest::newRow("RecStatus 1 forces entry 0") << 0x81 << 1 << 0 << true;
        QTest::newRow("RecStatus 2 forces entry 1") << 0x05 << 2 << 1 << false;
        QTest::newRow("other RecStatus keeps it") << 0x05 << 3 << 5 << false;
        // 0x7F has the top bit clear, so all of it is the entry, 127. The choice itself does not
        // check whether the table has such an entry.
        QTest::newRow("index past the table") << 0x7F << 0 << 127 << false;
    }

    void status()
    {
        QFETCH(int, statusByte);
        QFETCH(int, recStatus);
        QFETCH(int, index);
        QFETCH(bool, door);
        const StatusChoice c = ChooseStatus(quint8(statusByte), recStatus);
        QCOMPARE(c.index, index);
        QCOMPARE(c.openDoor, door);
    }

    void statusWithoutAnEntry()
    {
        StatusCache cache;
        cache[1] = {QStringLiteral("1"), QStringLiteral("O"), QStringLiteral("签退")};
        QCOMPARE(StatusCharOf(cache, 1), QStringLiteral("O"));
        QCOMPARE(StatusTextOf(cache, 1), QStringLiteral("签退"));
        // An entry that is absent from the table is stored as its number, as long as that fits in
        // two characters.
        QCOMPARE(StatusCharOf(cache, 99), QStringLiteral("99"));
        // Checktype holds two characters: a longer number would be refused.
        QCOMPARE(StatusCharOf(cache, 127), QString());
        QCOMPARE(StatusTextOf(cache, 127), QString());
        QCOMPARE(StatusCharOf(cache, -1), QStringLiteral("-1"));
    }

    void verifyNames_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("face");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << 1 << false << "指纹1";
        // Combined modes add up: 12 is 8 for the card plus 4 for the password, and 5 below is 4
        // plus 1 for the first fingerprint.
        QTest::newRow("12 card and password") << 12 << false << "卡+密码";
        QTest::newRow("3 has no name") << 3 << false << "";
        // 16 has a name only when the record is a face record, so the same flags give different
        // text in the next row.
        QTest::newRow("16 on a terminal record") << 16 << false << "";
        QTest::newRow("16 on a face record") << 16 << true << "人脸";
        QTest::newRow("32 iris") << 32 << false << "虹膜";
        QTest::newRow("5") << 5 << false << "密码+指纹1";
    }

    void verifyNames()
    {
        QFETCH(int, flags);
        QFETCH(bool, face);
        QFETCH(QString, name);
        QCOMPARE(VerifyModeName(flags, face, Language()), name);
    }

    void storePage_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("SQLite") << Backend::SQLite;
        QTest::newRow("PostgreSQL") << Backend::PostgreSQL;
    }

    void storePage()
    {
        QFETCH(Backend, backend);
        TDM dm;
        if (!openFresh(backend, dm))
            QSKIP("no PostgreSQL server");
        // The first and third row share user and time but differ in the terminal, so they are
        // separate records and all three are stored.
        const QList<CheckinoutRow> page{row("1", "2011-01-01 00:00:00"), row("2", "2011-01-01 23:59:59"),
                                        row("1", "2011-01-01 00:00:00", "2")};
        PageStore s = StoreCheckinoutRows(dm.database(), page);
        QVERIFY2(s.ok, qPrintable(s.error));
        QCOMPARE(s.stored, 3);
        QCOMPARE(count(dm), 3);
        // Reading the same records again stores nothing twice.
        s = StoreCheckinoutRows(dm.database(), page + QList<CheckinoutRow>{row("3", "2011-01-02 08:00:00")});
        QVERIFY2(s.ok, qPrintable(s.error));
        // Four rows went in: three were found already stored and one was new. Only the new one is
        // listed in rows.
        QCOMPARE(s.stored, 1);
        QCOMPARE(s.alreadyStored, 3);
        QCOMPARE(s.rows.size(), 1);
        QCOMPARE(count(dm), 4);
        QSqlQuery q = dm.query();
        QVERIFY(q.exec(QStringLiteral("Select Checktype, AttFlag, OpenDoorFlag from Checkinout where Userid = '3'")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("I"));
        QCOMPARE(q.value(1).toInt(), 1);
        // The helper row never sets the door flag, so this checks the value stored by default.
        QCOMPARE(q.value(2).toBool(), false);
    }

    void refusalFailsTheWholePage_data() { storePage_data(); }

    void refusalFailsTheWholePage()
    {
        QFETCH(Backend, backend);
        TDM dm;
        if (!openFresh(backend, dm))
            QSKIP("no PostgreSQL server");
        // Sensorid holds ten characters: the second row is refused by the database.
        CheckinoutRow tooLong = row("2", "2011-01-01 08:00:00", "12345678901");
        if (backend == Backend::SQLite) {
            // SQLite keeps any length; a trigger refuses the row instead.
            QVERIFY(dm.query().exec(QStringLiteral(
                "CREATE TRIGGER refuse BEFORE INSERT ON Checkinout WHEN NEW.Userid = '2' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        }
        // The first row is acceptable by itself but shares the transaction with the refused one,
        // so it must vanish too and the count stays 0.
        const PageStore s = StoreCheckinoutRows(dm.database(), {row("1", "2011-01-01 08:00:00"), tooLong});
        QVERIFY(!s.ok);
        QVERIFY(!s.error.isEmpty());
        QCOMPARE(s.stored, 0);
        QCOMPARE(count(dm), 0);
        // The connection is usable afterwards.
        QVERIFY(StoreCheckinoutRows(dm.database(), {row("1", "2011-01-01 08:00:00")}).ok);
        QCOMPARE(count(dm), 1);
    }

    void withoutTheRecordIndex_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<bool>("indexed");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            QTest::newRow(QByteArray(TestDatabases::name(b)) + ", record index") << b << true;
            QTest::newRow(QByteArray(TestDatabases::name(b)) + ", no record index (old duplicates)") << b << false;
        }
    }

    // A record twice in one page, and a page read again: stored once, whether
    // the insert skips what the record index holds or each row is looked for.
    void withoutTheRecordIndex()
    {
        QFETCH(Backend, backend);
        QFETCH(bool, indexed);
        TDM dm;
        if (!openFresh(backend, dm))
            QSKIP("no PostgreSQL server");
        if (!indexed)
            QVERIFY(dm.query().exec(QStringLiteral("DROP INDEX UX_Checkinout_Record")));
        const QList<CheckinoutRow> page{row("1", "2011-01-01 08:00:00"), row("2", "2011-01-01 08:00:00"),
                                        row("1", "2011-01-01 08:00:00"), row("1", "2011-01-01 08:00:01")};
        PageStore s = StoreCheckinoutRows(dm.database(), page);
        QVERIFY2(s.ok, qPrintable(s.error));
        QCOMPARE(s.stored, 3);
        QCOMPARE(s.alreadyStored, 1);
        QCOMPARE(s.rows.size(), 3);
        QCOMPARE(s.rows[2].CheckTime, page[3].CheckTime);
        s = StoreCheckinoutRows(dm.database(), page);
        QVERIFY2(s.ok, qPrintable(s.error));
        QCOMPARE(s.stored, 0);
        QCOMPARE(s.alreadyStored, 4);
        QCOMPARE(count(dm), 3);
    }

    void sharedTransaction_data() { storePage_data(); }

    // Pages that share a transaction: nothing is seen from another connection
    // before the commit; a page the database refuses is rolled back alone and
    // the pages before it are committed; the writer goes on afterwards.
    void sharedTransaction()
    {
        QFETCH(Backend, backend);
        QString why;
        const QString connection = dbs_.fresh(backend, &why);
        if (connection.isEmpty()) {
            if (backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
                QSKIP("no PostgreSQL server");
            QFAIL(qPrintable(why));
        }
        TDM dm, other;
        QVERIFY(dm.open(connection));
        QVERIFY(other.open(connection));
        QVERIFY(quorvel::testing::RefuseInserts(dm, QStringLiteral("Checkinout"), QStringLiteral("Userid"),
                                                QStringLiteral("13")));
        {
            CheckinoutWriter writer(dm.database(), CheckinoutWriter::Commits::Shared);
            QVERIFY(writer.store({row("11", "2011-01-01 08:00:00"), row("12", "2011-01-01 08:00:00")}).ok);
            QCOMPARE(count(other), 0);
            const PageStore refused = writer.store({row("14", "2011-01-01 08:00:00"), row("13", "2011-01-01 08:00:00")});
            QVERIFY(!refused.ok);
            QCOMPARE(refused.stored, 0);
            QCOMPARE(count(other), 2);
            const PageStore next = writer.store({row("15", "2011-01-01 08:00:00"), row("11", "2011-01-01 08:00:00")});
            QVERIFY2(next.ok, qPrintable(next.error));
            QCOMPARE(next.stored, 1);
            QCOMPARE(next.alreadyStored, 1);
            QCOMPARE(count(other), 2);
            QVERIFY(writer.commit());
            QCOMPARE(count(other), 3);
            QVERIFY(writer.store({row("16", "2011-01-01 08:00:00")}).ok);
        }
        // What was pending when the writer went is committed.
        QCOMPARE(count(other), 4);
    }

    // The program's own SQLite database runs with the write-ahead journal.
    void sqliteJournal()
    {
        TDM dm;
        QVERIFY(openFresh(Backend::SQLite, dm));
        QSqlQuery q = dm.query();
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);  // FULL
    }

    // Two programs read the same terminal into one server database: the other
    // one inserts a record of this page after this one looked for it. The
    // record index refuses this insert, and that counts as already stored:
    // the rest of the page is stored and the page is taken.
    void secondWriterOnTheServer()
    {
        QString why;
        const QString connection = dbs_.fresh(Backend::PostgreSQL, &why);
        if (connection.isEmpty()) {
            // Where a PostgreSQL server is required its absence fails the test, so a run cannot
            // pass by skipping.
            if (TestDatabases::postgresRequired())
                QFAIL(qPrintable(why));
            QSKIP("no PostgreSQL server");
        }
        TDM other;
        QVERIFY(other.open(connection));
        QSqlDatabase otherDb = other.database();
        const CheckinoutRow both = row("2", "2011-01-01 08:01:00");
        // The other program's row, inserted and not yet committed.
        QVERIFY(otherDb.transaction());
        {
            QSqlQuery q(otherDb);
            QVERIFY(q.prepare(QStringLiteral("Insert into Checkinout(Userid,Checktime,Checktype,Sensorid) values(?,?,'I','1')")));
            q.addBindValue(both.Userid);
            q.addBindValue(DateTimeParam(both.CheckTime));
            QVERIFY(q.exec());
        }

        // This program's page, on a connection of its own thread: its insert of
        // that row waits for the other transaction.
        PageStore mine;
        // Qt allows a database connection to be used only in the thread that made it, so the TDM
        // is opened inside the thread. A failed open is passed out through mine.error, which the
        // check after the join prints.
        std::thread writer([&] {
            TDM dm;
            if (dm.open(connection))
                mine = StoreCheckinoutRows(dm.database(), {row("1", "2011-01-01 08:00:00"), both, row("3", "2011-01-01 08:02:00")});
            else
                mine.error = dm.lastError();
        });
        // Watched from a third connection: a transaction sees one view of the server's activity.
        TDM watcher;
        QVERIFY(watcher.open(connection));
        QElapsedTimer waited;
        waited.start();
        bool waiting = false;
        // Asks again about every 20 ms, for ten seconds at most, until the server shows a session
        // of this database waiting for a lock.
        while (!waiting && waited.elapsed() < 10000) {
            QSqlQuery q = watcher.query();
            waiting = q.exec(QStringLiteral("Select count(*) from pg_stat_activity where wait_event_type = 'Lock' "
                                            "and datname = current_database()"))
                && q.next() && q.value(0).toInt() > 0;
            if (!waiting)
                QTest::qWait(20);
        }
        // The commit comes only after the wait was seen. It turns the waiting insert into a
        // duplicate, whereas a rollback would let that insert succeed.
        QVERIFY(otherDb.commit());
        // The thread fills mine, so it may be read only after the join.
        writer.join();
        // Without a wait the insert might never have met the uncommitted row, and the counts below
        // would say nothing about two writers at once.
        QVERIFY(waiting);
        QVERIFY2(mine.ok, qPrintable(mine.error));
        QCOMPARE(mine.stored, 2);
        QCOMPARE(mine.alreadyStored, 1);
        QCOMPARE(mine.rows.size(), 2);
        // Two rows from this page and one from the other program: the shared record is there once.
        QCOMPARE(count(other), 3);
    }
};

QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
