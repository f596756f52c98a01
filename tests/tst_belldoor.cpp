// The bell dialog and the door-time dialog as the operator meets them: opened
// from their ribbon commands over the checked terminals, edited, applied to a
// simulated terminal, with what the terminal then keeps, what
// "MachineInfo.dat" then holds, and the dialog disabled while its batch runs.

#include "BatchCommands.h"
#include "FrmSetGroup.h"
#include "FrmSetRing.h"
#include "WindowRig.h"
#include "areas/MessageBellArea.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QTreeWidget>

using namespace quorvel;
using ::testing::Ms;
using ::testing::WindowRig;

namespace {

// Gives bytes as spaced capitals, so that 08 and 1E compare as "08 1E" and a failed comparison can
// be read.
QByteArray Hex(QByteArrayView b)
{
    return b.toByteArray().toHex(' ').toUpper();
}

// Clicks a row of a list as the operator does.
void ClickRow(QTreeWidget* list, int row)
{
    // The row must be scrolled into view first: in a list of 30 bells the last rows may lie
    // outside the visible part, and a click at their position would miss. The rectangle is in
    // viewport coordinates, so the click goes to the viewport and not to the list itself.
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

}  // namespace

// Each test gets a new rig, opens a dialog through its ribbon command and works it from inside a
// dialog runner, which takes the place of the modal loop. The checks afterwards compare three
// things: what the simulated terminal keeps in its area, what the settings file holds, and what
// the window logged.
class TestBellDoor : public QObject {
    Q_OBJECT

    std::unique_ptr<quorvel::testing::TestDatabases> dbs_;
    std::unique_ptr<WindowRig> rig_;  // its terminal is "1[A]" on TCP

    // Looks the area up in the current simulator, so it can be used both to prepare the terminal
    // before a run and to read its state afterwards.
    sim::MessageBellArea& area() { return rig_->sim->terminal().area<sim::MessageBellArea>(); }
    IniFile file() { return IniFile(rig_->path("MachineInfo.dat")); }

    // Opens a main window with one TCP terminal in the list. `model` is what the simulator reports
    // about itself, while `type` is the device type stored in the row, where "1" stands for a face
    // terminal. Returns null when the rig cannot open a window.
    std::unique_ptr<TFrmMain> window(const QString& model = QStringLiteral("XJ844"), const QString& type = "0")
    {
        rig_->sim->terminal().setModel(model.toLatin1());
        auto form = rig_->window(*dbs_);
        if (!form)
            return nullptr;
        WindowRig::addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", type}});
        // A family that shows both commands.
        form->setDeviceType(3);
        // Must follow setDeviceType(), because it brings the commands in line with the family
        // chosen there.
        form->ApplyDeviceFamilyUI();
        return form;
    }

    // Counts the requests with command 0x55. One of them carries one bell slot, so the number
    // shows how many slots were written, blanked ones included.
    int bellRequests() const
    {
        int n = 0;
        for (const auto& r : rig_->sim->terminal().requests())
            n += r.command == 0x55;
        return n;
    }

    // Opens the bell dialog from its command and hands it to `drive`, which
    // returns once the dialog has ended.
    static void runRing(TFrmMain& form, const std::function<void(TFrmSetRing&)>& drive)
    {
        // The runner holds its own copy of `drive`, since the window keeps the runner after this
        // function has returned. The cast is valid because the command triggered below opens this
        // dialog and no other. The dialog's result is handed back as exec() would do.
        form.setDialogRunner([drive](QDialog& d) {
            auto& dialog = static_cast<TFrmSetRing&>(d);
            drive(dialog);
            return dialog.result();
        });
        form.action("S_SetRing")->trigger();
    }

    static void runGroups(TFrmMain& form, const std::function<void(TFrmSetGroup&)>& drive)
    {
        // Works like runRing(), for the dialog that S_SetGroup opens; the cast depends on that
        // pairing of command and type.
        form.setDialogRunner([drive](QDialog& d) {
            auto& dialog = static_cast<TFrmSetGroup&>(d);
            drive(dialog);
            return dialog.result();
        });
        form.action("S_SetGroup")->trigger();
    }

