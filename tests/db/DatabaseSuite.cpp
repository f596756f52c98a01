/*
 * Runs TDM against a real database and follows it from the first upgrade through later starts,
 * record storing, queries and closing. Most tests take a connection string from freshDatabase(),
 * open a TDM on it, call upgradeDatabase() and then compare the step report with what the database
 * holds. Tests of a later start open the same string again, since the T_UpdateClient table in the
 * database decides whether the one-time steps run. The status table must be loaded after the
 * upgrade, which creates it, and cleanup() drops the databases after every test.
 */
#include "DatabaseSuite.h"

#include "Schema.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace quorvel;

namespace {

using Outcome = SchemaStep::Outcome;

// A macro and not a function, because QVERIFY2 returns from the function it stands in. Inside a
// helper it would leave just the helper, and the test would go on with a closed module.
#define OPEN_FRESH(dm) \
    QVERIFY2((dm).open(freshDatabase()), qPrintable((dm).lastError()))

// What the upgrade adds to the shipped base tables.
const QStringList kAddedColumns = {
    "Checkinout.OpenDoorFlag", "Checkinout.Logid",      "FingerClient.ClientNumber", "FingerClient.Baudrate",
    "FingerClient.RecStatus",  "FingerClient.Floorid",  "FingerClient.DeviceType",   "FingerClient.CommPWD",
    "FingerClient.CommPort",   "FingerClient.MachineType", "Userinfo.Picture",       "BasePara.IsAutoDownRec",
    "BasePara.DownRecTime",
};
// The first test expects these to be absent before the upgrade and present after it.
// T_UpdateClient is the marker that the one-time steps are done.
const QStringList kMadeTables = {"Status", "UserPower", "T_Checkinout", "T_UpdateClient"};
// Compared as whole lists with the result of columnsOf(), so both the order and the lower case
// count. A column added to the view must be entered here at the same position.
const QStringList kRecordViewColumns = {"logid",    "userid", "checktime", "checktype", "sensorid",
                                        "worktype", "attflag", "opendoorflag", "name",    "deptid",
                                        "duty",     "deptname", "clientid",  "clientname", "statustext"};
const QStringList kUserClientViewColumns = {"logid", "userid", "clientnumber", "powerflag", "name", "pwd",
                                            "cardnum", "deptid", "mgflag",      "groupid",  "userflag"};

// Serves as the failure message of the upgrade tests, with one line per step, such as "table
// Status: present", so that the log shows the whole run and not just the step that broke a check.
QString describe(const UpgradeReport& r)
{
    QStringList lines;
    for (const SchemaStep& s : r.steps) {
        const char* o = s.outcome == Outcome::Made ? "made" : s.outcome == Outcome::Present ? "present" : "FAILED";
        lines << s.name + QStringLiteral(": ") + QLatin1String(o) + (s.error.isEmpty() ? QString() : u' ' + s.error);
    }
    return lines.join(u'\n');
}

// Returns a pointer into the given report, or null when the report has no such step. The pointer
// is good only as long as that report lives and is not assigned anew.
const SchemaStep* stepNamed(const UpgradeReport& r, const QString& name)
{
    for (const SchemaStep& s : r.steps) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

}  // namespace

bool DatabaseSuite::run(TDM& dm, const QString& sql, const QVariantList& values)
{
    QSqlQuery q = dm.query();
    // Without values the text is executed directly, with no prepare; the DROP and CREATE
    // statements of the tests go this way.
    if (values.isEmpty()) {
        if (q.exec(sql))
            return true;
        qWarning().noquote() << "statement failed:" << sql << q.lastError().text();
        return false;
    }
    if (!q.prepare(sql)) {
        qWarning().noquote() << "prepare failed:" << sql << q.lastError().text();
        return false;
    }
    // Values are bound by position, in the order of the list. That also serves statements with
    // named placeholders such as :A1 to :A4, provided the list follows their order in the text.
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning().noquote() << "statement failed:" << sql << q.lastError().text();
        return false;
    }
    return true;
}

// Gives the first column of the first row. A failed statement and an empty result both give an
// invalid QVariant, which turns into 0, false or an empty string; the callers here therefore
// expect values that differ from those.
QVariant DatabaseSuite::scalar(TDM& dm, const QString& sql, const QVariantList& values)
{
    QSqlQuery q = dm.query();
    if (!q.prepare(sql))
        return {};
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0);
}

