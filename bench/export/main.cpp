// bench/export: a SQLite database of 1,000,000 records over a year; the record
// query over one month (as the record tab runs it: the whole result fetched),
// with and without the CheckTime index, and the same month through the record
// tab's own query object into its grid, against the bare query; then the CSV
// and workbook exports of one and of three months, with the memory the export
// adds while it runs.
//
//   export [records]      (default 1000000)

#include "Database.h"
#include "ExportRun.h"
#include "RecordQuery.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

using namespace quorvel;

namespace {

// Builds a large attendance database in a temporary folder, then times reading and exporting it.
// main fills the tables; listMonth runs the record query through the data module and returns a
// snapshot of the range, row count and highest Logid. RecordTab covers the same ranges through
// RecordQuery so that the two times can be compared, and exportRun writes the snapshots out while
// statusKb samples the process's memory. The steps share one TDM, so QryRecord is emptied between
// them, and the index dropped for one timing is put back before the later ones.
long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   20480 kB" loses its key, is trimmed and split at the space, and
    // yields 20480.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    }
    // Reached when no line starts with the key; an unreadable status file gives the same -1.
    return -1;
}

// On a failed query the result is an empty snapshot and *seconds keeps its old value, so callers
// start their variables at 0.
RecordSnapshot listMonth(TDM& dm, const QDate& from, const QDate& to, double* seconds)
{
    QElapsedTimer t;
    t.start();
    const RecordRange range = RecordQueryRange(from, to);
    if (!dm.openQryRecord(range.Rq1, range.Rq2)) {
        std::printf("query failed: %s\n", qPrintable(dm.lastError()));
        return {};
    }
    QSqlQueryModel& m = dm.QryRecord;
    // QSqlQueryModel reads SQLite results in blocks and rowCount() counts just the rows fetched so
    // far. Without this loop both the time and the snapshot's count would cover the first block
    // alone.
    while (m.canFetchMore())
        m.fetchMore();
    RecordSnapshot s{range.Rq1, range.Rq2, 0, m.rowCount()};
    const int logid = m.record().indexOf(QStringLiteral("Logid"));
    // The highest Logid is found by scanning the fetched rows, since their order is not relied on;
    // the scan is part of the measured time.
    for (int r = 0; r < m.rowCount(); ++r)
        s.maxLogid = std::max(s.maxLogid, m.data(m.index(r, logid)).toLongLong());
    *seconds = t.elapsed() / 1000.0;
    return s;
}

// The record tab's query as the window runs it: the dates in E_From and E_To,
// S_SearchClick, the grid cxGrid3 filled and sorted.
struct RecordTab {
    // The window is declared first and owns the widgets as their parent. Members are destroyed in
    // reverse order, so query goes before the prompter, the language and the window it was given.
    QWidget window;
    QTableView* grid = new QTableView(&window);
    QDateEdit* from = new QDateEdit(&window);
    QDateEdit* to = new QDateEdit(&window);
    Language lang;
    Prompter prompter;
    std::unique_ptr<RecordQuery> query;

    explicit RecordTab(TDM& dm)
    {
        grid->setObjectName(QStringLiteral("cxGrid3"));
        from->setObjectName(QStringLiteral("E_From"));
        to->setObjectName(QStringLiteral("E_To"));
        auto* exportAction = new QAction(&window);
        exportAction->setObjectName(QStringLiteral("S_Export"));
        // The date edits and the export action are not passed in, so they get their object names
        // before the query object is built on the window.
        query = std::make_unique<RecordQuery>(dm, lang, &prompter, grid, &window);
    }

    qint64 search(const QDate& first, const QDate& last, double* seconds)
    {
        from->setDate(first);
        to->setDate(last);
        // The dates are set before the clock starts, which keeps the editors' own work out of the
        // figure.
        QElapsedTimer t;
        t.start();
        query->S_SearchClick();
        *seconds = t.elapsed() / 1000.0;
        return grid->model()->rowCount();
    }
};