    // Presses OK and waits until the dialog has closed.
    static void pressOk(TFrmSetRing& d, bool expectBatch)
    {
        // Created before the click because the dialog may close within it. A failed check in this
        // helper marks the test as failed but returns only to the caller, which then goes on.
        QSignalSpy closed(&d, &QDialog::finished);
        QTest::mouseClick(d.S_OK, Qt::LeftButton);
        // With a batch, the dialog is disabled and stays open until the run ends. The exit handler
        // is called directly, as a mouse click would not reach a disabled dialog.
        if (expectBatch) {
            QVERIFY(!d.isEnabled());
            // The dialog cannot be left while its batch runs.
            d.S_ExitClick();
            QCOMPARE(closed.size(), 0);
        }
        // Covers both ways of closing: during the click when no batch was started, or later from
        // the event loop when the batch is done.
        QVERIFY(closed.size() == 1 || closed.wait(Ms(10000)));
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

    void openersRefuse_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("deviceType");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("box");
        QTest::newRow("bells, nothing checked") << "S_SetRing" << "0" << false << "尚未选择考勤机！";
        QTest::newRow("bells, one face terminal") << "S_SetRing" << "1" << true << "该机型无此功能 MienTrak";
        QTest::newRow("door times, nothing checked") << "S_SetGroup" << "0" << false << "尚未选择考勤机！";
        QTest::newRow("door times, one face terminal") << "S_SetGroup" << "1" << true << "该机型无此功能 MienTrak";
    }
    void openersRefuse()
    {
        QFETCH(QString, command);
        QFETCH(QString, deviceType);
        QFETCH(bool, checked);
        QFETCH(QString, box);
        auto form = window("XJ844", deviceType);
        QVERIFY(form);
        form->terminalList().setChecked(0, checked);
        bool shown = false;
        // Stands in for any dialog, so it notices if one is opened in spite of the refusal.
        form->setDialogRunner([&](QDialog&) {
            shown = true;
            return 0;
        });
        form->action(command)->trigger();
        QVERIFY(!shown);
        // Compares the whole list of boxes: exactly one message and no question.
        QCOMPARE(rig_->prompter.texts(), QStringList{box});
        QCOMPARE(rig_->sim->terminal().requestCount(), 0);
    }