QStringList DatabaseSuite::columnsOf(TDM& dm, const QString& table)
{
    QSqlQuery q = dm.query();
    QStringList names;
    // The condition is false for every row, so the query brings the column description without
    // data. The table name is joined into the text because a name cannot be bound as a value.
    if (!q.exec(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE 1 = 0")))
        return names;
    const QSqlRecord rec = q.record();
    // Databases differ in the case in which they report names, so they are lowered before the
    // comparison with the lists above. A failed query gives an empty list, which matches none of
    // them.
    for (int i = 0; i < rec.count(); ++i)
        names << rec.fieldName(i).toLower();
    return names;
}

void DatabaseSuite::initTestCase()
{
    const QString why = unavailable();
    if (why.isEmpty())
        return;
    // A missing database normally skips the suite, but fails it where the database is required.
    // QFAIL returns, so the skip below is reached just in the first case.
    if (required())
        QFAIL(qPrintable(why));
    QSKIP(qPrintable(why));
}

// Qt Test calls this after every test function and every data row, including failed ones. The
// test's own TDM is a local variable and is gone by then, so it no longer holds a connection to
// the database.
void DatabaseSuite::cleanup()
{
    dropDatabases();
}

void DatabaseSuite::firstStartMakesEveryObject()
{
    TDM dm;
    OPEN_FRESH(dm);
    const QSqlDatabase db = dm.database();
    const DbKind kind = dm.kind();
    // Without this look beforehand, tables already shipped with the base database would pass the
    // later checks although the upgrade had made nothing.
    for (const QString& t : kMadeTables)
        QVERIFY2(!TableExists(db, kind, t), qPrintable(t));

    const UpgradeReport r = dm.upgradeDatabase();
    QVERIFY2(r.failures().isEmpty(), qPrintable(describe(r)));
    QVERIFY(r.oneTimeStepsRan);
    for (const QString& t : kMadeTables)
        QVERIFY2(TableExists(db, kind, t), qPrintable(t));
    for (const QString& c : kAddedColumns) {
        const QStringList parts = c.split(u'.');
        QVERIFY2(ColumnExists(db, kind, parts[0], parts[1]), qPrintable(c));
    }
    QVERIFY(ViewExists(db, kind, QStringLiteral("V_Record")));
    QVERIFY(ViewExists(db, kind, QStringLiteral("V_UserClient")));
    QVERIFY(IndexExists(db, kind, QStringLiteral("UX_Checkinout_Record")));
    QCOMPARE(columnsOf(dm, QStringLiteral("V_Record")), kRecordViewColumns);
    QCOMPARE(columnsOf(dm, QStringLiteral("V_UserClient")), kUserClientViewColumns);
    // The marker comes last.
    QCOMPARE(r.steps.last().name, QStringLiteral("table T_UpdateClient"));
    QCOMPARE(r.steps.last().outcome, Outcome::Made);
    // Not made by the upgrade: FormShow makes it.
    QVERIFY(!TableExists(db, kind, QStringLiteral("UserCtrlLog")));
}

void DatabaseSuite::upgradedTablesHaveTheirDefaults()
{
    TDM dm;
    OPEN_FRESH(dm);
    QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "upgrade failed");

    // The columns left out of the statement must be filled by the database itself: numbers get
    // their defaults, and CommPWD stays null.
    QVERIFY(run(dm, QStringLiteral("Insert into FingerClient(ClientID,ClientNumber,ClientName) values(?,?,?)"),
                {7, QStringLiteral("7"), QStringLiteral("门口")}));
    QSqlQuery q = dm.query();
    QVERIFY(q.exec(QStringLiteral("Select DeviceType,CommPort,RecStatus,MachineType,CommPWD from FingerClient")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QCOMPARE(q.value(1).toInt(), 33302);
    QCOMPARE(q.value(2).toInt(), 0);
    QCOMPARE(q.value(3).toInt(), 0);
    QVERIFY(q.value(4).isNull());

    QCOMPARE(dm.insertRec(QStringLiteral("1"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), QStringLiteral("I"),
                          QStringLiteral("7")),
             TDM::InsertResult::Stored);
    // One second later than the first record, so it counts as a record of its own, and its Logid
    // has to be the next number after the first.
    QCOMPARE(dm.insertRec(QStringLiteral("2"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10)), QStringLiteral("O"),
                          QStringLiteral("7")),
             TDM::InsertResult::Stored);
    QVERIFY(q.exec(QStringLiteral("Select Logid,Checked,WorkType,AttFlag,CheckTime from Checkinout order by Logid")));
    QVERIFY(q.next());
    const int first = q.value(0).toInt();
    QVERIFY(first > 0);
    QCOMPARE(q.value(1).toBool(), false);
    QCOMPARE(q.value(2).toInt(), 0);
    QCOMPARE(q.value(3).toInt(), 0);
    QCOMPARE(DateTimeValue(q.value(4)), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), first + 1);

    // The record repair copies Checked as a Boolean.
    QVERIFY(run(dm, QStringLiteral("Insert into T_Checkinout(Userid,checktime,checked) values(?,?,?)"),
                {QStringLiteral("1"), QStringLiteral("2012-01-01 00:00:00"), true}));
    QVERIFY(run(dm, QStringLiteral("Insert into T_Checkinout(Userid,checktime) values(?,?)"),
                {QStringLiteral("2"), QStringLiteral("2012-01-02 00:00:00")}));
    QVERIFY(q.exec(QStringLiteral("Select Logid,Checked,WorkType,AttFlag from T_Checkinout order by Logid")));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toInt() > 0);
    QCOMPARE(q.value(1).toBool(), true);
    QVERIFY(q.next());
    QCOMPARE(q.value(1).toBool(), false);
    QCOMPARE(q.value(2).toInt(), 0);
    QCOMPARE(q.value(3).toInt(), 0);

    QVERIFY(run(dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                {QStringLiteral("1"), QStringLiteral("7"), 0}));
    QVERIFY(scalar(dm, QStringLiteral("Select Logid from UserPower")).toInt() > 0);
    // The scheduled download reads BasePara's one row; the new columns start empty.
    QCOMPARE(scalar(dm, QStringLiteral("Select count(*) from BasePara")).toInt(), 1);
    QVERIFY(run(dm, QStringLiteral("Update BasePara set IsAutoDownRec=?, DownRecTime=?"),
                {true, QStringLiteral("08:30;12:00;17:45")}));
    QCOMPARE(scalar(dm, QStringLiteral("Select IsAutoDownRec from BasePara")).toBool(), true);
    // The length is given explicitly because the data begins with a zero byte; without it the
    // array would end there and be empty.
    QVERIFY(run(dm, QStringLiteral("Update Userinfo set Picture=?"), {QByteArray("\x00\xff", 2)}));
}

