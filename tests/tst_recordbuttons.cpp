// The record area's two test commands behind the hidden buttons of Panel4,
// clicked as the buttons are and served by a simulated terminal: the
// database's records written back to the checked terminals (Button2) and
// one page of new records read from the first terminal of the list
// (Button1), with the boxes, log lines, row marks and status texts they
// leave, and the operation they hold while they run.

#include "DownloadCommands.h"
#include "WindowRig.h"

#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace quorvel;
using ::testing::Ms;
using ::testing::WindowRig;

namespace {

const QString kBusy = QStringLiteral("正在执行其他操作，请稍后再试！");

// The records the terminal keeps of a user id (5 bytes) and a time (4 bytes) written to it.
QByteArray Written(const char* user, const char* time)
{
    return QByteArray::fromHex(QByteArray(user).replace(' ', "") + QByteArray(time).replace(' ', "") + "0100000000");
}

// Every reply to one command comes after ms.
sim::Fault Slow(quint8 command, int ms)
{
    sim::Fault f;
    f.kind = sim::Fault::Delay;
    f.value = ms;
    f.command = command;
    return f;
}

}  // namespace

class TestRecordButtons : public QObject {
    Q_OBJECT

    std::unique_ptr<quorvel::testing::TestDatabases> dbs_;
    std::unique_ptr<WindowRig> rig_;  // its terminal is machine 1 on TCP

    sim::Terminal& terminal() { return rig_->sim->terminal(); }

    QList<int> sent() { return rig_->commands(); }

    // "1[A]" on the simulated terminal and "2[B]", which nobody answers, both checked.
    std::unique_ptr<TFrmMain> window()
    {
        terminal().setModel("J3");
        auto form = rig_->window(*dbs_);
        if (!form)
            return nullptr;
        WindowRig::addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", "0"}, {"2", "B", "2", "1", "127.0.0.2", "0"}});
        return form;
    }

    static QPushButton* button(TFrmMain& form, const char* name)
    {
        return form.findChild<QWidget*>(QStringLiteral("Panel4"))->findChild<QPushButton*>(QLatin1String(name));
    }

    static void store(TFrmMain& form, const QList<QStringList>& rows)
    {
        QSqlQuery q = form.dm().query();
        for (const QStringList& r : rows) {
            QVERIFY(q.prepare("Insert into Checkinout(Userid,CheckTime,CheckType,Sensorid) values(?,?,'I',?)"));
            for (const QString& v : r)
                q.addBindValue(v);
            QVERIFY(q.exec());
        }
    }

    static int stored(TFrmMain& form, const QString& sensorid)
    {
        QSqlQuery q = form.dm().query();
        q.prepare("Select count(*) from Checkinout where Sensorid=?");
        q.addBindValue(sensorid);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }

    // The log memo's lines without their time stamps.
    static QStringList lines(TFrmMain& form)
    {
        QStringList out;
        for (const QString& l : WindowRig::log(form).split(u'\n', Qt::SkipEmptyParts))
            out << l.mid(QStringLiteral("[yyyy-mm-dd hh:mm:ss]").size());
        return out;
    }

    // Clicks the button and waits for the operation it starts; it holds the operation meanwhile.
    static void clickAndWait(TFrmMain& form, QPushButton* b)
    {
        QSignalSpy finished(&form, &TFrmMain::operationFinished);
        b->click();
        QVERIFY(form.operationRunning());
        QVERIFY(finished.wait(Ms(15000)));
        QVERIFY(!form.operationRunning());
    }

private slots:
    void initTestCase() { dbs_ = std::make_unique<quorvel::testing::TestDatabases>(); }
    void cleanupTestCase() { dbs_.reset(); }

    void init()
    {
        rig_ = std::make_unique<WindowRig>();
        QVERIFY(rig_->start());
    }
    void cleanup() { rig_.reset(); }

    // The buttons are part of the window but never shown.
    void buttonsAreNeverShown()
    {
        auto form = window();
        QVERIFY(form);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        for (int family : {0, 3, 6, 9}) {
            form->setDeviceType(family);
            form->ApplyDeviceFamilyUI();
            for (const auto& [name, caption] : {std::pair{"Button1", "测试记录"}, std::pair{"Button2", "恢复记录"}}) {
                QPushButton* b = button(*form, name);
                QVERIFY2(b, name);
                QCOMPARE(b->text(), QString::fromUtf8(caption));
                QVERIFY(b->isHidden());
                QVERIFY(!b->isVisible());
            }
        }
    }