    // Five bells on file, two deleted in the dialog: the three left go to
    // slots 1..3, slots 4..6 are blanked, the file keeps three.
    void deletedBellsLeaveTheTerminal()
    {
        {
            // Writes the times 05:00 to 09:00 with the day masks 1 to 5, so time and mask both
            // tell later which bell ended up in which slot.
            IniFile f = file();
            for (int n = 1; n <= 5; ++n) {
                f.writeString("RingTime", QStringLiteral("RingTime%1").arg(n), QStringLiteral("0%1:00").arg(n + 4));
                f.writeInteger("RingTime", QStringLiteral("RingWeek%1").arg(n), n);
            }
            // Entry 7 lies beyond an empty one and is not read.
            f.writeString("RingTime", "RingTime7", "12:00");
            f.writeInteger("RingTime", "RingWeek7", 1);
            // A key of another section, there to show that saving the bells leaves the rest of the
            // file alone.
            f.writeString("XJParam", "Other", "kept");
        }
        // The terminal starts with ten bells of its own, all at 12:30 on all days. Slots that the
        // run does not write can be recognised by that value.
        QMap<int, sim::MessageBellArea::Bell> old;
        for (int n = 1; n <= 10; ++n)
            old.insert(n, {12, 30, 127});
        area().setBells(old);
        auto form = window();
        QVERIFY(form);
        QStringList loaded;
        int limit = 0;
        int firstFree = 0;
        runRing(*form, [&](TFrmSetRing& d) {
            for (const BellRow& r : d.rows())
                loaded << QStringLiteral("%1/%2").arg(r.time).arg(r.mask);
            limit = d.LoadedBellLimit;
            firstFree = d.FirstFreeBellSlot();
            // Row 1 goes before row 0, so the first removal does not shift the second. 06:00 and
            // 05:00 are deleted, which leaves 07:00, 08:00 and 09:00.
            ClickRow(d.ListView1, 1);
            QTest::mouseClick(d.S_Del, Qt::LeftButton);
            ClickRow(d.ListView1, 0);
            QTest::mouseClick(d.S_Del, Qt::LeftButton);
            pressOk(d, true);
        });
        QCOMPARE(loaded, (QStringList{"05:00/1", "06:00/2", "07:00/3", "08:00/4", "09:00/5"}));
        // Five bells were read and the sixth entry is empty, so both the limit and the first free
        // slot are 6. The limit is fixed at loading and tells later how far the slots have to be
        // blanked.
        QCOMPARE(limit, 6);
        QCOMPARE(firstFree, 6);
        // Three slots with bells and three blank ones, up to the limit of 6 noted at loading.
        QCOMPARE(bellRequests(), 6);
        const auto bells = area().bells();
        QCOMPARE(bells.value(1), (sim::MessageBellArea::Bell{7, 0, 3}));
        QCOMPARE(bells.value(2), (sim::MessageBellArea::Bell{8, 0, 4}));
        QCOMPARE(bells.value(3), (sim::MessageBellArea::Bell{9, 0, 5}));
        for (int n = 4; n <= 6; ++n)
            QCOMPARE(bells.value(n), (sim::MessageBellArea::Bell{0, 0, 0}));
        // Slot 7 lies beyond the limit, so the terminal keeps its own bell there.
        QCOMPARE(bells.value(7), (sim::MessageBellArea::Bell{12, 30, 127}));

        IniFile f = file();
        QCOMPARE(f.readString("RingTime", "RingTime1"), QStringLiteral("07:00"));
        QCOMPARE(f.readInteger("RingTime", "RingWeek3", -1), 5);
        // Saving writes all 30 entries, the unused ones with an empty time and mask 0. This also
        // clears entry 7, which held 12:00 before. The key itself must exist, as a missing one
        // would read as empty too.
        for (int n = 4; n <= 30; ++n) {
            QVERIFY(f.hasKey("RingTime", QStringLiteral("RingTime%1").arg(n)));
            QCOMPARE(f.readString("RingTime", QStringLiteral("RingTime%1").arg(n)), QString());
            QCOMPARE(f.readInteger("RingTime", QStringLiteral("RingWeek%1").arg(n), -1), 0);
        }
        QCOMPARE(f.readString("XJParam", "Other"), QStringLiteral("kept"));
        const QString log = WindowRig::log(*form);
        QVERIFY2(log.contains("1[A]设置打铃时间成功"), qPrintable(log));
        QVERIFY(log.contains("设置打铃时间..."));
        QCOMPARE(WindowRig::status(*form), QStringLiteral("设置打铃时间完成"));
    }

    // A full list on file: deleting one blanks bell 30.
    void fullListLosesItsLastBell()
    {
        {
            // Times run from 06:01 for bell 1 to 06:30 for bell 30, each with mask 62, which is
            // Monday to Friday.
            QList<IniFile::Entry> entries;
            for (int n = 1; n <= 30; ++n) {
                entries.append({"RingTime", QStringLiteral("RingTime%1").arg(n), QTime(6, 0).addSecs(60 * n).toString("HH:mm")});
                entries.append({"RingTime", QStringLiteral("RingWeek%1").arg(n), "62"});
            }
            QVERIFY(file().writeStrings(entries));
        }
        auto form = window();
        QVERIFY(form);
        int limit = -1;
        int firstFree = -1;
        runRing(*form, [&](TFrmSetRing& d) {
            limit = d.LoadedBellLimit;
            firstFree = d.FirstFreeBellSlot();
            ClickRow(d.ListView1, 29);
            QTest::mouseClick(d.S_Del, Qt::LeftButton);
            pressOk(d, true);
        });
        // With no empty entry to stop at, the limit runs one past the last bell, and a first free
        // slot of 0 says that there is none.
        QCOMPARE(limit, 31);
        QCOMPARE(firstFree, 0);
        // Slots 1 to 29 keep their bells and slot 30 is blanked. The limit of 31 does not lead to
        // a request for a slot beyond 30.
        QCOMPARE(bellRequests(), 30);
        QCOMPARE(area().bells().value(29), (sim::MessageBellArea::Bell{6, 29, 62}));
        QCOMPARE(area().bells().value(30), (sim::MessageBellArea::Bell{0, 0, 0}));
        QCOMPARE(file().readString("RingTime", "RingTime30"), QString());
    }