void DatabaseSuite::recordViewJoinsItsTables()
{
    TDM dm;
    OPEN_FRESH(dm);
    QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "upgrade failed");
    // The view finds StatusText through this table. The default rows give CheckType "O" the text
    // "1" and "5" the text "5", which is what the two records below are expected to show.
    QVERIFY(dm.loadStatusTable());
    QVERIFY(run(dm, QStringLiteral("Insert into Dept(Deptid,DeptName,SupDeptid) values(?,?,?)"),
                {3, QStringLiteral("生产部"), 0}));
    QVERIFY(run(dm, QStringLiteral("Insert into Userinfo(Userid,Name,Deptid,Duty) values(?,?,?,?)"),
                {QStringLiteral("1001"), QStringLiteral("张三"), 3, QStringLiteral("工程师")}));
    // ClientID 12 and ClientNumber "2" differ on purpose: the record below names terminal "2" and
    // the view must answer with Clientid 12, so a join over the wrong column would be noticed.
    QVERIFY(run(dm, QStringLiteral("Insert into FingerClient(ClientID,ClientNumber,ClientName) values(?,?,?)"),
                {12, QStringLiteral("2"), QStringLiteral("大门")}));
    const QDateTime t(QDate(2024, 1, 2), QTime(8, 0, 0));
    QCOMPARE(dm.insertRec(QStringLiteral("1001"), t, QStringLiteral("O"), QStringLiteral("2")), TDM::InsertResult::Stored);
    // A record of a terminal and a person the database does not know still shows.
    QCOMPARE(dm.insertRec(QStringLiteral("9"), t, QStringLiteral("5"), QStringLiteral("99")), TDM::InsertResult::Stored);

    const RecordRange range = RecordQueryRange(t.date(), t.date());
    QVERIFY2(dm.openQryRecord(range.Rq1, range.Rq2), qPrintable(dm.lastError()));
    QCOMPARE(dm.QryRecord.rowCount(), 2);
    QSqlRecord known;
    QSqlRecord unknown;
    for (int i = 0; i < 2; ++i) {
        const QSqlRecord r = dm.QryRecord.record(i);
        (r.value(QStringLiteral("Userid")).toString() == QLatin1String("1001") ? known : unknown) = r;
    }
    QCOMPARE(known.value(QStringLiteral("Name")).toString(), QStringLiteral("张三"));
    QCOMPARE(known.value(QStringLiteral("DeptName")).toString(), QStringLiteral("生产部"));
    QCOMPARE(known.value(QStringLiteral("Duty")).toString(), QStringLiteral("工程师"));
    QCOMPARE(known.value(QStringLiteral("Clientid")).toInt(), 12);
    QCOMPARE(known.value(QStringLiteral("ClientName")).toString(), QStringLiteral("大门"));
    QCOMPARE(known.value(QStringLiteral("StatusText")).toString(), QStringLiteral("1"));
    QCOMPARE(unknown.value(QStringLiteral("Userid")).toString(), QStringLiteral("9"));
    // Null and not an absent row: the joins must keep a record whose person and terminal have no
    // match.
    QVERIFY(unknown.value(QStringLiteral("Name")).isNull());
    QVERIFY(unknown.value(QStringLiteral("ClientName")).isNull());
    QCOMPARE(unknown.value(QStringLiteral("StatusText")).toString(), QStringLiteral("5"));

    QVERIFY(run(dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                {QStringLiteral("1001"), QStringLiteral("2"), 1}));
    QSqlQuery q = dm.query();
    // The person comes from Userinfo and the flag from UserPower, so a single grant must give
    // exactly one row that carries both.
    QVERIFY(q.prepare(QStringLiteral("Select * from V_UserClient where clientnumber=:clientnumber order by Userid")));
    q.bindValue(QStringLiteral(":clientnumber"), QStringLiteral("2"));
    QVERIFY(q.exec());
    QVERIFY(q.next());
    QCOMPARE(q.value(QStringLiteral("Name")).toString(), QStringLiteral("张三"));
    QCOMPARE(q.value(QStringLiteral("PowerFlag")).toInt(), 1);
    QVERIFY(!q.next());
}