    // Every stored record, of every terminal, in the order stored, to each
    // checked terminal; a row whose user id is not a number is logged and
    // passed over; a terminal that cannot be reached goes offline.
    void sendBackToTheCheckedTerminals()
    {
        auto form = window();
        QVERIFY(form);
        terminal().records().setRecords(0);
        store(*form, {{"123", "2000-01-03 00:00:01", "9"}, {"X1", "2024-01-01 08:00:00", "1"}, {"123", "2000-01-02 00:00:00", "1"}});
        clickAndWait(*form, button(*form, "Button2"));

        QCOMPARE(rig_->prompter.texts(),
                 QStringList{QStringLiteral("本操作将处理所有选择的机器：\r\n1[A]\r\n2[B]\r\n确定要继续吗？")});
        QCOMPARE(terminal().records().records(),
                 QList<QByteArray>({Written("00 00 00 00 7B", "00 01 51 81"), Written("00 00 00 00 7B", "00 00 00 00")}));
        QCOMPARE(terminal().records().newRecordCount(), 2);
        QCOMPARE(lines(*form), QStringList({"恢复记录...", "1[A]恢复记录：", "1[A]考勤记录无法发送，用户：X1，时间：2024-01-01 08:00:00",
                                            "2[B]恢复记录：", "2[B]连接不到机器"}));
        QCOMPARE(WindowRig::status(*form), QStringLiteral("恢复记录完成"));
        QCOMPARE(form->terminalList().row(0).Image, kImageOnline);
        QCOMPARE(form->terminalList().row(1).Image, kImageOffline);
        QVERIFY(form->findChild<QWidget*>(QStringLiteral("dxRibbon1"))->isEnabled());
        QVERIFY(!form->findChild<QWidget*>(QStringLiteral("SP_Stop"))->isEnabled());
    }

    // Nothing stored: nothing is sent, and the terminal counts as served.
    void sendBackWithNothingStored()
    {
        auto form = window();
        QVERIFY(form);
        form->terminalList().setChecked(1, false);
        clickAndWait(*form, button(*form, "Button2"));
        QCOMPARE(sent(), QList<int>());
        QCOMPARE(form->terminalList().row(0).Image, kImageOnline);
        QCOMPARE(lines(*form), QStringList({"恢复记录...", "1[A]恢复记录："}));
        QCOMPARE(WindowRig::status(*form), QStringLiteral("恢复记录完成"));
    }

