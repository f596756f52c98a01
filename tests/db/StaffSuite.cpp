// The staff page's database work on both backends: departments, staff delete
// and move, the search, and the export's snapshot of the record query.

#include "DatabaseSuite.h"

#include "Departments.h"
#include "ExportRun.h"
#include "Staff.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace quorvel;

namespace {

// A macro and not a helper function, because QVERIFY2 returns from the function it stands in:
// inside a helper a failed open would leave only the helper, and the case would run on with a
// closed database. It calls the suite's own freshDatabase(), so it works only in suite methods,
// and it expands to two statements, so it can't be the body of an if without braces.
#define OPEN_UPGRADED(dm)                                               \
    QVERIFY2((dm).open(freshDatabase()), qPrintable((dm).lastError())); \
    QVERIFY2((dm).upgradeDatabase().failures().isEmpty(), "upgrade failed")

// The ids come back sorted as text, so the cases can compare whole lists without relying on the
// row order of either backend.
QStringList useridsOf(TDM& dm, const BoundStatement& s)
{
    QSqlQuery q = dm.query();
    QString error;
    if (!ExecBound(q, s, &error)) {
        qWarning().noquote() << error;
        // A marker that matches no Userid: a plain empty list would let a broken statement pass
        // where a case expects no rows.
        return {QStringLiteral("<failed>")};
    }
    QStringList ids;
    while (q.next())
        ids << q.value(QStringLiteral("Userid")).toString();
    ids.sort();
    return ids;
}

}  // namespace