void DatabaseSuite::secondStartChangesNothingElse()
{
    // The string is kept because a second call of freshDatabase() would not stand for the next
    // start of the same program on the same data.
    const QString cs = freshDatabase();
    TDM dm;
    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "first upgrade failed");
    QVERIFY(dm.loadStatusTable());
    // Made before the snapshot is taken, so that the later call finds the table in place and the
    // two snapshots can be equal.
    QCOMPARE(dm.ensureUserCtrlLog().outcome, Outcome::Made);
    QVERIFY(run(dm, QStringLiteral("Insert into FingerClient(ClientID,ClientNumber) values(?,?)"), {1, QStringLiteral("1")}));
    QCOMPARE(dm.insertRec(QStringLiteral("5"), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)), QStringLiteral("I"),
                          QStringLiteral("1")),
             TDM::InsertResult::Stored);
    const QStringList before = schemaSnapshot(dm);
    QVERIFY(!before.isEmpty());

    // The next start, on a new connection.
    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    const UpgradeReport r = dm.upgradeDatabase();
    QVERIFY(!r.oneTimeStepsRan);
    for (const SchemaStep& s : r.steps) {
        // Only the record view is made again; everything else is found in place.
        const Outcome expected = s.name == QLatin1String("view V_Record") ? Outcome::Made : Outcome::Present;
        QVERIFY2(s.outcome == expected, qPrintable(describe(r)));
    }
    // The loop would also pass if the step were missing from the report, so its presence is asked
    // for separately.
    QVERIFY(stepNamed(r, QStringLiteral("view V_Record")));
    // With the marker in place the one-time steps are left out of the report altogether; they are
    // not listed as present.
    QVERIFY(!stepNamed(r, QStringLiteral("table Status")));
    QCOMPARE(dm.ensureUserCtrlLog().outcome, Outcome::Present);
    QVERIFY(dm.loadStatusTable());
    QCOMPARE(schemaSnapshot(dm), before);
}

void DatabaseSuite::removingTheMarkerRepeatsOneTimeStepsHarmlessly()
{
    const QString cs = freshDatabase();
    TDM dm;
    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "first upgrade failed");
    QVERIFY(dm.loadStatusTable());
    // An edited text in row 0 acts as a trace: if the repeated steps made the Status table anew or
    // reset its rows, the last comparison of this test would no longer find it.
    QVERIFY(run(dm, QStringLiteral("Update Status set StatusText=? where Statusid=?"), {QStringLiteral("上班"), 0}));
    QVERIFY(run(dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                {QStringLiteral("1"), QStringLiteral("1"), 0}));
    QVERIFY(run(dm, QStringLiteral("Insert into T_Checkinout(Userid,checktime) values(?,?)"),
                {QStringLiteral("1"), QStringLiteral("2012-03-04 05:06:07")}));
    // Dropped before the snapshot, so the snapshot lacks the marker and its line has to be taken
    // out of the later one before the two are compared.
    QVERIFY(run(dm, QStringLiteral("DROP TABLE T_UpdateClient")));
    const QStringList before = schemaSnapshot(dm);

    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    const UpgradeReport r = dm.upgradeDatabase();
    QVERIFY(r.oneTimeStepsRan);
    QVERIFY2(r.failures().isEmpty(), qPrintable(describe(r)));
    for (const SchemaStep& s : r.steps) {
        // Two steps do real work here: the record view, which is made again at every start, and
        // the marker that was just dropped. All others must find their object in place.
        const bool remade = s.name == QLatin1String("view V_Record") || s.name == QLatin1String("table T_UpdateClient");
        QVERIFY2(s.outcome == (remade ? Outcome::Made : Outcome::Present), qPrintable(describe(r)));
    }
    QVERIFY(stepNamed(r, QStringLiteral("table Status")));
    QVERIFY(stepNamed(r, QStringLiteral("view V_UserClient")));
    QVERIFY(TableExists(dm.database(), dm.kind(), QStringLiteral("T_UpdateClient")));
    // The data of the tables made the first time is all still there.
    QStringList after = schemaSnapshot(dm);
    after.removeIf([](const QString& line) { return line.contains(QLatin1String("t_updateclient")); });
    QCOMPARE(after, before);
    QCOMPARE(scalar(dm, QStringLiteral("Select StatusText from Status where Statusid=?"), {0}).toString(),
             QStringLiteral("上班"));
}