void exportRun(TDM& dm, const RecordSnapshot& s, int format, const QString& path, const char* label)
{
    ExportOptions o;
    o.formatIndex = format;
    o.fieldMask = 511;
    const long before = statusKb("VmRSS:");
    long peak = before;
    QElapsedTimer t;
    t.start();
    // The source gets the connection and the snapshot, not QryRecord, so an export works with the
    // model emptied. Starting it counts towards the export's time.
    SnapshotRowSource rows(dm.database(), s);
    ExportOutcome out;
    if (rows.start()) {
        out = RunRecordExport(o, path, 936, rows, [&](qint64 n) {
            // Reading /proc for each record would distort the timing, so memory is sampled when n
            // is a multiple of 4096, and once more after the run. A short spike between samples
            // can go unseen.
            if (n % 4096 == 0)
                peak = std::max(peak, statusKb("VmRSS:"));
            return true;
        });
    } else {
        out.error = rows.error();
    }
    const double secs = t.elapsed() / 1000.0;
    peak = std::max(peak, statusKb("VmRSS:"));
    if (out.kind != ExportOutcome::Kind::Done) {
        std::printf("%-22s FAILED: %s\n", label, qPrintable(out.error));
        return;
    }
    std::printf("%-22s %8lld records %7.2f s %9.0f records/s  file %7.1f MB  RSS %6.1f MB before, at most %6.1f MB during\n",
                label, static_cast<long long>(out.written), secs, out.written / std::max(secs, 1e-9),
                QFileInfo(path).size() / 1048576.0, before / 1024.0, peak / 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    // The grid needs a GUI platform; without a display it draws offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while QApplication is constructed, so the variable above has to
    // be set by then.
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Att2003.db"));
    if (!QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), file))
        return 1;
    // QFile::copy carries the permissions over, so a read-only source would leave a database that
    // cannot be written.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    TDM dm;
    if (!dm.open(QStringLiteral("Provider=SQLite;Data Source=") + file) || !dm.upgradeDatabase().failures().isEmpty() ||
        !dm.loadStatusTable()) {
        std::printf("database: %s\n", qPrintable(dm.lastError()));
        return 1;
    }

    QElapsedTimer t;
    t.start();
    QSqlDatabase db = dm.database();
    // One transaction around all the inserts; otherwise SQLite would commit each row separately
    // and filling the tables would take far longer.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("Insert into Userinfo(Userid,Name,Deptid,Duty) values(?,?,?,?)"));
    for (int u = 1; u <= 500; ++u) {
        q.addBindValue(QString::number(u));
        q.addBindValue(QStringLiteral("员工%1").arg(u));
        q.addBindValue(1);
        q.addBindValue(QStringLiteral("职员"));
        q.exec();
    }
    q.exec(QStringLiteral("Insert into Dept(Deptid,DeptName,SupDeptid) values(1,'总公司',0)"));
    for (int c = 1; c <= 10; ++c)
        q.exec(QStringLiteral("Insert into FingerClient(ClientID,ClientNumber,ClientName) values(%1,'%1','门%1')").arg(c));
    // The exec calls with SQL text above replaced the statement prepared on q, so it is prepared
    // anew here.
    q.prepare(QString::fromUtf8(kSqlInsertRec));
    const QDateTime start(QDate(2023, 1, 1), QTime(0, 0));
    // Whole seconds between records: 31536000 / 1000000 gives 31, so the default set ends after
    // about 359 days and March holds 2678400 / 31 = 86400 records. Above 31536000 records the step
    // is 0, and the loop raises it to 1.
    const qint64 step = 365LL * 86400 / total;  // a year of records
    for (int i = 0; i < total; ++i) {
        // Values are bound in the order of the statement's placeholders. Record 0 is user 1, "I",
        // client 1; record 1 is user 2, "O", client 2. As 500 is a multiple of both 2 and 10, a
        // user keeps the same direction and client throughout.
        q.addBindValue(QString::number(i % 500 + 1));
        q.addBindValue(DateTimeParam(start.addSecs(i * std::max<qint64>(step, 1))));
        q.addBindValue(i % 2 ? QStringLiteral("O") : QStringLiteral("I"));
        q.addBindValue(QString::number(i % 10 + 1));
        q.exec();
    }
    db.commit();
    std::printf("stored %d records over a year in %.1f s\n", total, t.elapsed() / 1000.0);

    QSqlQuery plan(db);
    plan.exec(QStringLiteral("EXPLAIN QUERY PLAN Select * from V_Record Where Checktime>='2023-03-01 00:00:00' and "
                             "Checktime<='2023-03-31 23:59:59'"));
    // Column 3 of SQLite's query plan is the readable detail, which names the index if one is
    // used.
    while (plan.next())
        std::printf("  plan: %s\n", qPrintable(plan.value(3).toString()));

    double secs = 0;
    RecordSnapshot month = listMonth(dm, QDate(2023, 3, 1), QDate(2023, 3, 31), &secs);
    std::printf("query, one month, index IX_Checkinout_CheckTime on Checkinout(CheckTime): %lld rows in %.3f s\n",
                static_cast<long long>(month.count), secs);
    // SQLite can refuse to drop an index while a SELECT is still open on the connection, so the
    // model lets go of its query first.
    dm.QryRecord.setQuery(QSqlQuery());
    q.exec(QStringLiteral("DROP INDEX IX_Checkinout_CheckTime"));
    listMonth(dm, QDate(2023, 3, 1), QDate(2023, 3, 31), &secs);
    std::printf("query, one month, without that index:                                   %.3f s\n", secs);
    dm.QryRecord.setQuery(QSqlQuery());
    // Restored here because the record tab comparison and the exports are meant to run with the
    // index.
    q.exec(QStringLiteral("CREATE INDEX IX_Checkinout_CheckTime ON Checkinout (CheckTime)"));

    {
        // The bare query first, with no grid on the data module's query.
        double bare = 0;
        double window = 0;
        double bareQuarter = 0;
        double windowQuarter = 0;
        listMonth(dm, QDate(2023, 3, 1), QDate(2023, 3, 31), &bare);
        dm.QryRecord.setQuery(QSqlQuery());
        listMonth(dm, QDate(2023, 3, 1), QDate(2023, 5, 31), &bareQuarter);
        dm.QryRecord.setQuery(QSqlQuery());
        // Built after both bare timings, so no view is attached to the model while those run. The
        // enclosing block destroys it before the exports start.
        RecordTab tab(dm);
        const qint64 rows = tab.search(QDate(2023, 3, 1), QDate(2023, 3, 31), &window);
        tab.query->closeRecordQuery();
        const qint64 quarterRows = tab.search(QDate(2023, 3, 1), QDate(2023, 5, 31), &windowQuarter);
        tab.query->closeRecordQuery();
        std::printf("record tab, one month:    bare query %.3f s, through the window's query object %.3f s "
                    "(%lld rows in the grid), ratio %.2f\n",
                    bare, window, static_cast<long long>(rows), window / std::max(bare, 1e-9));
        std::printf("record tab, three months: bare query %.3f s, through the window's query object %.3f s "
                    "(%lld rows in the grid), ratio %.2f\n",
                    bareQuarter, windowQuarter, static_cast<long long>(quarterRows),
                    windowQuarter / std::max(bareQuarter, 1e-9));
    }

    // Run for the snapshot that the three-month exports need; its time is not printed.
    RecordSnapshot quarter = listMonth(dm, QDate(2023, 3, 1), QDate(2023, 5, 31), &secs);
    dm.QryRecord.setQuery(QSqlQuery());  // as a tab change would: the export reads its own cursor
    exportRun(dm, month, 1, dir.filePath(QStringLiteral("month.csv")), "CSV, one month");
    exportRun(dm, quarter, 1, dir.filePath(QStringLiteral("quarter.csv")), "CSV, three months");
    exportRun(dm, month, 2, dir.filePath(QStringLiteral("month.xlsx")), "workbook, one month");
    exportRun(dm, quarter, 2, dir.filePath(QStringLiteral("quarter.xlsx")), "workbook, three months");
    // These limits are printed for the reader; the program does not compare the figures with them
    // or change its exit code.
    std::printf("judged by: the month's query under 1 s; the month through the window's query object within 1.2 times "
                "the bare query; the RSS during an export no higher for three months than for one\n");
    return 0;
}
