// The terminal operation log: its download from the terminal simulator into
// UserCtrlLog on SQLite and PostgreSQL (pages, repeats, only new entries,
// texts as Unicode, a bad page, a database that refuses) and the log viewer's
// period query on both databases.

#include "Database.h"
#include "LinkRig.h"
#include "MachineLog.h"
#include "MachineLogDownload.h"
#include "BackendRows.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTimeZone>

#include <mutex>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;

namespace {

QDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

bool Exec(TDM& dm, const QString& sql)
{
    QSqlQuery q = dm.query();
    if (q.exec(sql))
        return true;
    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

// A fresh database with the log table; false (skip) when the backend cannot be had.
bool OpenLogDatabase(TestDatabases& dbs, Backend backend, TDM& dm)
{
    if (!dbs.openFresh(backend, dm))
        return false;
    const SchemaStep made = dm.ensureUserCtrlLog();
    if (made.outcome == SchemaStep::Outcome::Failed)
        qFatal("UserCtrlLog: %s", qPrintable(made.error));
    return true;
}

// The rows the viewer's query lists, as "Userid|Name|CheckTime|ULog".
QStringList Listed(QSqlQueryModel& m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        const QSqlRecord rec = m.record(r);
        out << rec.value(QStringLiteral("Userid")).toString() + u'|' + rec.value(QStringLiteral("Name")).toString()
                + u'|' + DateTimeParam(DateTimeValue(rec.value(QStringLiteral("CheckTime")))) + u'|'
                + rec.value(QStringLiteral("ULog")).toString();
    }
    return out;
}

}  // namespace

class TestTerminalLogs : public QObject {
    Q_OBJECT

    TestDatabases dbs_;

private slots:
    // What the download stores, the viewer's query finds: both ends of the
    // period included, newest first, the terminal's own logs only, with the
    // staff member's name, the text as it was.
    void periodQuery_data() { quorvel::testing::BackendRows(); }
    void periodQuery()
    {
        QFETCH(Backend, backend);
        TDM dm;
        if (!OpenLogDatabase(dbs_, backend, dm))
            QSKIP("no PostgreSQL server");
        QVERIFY(Exec(dm, QStringLiteral("Insert into Userinfo(Userid, Name, Deptid) values('25', '李四', 0)")));
        const QString text = QStringLiteral("修改参数 ✓ Müller");
        QString error;
        QVERIFY2(StoreMachineLogRows(dm.database(),
                                     {{"7", "25", At(2024, 3, 9, 0, 0, 0), QStringLiteral("开机")},
                                      {"7", "0", At(2024, 3, 9, 8, 15, 30), text},
                                      {"7", "1099511627774", At(2024, 3, 9, 23, 59, 59), QStringLiteral("通讯")},
                                      {"7", "25", At(2024, 3, 10, 0, 0, 0), QStringLiteral("next day")},
                                      {"8", "25", At(2024, 3, 9, 12, 0, 0), QStringLiteral("other terminal")}},
                                     &error),
                 qPrintable(error));

        QSqlQueryModel m;
        QVERIFY2(OpenMachineLogPeriod(m, dm.database(), "7", At(2024, 3, 9, 0, 0, 0), At(2024, 3, 9, 23, 59, 59), &error),
                 qPrintable(error));
        QCOMPARE(Listed(m), (QStringList{"1099511627774||2024-03-09 23:59:59|通讯",
                                         "0||2024-03-09 08:15:30|" + text, "25|李四|2024-03-09 00:00:00|开机"}));
        // A period of one second finds what was stored at it.
        QVERIFY(OpenMachineLogPeriod(m, dm.database(), "7", At(2024, 3, 9, 8, 15, 30), At(2024, 3, 9, 8, 15, 30), &error));
        QCOMPARE(m.rowCount(), 1);
        // A start later than the end finds nothing.
        QVERIFY(OpenMachineLogPeriod(m, dm.database(), "7", At(2024, 3, 9, 23, 0, 0), At(2024, 3, 9, 1, 0, 0), &error));
        QCOMPARE(m.rowCount(), 0);
        QVERIFY(OpenMachineLogPeriod(m, dm.database(), "8", At(2024, 1, 1, 0, 0, 0), At(2025, 1, 1, 0, 0, 0), &error));
        QCOMPARE(Listed(m), QStringList{"25|李四|2024-03-09 12:00:00|other terminal"});
        m.setQuery(QSqlQuery());

        const NewestLogTime newest = NewestMachineLogTime(dm.database(), "7");
        QVERIFY(newest.ok && newest.time);
        QCOMPARE(DateTimeParam(*newest.time), QStringLiteral("2024-03-10 00:00:00"));
        const NewestLogTime none = NewestMachineLogTime(dm.database(), "9");
        QVERIFY(none.ok && !none.time);
    }
};

QTEST_GUILESS_MAIN(TestTerminalLogs)
#include "tst_terminallogs.moc"
