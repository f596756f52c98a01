// The record repair on SQLite and PostgreSQL: which rows are moved aside, how
// they are put back after the download, and that a database error in the
// middle of either half leaves every row where it was.

#include "Database.h"
#include "RecordRepair.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;

// Runs both halves of the record repair on real databases: the start moves a terminal's rows from
// Checkinout to T_Checkinout, the finish puts them back, at their old times or a day earlier, and
// marks the terminal in T_UpdateClient. The slots open a fresh database per backend, fill it with
// add() and compare the tables as text lines from rows(). A start has to come before its finish,
// and rows that a download would store are added between the two. Refused inserts of the user
// "boom" break a half in the middle.
Q_DECLARE_METATYPE(quorvel::testing::Backend)

namespace {

// Bound as text for Sensorid and Clientid. The literal '1' in startLeavesRepairedTerminals has to
// match it.
const QString kTerminal = QStringLiteral("1");
const QString kOther = QStringLiteral("2");

// A Checkinout or T_Checkinout row as a comparable line.
struct Row {
    QString user;
    QString time;
    // The defaults from here on let a test name only user and time where the other fields do not
    // matter.
    QString type = QStringLiteral("I");
    int work = 0;
    int att = 0;
    bool checked = false;

    QString line() const
    {
        // arg() with three texts fills %1 to %3 in one pass, so a value containing a percent sign
        // is not taken for a marker. User 6 of the first slot gives "6 2011-01-01 12:00:00 O w3 a2
        // c1".
        return QStringLiteral("%1 %2 %3 w%4 a%5 c%6").arg(user, time, type).arg(work).arg(att).arg(int(checked));
    }
};

// The time of day stays, and the calendar is followed: "2011-03-01 08:00:00" becomes "2011-02-28
// 08:00:00".
QString Shifted(const QString& time)
{
    return QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss")).addDays(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

class TestRecordRepair : public QObject {
    Q_OBJECT

    TestDatabases dbs_;

    // Opens a fresh database of the row's backend; false (skipped) without a server.
    bool openFresh(TDM& dm)
    {
        // QFETCH looks the value up by the name of the variable, so each _data function must have
        // a column called "backend".
        QFETCH(Backend, backend);
        return dbs_.openFresh(backend, dm);
    }

    // Adds every case once per backend; the default is a single case without a name or further
    // values. The columns must exist before the call, "backend" first and the others in the order
    // of the values in a case.
    static void backends(const QList<QPair<QString, QVariantList>>& cases = {{QString(), {}}})
    {
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            for (const auto& c : cases) {
                const QString name = QString::fromLatin1(TestDatabases::name(b)) + (c.first.isEmpty() ? QString() : QLatin1Char('/') + c.first);
                QTestData& row = QTest::newRow(qPrintable(name)) << b;
                // The values are handed over with their own type, which must be the type of the
                // column: a bool for a bool column, a QString for a text column.
                for (const QVariant& v : c.second)
                    row.append(v.metaType().id(), v.constData());
            }
        }
    }

    static bool add(TDM& dm, const QString& table, const QString& sensor, const Row& r)
    {
        QSqlQuery q = dm.query();
        // A placeholder cannot stand for a table name, so the name is put into the text and only
        // the values are bound.
        q.prepare(QStringLiteral("Insert into %1(Userid,CheckTime,CheckType,Sensorid,WorkType,AttFlag,Checked) "
                                 "values(?,?,?,?,?,?,?)")
                      .arg(table));
        q.addBindValue(r.user);
        q.addBindValue(r.time);
        q.addBindValue(r.type);
        q.addBindValue(sensor);
        q.addBindValue(r.work);
        q.addBindValue(r.att);
        q.addBindValue(r.checked);
        if (!q.exec())
            qWarning() << q.lastError().text();
        return q.lastError().type() == QSqlError::NoError;
    }

    static QStringList rows(TDM& dm, const QString& table, const QString& sensor)
    {
        QSqlQuery q = dm.query();
        // The fixed order makes the result comparable with a list. Expected lists must follow it
        // too: by time, then by user.
        q.prepare(QStringLiteral("Select * from %1 where Sensorid=? order by CheckTime, Userid").arg(table));
        q.addBindValue(sensor);
        QStringList out;
        // The error comes back as a line, so a comparison shows its text and a failed query cannot
        // pass for an empty table.
        if (!q.exec())
            return {QStringLiteral("error: ") + q.lastError().text()};
        while (q.next()) {
            Row r;
            r.user = q.value(QStringLiteral("Userid")).toString();
            // Brings the value of either driver to the text form used in Row, so the same expected
            // lines serve both backends.
            r.time = DateTimeParam(DateTimeValue(q.value(QStringLiteral("CheckTime"))));
            r.type = q.value(QStringLiteral("CheckType")).toString();
            r.work = q.value(QStringLiteral("WorkType")).toInt();
            r.att = q.value(QStringLiteral("AttFlag")).toInt();
            r.checked = q.value(QStringLiteral("Checked")).toBool();
            out << r.line();
        }
        return out;
    }

    // The Logids tell rows that never left Checkinout from rows that were deleted and inserted
    // again with the same content.
    static QList<int> logids(TDM& dm)
    {
        QSqlQuery q = dm.query();
        q.exec(QStringLiteral("Select Logid from Checkinout order by Logid"));
        QList<int> out;
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }

    static bool marked(TDM& dm, const QString& sensor)
    {
        QSqlQuery q = dm.query();
        q.prepare(QStringLiteral("Select count(*) from T_UpdateClient where Clientid=?"));
        q.addBindValue(sensor);
        // Exactly one mark counts: two rows for the same terminal, or a failed query, give false.
        return q.exec() && q.next() && q.value(0).toInt() == 1;
    }

    // A trigger that refuses to insert a row of the user "boom" into the table.
    static bool injectFault(TDM& dm, const QString& table)
    {
        return quorvel::testing::RefuseInserts(dm, table, QStringLiteral("Userid"), QStringLiteral("boom"));
    }
    static bool removeFault(TDM& dm, const QString& table) { return quorvel::testing::AcceptInserts(dm, table); }

    static RepairStart start(TDM& dm, const QString& sensor = kTerminal, bool seconds = false)
    {
        return RecordRepairStart(dm.database(), dm.kind(), sensor, seconds);
    }
    static bool finish(TDM& dm, int mode, QStringList* memo = nullptr, const QString& sensor = kTerminal)
    {
        // Collects the lines the repair reports; without a memo they are dropped.
        return RecordRepairFinish(dm.database(), dm.kind(), sensor, mode, [memo](const QString& l) {
            if (memo)
                *memo << l;
        });
    }

private slots:
    // Only rows of the terminal strictly inside the two bounds are moved.
    void startMovesTheYearsBetweenTheBounds_data()
    {
        QTest::addColumn<Backend>("backend");
        backends();
    }
    void startMovesTheYearsBetweenTheBounds()
    {
        TDM dm;
        // QSKIP returns from the function it stands in, so it has to be here in the slot and not
        // inside openFresh().
        if (!openFresh(dm))
            QSKIP("no PostgreSQL server");
        // Both bounds are exclusive: users 2 and 3 lie exactly on 2011-01-01 00:00:00 and
        // 2013-01-01 00:00:00 and stay, while 5 and 7, one second inside, move. Both lists are
        // written in time order because rows() returns them so.
        const QList<Row> stay = {{"1", "2010-12-31 23:59:59"}, {"2", "2011-01-01 00:00:00"},
                                 {"3", "2013-01-01 00:00:00"}, {"4", "2013-01-01 08:00:00"}};
        // User 6 has a value other than the default in every field, so a column lost in the move
        // would show.
        const QList<Row> move = {{"5", "2011-01-01 00:00:01"},
                                 {"6", "2011-01-01 12:00:00", "O", 3, 2, true},
                                 {"7", "2012-12-31 23:59:59"}};
        for (const Row& r : stay + move)
            QVERIFY(add(dm, "Checkinout", kTerminal, r));
        // Its time lies between the bounds, so only the terminal's number keeps this row in place.
        QVERIFY(add(dm, "Checkinout", kOther, {"8", "2012-05-05 10:00:00"}));

        QCOMPARE(start(dm), RepairStart::Pending);
        QStringList stayed, moved;
        for (const Row& r : stay)
            stayed << r.line();
        for (const Row& r : move)
            moved << r.line();
        QCOMPARE(rows(dm, "Checkinout", kTerminal), stayed);
        QCOMPARE(rows(dm, "T_Checkinout", kTerminal), moved);
        QCOMPARE(rows(dm, "Checkinout", kOther).size(), 1);
        QVERIFY(rows(dm, "T_Checkinout", kOther).isEmpty());
        // The mark is left to the finish; set here, it would make the next start treat an
        // unfinished repair as done.
        QVERIFY(!marked(dm, kTerminal));
    }

    // Terminals that need no repair keep their rows and are not marked.
    void startLeavesRepairedTerminals_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<bool>("seconds");
        QTest::addColumn<bool>("alreadyMarked");
        backends({{"record times in seconds", {true, false}}, {"already repaired", {false, true}}});
    }
    void startLeavesRepairedTerminals()
    {
        QFETCH(bool, seconds);
        QFETCH(bool, alreadyMarked);
        TDM dm;
        if (!openFresh(dm))
            QSKIP("no PostgreSQL server");
        // This row would be moved if the terminal still needed the repair, so its staying is a
        // real result.
        QVERIFY(add(dm, "Checkinout", kTerminal, {"1", "2012-02-02 09:00:00"}));
        if (alreadyMarked)
            QVERIFY(dm.query().exec(QStringLiteral("Insert into T_UpdateClient(Clientid) values('1')")));
        QCOMPARE(start(dm, kTerminal, seconds), RepairStart::Repaired);
        QCOMPARE(rows(dm, "Checkinout", kTerminal).size(), 1);
        QVERIFY(rows(dm, "T_Checkinout", kTerminal).isEmpty());
        // A terminal with times in seconds is passed over without being marked.
        QCOMPARE(marked(dm, kTerminal), alreadyMarked);
    }