void DatabaseSuite::failedStepIsLoggedAndTriedAgain()
{
    const QString cs = freshDatabase();
    TDM dm;
    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    QVERIFY(run(dm, QStringLiteral("DROP TABLE Userinfo")));

    // Has to be set before the upgrade that logs the message. Qt Test also fails the test if the
    // expected warning never comes, so this line proves that the failure is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Userinfo.Picture failed")));
    UpgradeReport r = dm.upgradeDatabase();
    QVERIFY(r.oneTimeStepsRan);
    const SchemaStep* picture = stepNamed(r, QStringLiteral("Userinfo.Picture"));
    QVERIFY(picture);
    QCOMPARE(picture->outcome, Outcome::Failed);
    QVERIFY(!picture->error.isEmpty());
    // The other steps still ran; the database is not marked as upgraded.
    QCOMPARE(stepNamed(r, QStringLiteral("table Status"))->outcome, Outcome::Made);
    QCOMPARE(stepNamed(r, QStringLiteral("FingerClient.ClientNumber"))->outcome, Outcome::Made);
    // The missing marker is what makes the next start repeat the one-time steps; had it been
    // written in spite of the failed column, the repair below would not be picked up.
    QVERIFY(!TableExists(dm.database(), dm.kind(), QStringLiteral("T_UpdateClient")));

    // With the table back, the next start finishes the upgrade.
    QVERIFY(run(dm, QStringLiteral("CREATE TABLE Userinfo (Userid varchar(20), Name varchar(50), Pwd varchar(50), "
                                   "Deptid integer, Duty varchar(50), Cardnum varchar(20), MgFlag smallint, "
                                   "UserFlag integer, Groupid integer)")));
    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    // Assigning the report anew ends the life of the steps that the picture pointer referred to,
    // so the step is looked up again below.
    r = dm.upgradeDatabase();
    QVERIFY(r.oneTimeStepsRan);
    QVERIFY2(r.failures().isEmpty(), qPrintable(describe(r)));
    QCOMPARE(stepNamed(r, QStringLiteral("Userinfo.Picture"))->outcome, Outcome::Made);
    QCOMPARE(stepNamed(r, QStringLiteral("table Status"))->outcome, Outcome::Present);
    QVERIFY(TableExists(dm.database(), dm.kind(), QStringLiteral("T_UpdateClient")));
    QCOMPARE(columnsOf(dm, QStringLiteral("V_Record")), kRecordViewColumns);
}

void DatabaseSuite::userClientViewOfOtherColumnsIsMadeAnew()
{
    // Also on a database already marked as upgraded: the staff restore reads
    // every listed column.
    const QString cs = freshDatabase();
    TDM dm;
    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "first upgrade failed");
    QVERIFY(run(dm, QStringLiteral("DROP VIEW V_UserClient")));
    // Has the right name but two columns in place of eleven. An upgrade that asked only whether
    // the view exists would keep it.
    QVERIFY(run(dm, QStringLiteral("CREATE VIEW V_UserClient AS SELECT Userid, ClientNumber FROM UserPower")));

    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    const UpgradeReport r = dm.upgradeDatabase();
    // The view is put right although the one-time steps did not run, so its check belongs to every
    // start.
    QVERIFY(!r.oneTimeStepsRan);
    QVERIFY2(r.failures().isEmpty(), qPrintable(describe(r)));
    const SchemaStep* made = stepNamed(r, QStringLiteral("view V_UserClient"));
    QVERIFY(made);
    QCOMPARE(made->outcome, Outcome::Made);
    QCOMPARE(columnsOf(dm, QStringLiteral("V_UserClient")), kUserClientViewColumns);
    // The right view stays as it is.
    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    const UpgradeReport again = dm.upgradeDatabase();
    const SchemaStep* kept = stepNamed(again, QStringLiteral("view V_UserClient"));
    QVERIFY(kept);
    QCOMPARE(kept->outcome, Outcome::Present);
}

