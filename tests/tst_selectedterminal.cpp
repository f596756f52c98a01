// The commands on the terminal selected in the list as the operator meets
// them: open the door (also by a double click), clear the administrators,
// the terminal information dialog and the machine number dialog, each picked
// from the list's pop-up menu and served by a simulated terminal, with the
// log lines, boxes and row marks they leave. The dialogs hold the terminal
// (an operation runs) for exactly their life, and no command starts while
// another operation runs.

#include "FrmSetMachineNumber.h"
#include "FrmUnitInfo.h"
#include "SimFace.h"
#include "TerminalPanel.h"
#include "WindowRig.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>

using namespace quorvel;
using ::testing::Ms;
using ::testing::WindowRig;
using quorvel::testing::Backend;

// Drives the main window against a simulated terminal and compares what each command leaves
// behind: the command bytes received, the log and boxes, the list row and the stored number. A
// test builds its window with window(), then triggers a menu command through pick(), or through
// runDialog() when the command opens a dialog that a callback has to operate. The work finishes
// asynchronously, so tests wait for operationFinished or for the dialog's busy() to clear before
// they compare. Each test run gets a new rig from init(), while the database helper is shared by
// the whole class. Resetting rig_->sim is how a test makes the terminal unreachable.
Q_DECLARE_METATYPE(sim::Fault)
Q_DECLARE_METATYPE(quorvel::testing::Backend)

namespace {

// The texts here are compared in full with what the window shows, so a change of wording there
// needs the same change here. This one answers commands picked on a face terminal.
const QString kMienTrak = QStringLiteral("该机型无此功能 MienTrak");
const QString kClearAsk = QStringLiteral("确定要清除设备上的管理员吗？");
// Used in two places: as the box when information cannot be read, and as the end of a log line
// when the machine number cannot be read.
const QString kInfoFailed = QStringLiteral("获取终端信息失败！");
const QString kBusy = QStringLiteral("正在执行其他操作，请稍后再试！");
const QString kRange = QStringLiteral("请输入机器号(1-99999999)！");
const QString kTaken = QStringLiteral("机器编号或机器序号已经存在！");

// A fault on the replies to one command, every time.
sim::Fault On(quint8 command, sim::Fault::Kind kind, int value = 0)
{
    // The fault is bound to one command, so the rest of the exchange is answered normally.
    // On(0x5E, Status) still lets the model be read with 0x48 and fails just the door.
    sim::Fault f;
    f.kind = kind;
    f.value = value;
    f.command = command;
    return f;
}

// The 18 data bytes of a version reply whose last byte is `last`.
QByteArray Version(quint8 last)
{
    // The parts add up to 8 + 8 + 1 + 1 = 18 bytes. The dialog shows the first eight as the
    // version, and the last byte decides whether it asks for the serial number or the machine
    // number.
    return QByteArray("V2.08.80") + QByteArray(8, char(0xFF)) + QByteArray(1, 0) + QByteArray(1, char(last));
}

QLineEdit* Edit(QDialog& d, int n)
{
    // The fields are found by object name. A name the dialog does not have gives a null pointer,
    // which the callers use unchecked, so n must stay within the dialog's fields.
    return d.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(n));
}

QStringList Fields(QDialog& d)
{
    QStringList out;
    // Edit1 to Edit8 land at indexes 0 to 7, so the version in Edit7 is at(6) in a comparison.
    for (int n = 1; n <= 8; ++n)
        out << Edit(d, n)->text();
    return out;
}

// The machine number stored for a terminal number.
QVariant StoredMachine(TFrmMain& form, const QString& clientNumber)
{
    QSqlQuery q = form.dm().query();
    if (!q.prepare("Select ClientID from FingerClient where ClientNumber=?"))
        return {};
    // A failed query and a missing row both give an invalid QVariant. It converts to 0, which
    // matches none of the numbers the tests expect.
    q.addBindValue(clientNumber);
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

}  // namespace

class TestSelectedTerminal : public QObject {
    Q_OBJECT

    std::unique_ptr<quorvel::testing::TestDatabases> dbs_;
    std::unique_ptr<WindowRig> rig_;  // its terminal is machine 1 on TCP

    // Dereferences the simulator, so it must not be called after a test has reset rig_->sim.
    sim::Terminal& terminal() { return rig_->sim->terminal(); }

    // Gives the command bytes in the order they were sent. Unlike terminal() it may be called once
    // the simulator is gone, and the unreachable row then expects an empty list.
    QList<int> sent() { return rig_->commands(); }

    // One terminal "1[A]", machine 1 on the rig's port, in a window of the given family.
    std::unique_ptr<TFrmMain> window(const QByteArray& model, const QString& type = "0", int family = 3,
                                     quorvel::testing::Backend backend = quorvel::testing::Backend::SQLite)
    {
        // The model decides which commands the window sends after its 0x48 query, so it is set
        // before any command can run.
        terminal().setModel(model);
        auto form = rig_->window(*dbs_, backend);
        if (!form)
            return nullptr;
        // The last value is the terminal type: "1" makes it a face terminal, which is served
        // through its SDK or refused, not sent frame commands.
        WindowRig::addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", type}});
        // The family has to be in place before the window adapts its controls to it.
        form->setDeviceType(family);
        form->ApplyDeviceFamilyUI();
        return form;
    }

