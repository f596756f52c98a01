// The status table editor and the status switch dialog as the operator meets
// them: opened from their commands, edited through their views and buttons,
// sent to simulated terminals, with what the terminals and the database then
// hold, the window's status cache after the editor closed, and the switch
// dialog's buttons held while its call runs.

#include "CommandRigs.h"
#include "FrmSetStatus.h"
#include "FrmStatus.h"
#include "WindowRig.h"
#include "areas/StatusArea.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTimeEdit>

using namespace quorvel;
using ::testing::Hex;
using ::testing::Ms;
using ::testing::WindowRig;

namespace {

QByteArray VersionBlock(const QByteArray& version)
{
    return version.leftJustified(8, char(0)) + QByteArray(8, char(0xFF)) + QByteArray(1, 0) + QByteArray(1, char(0x12));
}

// A list block from the layout: count, then each entry at 1 + size * index.
QByteArray ListBlock(qsizetype total, qsizetype entrySize, int count, int index, const QByteArray& entry)
{
    QByteArray b(total, char(0));
    b[0] = char(count);
    b.replace(1 + entrySize * index, entry.size(), entry);
    return b;
}

QByteArray Utf16BE(const QByteArray& ascii)
{
    QByteArray out;
    for (char c : ascii)
        out.append(char(0)).append(c);
    return out;
}

// Types a value into a grid cell the way the operator does: select, edit, type, Enter.
void TypeIntoCell(QTableView* grid, int row, int column, const QString& text)
{
    const QModelIndex index = grid->model()->index(row, column);
    // Editors of cells edited before may linger until deleted later.
    const QList<QLineEdit*> before = grid->viewport()->findChildren<QLineEdit*>();
    grid->setCurrentIndex(index);
    grid->edit(index);
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>()) {
        if (!before.contains(e))
            editor = e;
    }
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view takes the value from the editor on its next turn of the event loop.
    QCoreApplication::processEvents();
}

int SwitchWrites(sim::TerminalSimulator& s)
{
    int n = 0;
    for (const auto& r : s.terminal().requests())
        n += r.command == 0x21;
    return n;
}

}  // namespace

class TestStatusDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<quorvel::testing::TestDatabases> dbs_;
    std::unique_ptr<WindowRig> rig_;                // "1[A]": TCP, machine 1
    std::unique_ptr<sim::TerminalSimulator> com_;  // "2[B]": RS-485 on COM1, machine 2
    ::testing::FixedPorts ports_;

    sim::StatusArea& statusesOf(sim::TerminalSimulator& s) { return s.terminal().area<sim::StatusArea>(); }

    // A window with the rows given (ClientNumber, ClientName, ClientID,
    // Linkmode, IPaddress, DeviceType), in a family that shows every command.
    std::unique_ptr<TFrmMain> window(const QList<QStringList>& rows)
    {
        auto form = rig_->window(*dbs_);
        if (!form)
            return nullptr;
        form->operations().link().setSerialPorts(&ports_);
        WindowRig::addTerminals(*form, rows);
        form->setDeviceType(3);
        form->ApplyDeviceFamilyUI();
        return form;
    }

    static QList<QStringList> tcpAndCom() { return {{"1", "A", "1", "1", "127.0.0.1", "0"}, {"2", "B", "2", "2", "1", "0"}}; }

    template <class Dialog>
    static void run(TFrmMain& form, const QString& command, const std::function<void(Dialog&)>& drive)
    {
        form.setDialogRunner([drive](QDialog& d) {
            drive(static_cast<Dialog&>(d));
            return d.result();
        });
        form.action(command)->trigger();
    }

