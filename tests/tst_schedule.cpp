// The scheduled download: reading the stored times, planning the next one,
// late ticks, and the dialog that keeps the times in BasePara.

#include "DownloadSchedule.h"
#include "FrmAutoDown.h"
#include "TestDatabases.h"

#include "Database.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimeEdit>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;

// Checks the planner in stages: stored text to a list of times, times plus a clock reading to the
// next moment, and the dialog that writes the text to the database. The planner tests pass each
// clock reading in as an argument, so their results do not depend on the day they run. A
// DownloadSchedule is driven by load, which plans the first moment, then due for each tick, then
// advance once a tick has fired. The tests that need a database run once per backend and skip
// PostgreSQL when it cannot be opened.
Q_DECLARE_METATYPE(quorvel::testing::Backend)

namespace {

// Stands in for the message boxes, so a click that raises one returns at once instead of waiting
// for an operator.
class TestPrompter : public Prompter {
public:
    QStringList texts;
    void info(QWidget*, const QString&, const QString& text) override { texts << text; }
    // The prefix keeps an error from matching an expected information text with the same wording.
    void error(QWidget*, const QString&, const QString& text) override { texts << QStringLiteral("error: ") + text; }
    bool confirm(QWidget*, const QString&, const QString&, bool) override { return true; }
};

// Text that does not fit the format gives an invalid QDateTime without a warning, so rows must
// write date and time in full, seconds included.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

class TestSchedule : public QObject {
    Q_OBJECT

    TestDatabases dbs_;

