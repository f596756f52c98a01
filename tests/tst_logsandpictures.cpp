// The terminal operation log: its download from the terminal simulator into
// UserCtrlLog on SQLite and PostgreSQL (pages, only new entries, texts as
// Unicode, a bad page, a database that refuses) and the log viewer's period
// query on both databases. The comparison pictures: their list in pages with
// the staff names, and single pictures into AttPic files.

#include "Database.h"
#include "LinkRig.h"
#include "MachineLog.h"
#include "MachineLogDownload.h"
#include "BackendRows.h"
#include "ComparePictures.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <atomic>

#include <mutex>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::Exec;
using quorvel::testing::TestDatabases;

namespace {

QDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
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

const QString kCaption = QStringLiteral("1[Gate]");
const QString kFailed = QStringLiteral("下载日志失败");

QString Done(int total, int ok)
{
    return QStringLiteral("下载日志记录完成，记录总数：%1 ，读取成功：%2 ").arg(total).arg(ok);
}

class RecordingHost : public OperationHost {
public:
    void logLine(const QString& line) override
    {
        std::lock_guard<std::mutex> l(m);
        lines << line.section(u']', 1);  // without the time
    }
    void statusText(const QString&) override {}
    void progress(int position, int maximum) override
    {
        std::lock_guard<std::mutex> l(m);
        lastProgress = {position, maximum};
    }
    std::mutex m;
    QStringList lines;
    QPair<int, int> lastProgress;
};

// The seconds of a log time: counted from 2000-01-02, as the terminals keep them.
quint32 Seconds(const QDateTime& t)
{
    return quint32(QDate(2000, 1, 2).daysTo(t.date()) * 86400 + t.time().msecsSinceStartOfDay() / 1000);
}

// A terminal of model J3 (it keeps a log) on TCP, a session over the program's
// link to it, and a fresh database with the log table.
struct Rig {
    ::testing::LinkRig link;
    TDM dm;
    RecordingHost host;
    std::atomic_bool stop{false};
    Language lang;
    std::unique_ptr<OperationContext> ctx;
    std::unique_ptr<CommandSession> s;

    bool setUp(TestDatabases& dbs, Backend backend)
    {
        if (!OpenLogDatabase(dbs, backend, dm))
            return false;
        if (!link.setUp(QStringLiteral("tcp"), 7))
            qFatal("no simulator link");
        // The day-count rule holds for log times whatever the terminal's records use.
        link.link.CurMachine.RecTimeSeconds = false;
        ctx = std::make_unique<OperationContext>(link.link, host, stop, [] { return QDateTime::currentDateTime(); });
        s = std::make_unique<CommandSession>(*ctx, lang);
        return link.link.OpenLink();
    }
    sim::Terminal& terminal() { return link.sim.terminal(); }
    // The entries, one a minute from 2024-03-09 08:00:00, texts "op <i>".
    void hold(int n, const QDateTime& from = At(2024, 3, 9, 8, 0, 0))
    {
        QList<QByteArray> entries;
        for (int i = 0; i < n; ++i)
            entries << sim::LogEntryBytes(100 + i, Seconds(from.addSecs(60 * i)), QByteArray("op ") + QByteArray::number(i));
        terminal().logs().setLogEntries(entries);
    }
    QStringList sent()
    {
        QStringList out;
        for (const sim::Request& r : terminal().requests())
            out << QString::fromLatin1(r.data.toHex());
        return out;
    }
    bool download()
    {
        MachineLogDownload d(*s, dm.database(), QStringLiteral("7"));
        const bool ok = d.DownloadMachineLog(kCaption, 7);
        total = d.TransferTotal;
        taken = d.TransferOk;
        databaseFailed = d.DatabaseFailed;
        return ok;
    }
    // "Clientid|Userid|CheckTime|ULog" of every stored row, in time order.
    QStringList stored()
    {
        QSqlQuery q = dm.query();
        if (!q.exec(QStringLiteral("Select Clientid, Userid, CheckTime, ULog from UserCtrlLog order by CheckTime, Userid")))
            qFatal("select: %s", qPrintable(q.lastError().text()));
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' + DateTimeParam(DateTimeValue(q.value(2)))
                    + u'|' + q.value(3).toString();
        return out;
    }
    int total = 0;
    int taken = 0;
    bool databaseFailed = false;