    void addingBells()
    {
        auto form = window();
        QVERIFY(form);
        QStringList rows;
        QList<bool> boxes;
        runRing(*form, [&](TFrmSetRing& d) {
            // A new dialog starts at 00:00 on Monday to Friday.
            QCOMPARE(d.T_Ringtime->time(), QTime(0, 0));
            d.T_Ringtime->setTime(QTime(8, 0));
            QTest::mouseClick(d.S_Add, Qt::LeftButton);
            // Refused with a message box; a time can be in the list only once.
            QTest::mouseClick(d.S_Add, Qt::LeftButton);  // the same time again
            d.T_Ringtime->setTime(QTime(12, 30));
            for (QCheckBox* b : {d.CB1, d.CB2, d.CB3, d.CB4, d.CB5})
                b->setChecked(false);
            QTest::mouseClick(d.S_Add, Qt::LeftButton);  // no weekday
            d.CB7->setChecked(true);
            d.CB1->setChecked(true);
            QTest::mouseClick(d.S_Add, Qt::LeftButton);  // Monday and Sunday
            // Two bells are in the list by now, so this adds 28 more, from 14:00 to 14:27. It ends
            // by the row count, not by a fixed number of clicks.
            for (int m = 0; d.ListView1->topLevelItemCount() < 30; ++m) {
                d.T_Ringtime->setTime(QTime(14, m));
                QTest::mouseClick(d.S_Add, Qt::LeftButton);
            }
            d.T_Ringtime->setTime(QTime(20, 0));
            QTest::mouseClick(d.S_Add, Qt::LeftButton);  // a 31st
            for (const BellRow& r : d.rows().mid(0, 2))
                rows << QStringLiteral("%1/%2").arg(r.time).arg(r.mask);
            // Clicking a row shows its time and ticks exactly its days.
            ClickRow(d.ListView1, 1);
            // The boxes run from Monday to Sunday, so a row for Monday and Sunday must tick the
            // first and the last.
            for (QCheckBox* b : {d.CB1, d.CB2, d.CB3, d.CB4, d.CB5, d.CB6, d.CB7})
                boxes << b->isChecked();
            // The picker was left at 20:00 by the refused 31st bell, so 12:30 can only come from
            // the clicked row.
            QCOMPARE(d.T_Ringtime->time(), QTime(12, 30));
            QTest::mouseClick(d.S_Exit, Qt::LeftButton);
        });
        // In the mask Sunday is bit 0 and Monday to Friday are bits 1 to 5. The default days give
        // 2+4+8+16+32 = 62, and Monday with Sunday gives 2+1 = 3.
        QCOMPARE(rows, (QStringList{"08:00/62", "12:30/3"}));
        QCOMPARE(boxes, (QList<bool>{true, false, false, false, false, false, true}));
        // One box for each refused click, in the order of the clicks.
        QCOMPARE(rig_->prompter.texts(),
                 (QStringList{"该打铃时间设置重复！", "请选择打铃的星期！", "最多只能设置30个打铃时间！"}));
        // Cancel sends nothing and saves nothing.
        QCOMPARE(rig_->sim->terminal().requestCount(), 0);
        QVERIFY(!QFile::exists(rig_->path("MachineInfo.dat")));
    }