    bool openFresh(Backend backend, TDM& dm)
    {
        return dbs_.openFresh(backend, dm);
    }

private slots:
    // An empty second column means the whole text is refused. One bad item discards the good ones
    // too: "08:30;12:99" gives nothing, not 08:30.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("times");
        QTest::newRow("one") << "08:30" << "08:30";
        QTest::newRow("two") << "08:30;12:00" << "08:30 12:00";
        QTest::newRow("five") << "01:00;02:00;03:00;04:00;05:00" << "01:00 02:00 03:00 04:00 05:00";
        QTest::newRow("one hour digit") << "8:30" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("wrong separator") << "08:30,12:00" << "";
        QTest::newRow("not a time") << "25:00" << "";
        QTest::newRow("one of two not a time") << "08:30;12:99" << "";
        // Five times are the most accepted. A sixth makes the result empty rather than cutting the
        // list to the first five.
        QTest::newRow("six times") << "01:00;02:00;03:00;04:00;05:00;06:00" << "";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, times);
        QStringList got;
        for (const QTime& t : ParseDownRecTime(text))
            got << t.toString(QStringLiteral("HH:mm"));
        QCOMPARE(got.join(u' '), times);
    }

    void plan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("next");
        QTest::newRow("later today") << "08:30;12:00" << at("2026-12-21 10:00:00") << at("2026-12-21 12:00:00");
        // At 13:00 both times of the day have passed, so the plan wraps to the earliest time on
        // the following date.
        QTest::newRow("tomorrow's first") << "08:30;12:00" << at("2026-12-21 13:00:00") << at("2026-12-22 08:30:00");
        QTest::newRow("stored out of order") << "12:00;08:30" << at("2026-12-21 07:00:00") << at("2026-12-21 08:30:00");
        // The next time must be strictly later than now. If an equal time counted, a run at
        // 08:30:00 would plan 08:30:00 again.
        QTest::newRow("exactly at a time plans the next") << "08:30;12:00" << at("2026-12-21 08:30:00")
                                                            << at("2026-12-21 12:00:00");
        QTest::newRow("over the year's end") << "06:00" << at("2026-12-31 23:59:59") << at("2027-01-01 06:00:00");
    }

    void plan()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, next);
        DownloadSchedule s;
        s.load(true, text, now);
        QCOMPARE(s.next(), next);
        // The text carries no date: a plan for tomorrow at 08:30 reads just "08:30".
        QCOMPARE(s.nextText(), next.time().toString(QStringLiteral("HH:mm")));
    }

    void offOrUnreadablePlansNothing()
    {
        DownloadSchedule s;
        s.load(false, QStringLiteral("08:30"), at("2026-12-21 07:00:00"));
        QVERIFY(!s.planned());
        QVERIFY(s.nextText().isEmpty());
        // Switched on this time, but the one-digit hour makes the list empty, so there is nothing
        // to plan.
        s.load(true, QStringLiteral("8:30"), at("2026-12-21 07:00:00"));
        QVERIFY(!s.planned());
        // With no plan due stays false, however late the tick is.
        QVERIFY(!s.due(at("2026-12-22 09:00:00")));
    }

    void firesOnceForEachPlannedTimeEvenWhenLate()
    {
        DownloadSchedule s;
        s.load(true, QStringLiteral("08:30;12:00"), at("2026-12-21 08:00:00"));
        QVERIFY(!s.due(at("2026-12-21 08:29:59")));
        // The machine slept through 08:30: the late tick still fires, once.
        QVERIFY(s.due(at("2026-12-21 08:47:13")));
        // advance gets the time of the tick, not the planned time. The first time after 08:47:13
        // is 12:00, so 08:30 cannot fire twice.
        s.advance(at("2026-12-21 08:47:13"));
        QCOMPARE(s.next(), at("2026-12-21 12:00:00"));
        QVERIFY(!s.due(at("2026-12-21 11:59:59")));
        QVERIFY(s.due(at("2026-12-21 12:00:00")));
        s.advance(at("2026-12-21 12:00:00"));
        // The next day comes too.
        QCOMPARE(s.next(), at("2026-12-22 08:30:00"));
        // Asleep over both of tomorrow's times: one run, then the day after.
        QVERIFY(s.due(at("2026-12-22 13:00:00")));
        // Planning from 13:00 passes over 12:00 as well, which is why two missed times give a
        // single run.
        s.advance(at("2026-12-22 13:00:00"));
        QCOMPARE(s.next(), at("2026-12-23 08:30:00"));
    }

    void clockSetBack_data()
    {
        QTest::addColumn<QDateTime>("plannedAt");
        QTest::addColumn<QDateTime>("setBackTo");
        QTest::addColumn<QDateTime>("next");
        // Planned at 13:00 on the 22nd, the next time is 08:30 on the 23rd. Keeping that after the
        // correction to the 21st would lose the runs in between.
        QTest::newRow("a day ahead, put right") << at("2026-12-22 13:00:00") << at("2026-12-21 09:00:00")
                                                << at("2026-12-21 12:00:00");
        QTest::newRow("an hour back over a time") << at("2026-12-21 12:10:00") << at("2026-12-21 11:10:00")
                                                  << at("2026-12-21 12:00:00");
        // The 12:00 run is already behind the plan at 12:00:20. Replanning from 11:59:50 would
        // repeat it, so a step this small keeps 08:30 of the next day.
        QTest::newRow("half a minute back: planned as it was") << at("2026-12-21 12:00:20") << at("2026-12-21 11:59:50")
                                                                << at("2026-12-22 08:30:00");
    }

    // A PC clock set back keeps the times it comes to again: the next time is
    // planned from the corrected clock, and it fires there.
    void clockSetBack()
    {
        QFETCH(QDateTime, plannedAt);
        QFETCH(QDateTime, setBackTo);
        QFETCH(QDateTime, next);
        DownloadSchedule s;
        s.load(true, QStringLiteral("08:30;12:00"), plannedAt);
        // This call does two jobs: it answers false and, for a large step back, moves the plan.
        // next() therefore has to be read after it.
        QVERIFY(!s.due(setBackTo));
        QCOMPARE(s.next(), next);
        QVERIFY(!s.due(next.addSecs(-1)));
        QVERIFY(s.due(next));
    }

    void dialog_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("SQLite") << Backend::SQLite;
        QTest::newRow("PostgreSQL") << Backend::PostgreSQL;
    }

    void dialog()
    {
        QFETCH(Backend, backend);
        TDM dm;
        if (!openFresh(backend, dm))
            QSKIP("no PostgreSQL server");
        Language lang;
        TestPrompter prompter;
        int replans = 0;
        {
            TFrmAutoDown d(dm.database(), &prompter, lang, TFontSet(), QStringLiteral("系统提示"), [&] { ++replans; });
            QVERIFY(!d.CB1->isChecked());
            QVERIFY(!d.GroupBox1->isEnabled());
            d.CB1->setChecked(true);
            QVERIFY(d.GroupBox1->isEnabled());
            // Switched on with no times, OK is refused and the dialog stays open. takeLast also
            // removes the text, so the later comparison sees just the duplicate's message.
            d.S_OK->click();
            QCOMPARE(prompter.texts.takeLast(), QStringLiteral("需要输入定时下载的时间！"));
            // Added out of order and with 08:30 twice: the edit ends up sorted, holding three
            // times.
            for (const char* t : {"17:45", "08:30", "12:00", "08:30"}) {
                d.S_Time->setTime(QTime::fromString(QLatin1String(t), QStringLiteral("HH:mm")));
                d.S_Add->click();
            }
            QCOMPARE(prompter.texts, QStringList{"该时间已经存在！"});
            QCOMPARE(d.E_Time->text(), QStringLiteral("08:30;12:00;17:45"));
            // Three times are held already, so 01:00 and 02:00 fill the five places and 03:00 is
            // turned away.
            for (const char* t : {"01:00", "02:00", "03:00"}) {
                d.S_Time->setTime(QTime::fromString(QLatin1String(t), QStringLiteral("HH:mm")));
                d.S_Add->click();
            }
            QCOMPARE(prompter.texts.last(), QStringLiteral("最多只能设置5个时间！"));
            QCOMPARE(d.E_Time->text(), QStringLiteral("01:00;02:00;08:30;12:00;17:45"));
            d.S_OK->click();
            QCOMPARE(prompter.texts.last(), QStringLiteral("定时下载设置完成！"));
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        // The refused OK did not call back; the saving one did, once.
        QCOMPARE(replans, 1);
        BaseParaSchedule s = ReadBaseParaSchedule(dm.database());
        QVERIFY(s.IsAutoDownRec);
        QCOMPARE(s.DownRecTime, QStringLiteral("01:00;02:00;08:30;12:00;17:45"));

        // Cancel changes nothing; off with an empty list saves both.
        {
            TFrmAutoDown d(dm.database(), &prompter, lang, TFontSet(), QStringLiteral("系统提示"), {});
            QCOMPARE(d.E_Time->text(), QStringLiteral("01:00;02:00;08:30;12:00;17:45"));
            d.S_Clear->click();
            d.S_Exit->click();
        }
        QCOMPARE(ReadBaseParaSchedule(dm.database()).DownRecTime, QStringLiteral("01:00;02:00;08:30;12:00;17:45"));
        {
            // The empty callback shows that saving works with nobody to notify.
            TFrmAutoDown d(dm.database(), &prompter, lang, TFontSet(), QStringLiteral("系统提示"), {});
            d.S_Clear->click();
            d.CB1->setChecked(false);
            d.S_OK->click();
        }
        s = ReadBaseParaSchedule(dm.database());
        QVERIFY(!s.IsAutoDownRec);
        QCOMPARE(s.DownRecTime, QString());
    }

    // Borrows the backend rows, so both database tests cover the same servers.
    void emptyTableGetsItsRow_data() { dialog_data(); }

    void emptyTableGetsItsRow()
    {
        QFETCH(Backend, backend);
        TDM dm;
        if (!openFresh(backend, dm))
            QSKIP("no PostgreSQL server");
        // Without a row, writing cannot be a plain update: it has to insert one, and the company
        // name passed in fills that new row.
        QVERIFY(dm.query().exec(QStringLiteral("Delete from BasePara")));
        QVERIFY(!ReadBaseParaSchedule(dm.database()).found);
        QString error;
        QVERIFY2(WriteBaseParaSchedule(dm.database(), true, QStringLiteral("08:30"), QStringLiteral("总公司"), &error),
                 qPrintable(error));
        QSqlQuery q = dm.query();
        QVERIFY(q.exec(QStringLiteral("Select Company, IsAutoDownRec, DownRecTime from BasePara")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("总公司"));
        QVERIFY(q.value(1).toBool());
        QCOMPARE(q.value(2).toString(), QStringLiteral("08:30"));
        // One row and no more: the write must not leave a second one behind.
        QVERIFY(!q.next());
    }
};

QTEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