    // The operator selects the first terminal, opens the pop-up and picks the command.
    static void pick(TFrmMain& form, const QString& command)
    {
        // The selection comes first and the pop-up handler second, as with a real right click, so
        // the action is checked in the state the menu would show it in.
        form.selectRow(0);
        form.terminalPanel().dxPopupMenu1Popup();
        QAction* a = form.action(command);
        // A failed check returns from pick alone. The command is then not triggered, and the test
        // is marked as failed while its caller carries on.
        QVERIFY2(a->isVisible() && a->isEnabled(), qPrintable(command));
        a->trigger();
    }

    // Picks a dialog's command and hands the dialog to `drive`; false when no dialog opened.
    template <class Dialog>
    static bool runDialog(TFrmMain& form, const QString& command, const std::function<void(Dialog&)>& drive)
    {
        // Set before the class of the dialog is tested, so a dialog of another class counts as
        // opened although `drive` never sees it.
        bool shown = false;
        // The window hands its dialog to this runner, so `drive` acts as the operator while the
        // dialog is open. Returning from it ends the dialog's turn.
        form.setDialogRunner([&](QDialog& d) {
            shown = true;
            auto* dialog = qobject_cast<Dialog*>(&d);
            if (!dialog)
                return 0;
            drive(*dialog);
            return 0;
        });
        // The spy exists before the command is picked, so an operation that ends at once is still
        // counted. That is why size() is tested before wait(), which would otherwise wait for a
        // second signal.
        QSignalSpy finished(&form, &TFrmMain::operationFinished);
        pick(form, command);
        // A refusal starts no operation.
        if (form.operationRunning() && !(finished.size() == 1 || finished.wait(Ms(10000))))
            qWarning("the operation did not end");
        return shown;
    }

    template <class Dialog>
    static void waitIdle(Dialog& d)
    {
        // The retry loop keeps processing events, which the dialog needs to receive its replies. A
        // plain loop on busy() would never see it change.
        QTRY_VERIFY_WITH_TIMEOUT(!d.busy(), Ms(10000));
    }

private slots:
    // Made once for all tests; window() asks it for a database each time.
    void initTestCase() { dbs_ = std::make_unique<quorvel::testing::TestDatabases>(); }
    void cleanupTestCase() { dbs_.reset(); }

    void init()
    {
        // Runs before each data row too, so no fault, recorded command or box passes from one row
        // to the next.
        rig_ = std::make_unique<WindowRig>();
        QVERIFY(rig_->start());
    }
    // The window is a local of the test function, so it is already destroyed when the rig it talks
    // to goes away.
    void cleanup() { rig_.reset(); }