private slots:
    void initTestCase() { dbs_ = std::make_unique<quorvel::testing::TestDatabases>(); }
    void cleanupTestCase() { dbs_.reset(); }

    void init()
    {
        rig_ = std::make_unique<WindowRig>();
        QVERIFY(rig_->start());
        com_ = std::make_unique<sim::TerminalSimulator>();
        com_->terminal().setMachine(2);
        ports_.paths_ = {com_->openPty()};
        QVERIFY(!ports_.paths_[0].isEmpty());
    }
    void cleanup()
    {
        rig_.reset();
        com_.reset();
    }

    // A table with rows 0..7 only: the editor shows what is there, edits go
    // to the table, and closing makes all 16 rows and reads the cache again.
    // Nothing reaches the terminals.
    void editorKeepsSixteenRowsAndRefreshesTheCache()
    {
        auto form = window(tcpAndCom());
        QVERIFY(form);
        QSqlQuery q = form->dm().query();
        QVERIFY(q.exec("Delete from Status where Statusid >= 8"));
        QCOMPARE(form->dm().Status[3].StatusChar, QStringLiteral("3"));

        int shown = 0;
        QStringList firstRow;
        bool idEditable = true;
        run<TFrmStatus>(*form, "S_State", [&](TFrmStatus& d) {
            QAbstractItemModel* m = d.cxGrid1->model();
            shown = m->rowCount();
            for (int c = 0; c < m->columnCount(); ++c)
                firstRow << m->headerData(c, Qt::Horizontal).toString() + "=" + m->index(0, c).data().toString();
            idEditable = m->flags(m->index(3, 0)).testFlag(Qt::ItemIsEditable);
            TypeIntoCell(d.cxGrid1, 3, 1, "XYZ");  // the column holds two characters
            TypeIntoCell(d.cxGrid1, 3, 2, "Overtime");
            d.reject();
        });
        QCOMPARE(shown, 8);
        QCOMPARE(firstRow, (QStringList{"状态值=0", "表示字符=I", "状态描述说明=0"}));
        QVERIFY(!idEditable);

        QVERIFY(q.exec("Select Statusid, StatusChar, StatusText from Status order by Statusid"));
        QStringList table;
        while (q.next())
            table << q.value(0).toString() + "/" + q.value(1).toString() + "/" + q.value(2).toString();
        QCOMPARE(table.size(), 16);
        QCOMPARE(table[3], QStringLiteral("3/XY/Overtime"));
        QCOMPARE(table[8], QStringLiteral("8/8/8"));
        QCOMPARE(table[15], QStringLiteral("15/15/15"));
        // The cache: records imported now with status 3 get "XY".
        const StatusCache& cache = form->dm().Status;
        QCOMPARE(cache[3].StatusChar, QStringLiteral("XY"));
        QCOMPARE(cache[3].StatusText, QStringLiteral("Overtime"));
        QCOMPARE(cache[15].Statusid, QStringLiteral("15"));
        QCOMPARE(cache[15].StatusText, QStringLiteral("15"));
        QCOMPARE(rig_->sim->terminal().requestCount(), 0);
        QCOMPARE(com_->terminal().requestCount(), 0);
    }

    // The editor's button sends the table to every checked terminal, each in
    // the form its own version asks for (A narrow, B wide), passes over the
    // face terminal, and closes.
    void editorSendsTheTableInEachTerminalsForm()
    {
        rig_->sim->terminal().setFirmware(VersionBlock("V1.01.02"));
        auto form = window({{"1", "A", "1", "1", "127.0.0.1", "0"},
                            {"2", "B", "2", "2", "1", "0"},
                            {"3", "C", "3", "1", "127.0.0.2", "1"}});
        QVERIFY(form);
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        bool closed = false;
        run<TFrmStatus>(*form, "S_State", [&](TFrmStatus& d) {
            TypeIntoCell(d.cxGrid1, 3, 2, "Overtime");
            QTest::mouseClick(d.S_Set, Qt::LeftButton);
            closed = d.result() == QDialog::Accepted;
        });
        QVERIFY(closed);
        QVERIFY(finished.wait(Ms(10000)));

        QCOMPARE(rig_->prompter.texts("confirm").size(), 1);
        QVERIFY(rig_->prompter.texts("confirm")[0].contains("1[A]\r\n2[B]\r\n3[C]"));
        QVERIFY(statusesOf(*rig_->sim).narrow());
        QCOMPARE(Hex(statusesOf(*rig_->sim).statusList()), Hex(ListBlock(161, 10, 4, 3, "Overtime")));
        QVERIFY(!statusesOf(*com_).narrow());
        QCOMPARE(Hex(statusesOf(*com_).statusList()), Hex(ListBlock(321, 20, 4, 3, Utf16BE("Overtime"))));
        const QString log = WindowRig::log(*form);
        QVERIFY2(log.contains("1[A]设置终端状态列表成功"), qPrintable(log));
        QVERIFY(log.contains("2[B]设置终端状态列表成功"));
        QVERIFY(log.contains("3[C]该机型无此功能 MienTrak"));
        QVERIFY(log.contains("]设置终端状态列表..."));
        QCOMPARE(WindowRig::status(*form), QStringLiteral("设置终端状态列表完成"));
        // Each terminal's version went into its row.
        QCOMPARE(form->terminalList().row(0).Firmware.left(8), QStringLiteral("V1.01.02"));
        QCOMPARE(form->terminalList().row(1).Firmware.left(8), QStringLiteral("V2.08.80"));
        QCOMPARE(form->dm().Status[3].StatusText, QStringLiteral("Overtime"));
    }

    void switchDialogRefuses_data()
    {
        QTest::addColumn<QString>("deviceType");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("box");
        QTest::newRow("nothing checked") << "0" << false << "尚未选择考勤机！";
        QTest::newRow("one face terminal") << "1" << true << "该机型无此功能 MienTrak";
    }
    void switchDialogRefuses()
    {
        QFETCH(QString, deviceType);
        QFETCH(bool, checked);
        QFETCH(QString, box);
        auto form = window({{"1", "A", "1", "1", "127.0.0.1", deviceType}});
        QVERIFY(form);
        form->terminalList().setChecked(0, checked);
        bool shown = false;
        run<TFrmSetStatus>(*form, "S_Status", [&](TFrmSetStatus&) { shown = true; });
        QVERIFY(!shown);
        QCOMPARE(rig_->prompter.texts(), QStringList{box});
    }

    // Get reads the first checked terminal that is not a face terminal, even
    // with the face terminal selected; a day whose bytes are no time keeps its
    // pickers, and the log says so.
    void switchGetFillsTheForm()
    {
        rig_->sim->terminal().setModel("J3");
        statusesOf(*rig_->sim)
            .setSwitchEntry(3, QByteArray::fromHex("0800 0C1E 1900 1200") + QByteArray(20, 0) + QByteArray(1, 5));
        auto form = window({{"9", "F", "9", "1", "127.0.0.2", "1"}, {"1", "A", "1", "1", "127.0.0.1", "0"}});
        QVERIFY(form);
        form->selectRow(0);
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        QStringList items;
        QStringList times;
        int status = -2;
        bool heldWhileRunning = false;
        run<TFrmSetStatus>(*form, "S_Status", [&](TFrmSetStatus& d) {
            for (int i = 0; i < d.C_Status->count(); ++i)
                items << d.C_Status->itemText(i);
            QCOMPARE(d.C_sn->currentIndex(), -1);
            QCOMPARE(d.C_Status->currentIndex(), -1);
            QTest::mouseClick(d.S_Get, Qt::LeftButton);  // no entry chosen: nothing happens
            QCOMPARE(rig_->sim->terminal().requestCount(), 0);
            d.TimePickers[2]->setTime(QTime(7, 0));
            d.TimePickers[3]->setTime(QTime(7, 30));
            d.C_sn->setCurrentIndex(2);
            QTest::mouseClick(d.S_Get, Qt::LeftButton);
            d.S_ExitClick();  // cannot be left while the read runs
            heldWhileRunning = !d.S_Get->isEnabled() && !d.S_Set->isEnabled() && d.result() == 0;
            QVERIFY(finished.wait(Ms(10000)));
            QVERIFY(d.S_Get->isEnabled() && d.S_Set->isEnabled());
            for (QTimeEdit* p : d.TimePickers)
                times << p->time().toString("HH:mm");
            status = d.C_Status->currentIndex();
            d.S_ExitClick();
        });
        QVERIFY(heldWhileRunning);
        QStringList expectedItems;
        for (int i = 0; i < 16; ++i)
            expectedItems << form->dm().Status[size_t(i)].StatusText;
        QCOMPARE(items, expectedItems);
        QCOMPARE(rig_->sim->terminal().requests().last().command, quint8(0x20));
        QCOMPARE(Hex(rig_->sim->terminal().requests().last().data), QByteArray("03"));
        QCOMPARE(times.mid(0, 4), (QStringList{"08:00", "12:30", "07:00", "07:30"}));
        QCOMPARE(times.mid(4), QStringList(10, "00:00"));
        QCOMPARE(status, 5);
        const QString log = WindowRig::log(*form);
        QVERIFY2(log.contains("1[A]获取考勤状态切换设置成功"), qPrintable(log));
        QVERIFY(log.contains("1[A]星期二起止时间 25:00-18:00 不是有效的时间，该日的时间未改变"));
        QVERIFY(!log.contains("9[F]"));
    }

    void switchGetWithOnlyFaceTerminals()
    {
        auto form = window({{"8", "E", "8", "1", "127.0.0.2", "1"}, {"9", "F", "9", "1", "127.0.0.3", "1"}});
        QVERIFY(form);
        bool enabled = false;
        run<TFrmSetStatus>(*form, "S_Status", [&](TFrmSetStatus& d) {
            d.C_sn->setCurrentIndex(0);
            QTest::mouseClick(d.S_Get, Qt::LeftButton);
            enabled = d.S_Get->isEnabled();
            d.S_ExitClick();
        });
        QVERIFY(enabled);
        QCOMPARE(rig_->prompter.texts(), QStringList{"选择的终端都是人脸机，没有可以读取考勤状态切换设置的终端"});
        QVERIFY(!form->operationRunning());
    }

    // Set sends the entry shown to every checked terminal that has the
    // status switch; entry 16, Tuesday 13:05 to 18:00, status 1.
    void switchSetSendsTheEntryShown()
    {
        rig_->sim->terminal().setModel("J3");
        auto form = window({{"1", "A", "1", "1", "127.0.0.1", "0"},
                            {"2", "B", "2", "2", "1", "0"},
                            {"3", "C", "3", "1", "127.0.0.2", "1"}});
        QVERIFY(form);
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        bool heldWhileRunning = false;
        run<TFrmSetStatus>(*form, "S_Status", [&](TFrmSetStatus& d) {
            d.C_sn->setCurrentIndex(15);
            d.TimePickers[2]->setTime(QTime(13, 5, 42));  // the seconds do not travel
            d.TimePickers[3]->setTime(QTime(18, 0));
            QTest::mouseClick(d.S_Set, Qt::LeftButton);  // no status chosen: nothing happens
            QVERIFY(rig_->prompter.boxes.isEmpty());
            d.C_Status->setCurrentIndex(1);
            QTest::mouseClick(d.S_Set, Qt::LeftButton);
            heldWhileRunning = !d.S_Get->isEnabled() && !d.S_Set->isEnabled() && !d.S_Exit->isEnabled();
            QVERIFY(finished.wait(Ms(10000)));
            QVERIFY(d.S_Set->isEnabled());
            d.S_ExitClick();
        });
        QVERIFY(heldWhileRunning);
        QCOMPARE(rig_->prompter.texts("confirm").size(), 1);
        QCOMPARE(Hex(statusesOf(*rig_->sim).switchEntry(16)),
                 Hex(QByteArray(4, 0) + QByteArray::fromHex("0D051200") + QByteArray(20, 0) + QByteArray(1, 1)));
        QCOMPARE(SwitchWrites(*com_), 0);
        const QString log = WindowRig::log(*form);
        QVERIFY2(log.contains("1[A]设置考勤状态切换成功"), qPrintable(log));
        QVERIFY(log.contains("2[B]该机型无此功能X628"));
        QVERIFY(log.contains("3[C]该机型无此功能 MienTrak"));
        QVERIFY(log.contains("]设置考勤状态切换..."));
        QCOMPARE(WindowRig::status(*form), QStringLiteral("设置考勤状态切换完成"));
    }
};

QTEST_MAIN(TestStatusDialogs)
#include "tst_statusdialogs.moc"