void DatabaseSuite::duplicateRecordsKeepTheirRows()
{
    // A database that already holds one record twice cannot take the record
    // index; the rows stay, the upgrade is still complete, and the index is
    // tried again at each start.
    const QString cs = freshDatabase();
    TDM dm;
    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    for (int i = 0; i < 2; ++i) {
        // Written directly before the first upgrade, while the unique index does not exist yet;
        // later the second row would be refused.
        QVERIFY(run(dm, QStringLiteral("Insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) values(?,?,?,?)"),
                    {QStringLiteral("3"), QStringLiteral("2020-01-01 08:00:00"), QStringLiteral("I"), QStringLiteral("1")}));
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("index UX_Checkinout_Record failed")));
    UpgradeReport r = dm.upgradeDatabase();
    QCOMPARE(r.failures().size(), 1);
    QCOMPARE(stepNamed(r, QStringLiteral("index UX_Checkinout_Record"))->outcome, Outcome::Failed);
    // Unlike a column that cannot be added, a failed index does not hold back the marker, so the
    // next upgrade below runs without the one-time steps and still tries the index.
    QVERIFY(TableExists(dm.database(), dm.kind(), QStringLiteral("T_UpdateClient")));
    QCOMPARE(scalar(dm, QStringLiteral("Select count(*) from Checkinout")).toInt(), 2);

    // The two rows are alike in all that was inserted, so they can be told apart only by the Logid
    // that the upgrade added. Removing the higher one leaves a single record, and the index can be
    // made.
    QVERIFY(run(dm, QStringLiteral("Delete from Checkinout where Logid=(Select max(Logid) from Checkinout)")));
    r = dm.upgradeDatabase();
    QVERIFY2(r.failures().isEmpty(), qPrintable(describe(r)));
    QVERIFY(!r.oneTimeStepsRan);
    QCOMPARE(stepNamed(r, QStringLiteral("index UX_Checkinout_Record"))->outcome, Outcome::Made);
}

void DatabaseSuite::userCtrlLogIsMadeWhenMissing()
{
    TDM dm;
    OPEN_FRESH(dm);
    QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "upgrade failed");
    // The two calls in a row must differ: the first creates the table and the second finds it,
    // without an upgrade in between.
    QCOMPARE(dm.ensureUserCtrlLog().outcome, Outcome::Made);
    QCOMPARE(dm.ensureUserCtrlLog().outcome, Outcome::Present);
    QCOMPARE(columnsOf(dm, QStringLiteral("UserCtrlLog")),
             QStringList({"logid", "clientid", "userid", "checktime", "ulog"}));
    // Midnight on a leap day: a time part of zero must survive the way through DateTimeParam() and
    // back through DateTimeValue().
    const QDateTime t(QDate(2024, 2, 29), QTime(0, 0, 0));
    QVERIFY(run(dm, QStringLiteral("Insert into UserCtrlLog(Clientid,Userid,Checktime,ULog) values(:A1,:A2,:A3,:A4)"),
                {QStringLiteral("3"), QStringLiteral("1099511627774"), DateTimeParam(t), QStringLiteral("开门")}));
    QVERIFY(run(dm, QStringLiteral("Insert into UserCtrlLog(Clientid,Userid) values(?,?)"),
                {QStringLiteral("3"), QStringLiteral("0")}));
    QSqlQuery q = dm.query();
    QVERIFY(q.exec(QStringLiteral("Select Logid,Checktime,ULog from UserCtrlLog order by Logid")));
    QVERIFY(q.next());
    QCOMPARE(DateTimeValue(q.value(1)), t);
    QCOMPARE(q.value(2).toString(), QStringLiteral("开门"));
    QVERIFY(q.next());
    // Without a time the row gets the time of storing.
    QVERIFY(DateTimeValue(q.value(1)).isValid());
}

void DatabaseSuite::statusTableEndsWith16Rows_data()
{
    // A flat list of three values per row: number, character and text. The empty list stands for a
    // table without any rows.
    QTest::addColumn<QVariantList>("existing");  // Statusid, StatusChar, StatusText, ...
    QTest::newRow("rows 0 and 1 only") << QVariantList{0, "A", "上班", 1, "B", "下班"};
    QTest::newRow("empty") << QVariantList{};
    QTest::newRow("row 15 only") << QVariantList{15, "Z", "加班"};
}