    // The moved rows A, B and C against what the download stored of them.
    void finishPutsTheRowsBack_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("movedRows");   // of "ABC"
        QTest::addColumn<QString>("stored");      // the rows the download stored at their old times
        QTest::addColumn<bool>("shifted");
        // The case names count misses among the probed rows: one leaves the times alone, two shift
        // all rows by a day. With only A and B moved, B is probed twice, so storing just A gives
        // two misses, and storing just B gives one. Without records on the terminal the shift is
        // expected at once.
        backends({
            {"no records on the terminal: a day earlier", {kRepairNoRecords, "ABC", "", true}},
            {"all found: unchanged", {kRepairAfterDownload, "ABC", "ABC", false}},
            {"second missing, one miss: unchanged", {kRepairAfterDownload, "ABC", "AC", false}},
            {"only the first found, two misses: a day earlier", {kRepairAfterDownload, "ABC", "A", true}},
            {"none found: a day earlier", {kRepairAfterDownload, "ABC", "", true}},
            {"one row found: unchanged", {kRepairAfterDownload, "B", "B", false}},
            {"one row not found: a day earlier", {kRepairAfterDownload, "B", "", true}},
            {"two rows, the first found, the last probed twice", {kRepairAfterDownload, "AB", "A", true}},
            {"two rows, the last found twice", {kRepairAfterDownload, "AB", "B", false}},
        });
    }
    void finishPutsTheRowsBack()
    {
        QFETCH(int, mode);
        QFETCH(QString, movedRows);
        QFETCH(QString, stored);
        QFETCH(bool, shifted);
        TDM dm;
        if (!openFresh(dm))
            QSKIP("no PostgreSQL server");
        // B is added after A but has the earlier time, so "first" in the case names means the row
        // added first, not the earliest. A and B fall on 1 March, so a shift also crosses into
        // February.
        const std::map<QChar, Row> all = {{u'A', {"1", "2011-03-01 08:00:00", "I", 1, 0, true}},
                                          {u'B', {"2", "2011-03-01 00:00:00", "O", 0, 4, false}},
                                          {u'C', {"3", "2012-06-01 17:30:00"}}};
        for (QChar c : movedRows)
            QVERIFY(add(dm, "Checkinout", kTerminal, all.at(c)));
        QVERIFY(add(dm, "T_Checkinout", kOther, {"9", "2012-01-01 10:00:00"}));  // another terminal's, not yet repaired
        QCOMPARE(start(dm), RepairStart::Pending);
        // Checkinout must be empty here; otherwise rows left behind would look like rows the
        // download stored.
        QVERIFY(rows(dm, "Checkinout", kTerminal).isEmpty());

        // The download stores what the terminal holds.
        for (QChar c : stored)
            QVERIFY(add(dm, "Checkinout", kTerminal, all.at(c)));
        QStringList memo;
        QVERIFY(finish(dm, mode, &memo));
        // Exactly one line is reported, whatever the mode and the outcome of the probes.
        QCOMPARE(memo, QStringList{"..."});

        QStringList expected;
        for (QChar c : stored)
            expected << all.at(c).line();
        for (QChar c : movedRows) {
            Row r = all.at(c);
            if (shifted)
                r.time = Shifted(r.time);
            // A row already stored at the resulting time is not expected twice: "ABC" against
            // "ABC" gives three rows, not six. With "ABC" against "A" the stored A stays and the
            // shifted A joins it, so four rows are expected.
            if (!expected.contains(r.line()))
                expected << r.line();
        }
        QStringList got = rows(dm, "Checkinout", kTerminal);
        // Section 0 of a line is the user, 1 the date and 2 the time, so this is the order rows()
        // asks the database for.
        std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return a.section(' ', 1, 2) + a.section(' ', 0, 0) < b.section(' ', 1, 2) + b.section(' ', 0, 0);
        });
        QCOMPARE(got, expected);
        QVERIFY(rows(dm, "T_Checkinout", kTerminal).isEmpty());
        QCOMPARE(rows(dm, "T_Checkinout", kOther).size(), 1);
        QVERIFY(marked(dm, kTerminal));
        QVERIFY(!marked(dm, kOther));
        // Marked for good: the next start moves nothing.
        QVERIFY(add(dm, "Checkinout", kTerminal, {"5", "2012-07-07 07:07:07"}));
        QCOMPARE(start(dm), RepairStart::Repaired);
        QVERIFY(rows(dm, "T_Checkinout", kTerminal).isEmpty());
    }

    void emptyMoveOnlyMarks_data()
    {
        QTest::addColumn<Backend>("backend");
        backends();
    }
    void emptyMoveOnlyMarks()
    {
        TDM dm;
        if (!openFresh(dm))
            QSKIP("no PostgreSQL server");
        // Later than the upper bound, so there is nothing to move. The start still answers
        // Pending, because the finish has to set the mark.
        QVERIFY(add(dm, "Checkinout", kTerminal, {"1", "2014-01-01 08:00:00"}));
        QCOMPARE(start(dm), RepairStart::Pending);
        QVERIFY(finish(dm, kRepairAfterDownload));
        QVERIFY(marked(dm, kTerminal));
        QCOMPARE(rows(dm, "Checkinout", kTerminal).size(), 1);
    }

    // Rows aside from a run whose download did not complete are the ones put
    // back: the next start moves nothing more, so the rows that download
    // stored keep their times.
    void rowsAsideAreNotMovedAgain_data()
    {
        QTest::addColumn<Backend>("backend");
        backends();
    }
    void rowsAsideAreNotMovedAgain()
    {
        TDM dm;
        if (!openFresh(dm))
            QSKIP("no PostgreSQL server");
        QVERIFY(add(dm, "Checkinout", kTerminal, {"1", "2011-05-05 08:00:00"}));
        QCOMPARE(start(dm), RepairStart::Pending);
        QVERIFY(add(dm, "Checkinout", kTerminal, {"2", "2012-05-05 08:00:00"}));  // stored by the download that broke off
        // User 2 lies between the bounds as well and would be moved if nothing were aside yet.
        QCOMPARE(start(dm), RepairStart::Pending);
        QCOMPARE(rows(dm, "T_Checkinout", kTerminal), (QStringList{Row{"1", "2011-05-05 08:00:00"}.line()}));
        // User 1 is not among the stored rows, so it goes back a day earlier, to 2011-05-04; user
        // 2 was never aside and keeps its time.
        QVERIFY(finish(dm, kRepairAfterDownload));
        QCOMPARE(rows(dm, "Checkinout", kTerminal),
                 (QStringList{Row{"1", "2011-05-04 08:00:00"}.line(), Row{"2", "2012-05-05 08:00:00"}.line()}));
    }

    // A database error on the second of three rows undoes the whole move:
    // every row stays in Checkinout, with its own Logid, and the start fails
    // (the run does not read the terminal).
    void errorInTheMoveMovesNothing_data()
    {
        QTest::addColumn<Backend>("backend");
        backends();
    }
    void errorInTheMoveMovesNothing()
    {
        TDM dm;
        if (!openFresh(dm))
            QSKIP("no PostgreSQL server");
        // One good row precedes the failing one, so there is a completed insert to undo, and one
        // follows it.
        for (const Row& r : {Row{"1", "2011-02-02 08:00:00"}, Row{"boom", "2011-02-03 08:00:00"}, Row{"3", "2012-02-04 08:00:00"}})
            QVERIFY(add(dm, "Checkinout", kTerminal, r));
        const QStringList before = rows(dm, "Checkinout", kTerminal);
        // Taken before the start: equal lines alone would not show whether the rows had been
        // inserted anew.
        const QList<int> ids = logids(dm);
        QVERIFY(injectFault(dm, "T_Checkinout"));

        QCOMPARE(start(dm), RepairStart::Failed);
        QCOMPARE(rows(dm, "Checkinout", kTerminal), before);
        QCOMPARE(logids(dm), ids);
        QVERIFY(rows(dm, "T_Checkinout", kTerminal).isEmpty());
        QVERIFY(!marked(dm, kTerminal));

        // With the fault gone the next run moves them.
        QVERIFY(removeFault(dm, "T_Checkinout"));
        // The failed run left nothing behind that would keep the next one from moving all three
        // rows.
        QCOMPARE(start(dm), RepairStart::Pending);
        QCOMPARE(rows(dm, "T_Checkinout", kTerminal).size(), 3);
    }

    // The same for the put-back: the rows stay aside, the terminal unmarked,
    // and a later finish completes.
    void errorInThePutBackKeepsTheRowsAside_data()
    {
        QTest::addColumn<Backend>("backend");
        backends();
    }
    void errorInThePutBackKeepsTheRowsAside()
    {
        TDM dm;
        if (!openFresh(dm))
            QSKIP("no PostgreSQL server");
        for (const Row& r : {Row{"1", "2011-02-02 08:00:00"}, Row{"boom", "2011-02-03 08:00:00"}, Row{"3", "2012-02-04 08:00:00"}})
            QVERIFY(add(dm, "Checkinout", kTerminal, r));
        QCOMPARE(start(dm), RepairStart::Pending);
        const QStringList aside = rows(dm, "T_Checkinout", kTerminal);
        QCOMPARE(aside.size(), 3);
        // Set only now, because add() itself had to insert the user "boom" into Checkinout before
        // the start.
        QVERIFY(injectFault(dm, "Checkinout"));

        QStringList memo;
        QVERIFY(!finish(dm, kRepairNoRecords, &memo));
        // The line is reported even when the put-back fails, so it says nothing about success.
        QCOMPARE(memo, QStringList{"..."});
        QVERIFY(rows(dm, "Checkinout", kTerminal).isEmpty());
        // The rows aside are the only copy at this point, so they must not be lost when the
        // inserts are undone.
        QCOMPARE(rows(dm, "T_Checkinout", kTerminal), aside);
        QVERIFY(!marked(dm, kTerminal));

        QVERIFY(removeFault(dm, "Checkinout"));
        // The finish can simply be repeated, without another start, because the rows are still
        // aside and the terminal is unmarked.
        QVERIFY(finish(dm, kRepairNoRecords));
        QCOMPARE(rows(dm, "Checkinout", kTerminal).size(), 3);
        QVERIFY(marked(dm, kTerminal));
    }
};

QTEST_GUILESS_MAIN(TestRecordRepair)
#include "tst_recordrepair.moc"