    // Nothing checked, or the question cancelled: nothing happens.
    void sendBackRefused_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("box");
        QTest::newRow("nothing checked") << false << "尚未选择考勤机！";
        QTest::newRow("cancelled") << true << "本操作将处理所有选择的机器：\r\n1[A]\r\n2[B]\r\n确定要继续吗？";
    }
    void sendBackRefused()
    {
        QFETCH(bool, checked);
        QFETCH(QString, box);
        auto form = window();
        QVERIFY(form);
        store(*form, {{"1", "2024-01-01 08:00:00", "1"}});
        if (!checked) {
            form->terminalList().setChecked(0, false);
            form->terminalList().setChecked(1, false);
        }
        rig_->prompter.answer = [](const QString&) { return false; };
        button(*form, "Button2")->click();
        QVERIFY(!form->operationRunning());
        QCOMPARE(rig_->prompter.texts(), QStringList{box});
        QVERIFY(WindowRig::log(*form).isEmpty());
        QCOMPARE(sent(), QList<int>());
    }

    // A stop takes effect before the next terminal; the one being served
    // gets every record and stays online.
    void sendBackStopped()
    {
        auto form = window();
        QVERIFY(form);
        store(*form, {{"1", "2024-01-01 08:00:00", "1"}, {"2", "2024-01-01 08:01:00", "1"}, {"3", "2024-01-01 08:02:00", "1"}});
        terminal().records().setRecords(0);
        terminal().setFault(Slow(0x41, 150));
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        button(*form, "Button2")->click();
        QTRY_VERIFY_WITH_TIMEOUT(sent().contains(0x41), Ms(10000));
        form->findChild<QPushButton*>(QStringLiteral("SP_Stop"))->click();
        QVERIFY(finished.wait(Ms(15000)));
        QCOMPARE(terminal().records().recordCount(), 3);
        QCOMPARE(form->terminalList().row(0).Image, kImageOnline);
        QCOMPARE(lines(*form), QStringList({"恢复记录...", "1[A]恢复记录：", "结束当前操作"}));
        QCOMPARE(WindowRig::status(*form), QStringLiteral("结束当前操作"));
    }

    // One page of new records from the first terminal of the list, checked
    // or not, without a question; its model and version are read first.
    void testReadOfTheFirstTerminal()
    {
        auto form = window();
        QVERIFY(form);
        form->terminalList().setChecked(0, false);
        terminal().records().setRecords(30, 4);
        clickAndWait(*form, button(*form, "Button1"));
        QVERIFY(rig_->prompter.boxes.isEmpty());
        QCOMPARE(sent(), QList<int>({0x48, 0x30, 0x3C, 0x40, 0x4E}));
        QCOMPARE(stored(*form, "1"), 25);
        QCOMPARE(terminal().records().newRecordCount(), 1);
        QCOMPARE(form->terminalList().row(0).Image, kImageOnline);
        QCOMPARE(form->terminalList().row(0).ModelName, QStringLiteral("J3"));
        QVERIFY2(lines(*form).isEmpty(), qPrintable(WindowRig::log(*form)));
        // Records of a terminal that counts plain seconds: user 5 came at 2012-06-01 00:04:00.
        QSqlQuery q = form->dm().query();
        QVERIFY(q.exec("Select CheckTime from Checkinout where Userid='5'") && q.next());
        QCOMPARE(DateTimeValue(q.value(0)), QDateTime(QDate(2012, 6, 1), QTime(0, 4)));
    }

    // Nothing new: no page is asked for; the text is left out while monitoring.
    void testReadWithNothingNew_data()
    {
        QTest::addColumn<bool>("monitoring");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("monitoring off") << false << QStringList{"1[A]没有新记录"};
        QTest::newRow("monitoring on") << true << QStringList();
    }
    void testReadWithNothingNew()
    {
        QFETCH(bool, monitoring);
        QFETCH(QStringList, log);
        auto form = window();
        QVERIFY(form);
        terminal().records().setRecords(3, 3);
        if (monitoring) {
            form->action(QStringLiteral("S_Start"))->trigger();
            form->downloadCommands().timer1()->stop();  // no pass of its own meanwhile
            QVERIFY(form->monitoringOn());
        }
        clickAndWait(*form, button(*form, "Button1"));
        QVERIFY(!sent().contains(0x40));
        QCOMPARE(sent().last(), 0x3C);
        QCOMPARE(lines(*form), log);
        QCOMPARE(form->terminalList().row(0).Image, kImageOnline);
    }

    void testReadUnreachable()
    {
        auto form = window();
        QVERIFY(form);
        rig_->sim.reset();
        clickAndWait(*form, button(*form, "Button1"));
        QCOMPARE(lines(*form), QStringList{"1[A]连接不到机器"});
        QCOMPARE(form->terminalList().row(0).Image, kImageOffline);
    }

    // With no terminal in the list the click does nothing.
    void testReadWithNoTerminal()
    {
        terminal().setModel("J3");
        auto form = rig_->window(*dbs_);
        QVERIFY(form);
        button(*form, "Button1")->click();
        QVERIFY(!form->operationRunning());
        QVERIFY(rig_->prompter.boxes.isEmpty());
        QCOMPARE(sent(), QList<int>());
    }

    // While one of them runs, nothing else starts, neither the other nor a record command.
    void eachHoldsTheOperation()
    {
        auto form = window();
        QVERIFY(form);
        terminal().records().setRecords(3);
        terminal().setFault(Slow(0x3C, 100));
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        button(*form, "Button1")->click();
        QVERIFY(form->operationRunning());
        button(*form, "Button2")->click();
        form->action(QStringLiteral("S_ReadNewRec"))->trigger();
        button(*form, "Button1")->click();
        QCOMPARE(rig_->prompter.texts(), QStringList({kBusy, kBusy, kBusy}));
        QVERIFY(finished.wait(Ms(15000)));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(stored(*form, "1"), 3);
    }
};

QTEST_MAIN(TestRecordButtons)
#include "tst_recordbuttons.moc"