void DatabaseSuite::statusTableEndsWith16Rows()
{
    QFETCH(QVariantList, existing);
    TDM dm;
    OPEN_FRESH(dm);
    QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "upgrade failed");
    QMap<int, QPair<QString, QString>> kept;
    // Steps over whole triples and remembers them by number. The size is signed, so the condition
    // is simply false for the empty list.
    for (qsizetype i = 0; i + 2 < existing.size(); i += 3) {
        kept[existing[i].toInt()] = {existing[i + 1].toString(), existing[i + 2].toString()};
        QVERIFY(run(dm, QStringLiteral("Insert into Status(Statusid,StatusChar,StatusText) values(?,?,?)"),
                    {existing[i], existing[i + 1], existing[i + 2]}));
    }
    // The second pass loads a table that is already full: it must add no rows and must not
    // overwrite the texts that were there before.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY2(dm.loadStatusTable(), qPrintable(dm.lastError()));
        QCOMPARE(scalar(dm, QStringLiteral("Select count(*) from Status")).toInt(), 16);
        QVERIFY(dm.openQryStatus());
        QCOMPARE(dm.QryStatus.rowCount(), 16);
        for (int i = 0; i < 16; ++i) {
            const StatusEntry& e = dm.Status[size_t(i)];
            const QString n = QString::number(i);
            // An existing row keeps its own values. Otherwise 0 gets "I", 1 gets "O" and the rest
            // their number, with the number as text in every case. For "row 15 only" this means 0
            // is I/0, 7 is 7/7 and 15 stays Z with its own text.
            const QString ch = kept.contains(i) ? kept[i].first : i == 0 ? QStringLiteral("I") : i == 1 ? QStringLiteral("O") : n;
            const QString text = kept.contains(i) ? kept[i].second : n;
            QCOMPARE(e.Statusid, n);
            QCOMPARE(e.StatusChar, ch);
            QCOMPARE(e.StatusText, text);
            const QSqlRecord row = dm.QryStatus.record(i);
            // Row i must hold Statusid i, so this also requires that QryStatus returns its rows in
            // the order of the numbers.
            QCOMPARE(row.value(QStringLiteral("Statusid")).toInt(), i);
            QCOMPARE(row.value(QStringLiteral("StatusChar")).toString(), ch);
            QCOMPARE(row.value(QStringLiteral("StatusText")).toString(), text);
        }
    }
}

void DatabaseSuite::missingStatusTableIsReported()
{
    TDM dm;
    OPEN_FRESH(dm);
    // The database is opened but not upgraded, and the upgrade is what creates the table.
    QVERIFY(!TableExists(dm.database(), dm.kind(), QStringLiteral("Status")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("status table")));
    QVERIFY(!dm.loadStatusTable());
    QVERIFY(!dm.lastError().isEmpty());
}

void DatabaseSuite::recordQueryRangeHoldsWholeDays_data()
{
    // The rows lie one second inside and outside each bound. The range ends on 29 February of a
    // leap year, so the day after it is 1 March.
    QTest::addColumn<QDateTime>("stored");
    QTest::addColumn<bool>("found");
    // The range is 2024-02-28 to 2024-02-29, both days whole.
    QTest::newRow("last second before") << QDateTime(QDate(2024, 2, 27), QTime(23, 59, 59)) << false;
    QTest::newRow("first second") << QDateTime(QDate(2024, 2, 28), QTime(0, 0, 0)) << true;
    QTest::newRow("midnight inside") << QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0)) << true;
    QTest::newRow("last second") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)) << true;
    QTest::newRow("first second after") << QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0)) << false;
}

void DatabaseSuite::recordQueryRangeHoldsWholeDays()
{
    QFETCH(QDateTime, stored);
    QFETCH(bool, found);
    TDM dm;
    OPEN_FRESH(dm);
    QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "upgrade failed");
    QVERIFY(dm.loadStatusTable());
    QCOMPARE(dm.insertRec(QStringLiteral("42"), stored, QStringLiteral("I"), QStringLiteral("1")),
             TDM::InsertResult::Stored);
    const RecordRange range = RecordQueryRange(QDate(2024, 2, 28), QDate(2024, 2, 29));
    QCOMPARE(range.Rq1, QStringLiteral("2024-02-28 00:00:00"));
    QCOMPARE(range.Rq2, QStringLiteral("2024-02-29 23:59:59"));
    QVERIFY2(dm.openQryRecord(range.Rq1, range.Rq2), qPrintable(dm.lastError()));
    // One record is stored per run, so the count alone tells whether the range took it in.
    QCOMPARE(dm.QryRecord.rowCount(), found ? 1 : 0);
    if (found)
        QCOMPARE(DateTimeValue(dm.QryRecord.record(0).value(QStringLiteral("CheckTime"))), stored);
}