    // Open the door and clear the administrators, with every way they end.
    void doorAndAdministrators_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<sim::Fault>("fault");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("boxes");
        // An empty text means that no operation starts: the test then does not wait for one and
        // expects an empty log.
        QTest::addColumn<QString>("line");
        // Offline is also the mark of a row that was never contacted, so refused and cancelled
        // commands expect it as well as failed ones.
        QTest::addColumn<int>("image");
        QTest::addColumn<QList<int>>("commands");
        const sim::Fault none;
        const QString door = QStringLiteral("S_OpenDoor");
        const QString admins = QStringLiteral("S_ClearMG");
        // Opening takes two steps: 0x48 reads the model, and 0x5E follows if that model has a door
        // command.
        QTest::newRow("door opened") << door << QByteArray("J3") << "0" << true << none << true << QStringList()
                                     << "1[A]软件开门成功" << kImageOnline << QList<int>{0x48, 0x5E};
        // The command ends after the model query, yet the row turns online because the terminal
        // did answer.
        QTest::newRow("door: the model has none") << door << QByteArray("K14") << "0" << true << none << true
                                                  << QStringList() << "1[A]该机型无此功能K14" << kImageOnline
                                                  << QList<int>{0x48};
        // A terminal that answers with a refusal is marked offline just like a silent one,
        // although the model query before it succeeded.
        QTest::newRow("door: refused") << door << QByteArray("J3") << "0" << true << On(0x5E, sim::Fault::Status)
                                       << true << QStringList() << "1[A]软件开门失败" << kImageOffline
                                       << QList<int>{0x48, 0x5E};
        QTest::newRow("door: model unreadable") << door << QByteArray("J3") << "0" << true
                                                << On(0x48, sim::Fault::NoReply) << true << QStringList()
                                                << "1[A]获取终端型号失败" << kImageOffline << QList<int>{0x48};
        QTest::newRow("door: unreachable") << door << QByteArray("J3") << "0" << false << none << true
                                           << QStringList() << "1[A]连接不到机器" << kImageOffline << QList<int>{};
        // The box comes before any connection is made, so nothing is sent and no log line appears.
        QTest::newRow("door: face terminal") << door << QByteArray("J3") << "1" << true << none << true
                                             << QStringList{kMienTrak} << "" << kImageOffline << QList<int>{};
        QTest::newRow("administrators cleared") << admins << QByteArray("X628") << "0" << true << none << true
                                                << QStringList{kClearAsk} << "1[A]清除管理员成功" << kImageOnline
                                                << QList<int>{0x48, 0x3D};
        QTest::newRow("administrators: the model keeps them")
            << admins << QByteArray("ZK9444") << "0" << true << none << true << QStringList{kClearAsk}
            << "1[A]该机型无此功能ZK9444" << kImageOnline << QList<int>{0x48};
        // The question is asked before the terminal is contacted. Cancelling therefore leaves no
        // command, no log line and an unchanged mark.
        QTest::newRow("administrators: cancelled") << admins << QByteArray("X628") << "0" << true << none << false
                                                   << QStringList{kClearAsk} << "" << kImageOffline << QList<int>{};
        // The terminal stays silent on the clearing command itself, so both command bytes are on
        // record although the clearing failed.
        QTest::newRow("administrators: no answer") << admins << QByteArray("X628") << "0" << true
                                                   << On(0x3D, sim::Fault::NoReply) << true << QStringList{kClearAsk}
                                                   << "1[A]清除管理员失败" << kImageOffline << QList<int>{0x48, 0x3D};
        QTest::newRow("administrators: face terminal") << admins << QByteArray("X628") << "1" << true << none << true
                                                       << QStringList{kMienTrak} << "" << kImageOffline
                                                       << QList<int>{};
    }
    void doorAndAdministrators()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, model);
        QFETCH(QString, type);
        QFETCH(bool, reachable);
        QFETCH(sim::Fault, fault);
        QFETCH(bool, answer);
        QFETCH(QStringList, boxes);
        QFETCH(QString, line);
        QFETCH(int, image);
        QFETCH(QList<int>, commands);
        auto form = window(model, type);
        QVERIFY(form);
        terminal().setFault(fault);
        // Taken before the command, so that the check below counts the openings this command
        // caused.
        const int doorsBefore = terminal().control().doorOpenings();
        // Removed after the window is built: the row is in the list as usual, and the connection
        // attempt is what fails.
        if (!reachable)
            rig_->sim.reset();
        rig_->prompter.answer = [answer](const QString&) { return answer; };
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        pick(*form, command);
        // Rows without a log line start no operation, and waiting for the end of one would fail by
        // timeout.
        if (!line.isEmpty())
            QVERIFY(finished.size() == 1 || finished.wait(Ms(10000)));
        QCOMPARE(rig_->prompter.texts(), boxes);
        // The question preselects Cancel, so a plain Enter cancels.
        for (const auto& b : rig_->prompter.boxes)
            QCOMPARE(b.cancelDefault, b.kind == QLatin1String("confirm"));
        const QStringList lines = WindowRig::log(*form).split(u'\n', Qt::SkipEmptyParts);
        if (line.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
        } else {
            QCOMPARE(lines.size(), 1);
            // Only the end is compared, so whatever the log puts before the terminal's name does
            // not matter.
            QVERIFY2(lines[0].endsWith(line), qPrintable(lines[0]));
        }
        QCOMPARE(form->terminalList().row(0).Image, image);
        // Connected is kept as text beside the image, and the two must agree.
        QCOMPARE(form->terminalList().row(0).Connected, image == kImageOnline ? QString("1") : QString("0"));
        QCOMPARE(sent(), commands);
        // The simulator's own counter shows whether the door really moved. Rows with a fault or
        // without a simulator are left out; for K14, where 0x5E is not sent, the expected
        // difference is 0.
        if (rig_->sim && fault.kind == sim::Fault::None && command == QLatin1String("S_OpenDoor"))
            QCOMPARE(terminal().control().doorOpenings() - doorsBefore, commands.contains(0x5E) ? 1 : 0);
        if (rig_->sim && fault.kind == sim::Fault::None && command == QLatin1String("S_ClearMG"))
            QCOMPARE(terminal().control().adminClears(), commands.contains(0x3D) ? 1 : 0);
        QVERIFY(!form->operationRunning());
    }

    // A double click on a terminal opens its door; with no terminal selected nothing happens.
    void doubleClickOpensTheDoor()
    {
        auto form = window("J3", "0", 6);
        QVERIFY(form);
        // Row -1 clears the selection. The double click and the action itself are then both tried,
        // since each is a separate way to reach the command.
        form->selectRow(-1);
        form->terminalPanel().dxPopupMenu1Popup();
        form->terminalPanel().cxListView1DblClick();
        form->action("S_OpenDoor")->trigger();
        QVERIFY(!form->operationRunning());
        QVERIFY(sent().isEmpty());

        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        // The same double click with a row selected now starts an operation, so the silence above
        // came from the missing selection.
        form->selectRow(0);
        form->terminalPanel().dxPopupMenu1Popup();
        form->terminalPanel().cxListView1DblClick();
        QVERIFY(finished.size() == 1 || finished.wait(Ms(10000)));
        QCOMPARE(terminal().control().doorOpenings(), 1);
        QVERIFY(WindowRig::log(*form).endsWith("1[A]软件开门成功"));
    }

    // While a dialog holds the terminal an operation runs: no other command
    // on the selected terminal starts; afterwards they do.
    void oneOperationAtATime()
    {
        auto form = window("J3");
        QVERIFY(form);
        bool held = false;
        QStringList refusals;
        const bool shown = runDialog<TFrmUnitInfo>(*form, "S_UnitInfo", [&](TFrmUnitInfo& d) {
            // Once the dialog has finished reading it is idle, yet the operation still counts as
            // running. What blocks the other commands is the open dialog, not traffic on the link.
            waitIdle(d);
            held = form->operationRunning();
            // Drops earlier boxes, so that what is collected next comes from the five attempts
            // alone.
            rig_->prompter.boxes.clear();
            // The dialog's own command is in the list too, so a second information dialog cannot
            // be opened over the first.
            for (const char* c : {"S_OpenDoor", "S_ClearMG", "S_UnitInfo", "S_MachineNumber", "S_Message"})
                form->action(c)->trigger();
            refusals = rig_->prompter.texts();
        });
        QVERIFY(shown);
        QVERIFY(held);
        QCOMPARE(refusals, QStringList(5, kBusy));
        QCOMPARE(terminal().control().doorOpenings(), 0);
        QVERIFY(!form->operationRunning());

        // The same command that was refused now runs, which shows that closing the dialog released
        // the terminal.
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        pick(*form, "S_OpenDoor");
        QVERIFY(finished.size() == 1 || finished.wait(Ms(10000)));
        QCOMPARE(terminal().control().doorOpenings(), 1);
    }

    // The information of a frame terminal: counts crossed into the fields
    // (new records in Edit5, all records in Edit6), the version, and the
    // serial number or, for older versions, the machine number.
    void information_data()
    {
        QTest::addColumn<quint8>("versionByte");
        QTest::addColumn<sim::Fault>("fault");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("image");
        QTest::addColumn<QList<int>>("commands");
        // The first six fields as the dialog should show them, decoded from the raw counts that
        // information() loads into the simulator.
        const QStringList counts{"1", "2", "3", "4", "20", "500"};
        const sim::Fault none;
        // The reading order is fixed: 0x3C for the counts, 0x48 for the model, 0x30 for the
        // version, then 0x24 for the serial number or 0x46 for the machine number.
        QTest::newRow("version 2: serial number")
            << quint8(2) << none << counts + QStringList{"V2.08.80", "SN0123456789ABCD"} << 0 << kImageOnline
            << QList<int>{0x3C, 0x48, 0x30, 0x24};
        QTest::newRow("version 1: machine number") << quint8(1) << none << counts + QStringList{"V2.08.80", "1"}
                                                   << 0 << kImageOnline << QList<int>{0x3C, 0x48, 0x30, 0x46};
        // A failed version does not stop the reading. With no version to go by, the dialog falls
        // back to the machine number, and the failure is told once.
        QTest::newRow("version unreadable: machine number")
            << quint8(2) << On(0x30, sim::Fault::Status) << counts + QStringList{"", "1"} << 1 << kImageOffline
            << QList<int>{0x3C, 0x48, 0x30, 0x46};
        // The counts come first, and without them nothing more is asked, so all eight fields stay
        // empty.
        QTest::newRow("counts unreadable") << quint8(2) << On(0x3C, sim::Fault::Status) << QStringList(8, "") << 1
                                           << kImageOffline << QList<int>{0x3C};
        // The counts already read are kept, while the version and the last field are not asked
        // for.
        QTest::newRow("model unreadable") << quint8(2) << On(0x48, sim::Fault::Status)
                                          << counts + QStringList{"", ""} << 1 << kImageOffline
                                          << QList<int>{0x3C, 0x48};
        QTest::newRow("serial unreadable") << quint8(2) << On(0x24, sim::Fault::NoReply)
                                           << counts + QStringList{"V2.08.80", ""} << 1 << kImageOffline
                                           << QList<int>{0x3C, 0x48, 0x30, 0x24};
    }
    void information()
    {
        QFETCH(quint8, versionByte);
        QFETCH(sim::Fault, fault);
        QFETCH(QStringList, fields);
        QFETCH(int, boxes);
        QFETCH(int, image);
        QFETCH(QList<int>, commands);
        auto form = window("J3");
        QVERIFY(form);
        // Firmware, counts and fault are all set before the command, because the dialog starts
        // reading as soon as it opens.
        terminal().setFirmware(Version(versionByte));
        // Six counts of three bytes, high byte first. The fifth, 0001F4, is 500 and the sixth,
        // 000014, is 20, while the fields show 20 in Edit5 and 500 in Edit6: the last two change
        // places on the way.
        terminal().counts().setRawCounts(QByteArray::fromHex("000001000002000003000004" "0001F4" "000014"));
        terminal().setFault(fault);
        QStringList got;
        QStringList told;
        bool held = false;
        QVERIFY(runDialog<TFrmUnitInfo>(*form, "S_UnitInfo", [&](TFrmUnitInfo& d) {
            waitIdle(d);
            got = Fields(d);
            told = rig_->prompter.texts();
            held = form->operationRunning();
            // Reading again must be possible after a failure too, so the button is enabled
            // whatever the row.
            QVERIFY(d.S_Get->isEnabled());
        }));
        QCOMPARE(got, fields);
        // The list repeats the failure text `boxes` times, so with 0 it is empty and no box may
        // have appeared.
        QCOMPARE(told, QStringList(boxes, kInfoFailed));
        QVERIFY(held);
        QCOMPARE(form->terminalList().row(0).Image, image);
        QCOMPARE(sent(), commands);
        QVERIFY(!form->operationRunning());
    }

    // S_Get reads again over the held terminal, the fields empty meanwhile;
    // the model read the first time is kept in the row.
    void readAgain()
    {
        auto form = window("J3");
        QVERIFY(form);
        bool emptied = false;
        QStringList second;
        QVERIFY(runDialog<TFrmUnitInfo>(*form, "S_UnitInfo", [&](TFrmUnitInfo& d) {
            waitIdle(d);
            // The delay holds the second reading open, so that the checks below meet the dialog in
            // the middle of it.
            terminal().setFault({sim::Fault::Delay, Ms(80)});
            QTest::mouseClick(d.S_Get, Qt::LeftButton);
            // Looked at right after the click, with no events processed in between: the fields are
            // cleared and the button disabled when the reading starts, not when the replies come.
            emptied = Fields(d) == QStringList(8, "") && !d.S_Get->isEnabled() && d.busy();
            QTest::mouseClick(d.S_Exit, Qt::LeftButton);  // not while it reads
            QVERIFY(d.busy());
            waitIdle(d);
            second = Fields(d);
        }));
        QVERIFY(emptied);
        QCOMPARE(second.at(6), QStringLiteral("V2.08.80"));
        // The counts are asked for twice but the model once, so the second reading took the model
        // from the row.
        QCOMPARE(sent().count(0x3C), 2);
        QCOMPARE(sent().count(0x48), 1);
        QCOMPARE(form->terminalList().row(0).ModelName, QStringLiteral("J3"));
    }

    // Fields the family has not are greyed, yet filled.
    void fieldsByFamily_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("fingerprints");
        QTest::addColumn<bool>("cards");
        // These families have fingerprints but no cards; the next group is the reverse, and the
        // last has both.
        for (int f : {0, 1, 13})
            QTest::addRow("family %d", f) << f << true << false;
        for (int f : {4, 7})
            QTest::addRow("family %d", f) << f << false << true;
        // The value -1 is in this group, so a family outside the two special lists leaves both
        // fields enabled.
        for (int f : {-1, 2, 3, 15})
            QTest::addRow("family %d", f) << f << true << true;
    }
    void fieldsByFamily()
    {
        QFETCH(int, family);
        QFETCH(bool, fingerprints);
        QFETCH(bool, cards);
        auto form = window("J3", "0", family);
        QVERIFY(form);
        // The command is reached from the pop-up in every family.
        form->terminalPanel().dxPopupMenu1Popup();
        // The four counters fill Edit1 to Edit4, with a different value in each so that a swap
        // would show.
        terminal().counts().setCounters({5, 6, 7, 8});
        bool fp = false, fpLabel = false, card = false, cardLabel = false;
        QStringList got;
        QVERIFY(runDialog<TFrmUnitInfo>(*form, "S_UnitInfo", [&](TFrmUnitInfo& d) {
            waitIdle(d);
            // Each field is checked together with its label, since both have to be greyed.
            fp = Edit(d, 2)->isEnabled();
            fpLabel = d.findChild<QLabel*>("Label2")->isEnabled();
            card = Edit(d, 4)->isEnabled();
            cardLabel = d.findChild<QLabel*>("Label4")->isEnabled();
            got = Fields(d);
        }));
        QCOMPARE(fp, fingerprints);
        QCOMPARE(fpLabel, fingerprints);
        QCOMPARE(card, cards);
        QCOMPARE(cardLabel, cards);
        // Holds for each family: 6 and 8 are present even where their fields are disabled, so
        // greying does not skip the filling.
        QCOMPARE(got.mid(0, 4), (QStringList{"5", "6", "7", "8"}));
    }

    // A face terminal through its SDK: the six fields it gives, the other two
    // empty and greyed whatever the family; a device that never answers ends
    // the wait with the failure box, and the dialog stays.
    void faceTerminal()
    {
        sim::ScriptedFaceSdk sdk;
        // The limit of Ms(300) keeps the step with the silent device short. The control is
        // declared before the window, so it outlives the window that is given a pointer to it.
        FaceControl control(&sdk, Ms(300));
        QVERIFY(control.Initialize());
        // The simulated device counts its users and records itself.
        sdk.setUsers(QList<FaceUserInfo>(12));
        sdk.setRecords(QList<FaceAccessRecord>(40));
        // Only values the device reports itself are set here. The 12 users and 40 records come
        // from the lists above.
        FaceDeviceInfo info;
        info.pwdCount = 3;
        info.newRecordCount = 9;
        info.softwareVersion = QStringLiteral("FV1.2.3");
        info.serialNumber = QStringLiteral("FS-0042");
        sdk.setDeviceInfo(info);
        // Family 4 would enable the card field of a frame terminal. Here it must be greyed all the
        // same, which shows that the type outweighs the family.
        auto form = window("J3", "1", 4);
        QVERIFY(form);
        // Must happen before the dialog is picked, because the link needs the control to reach a
        // face terminal.
        form->operations().link().setFaceControl(&control);

        QStringList first, second;
        bool greyed = false;
        int imageAfterFirst = -1;
        QStringList told;
        QVERIFY(runDialog<TFrmUnitInfo>(*form, "S_UnitInfo", [&](TFrmUnitInfo& d) {
            waitIdle(d);
            first = Fields(d);
            greyed = !Edit(d, 2)->isEnabled() && !Edit(d, 4)->isEnabled() &&
                     !d.findChild<QLabel*>("Label2")->isEnabled() && !d.findChild<QLabel*>("Label4")->isEnabled();
            // The row's mark may follow a little after the dialog turns idle, so it is polled
            // instead of read once.
            QTRY_COMPARE(form->terminalList().row(0).Image, kImageOnline);
            imageAfterFirst = form->terminalList().row(0).Image;
            sim::ScriptedFaceSdk::Answer silent;
            silent.silent = true;
            // Installed after the first reading has succeeded, so it is the second request that
            // gets no answer.
            sdk.script("GetDeviceInfo", silent);
            QTest::mouseClick(d.S_Get, Qt::LeftButton);
            waitIdle(d);
            second = Fields(d);
            told = rig_->prompter.texts();
            QVERIFY(d.S_Get->isEnabled());
        }));
        // Edit2 and Edit4 stay empty. The others hold users, passwords, new records, all records,
        // version and serial number.
        QCOMPARE(first, (QStringList{"12", "", "3", "", "9", "40", "FV1.2.3", "FS-0042"}));
        QVERIFY(greyed);
        QCOMPARE(imageAfterFirst, kImageOnline);
        QCOMPARE(second, QStringList(8, ""));
        QCOMPARE(told, QStringList{kInfoFailed});
        QCOMPARE(form->terminalList().row(0).Image, kImageOffline);
        // One request per reading: the silent one is not repeated.
        QCOMPARE(sdk.callCount("GetDeviceInfo"), 2);
        QVERIFY(!form->operationRunning());
    }

    // A terminal that cannot be reached gets the log line, turns offline, and no dialog opens.
    void informationUnreachable()
    {
        auto form = window("J3");
        QVERIFY(form);
        // Marked online first. Otherwise the row would be offline from the start, and the check
        // below would prove nothing.
        form->terminalList().markOnline(0, true);
        rig_->sim.reset();
        const bool shown = runDialog<TFrmUnitInfo>(*form, "S_UnitInfo", [](TFrmUnitInfo&) {});
        QVERIFY(!shown);
        QVERIFY(WindowRig::log(*form).endsWith("1[A]连接不到机器"));
        QCOMPARE(form->terminalList().row(0).Image, kImageOffline);
        // The failure is told in the log alone; a box is not raised for it.
        QVERIFY(rig_->prompter.boxes.isEmpty());
        QVERIFY(!form->operationRunning());
    }

    // The number read from the terminal, changed to one typed with leading
    // zeros: the terminal, the list row (as its hint shows it) and the
    // terminal's own FingerClient row carry the new number; another terminal
    // of the same name keeps its own.
    void machineNumberChanged_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<quint32>("number");
        QTest::addColumn<QList<int>>("commands");
        QTest::addColumn<Backend>("backend");
        // Leading zeros are dropped: "00123" goes out as 123. The number is read with 0x46 and
        // written with 0x47 after the model query.
        QTest::newRow("J3: 0x46 and 0x47") << QByteArray("J3") << "00123" << 123u << QList<int>{0x48, 0x46, 0x47}
                                           << Backend::SQLite;
        // This model uses another pair, 0x74 to read and 0x75 to write, so the model has to be
        // known before either step.
        QTest::newRow("X628: 0x74 and 0x75") << QByteArray("X628") << "77" << 77u << QList<int>{0x48, 0x74, 0x75}
                                             << Backend::SQLite;
        // The highest number accepted for this model; 256 is turned away in the failure table.
        QTest::newRow("ZK9444 up to 255") << QByteArray("ZK9444") << "255" << 255u << QList<int>{0x48, 0x46, 0x47}
                                          << Backend::SQLite;
        // The highest number the dialog takes, eight nines, carried through to the PostgreSQL
        // column as well.
        QTest::newRow("J3 on PostgreSQL") << QByteArray("J3") << "99999999" << 99999999u
                                          << QList<int>{0x48, 0x46, 0x47} << Backend::PostgreSQL;
    }
    void machineNumberChanged()
    {
        QFETCH(QByteArray, model);
        QFETCH(QString, typed);
        QFETCH(quint32, number);
        QFETCH(QList<int>, commands);
        QFETCH(Backend, backend);
        auto form = window(model, "0", 3, backend);
        // A missing PostgreSQL server skips the row unless the run requires one. In that case, and
        // for SQLite, a missing window is a failure.
        if (!form && backend == Backend::PostgreSQL && !quorvel::testing::TestDatabases::postgresRequired())
            QSKIP("no PostgreSQL server");
        QVERIFY(form);
        // The other terminal comes first in the table, so a search by name would find it first.
        QSqlQuery q = form->dm().query();
        QVERIFY(q.exec("Delete from FingerClient"));
        // Both terminals are named "A" and differ in terminal number. An update that searched by
        // name could hit terminal 2.
        WindowRig::addTerminals(*form, {{"2", "A", "2", "1", "127.0.0.2", "0"}, {"1", "A", "1", "1", "127.0.0.1", "0"}});
        QCOMPARE(form->terminalList().count(), 2);
        // The list puts terminal 1 first although it was added second, so selecting row 0 still
        // picks the simulated one.
        QCOMPARE(form->terminalList().row(0).ClientNumber, QStringLiteral("1"));
        QString shownFirst;
        bool held = false;
        bool closed = false;
        QVERIFY(runDialog<TFrmSetMachineNumber>(*form, "S_MachineNumber", [&](TFrmSetMachineNumber& d) {
            shownFirst = d.Edit1->text();
            held = form->operationRunning();
            // Connected before the click, so that the closing after a successful change is
            // counted.
            QSignalSpy done(&d, &QDialog::finished);
            d.Edit1->clear();
            // Typed key by key, so the text passes the edit's input checks as an operator's would.
            QTest::keyClicks(d.Edit1, typed);
            QTest::mouseClick(d.Button1, Qt::LeftButton);
            waitIdle(d);
            closed = done.size() == 1;
        }));
        QCOMPARE(shownFirst, QStringLiteral("1"));
        QVERIFY(held);
        QVERIFY(closed);
        QVERIFY(!form->operationRunning());
        QCOMPARE(terminal().machine(), number);
        QCOMPARE(sent(), commands);
        const sim::Request set = terminal().requests().last();
        QCOMPARE(set.machine, 1u);  // addressed to the old number
        QByteArray data;
        // Builds the expected data as four bytes, high byte first: 123 becomes 00 00 00 7b.
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(char((number >> shift) & 0xFF));
        QCOMPARE(set.data.toHex(), data.toHex());
        QVERIFY(WindowRig::log(*form).endsWith("1[A]设置机器号成功！"));
        QCOMPARE(rig_->prompter.boxes.size(), 0);

        // What the operator sees of the row, and what is stored.
        QCOMPARE(form->terminalList().row(0).ClientID, QString::number(number));
        QCOMPARE(form->terminalList().row(0).Image, kImageOnline);
        auto* list = form->findChild<QListView*>("cxListView1");
        // The hint is built by the click handler for the current row, so the row is made current
        // first. The new number has to show there without reloading the list.
        list->setCurrentIndex(list->model()->index(0, 0));
        form->terminalPanel().cxListView1Click();
        QVERIFY2(list->toolTip().contains("机器序列号：" + QString::number(number)), qPrintable(list->toolTip()));
        QCOMPARE(StoredMachine(*form, "1").toLongLong(), qint64(number));
        // The namesake keeps machine number 2, so the update went by more than the name.
        QCOMPARE(StoredMachine(*form, "2").toLongLong(), 2);

        // The next command on the row addresses the terminal by its new number.
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        pick(*form, "S_OpenDoor");
        QVERIFY(finished.size() == 1 || finished.wait(Ms(10000)));
        // The request carries the new number, so the row in memory was updated and not just the
        // database. The simulator answers to it as well, since the door opens.
        QCOMPARE(terminal().requests().last().machine, number);
        QVERIFY(WindowRig::log(*form).endsWith("1[A]软件开门成功"));
    }

    // What the edit takes and what Button1 refuses before anything is sent;
    // Button2 closes without sending.
    void machineNumberEntry()
    {
        auto form = window("J3");
        QVERIFY(form);
        QStringList typed;
        QStringList told;
        int finishedEarly = -1;
        QVERIFY(runDialog<TFrmSetMachineNumber>(*form, "S_MachineNumber", [&](TFrmSetMachineNumber& d) {
            QSignalSpy done(&d, &QDialog::finished);
            d.Edit1->clear();
            // The letters, the hyphen and the space are all rejected as they are typed, leaving
            // "12".
            QTest::keyClicks(d.Edit1, "1a2-b ");
            typed << d.Edit1->text();
            // Seven more digits would make nine; the edit stops at eight, so the last one is lost.
            QTest::keyClicks(d.Edit1, "3456789");
            typed << d.Edit1->text();
            // setText goes past the input checks, so these values reach the test inside Button1.
            // The first three are out of range, and "1" is valid but already registered.
            for (const char* entry : {"", "0", "00000000", "1"}) {
                d.Edit1->setText(entry);
                QTest::mouseClick(d.Button1, Qt::LeftButton);
                QVERIFY(!d.busy());
            }
            told = rig_->prompter.texts();
            // Still 0 after four refusals: the dialog stays open for another try. It is Button2
            // that closes it afterwards.
            finishedEarly = static_cast<int>(done.size());
            QTest::mouseClick(d.Button2, Qt::LeftButton);
            QCOMPARE(done.size(), 1);
        }));
        QCOMPARE(typed, (QStringList{"12", "12345678"}));
        // The terminal's own number is registered already.
        QCOMPARE(told, (QStringList{kRange, kRange, kRange, kTaken}));
        QCOMPARE(finishedEarly, 0);
        // Just the two reads made on opening. Neither the refused numbers nor Button2 sent
        // anything.
        QCOMPARE(sent(), (QList<int>{0x48, 0x46}));
        QCOMPARE(terminal().machine(), 1u);
        QCOMPARE(StoredMachine(*form, "1").toLongLong(), 1);
        QVERIFY(!form->operationRunning());
    }

    // A number that cannot be read leaves the edit empty, not showing the number read the time before.
    void failedReadShowsNoOldNumber()
    {
        auto form = window("J3");
        QVERIFY(form);
        terminal().setMachine(1);
        QString first, second;
        QVERIFY(runDialog<TFrmSetMachineNumber>(*form, "S_MachineNumber",
                                                [&](TFrmSetMachineNumber& d) { first = d.Edit1->text(); }));
        // Set between two runs in the same window, so a number kept from the first dialog would
        // show up in the second.
        terminal().setFault(On(0x46, sim::Fault::NoReply));
        QVERIFY(runDialog<TFrmSetMachineNumber>(*form, "S_MachineNumber",
                                                [&](TFrmSetMachineNumber& d) { second = d.Edit1->text(); }));
        QCOMPARE(first, QStringLiteral("1"));
        QCOMPARE(second, QString());
        // One box in all: the first run read its number without a message, and the second told its
        // failure.
        QCOMPARE(rig_->prompter.texts(), QStringList{kInfoFailed});
    }

    // The ways the dialog's opening and setting fail.
    void machineNumberFailures_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("type");
        QTest::addColumn<sim::Fault>("fault");
        QTest::addColumn<bool>("dropLink");  // the terminal goes away once the dialog is open
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("number");  // Edit1 when shown
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("line");  // the last log line
        // Tells whether the dialog closes itself after Button1. A failed setting can do either,
        // depending on how it failed.
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QList<int>>("commands");
        const sim::Fault none;
        // A number that cannot be read does not block the dialog. It opens with an empty edit, so
        // the operator can still enter a number.
        QTest::newRow("number unreadable: shown empty")
            << QByteArray("J3") << "0" << On(0x46, sim::Fault::NoReply) << false << "" << true << ""
            << QStringList{kInfoFailed} << "1[A]获取终端信息失败！" << false << QList<int>{0x48, 0x46};
        // Without the model it is unknown which command pair to use, so the dialog does not open
        // at all.
        QTest::newRow("model unreadable: no dialog") << QByteArray("J3") << "0" << On(0x48, sim::Fault::Status)
                                                     << false << "" << false << "" << QStringList()
                                                     << "1[A]获取终端型号失败" << false << QList<int>{0x48};
        // The refusal closes the dialog and is told in the log, not in a box.
        QTest::newRow("terminal refuses") << QByteArray("J3") << "0" << On(0x47, sim::Fault::Status) << false << "5"
                                          << true << "1" << QStringList() << "1[A]设置机器号失败！" << true
                                          << QList<int>{0x48, 0x46, 0x47};
        // 256 is one above this model's highest number. Button1 closes the dialog without sending
        // 0x47 and without a log line about the setting.
        QTest::newRow("ZK9444: 256 is not sent") << QByteArray("ZK9444") << "0" << none << false << "256" << true
                                                 << "1" << QStringList() << "" << true << QList<int>{0x48, 0x46};
        // Here the connection is gone before Button1 is clicked. The dialog stays open, and the
        // two commands are those made when it opened.
        QTest::newRow("link lost: the dialog stays") << QByteArray("J3") << "0" << none << true << "5" << true << "1"
                                                     << QStringList() << "1[A]连接不到机器" << false
                                                     << QList<int>{0x48, 0x46};
        QTest::newRow("face terminal") << QByteArray("J3") << "1" << none << false << "" << false << ""
                                       << QStringList{kMienTrak} << "" << false << QList<int>{};
    }
    void machineNumberFailures()
    {
        QFETCH(QByteArray, model);
        QFETCH(QString, type);
        QFETCH(sim::Fault, fault);
        QFETCH(bool, dropLink);
        QFETCH(QString, typed);
        QFETCH(bool, shown);
        QFETCH(QString, number);
        QFETCH(QStringList, boxes);
        QFETCH(QString, line);
        QFETCH(bool, closes);
        QFETCH(QList<int>, commands);
        auto form = window(model, type);
        QVERIFY(form);
        // Starts the row online, so that turning offline is a visible change and the face
        // terminal's untouched mark can be told apart.
        form->terminalList().markOnline(0, true);
        terminal().setFault(fault);
        QList<int> commandsSent;
        QString edit;
        bool closed = false;
        const bool opened = runDialog<TFrmSetMachineNumber>(*form, "S_MachineNumber", [&](TFrmSetMachineNumber& d) {
            // Read before anything is typed, so it holds the number the dialog opened with.
            edit = d.Edit1->text();
            QSignalSpy done(&d, &QDialog::finished);
            if (!typed.isEmpty()) {
                // Recorded before the simulator may be removed, because its list goes with it. If
                // it is still there after the click, the list is read again to include the setting
                // command.
                commandsSent = sent();
                if (dropLink)
                    rig_->sim.reset();
                d.Edit1->setText(typed);
                QTest::mouseClick(d.Button1, Qt::LeftButton);
                waitIdle(d);
                if (rig_->sim)
                    commandsSent = sent();
            } else {
                commandsSent = sent();
            }
            closed = done.size() == 1;
        });
        // Without a dialog the callback never ran, so the commands are collected here.
        if (!opened)
            commandsSent = sent();
        QCOMPARE(opened, shown);
        if (shown)
            QCOMPARE(edit, number);
        QCOMPARE(rig_->prompter.texts(), boxes);
        const QString log = WindowRig::log(*form);
        // With no line expected, the log may still hold other entries, but none about setting the
        // number.
        if (line.isEmpty())
            QVERIFY2(!log.contains("设置机器号"), qPrintable(log));
        else
            QVERIFY2(log.endsWith(line), qPrintable(log));
        QCOMPARE(closed, closes);
        QCOMPARE(commandsSent, commands);
        // Every failure turns the row offline (a face terminal is left as it was).
        QCOMPARE(form->terminalList().row(0).Image, type == "1" ? kImageOnline : kImageOffline);
        // The row and the database both keep the old number, so a failed setting changes neither.
        QCOMPARE(form->terminalList().row(0).ClientID, QStringLiteral("1"));
        QCOMPARE(StoredMachine(*form, "1").toLongLong(), 1);
        // Where no fault was set and the simulator is still there, the terminal itself is asked
        // too: it must still be machine 1.
        if (rig_->sim && fault.kind == sim::Fault::None)
            QCOMPARE(terminal().machine(), 1u);
        QVERIFY(!form->operationRunning());
    }
};

// Supplies main() with the application object that the windows and the event loop need. The moc
// include after it is required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSelectedTerminal)
#include "tst_selectedterminal.moc"