    // n pictures: user 25 first, then 1001, 1002, ...; a minute apart from 2013-01-02 08:30:00.
    QList<QByteArray> holdPictures(int n)
    {
        QList<QByteArray> keys;
        for (int i = 0; i < n; ++i)
            keys << sim::PictureKey(i == 0 ? 25 : 1000 + i, Seconds(At(2013, 1, 2, 8, 30, 0).addSecs(60 * i)));
        terminal().pictures().setCompareImages(keys);
        return keys;
    }
    QStringList sentOf(quint8 command)
    {
        QStringList out;
        for (const sim::Request& r : terminal().requests()) {
            if (r.command == command)
                out << QString::fromLatin1(r.data.toHex());
        }
        return out;
    }
};

QString RowText(const MemAttPicRow& r)
{
    return QStringList{r.Ucode, r.Uname, r.Udept, r.Utime, r.USecond}.join(u'|');
}

}  // namespace

class TestLogsAndPictures : public QObject {
    Q_OBJECT

    TestDatabases dbs_;

private slots:
    // Pages of 8 until a short one: the first asked with mode 1, the others
    // with 0; every entry counted, the new ones stored with their texts as
    // they were and their times by the day count.
    void pagesUntilAShortOne_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("sent");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            const QByteArray on = QByteArray(" on ") + TestDatabases::name(b);
            QTest::newRow("an empty log" + on) << b << 0 << QStringList{"0108"};
            QTest::newRow("8 and 3 entries" + on) << b << 11 << QStringList{"0108", "0008"};
            QTest::newRow("exactly 8 entries" + on) << b << 8 << QStringList{"0108", "0008"};
        }
    }
    void pagesUntilAShortOne()
    {
        QFETCH(Backend, backend);
        QFETCH(int, entries);
        QFETCH(QStringList, sent);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        rig.hold(entries);
        QVERIFY(rig.download());
        QCOMPARE(rig.sent(), sent);
        QCOMPARE(rig.total, entries);
        QCOMPARE(rig.taken, entries);
        QCOMPARE(rig.host.lines, QStringList{kCaption + Done(entries, entries)});
        QCOMPARE(rig.host.lastProgress, qMakePair(100, 100));
        const QStringList stored = rig.stored();
        QCOMPARE(stored.size(), entries);
        if (entries > 0) {
            QCOMPARE(stored.first(), QStringLiteral("7|100|2024-03-09 08:00:00|op 0"));
            QCOMPARE(stored.last(), QStringLiteral("7|%1|2024-03-09 08:%2:00|op %3")
                                        .arg(100 + entries - 1)
                                        .arg(entries - 1, 2, 10, QLatin1Char('0'))
                                        .arg(entries - 1));
        }
    }

    // Only entries later than the newest one stored for that terminal are
    // stored; the same second is not stored again, one a second later is.
    // Every entry still counts in the summary.
    void onlyNewerEntriesAreStored_data() { quorvel::testing::BackendRows(); }
    void onlyNewerEntriesAreStored()
    {
        QFETCH(Backend, backend);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        const QDateTime newest = At(2024, 3, 9, 12, 0, 0);
        QString error;
        QVERIFY2(StoreMachineLogRows(rig.dm.database(),
                                     {{"7", "1", newest, QStringLiteral("stored before")},
                                      {"8", "1", At(2030, 1, 1, 0, 0, 0), QStringLiteral("another terminal")}},
                                     &error),
                 qPrintable(error));
        const QByteArray text = QStringLiteral("设置时间 ✓ Grüße").toUtf8();
        QList<QByteArray> entries;
        for (int i = 0; i < 8; ++i)
            entries << sim::LogEntryBytes(0, Seconds(newest.addSecs(-100 + i)), "older");
        entries << sim::LogEntryBytes(0, Seconds(newest), "same second")
                << sim::LogEntryBytes(1099511627774ULL, Seconds(newest.addSecs(1)), text)
                << sim::LogEntryBytes(25, Seconds(newest.addSecs(2)), QByteArray(64, 'L'));
        rig.terminal().logs().setLogEntries(entries);
        QVERIFY(rig.download());
        QCOMPARE(rig.total, 11);
        QCOMPARE(rig.taken, 11);
        QCOMPARE(rig.stored(),
                 (QStringList{"7|1|2024-03-09 12:00:00|stored before",
                              "7|1099511627774|2024-03-09 12:00:01|" + QString::fromUtf8(text),
                              "7|25|2024-03-09 12:00:02|" + QString(64, u'L'),
                              "8|1|2030-01-01 00:00:00|another terminal"}));
        // A second download finds nothing new.
        QVERIFY(rig.download());
        QCOMPARE(rig.stored().size(), 4);
    }

    // A page that cannot be what it counts, a silent terminal and a database
    // that refuses: the failure text, nothing of that page stored, the pages
    // before it kept; the link stays usable.
    void failures_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("stored");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            const QByteArray on = QByteArray(" on ") + TestDatabases::name(b);
            QTest::newRow("count above 8" + on) << b << "count 9" << QStringList{"0108"} << 0;
            QTest::newRow("count beyond the data" + on) << b << "count 5" << QStringList{"0108", "0008"} << 8;
            QTest::newRow("silent terminal" + on) << b << "silent" << QStringList{"0108"} << 0;
            QTest::newRow("database refuses an entry of page 2" + on) << b << "refuse" << QStringList{"0108", "0008"} << 8;
        }
    }
    void failures()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, what);
        QFETCH(QStringList, sent);
        QFETCH(int, stored);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        rig.hold(11);
        if (what == QLatin1String("count 9")) {
            rig.terminal().logs().setPageCountByte(9);
        } else if (what == QLatin1String("count 5")) {
            // The first page is whole; the second claims 5 entries and holds 3.
            rig.terminal().setFault({sim::Fault::ShortData, 1 + 3 * 73, -1, 0x13, 1});
            rig.terminal().logs().setPageCountByte(-1);
            rig.hold(13);
        } else if (what == QLatin1String("silent")) {
            rig.terminal().setFault({sim::Fault::NoReply, 0, -1});
        } else {
            QVERIFY(quorvel::testing::RefuseInserts(rig.dm, "UserCtrlLog", "Userid", "109"));
        }
        QVERIFY(!rig.download());
        QCOMPARE(rig.sent(), sent);
        QCOMPARE(rig.stored().size(), stored);
        QCOMPARE(rig.host.lines.last(), kCaption + kFailed);
        QCOMPARE(rig.databaseFailed, what == QLatin1String("refuse"));
        if (rig.databaseFailed) {
            // The database's own text is reported before the failure text.
            QCOMPARE(rig.host.lines.size(), 2);
            QVERIFY(rig.host.lines.first().contains(QStringLiteral("refused")));
        }
        // The terminal can be asked again at once.
        rig.terminal().setFault({});
        rig.terminal().logs().setPageCountByte(-1);
        if (rig.databaseFailed)
            QVERIFY(quorvel::testing::AcceptInserts(rig.dm, "UserCtrlLog"));
        QVERIFY(rig.download());
        QCOMPARE(rig.stored().size(), what == QLatin1String("count 5") ? 13 : 11);
    }

    // The list in pages of at most 50 (modes 1, then 0), each entry with the
    // staff member's name and department where the id is in Userinfo.
    void pictureListInPages_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("120 on SQLite") << Backend::SQLite << 120 << QStringList{"0132", "0032", "0014"};
        QTest::newRow("120 on PostgreSQL") << Backend::PostgreSQL << 120 << QStringList{"0132", "0032", "0014"};
        QTest::newRow("exactly 50") << Backend::SQLite << 50 << QStringList{"0132"};
        QTest::newRow("51") << Backend::SQLite << 51 << QStringList{"0132", "0001"};
        QTest::newRow("none") << Backend::SQLite << 0 << QStringList{};
    }
    void pictureListInPages()
    {
        QFETCH(Backend, backend);
        QFETCH(int, pictures);
        QFETCH(QStringList, sent);
        Rig rig;
        if (!rig.setUp(dbs_, backend))
            QSKIP("no PostgreSQL server");
        QVERIFY(Exec(rig.dm, QStringLiteral("Insert into Dept(Deptid, DeptName) values(3, '生产部')")));
        QVERIFY(Exec(rig.dm, QStringLiteral("Insert into Userinfo(Userid, Name, Deptid) values('25', '李四', 3)")));
        rig.holdPictures(pictures);
        ComparePictures p(*rig.s, rig.dm.database());
        QList<QPair<int, int>> gauge;
        p.progress = [&gauge](int position, int maximum) { gauge << qMakePair(position, maximum); };
        QVERIFY(p.ReadCompareImageList(kCaption, 7));
        QCOMPARE(rig.sentOf(0x2B), sent);
        QCOMPARE(p.rows.size(), pictures);
        if (pictures == 0) {
            QCOMPARE(rig.host.lines, QStringList{kCaption + QStringLiteral("没有记录")});
            return;
        }
        QCOMPARE(p.TransferTotal, pictures);
        QCOMPARE(p.TransferOk, pictures);
        QCOMPARE(gauge.last(), qMakePair(pictures, pictures));
        QCOMPARE(rig.host.lines, QStringList{kCaption + QStringLiteral("读取比对图像信息完成，记录总数：%1 ，读取成功：%1 ").arg(pictures)});
        QCOMPARE(RowText(p.rows[0]), QStringLiteral("25|李四|生产部|2013-01-02 08:30:00|%1")
                                         .arg(Seconds(At(2013, 1, 2, 8, 30, 0)), 8, 16, QLatin1Char('0'))
                                         .toUpper());
        QCOMPARE(RowText(p.rows[1]).section(u'|', 0, 3), QStringLiteral("1001|||2013-01-02 08:31:00"));
        // A row's key and file come back from its texts.
        QCOMPARE(CompareImageRowKey(p.rows[0]).value_or(QString()),
                 CompareImageKeyText({25, Seconds(At(2013, 1, 2, 8, 30, 0))}));
        QCOMPARE(CompareImageFile(QStringLiteral("/x/AttPic"), p.rows[0]), QStringLiteral("/x/AttPic/25_20130102083000.jpg"));
    }

    // A count or a page that fails ends the list with its text; the rows of
    // the pages read before stay.
    void pictureListFailures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("line");
        QTest::newRow("count unanswered") << "count" << 0 << "读取考勤机上的图像记录数失败";
        QTest::newRow("page 2 unanswered") << "silent" << 50 << "获取比对图像信息失败";
        QTest::newRow("more entries than asked") << "count byte" << 0 << "获取比对图像信息失败";
    }
    void pictureListFailures()
    {
        QFETCH(QString, what);
        QFETCH(int, rows);
        QFETCH(QString, line);
        Rig rig;
        QVERIFY(rig.setUp(dbs_, Backend::SQLite));
        rig.holdPictures(70);
        if (what == QLatin1String("count"))
            rig.terminal().setFault({sim::Fault::NoReply, 0, -1, 0x2A});
        else if (what == QLatin1String("silent"))
            rig.terminal().setFault({sim::Fault::NoReply, 0, -1, 0x2B, 1});
        else
            rig.terminal().pictures().setListCountByte(51);
        ComparePictures p(*rig.s, rig.dm.database());
        QVERIFY(!p.ReadCompareImageList(kCaption, 7));
        QCOMPARE(p.rows.size(), rows);
        QCOMPARE(rig.host.lines, QStringList{kCaption + line});
    }

    // A picture in packets is written once it is whole, its bytes as sent,
    // to AttPic/<id>_<yyyyMMddHHmmss>.jpg, replacing a file of that name; a
    // failed or oversized picture writes nothing.
    void picturesToFiles()
    {
        Rig rig;
        QVERIFY(rig.setUp(dbs_, Backend::SQLite));
        const QList<QByteArray> keys = rig.holdPictures(3);
        QByteArray picture;
        for (int i = 0; i < 1100; ++i)
            picture.append(char(i % 253));
        sim::PictureArea& pictures = rig.terminal().pictures();
        pictures.setPicture(keys[0], picture);
        pictures.setPacketBytes(500);
        ComparePictures p(*rig.s, rig.dm.database());
        QVERIFY(p.ReadCompareImageList(kCaption, 7));
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("AttPic"));
        const QString file = CompareImageFile(folder, p.rows[0]);
        QCOMPARE(file, folder + QStringLiteral("/25_20130102083000.jpg"));
        QDir().mkpath(folder);
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older picture");
        }
        // The second packet comes back spoilt once and is asked again.
        rig.terminal().setFault({sim::Fault::BadCrc, 0, 1, 0x2C, 1});
        const QString key = *CompareImageRowKey(p.rows[0]);
        QVERIFY(p.ReadCapturedImage(kCaption, key, 7, file));
        const QString k = key.toLower();
        QCOMPARE(rig.sentOf(0x2C), (QStringList{"01" + k, "00" + k, "10" + k, "00" + k}));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), picture);

        // The second picture's second packet goes unanswered: no file.
        rig.terminal().setFault({sim::Fault::NoReply, 0, -1, 0x2C, 1});
        const QString second = CompareImageFile(folder, p.rows[1]);
        QVERIFY(!p.ReadCapturedImage(kCaption, *CompareImageRowKey(p.rows[1]), 7, second));
        QVERIFY(!QFile::exists(second));
        QCOMPARE(rig.host.lines.last(), kCaption + QStringLiteral("读取图像失败"));

        // A picture larger than one may be is refused before it is written.
        rig.terminal().setFault({});
        pictures.setPicture(keys[2], QByteArray(kMaxCompareImageBytes + 1, 'x'));
        pictures.setPacketBytes(580);
        const QString third = CompareImageFile(folder, p.rows[2]);
        QVERIFY(!p.ReadCapturedImage(kCaption, *CompareImageRowKey(p.rows[2]), 7, third));
        QVERIFY(!QFile::exists(third));
        QCOMPARE(rig.host.lines.last(), kCaption + QStringLiteral("读取图像失败"));
    }

    // A stop asked for before a page ends the download there, without a line.
    void stopBeforeAPage()
    {
        Rig rig;
        QVERIFY(rig.setUp(dbs_, Backend::SQLite));
        rig.hold(11);
        rig.stop = true;
        QVERIFY(!rig.download());
        QVERIFY(rig.sent().isEmpty());
        QVERIFY(rig.host.lines.isEmpty());
    }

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

QTEST_GUILESS_MAIN(TestLogsAndPictures)
#include "tst_logsandpictures.moc"