void DatabaseSuite::recordAlreadyStoredIsRecognised()
{
    TDM dm;
    OPEN_FRESH(dm);
    QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "upgrade failed");
    const QDateTime t(QDate(2024, 6, 1), QTime(12, 0, 0));
    QCOMPARE(dm.insertRec(QStringLiteral("8"), t, QStringLiteral("I"), QStringLiteral("1")), TDM::InsertResult::Stored);
    // Differs from the first record in its type alone and is still taken as the same one: person,
    // time and terminal make up the identity of a record. The three calls that follow change one
    // of these each and are stored, which gives 4 rows.
    QCOMPARE(dm.insertRec(QStringLiteral("8"), t, QStringLiteral("O"), QStringLiteral("1")),
             TDM::InsertResult::AlreadyStored);
    QCOMPARE(dm.insertRec(QStringLiteral("8"), t, QStringLiteral("I"), QStringLiteral("2")), TDM::InsertResult::Stored);
    QCOMPARE(dm.insertRec(QStringLiteral("9"), t, QStringLiteral("I"), QStringLiteral("1")), TDM::InsertResult::Stored);
    QCOMPARE(dm.insertRec(QStringLiteral("8"), t.addSecs(1), QStringLiteral("I"), QStringLiteral("1")),
             TDM::InsertResult::Stored);
    QCOMPARE(scalar(dm, QStringLiteral("Select count(*) from Checkinout")).toInt(), 4);
    // Any other refusal is a failure, not a record already stored.
    QVERIFY(run(dm, QStringLiteral("DROP VIEW V_Record")));
    QVERIFY(run(dm, QStringLiteral("DROP TABLE Checkinout")));
    QCOMPARE(dm.insertRec(QStringLiteral("8"), t, QStringLiteral("I"), QStringLiteral("1")), TDM::InsertResult::Failed);
}

void DatabaseSuite::reopenWhileQueriesAreOpen()
{
    const QString cs = freshDatabase();
    TDM dm;
    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    QVERIFY2(dm.upgradeDatabase().failures().isEmpty(), "upgrade failed");
    QVERIFY(dm.loadStatusTable());
    // All five models hold an active query on the connection when it is opened again, and opening
    // has to release them before the old connection is removed.
    QVERIFY(dm.openQryStatus());
    QVERIFY(dm.openQryUser());
    QVERIFY(dm.openQryRecStatus());
    QVERIFY(dm.openQryMachine());
    QVERIFY(dm.openQryRecord(QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2024-01-01 23:59:59")));
    // Qt warns that a connection is "still in use" when it is removed while a query or a copy of
    // it is alive. From here on that warning fails the test, both for the second open() and for
    // close().
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
    QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
    // Nothing has been queried on the new connection yet, so the 16 status rows of the old one
    // must not linger in the model.
    QCOMPARE(dm.QryStatus.rowCount(), 0);
    // A caller's own clear() leaves the model on the connection; closing copes.
    QVERIFY(dm.openQryUser());
    dm.QryUser.clear();
    QVERIFY(dm.openQryStatus());
    QCOMPARE(dm.QryStatus.rowCount(), 16);
    dm.close();
    QVERIFY(!dm.isOpen());
}

void DatabaseSuite::openFailures_data()
{
    QTest::addColumn<QString>("name");
    const QString why = unavailable();
    if (!why.isEmpty())
        return;
    for (const QString& name : failureCases())
        QTest::newRow(qPrintable(name)) << name;
}

void DatabaseSuite::openFailures()
{
    QFETCH(QString, name);
    const QString cs = failingConnection(name);
    QVERIFY(!cs.isEmpty());
    TDM dm;
    const bool opened = dm.open(cs);
    // Called before any check, because a failing macro returns at once and would leave the
    // arranged failure in force for the tests that follow.
    endFailure();
    QVERIFY(!opened);
    QVERIFY(!dm.isOpen());
    QVERIFY(!dm.lastError().isEmpty());
    // Error texts may be shown or logged, so if the connection string holds this word, lastError()
    // must not repeat it.
    QVERIFY(!dm.lastError().contains(QStringLiteral("topsecret")));
    // With no open connection, loading must report false; the failed open has to leave the module
    // in a state where such calls can still be made.
    QVERIFY(!dm.loadStatusTable());
    // The same module opens a good database afterwards.
    QVERIFY2(dm.open(freshDatabase()), qPrintable(dm.lastError()));
}