    // OK with Cancel in the batch's question: nothing sent, the list saved.
    void cancelledBatchStillSaves()
    {
        auto form = window();
        QVERIFY(form);
        // Answers the question of the batch with Cancel, so OK closes the dialog without starting
        // a run.
        rig_->prompter.answer = [](const QString&) { return false; };
        int result = -1;
        runRing(*form, [&](TFrmSetRing& d) {
            d.T_Ringtime->setTime(QTime(7, 45));
            QTest::mouseClick(d.S_Add, Qt::LeftButton);
            pressOk(d, false);
            result = d.result();
        });
        // The dialog counts as accepted even though the batch was declined, because the list was
        // taken over into the file.
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(rig_->sim->terminal().requestCount(), 0);
        QCOMPARE(file().readString("RingTime", "RingTime1"), QStringLiteral("07:45"));
        QCOMPARE(file().readInteger("RingTime", "RingWeek1", 0), 62);
        // Opening again shows it.
        QStringList rows;
        // Setting a new runner replaces the first one. The dialog opened here fills itself from
        // the file that was saved before.
        runRing(*form, [&](TFrmSetRing& d) {
            for (const BellRow& r : d.rows())
                rows << r.time;
            QTest::mouseClick(d.S_Exit, Qt::LeftButton);
        });
        QCOMPARE(rows, QStringList{"07:45"});
    }