void DatabaseSuite::departmentsGetTheirIdsAndMoveTheirStaff()
{
    TDM dm;
    OPEN_UPGRADED(dm);
    const QSqlDatabase db = dm.database();
    // An empty Dept gets its root department.
    DeptLoad load = LoadDepartments(db, QStringLiteral("总公司"));
    QVERIFY2(load.ok, qPrintable(load.error));
    QCOMPARE(load.tree.nodes.size(), 1);
    const int root = load.tree.nodes[0].deptId;
    QCOMPARE(load.tree.nodes[0].name, QStringLiteral("总公司"));
    // The root is the department whose SupDeptid is 0.
    QCOMPARE(scalar(dm, QStringLiteral("Select SupDeptid from Dept where Deptid=?"), {root}).toInt(), 0);

    QString error;
    const std::optional<int> sales = AddDepartment(db, QStringLiteral(" 销售部 "), root, &error);
    QVERIFY2(sales, qPrintable(error));
    const std::optional<int> east = AddDepartment(db, QStringLiteral("华东"), *sales, &error);
    QVERIFY2(east, qPrintable(error));
    QVERIFY(*sales != root && *east != *sales && *east != root);
    // Stored as typed, blanks included.
    QCOMPARE(scalar(dm, QStringLiteral("Select DeptName from Dept where Deptid=?"), {*sales}).toString(),
             QStringLiteral(" 销售部 "));
    QVERIFY(RenameDepartment(db, *east, QStringLiteral("华东区"), &error));

    load = LoadDepartments(db, QStringLiteral("总公司"));
    QVERIFY(load.ok);
    QCOMPARE(load.tree.nodes.size(), 3);
    const int eastNode = load.tree.find(*east);
    QCOMPARE(load.tree.nodes[eastNode].name, QStringLiteral("华东区"));
    // The subtree list starts with the department itself and goes on with those below it: ids 2
    // and 3 would give "2,3".
    QCOMPARE(DeptSubtreeList(load.tree, load.tree.find(*sales)), QStringLiteral("%1,%2").arg(*sales).arg(*east));

    // Two people in the department about to go; its deletion has to hand both to the department
    // named as the third argument, so the count there becomes 2.
    for (const char* id : {"1", "2"})
        QVERIFY(run(dm, QStringLiteral("Insert into Userinfo(Userid,Name,Deptid) values(?,?,?)"),
                    {QString::fromLatin1(id), QStringLiteral("x"), *east}));
    QVERIFY2(DeleteDepartment(db, *east, *sales, &error), qPrintable(error));
    QCOMPARE(scalar(dm, QStringLiteral("Select count(*) from Dept where Deptid=?"), {*east}).toInt(), 0);
    QCOMPARE(scalar(dm, QStringLiteral("Select count(*) from Userinfo where Deptid=?"), {*sales}).toInt(), 2);

    // With the staff table gone the department stays too: both or neither.
    QVERIFY(run(dm, QStringLiteral("DROP VIEW V_Record")));
    QVERIFY(run(dm, QStringLiteral("DROP VIEW V_UserClient")));
    QVERIFY(run(dm, QStringLiteral("DROP TABLE Userinfo")));
    QVERIFY(!DeleteDepartment(db, *sales, root, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(scalar(dm, QStringLiteral("Select count(*) from Dept where Deptid=?"), {*sales}).toInt(), 1);
}

// Two programs on one database add departments at the same time: every
// department gets a number of its own, and none of them is refused.
void DatabaseSuite::twoProgramsAddDepartmentsAtOnce()
{
    // Kept in a variable because the setup, both threads and the final count must all open the
    // same database; a second call to freshDatabase() would give another copy.
    const QString connection = freshDatabase();
    {
        // The upgrade is run once in its own block, before the threads start, so that they compete
        // only over adding departments and not over schema changes.
        TDM dm;
        QVERIFY2(dm.open(connection), qPrintable(dm.lastError()));
        QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "upgrade failed");
        QVERIFY(IndexExists(dm.database(), dm.kind(), QStringLiteral("UX_Dept_Deptid")));
    }
    constexpr int kEach = 200;
    std::atomic_int refused{0};
    QStringList errors;
    std::mutex m;
    // Each thread opens a TDM of its own, since Qt allows a connection to be used only in the
    // thread that created it. Failures are counted here and checked after the joins, because a
    // QVERIFY in the lambda would return from the lambda alone.
    const auto program = [&](const QString& prefix) {
        TDM dm;
        if (!dm.open(connection)) {
            // A program that can't open the database counts as 200 refusals, so the case fails
            // even though no error text was collected.
            refused += kEach;
            return;
        }
        for (int i = 0; i < kEach; ++i) {
            QString error;
            // The prefixes keep the names apart (a0 to a199, b0 to b199), so the department
            // numbers are all the two can clash over.
            if (!AddDepartment(dm.database(), prefix + QString::number(i), 0, &error)) {
                ++refused;
                // The counter is atomic, but the list is a plain QStringList that both threads may
                // append to.
                std::lock_guard<std::mutex> l(m);
                errors << error;
            }
        }
    };
    std::thread first(program, QStringLiteral("a"));
    std::thread second(program, QStringLiteral("b"));
    // Both joins come before the first check: a failed check returns, and destroying a thread that
    // is still joinable ends the whole process. They also make it sound to read the error list
    // without the lock.
    first.join();
    second.join();
    QVERIFY2(refused == 0, qPrintable(errors.value(0)));
    TDM dm;
    QVERIFY(dm.open(connection));
    QCOMPARE(scalar(dm, QStringLiteral("Select count(*) from Dept")).toInt(), 2 * kEach);
    // 400 rows with 400 different ids; a number given out twice would make this count smaller than
    // the one above.
    QCOMPARE(scalar(dm, QStringLiteral("Select count(distinct Deptid) from Dept")).toInt(), 2 * kEach);
}

void DatabaseSuite::staffDeleteSurvivesMissingTables()
{
    TDM dm;
    OPEN_UPGRADED(dm);
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Template")));
    // User 120 is there to catch matching by bare prefix: "12" also begins "120_0.kor", which must
    // stay.
    const QStringList files{"12_0.kor", "12_9.kor", "12.dat", "12_0.irs", "120_0.kor"};
    for (const QString& f : files) {
        QFile file(home.filePath(QStringLiteral("Template/") + f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    for (const char* id : {"12", "120"}) {
        const QString u = QString::fromLatin1(id);
        QVERIFY(run(dm, QStringLiteral("Insert into Userinfo(Userid,Name) values(?,?)"), {u, QStringLiteral("x")}));
        QVERIFY(run(dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                    {u, QStringLiteral("3"), 0}));
        QVERIFY(run(dm, QStringLiteral("Insert into Usershift(Userid,Shiftid) values(?,?)"), {u, 1}));
        QCOMPARE(dm.insertRec(u, QDateTime(QDate(2024, 1, 2), QTime(8, 0)), QStringLiteral("I"), QStringLiteral("3")),
                 TDM::InsertResult::Stored);
    }
    // A database without two of the wider attendance system's tables.
    QVERIFY(run(dm, QStringLiteral("DROP TABLE CheckLog")));
    QVERIFY(run(dm, QStringLiteral("DROP TABLE UserLeave")));

    const StaffDeleteResult r = DeleteStaff(dm.database(), home.path(), {QStringLiteral("12")});
    // Each of the two dropped tables gives one failure, yet the person still counts as deleted and
    // the tables that exist are cleared.
    QCOMPARE(r.failures.size(), 2);
    QCOMPARE(r.deleted, 1);
    for (const char* table : {"Userinfo", "UserPower", "Usershift", "Checkinout"}) {
        // A table name can't be bound as a value, so it is put into the text, from the fixed list
        // above.
        const QString sql = QStringLiteral("Select count(*) from %1 where Userid=?").arg(QLatin1String(table));
        QVERIFY2(scalar(dm, sql, {QStringLiteral("12")}).toInt() == 0, table);
        QVERIFY2(scalar(dm, sql, {QStringLiteral("120")}).toInt() == 1, table);
    }
    QStringList left = QDir(home.filePath(QStringLiteral("Template"))).entryList(QDir::Files);
    left.sort();
    // "120_0.kor" sorts first because '0' comes before '_'.
    QCOMPARE(left, (QStringList{"120_0.kor", "12_0.irs"}));
}

void DatabaseSuite::staffSearchMoveAndSubtrees()
{
    TDM dm;
    OPEN_UPGRADED(dm);
    const QStringList ids{"1", "2", "3", "4", "5"};
    // Users 1 to 3 go to department 2 and users 4 and 5 to department 3; only user 2 has the name
    // with the quote.
    for (qsizetype i = 0; i < ids.size(); ++i)
        QVERIFY(run(dm, QStringLiteral("Insert into Userinfo(Userid,Name,Deptid) values(?,?,?)"),
                    {ids[i], i == 1 ? QStringLiteral("O'Brien") : QStringLiteral("张三"), i < 3 ? 2 : 3}));
    for (const char* id : {"2", "4"})
        QVERIFY(run(dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                    {QString::fromLatin1(id), QStringLiteral("7"), 0}));

    QCOMPARE(useridsOf(dm, StaffSearch({}, {}, {})), ids);
    QCOMPARE(useridsOf(dm, StaffSearch({}, QStringLiteral("O'Brien"), {})), QStringList{"2"});
    // Conditions are joined with "and": the name fits 1, 3, 4 and 5, the client number fits 2 and
    // 4, which leaves 4.
    QCOMPARE(useridsOf(dm, StaffSearch({}, QStringLiteral("张三"), QStringLiteral("7"))), QStringList{"4"});
    // The input is compared as one whole value, which no Userid equals; pasted into the SQL it
    // would have listed everyone.
    QCOMPARE(useridsOf(dm, StaffSearch(QStringLiteral("1' or '1'='1"), {}, {})), QStringList());
    QCOMPARE(useridsOf(dm, StaffOfDepartments({3}, false)), (QStringList{"4", "5"}));

    QString error;
    QVERIFY2(MoveStaff(dm.database(), {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5")}, 9, &error),
             qPrintable(error));
    // The people moved came from both departments, so one call covers mixed origins, and 2 and 4
    // stay where they were.
    QCOMPARE(useridsOf(dm, StaffOfDepartments({9}, false)), (QStringList{"1", "3", "5"}));
    QCOMPARE(useridsOf(dm, StaffOfDepartments({2, 3}, false)), (QStringList{"2", "4"}));
}

void DatabaseSuite::exportSnapshotReadsTheListedRows()
{
    TDM dm;
    OPEN_UPGRADED(dm);
    QVERIFY(dm.loadStatusTable());
    QVERIFY(run(dm, QStringLiteral("Insert into Userinfo(Userid,Name,Duty) values(?,?,?)"),
                {QStringLiteral("7"), QStringLiteral("李四"), QStringLiteral("经理")}));
    const QList<QDateTime> stored{
        QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59)),  // before
        QDateTime(QDate(2024, 2, 1), QTime(0, 0, 0)),      // first second
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)),  // last second
        QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0)),      // after
    };
    for (const QDateTime& t : stored)
        QCOMPARE(dm.insertRec(QStringLiteral("7"), t, QStringLiteral("I"), QStringLiteral("1")), TDM::InsertResult::Stored);

    const RecordRange range = RecordQueryRange(QDate(2024, 2, 1), QDate(2024, 2, 29));
    QVERIFY2(dm.openQryRecord(range.Rq1, range.Rq2), qPrintable(dm.lastError()));
    QCOMPARE(dm.QryRecord.rowCount(), 2);
    RecordSnapshot snapshot{range.Rq1, range.Rq2, 0, dm.QryRecord.rowCount()};
    // The highest Logid among the listed rows marks where the snapshot ends. It has to be read
    // before the model's query is replaced below, which empties the model.
    for (int r = 0; r < dm.QryRecord.rowCount(); ++r)
        snapshot.maxLogid = std::max(snapshot.maxLogid, dm.QryRecord.record(r).value(QStringLiteral("Logid")).toLongLong());

    // Stored after the query, and the grid's query closed by a tab change: neither touches the snapshot.
    QCOMPARE(dm.insertRec(QStringLiteral("7"), QDateTime(QDate(2024, 2, 10), QTime(12, 0)), QStringLiteral("O"),
                          QStringLiteral("1")),
             TDM::InsertResult::Stored);
    dm.QryRecord.setQuery(QSqlQuery());

    SnapshotRowSource rows(dm.database(), snapshot);
    QVERIFY2(rows.start(), qPrintable(rows.error()));
    // What a line shows: the date and the time of day as stored.
    QStringList times;
    ExportRecord r;
    while (rows.next(&r)) {
        QCOMPARE(r.Userid, QStringLiteral("7"));
        QCOMPARE(r.Name, QStringLiteral("李四"));
        QCOMPARE(r.Duty, QStringLiteral("经理"));
        QCOMPARE(r.CheckType, QStringLiteral("I"));
        times << r.CheckTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // A failed read could end the loop just as the last row does, so the error is checked before
    // the rows are judged.
    QVERIFY2(rows.error().isEmpty(), qPrintable(rows.error()));
    // With this fixed-width format, text order is also time order.
    times.sort();
    QCOMPARE(times, (QStringList{"2024-02-01 00:00:00", "2024-02-29 23:59:59"}));
}