    // Sections and groups through their dialog: what is sent, what is kept.
    void sectionsAndGroups()
    {
        // One stored choice and one stored text that is not a time, to see how the dialog loads
        // each. Group 2 is the first entry of the group box.
        file().writeString("DoorGroup2", "DoorTimeID1", "3");
        file().writeString("DoorTime1", "StartTime2", "no time");
        auto form = window();
        QVERIFY(form);
        QStringList shown;
        auto drive = [&](TFrmSetGroup& d) {
            // Nothing picked: the apply buttons do nothing.
            QTest::mouseClick(d.S_ApplySect, Qt::LeftButton);
            // Neither box has a selection yet, so there is no number under which a section or
            // group could be sent.
            QTest::mouseClick(d.S_ApplyGrp, Qt::LeftButton);
            QCOMPARE(rig_->sim->terminal().requestCount(), 0);
            // The pickers come in pairs of start and end, so index 2 is the second start time. It
            // gets a value of its own before a section is picked, which shows whether loading the
            // unreadable text touches it.
            d.TimePickers[2]->setTime(QTime(1, 2, 3));
            d.cbbSect->setCurrentIndex(0);
            // A missing section shows 00:00:00; a stored text that is no time leaves its picker.
            shown << d.TimePickers[0]->time().toString("HH:mm:ss") << d.TimePickers[2]->time().toString("HH:mm:ss");
            // Only the first pair has seconds, so the file and the terminal can be compared on how
            // they treat them.
            d.TimePickers[0]->setTime(QTime(8, 30, 15));
            d.TimePickers[1]->setTime(QTime(17, 45, 50));
            for (int i = 2; i < 14; i += 2) {
                d.TimePickers[static_cast<size_t>(i)]->setTime(QTime(8, 30));
                d.TimePickers[static_cast<size_t>(i + 1)]->setTime(QTime(17, 45));
            }
            QTest::mouseClick(d.S_ApplySect, Qt::LeftButton);
            QVERIFY(!d.isEnabled());
            // This dialog stays open after applying and is enabled again when its batch ends. The
            // group may be applied only after that, as clicks on a disabled dialog are lost.
            QTRY_VERIFY_WITH_TIMEOUT(d.isEnabled(), Ms(10000));
            d.cbbGroup->setCurrentIndex(0);
            for (QComboBox* c : d.cbbGroups)
                shown << c->currentText();
            QTest::mouseClick(d.S_ApplyGrp, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(d.isEnabled(), Ms(10000));
            QTest::mouseClick(d.S_Exit, Qt::LeftButton);
        };
        runGroups(*form, drive);
        // The two picker times come first, then the four choices of group 2, of which only the
        // first was stored.
        QCOMPARE(shown, (QStringList{"00:00:00", "01:02:03", "3", "", "", ""}));
        // The terminal gets hours and minutes only: 08 1E is 08:30 and 11 2D is 17:45, repeated
        // for seven pairs. The seconds 15 and 50 stay behind in the file.
        QCOMPARE(Hex(area().doorSections().value(1)), Hex(QByteArray::fromHex("081E112D").repeated(7)));
        // An empty choice is sent as 0, so group 2 consists of section 3 and three zeros.
        QCOMPARE(Hex(area().doorGroups().value(2)), QByteArray("03 00 00 00"));
        IniFile f = file();
        QCOMPARE(f.readString("DoorTime1", "StartTime1"), QStringLiteral("08:30:15"));
        QCOMPARE(f.readString("DoorTime1", "EndTime1"), QStringLiteral("17:45:50"));
        QCOMPARE(f.readString("DoorTime1", "EndTime7"), QStringLiteral("17:45:00"));
        QCOMPARE(f.readString("DoorGroup2", "DoorTimeID1"), QStringLiteral("3"));
        // An empty choice is written as an empty value, so the key must exist; reading alone could
        // not tell that from a key never written.
        QVERIFY(f.hasKey("DoorGroup2", "DoorTimeID4"));
        QCOMPARE(f.readString("DoorGroup2", "DoorTimeID4"), QString());
        const QString log = WindowRig::log(*form);
        QVERIFY(log.contains("1[A]设置开门时间段成功"));
        QVERIFY(log.contains("1[A]设置组成功"));
        QCOMPARE(WindowRig::status(*form), QStringLiteral("设置组完成"));
    }

    // "X8" terminals take sections from firmware 1.37 on; groups always.
    void oldX8FirmwareRefusesSections_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("sent");
        // The two versions lie on either side of the border, so a comparison that is off by one
        // would fail in one of the rows.
        QTest::newRow("1.36") << QByteArray("V1.36.01") << false;
        QTest::newRow("1.37") << QByteArray("V1.37.00") << true;
    }
    void oldX8FirmwareRefusesSections()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, sent);
        // The version text fills eight bytes, padded with zeros if it is shorter, and the rest of
        // the block follows it directly.
        QByteArray block = version.leftJustified(8, '\0') + QByteArray::fromHex("FFFFFFFFFFFFFFFF0012");
        rig_->sim->terminal().setFirmware(block);
        auto form = window("X8K");
        QVERIFY(form);
        runGroups(*form, [&](TFrmSetGroup& d) {
            // Sections count from 1, so index 4 is section 5.
            d.cbbSect->setCurrentIndex(4);
            QTest::mouseClick(d.S_ApplySect, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(d.isEnabled(), Ms(10000));
            // The group box starts at group 2, so index 14 is group 16.
            d.cbbGroup->setCurrentIndex(14);
            // Index 0 is the empty choice, which makes index 32 section 32. It reaches the
            // terminal as 20 in hex, in the last of the four bytes.
            d.cbbGroups[3]->setCurrentIndex(32);
            QTest::mouseClick(d.S_ApplyGrp, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(d.isEnabled(), Ms(10000));
        });
        QCOMPARE(area().doorSections().contains(5), sent);
        // Checked for both versions: the group arrives even where the section was refused just
        // before.
        QCOMPARE(Hex(area().doorGroups().value(16)), QByteArray("00 00 00 20"));
        const QString log = WindowRig::log(*form);
        // The refusal with the model name must be logged exactly when the section was not sent.
        QCOMPARE(log.contains("1[A]该机型无此功能X8K"), !sent);
        // The section is saved whatever the terminal did.
        QVERIFY(file().hasKey("DoorTime5", "StartTime1"));
    }
};

QTEST_MAIN(TestBellDoor)
#include "tst_belldoor.moc"
