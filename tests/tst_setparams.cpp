// The terminal parameters command as the operator meets it: the S_Set ribbon
// action, the dialog filled from the first checked terminal or from
// "MachineInfo.dat", its OK button running the parameter batch over simulated
// terminals, and its initialise button.

#include "FrmMain.h"
#include "BatchCommands.h"
#include "FrmSet.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "SpinEdit.h"
#include "TerminalSimulator.h"
#include "WindowRig.h"
#include "TestDatabases.h"
#include "TestTimeouts.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

using namespace quorvel;
using ::testing::Ms;

namespace {

// Upper-case hex with one space between bytes, so n bytes take 3n - 1 characters. That is why a
// comparison of the first five bytes cuts the text at 14.
QByteArray Hex(QByteArrayView b)
{
    return b.toByteArray().toHex(' ').toUpper();
}

// A version block: the version text, the 8 basic bytes, byte 16, byte 17.
QByteArray Firmware(const char* version, const char* basicHex)
{
    // The basic bytes begin at offset 8 just because the version is padded to that length.
    // leftJustified pads but does not cut, so a version text of more than eight characters would
    // push the later bytes out of place.
    return QByteArray(version).leftJustified(8, '\0') + QByteArray::fromHex(QByteArray(basicHex).replace(' ', ""))
         + QByteArray(1, 0) + QByteArray(1, char(0x12));
}

// Command numbers in the order the simulator lists its requests. The tests compare the whole list,
// so an extra, missing or reordered request fails them.
QList<int> Commands(sim::TerminalSimulator& s)
{
    QList<int> out;
    for (const sim::Request& r : s.terminal().requests())
        out << r.command;
    return out;
}

}  // namespace

// Runs the real main window against simulators, one on TCP and two on pseudo-terminals that stand
// in for COM1 and COM2. A test builds a window for a device family, adds terminal rows, prepares
// what the simulators will answer, then works the dialog through openDialog. Afterwards it checks
// both ends: the requests and stored bytes in the simulators, and the log, prompts, rows and
// "MachineInfo.dat" on the window's side. The databases are shared by all tests, while the rig and
// the simulators are made anew by init for each test or data row.
class TestSetParams : public QObject {
    Q_OBJECT

    std::unique_ptr<quorvel::testing::TestDatabases> dbs_;
    // Its terminal is "1[A]": TCP, machine 1.
    std::unique_ptr<::testing::WindowRig> rig_;
    std::unique_ptr<sim::TerminalSimulator> com1_;  // "2[B]": RS-485 on COM1, machine 2
    std::unique_ptr<sim::TerminalSimulator> com2_;  // "3[C]": RS-485 on COM2, machine 3
    ::testing::FixedPorts ports_;

    // Returns null when the rig gives no window, so callers check the result before using it. The
    // link receives a pointer to ports_, which belongs to the test object and therefore outlives
    // the window held in a test's local variable.
    std::unique_ptr<TFrmMain> window(int family)
    {
        auto form = rig_->window(*dbs_);
        if (!form)
            return nullptr;
        form->operations().link().setSerialPorts(&ports_);
        form->setDeviceType(family);
        return form;
    }

    sim::TerminalSimulator& tcp() { return *rig_->sim; }
    // A row holds the terminal number, name, machine number, connection (1 TCP, 2 RS-485), the
    // address or COM number, and the kind (0 frame, 1 face). So {"2", "B", "2", "2", "1", "0"} is
    // frame terminal 2[B], machine 2, on COM1.
    static void addTerminals(TFrmMain& form, const QList<QStringList>& rows) { ::testing::WindowRig::addTerminals(form, rows); }
    static QString log(TFrmMain& form) { return ::testing::WindowRig::log(form); }
    static QString status(TFrmMain& form) { return ::testing::WindowRig::status(form); }
    QStringList infos() const { return rig_->prompter.texts(QStringLiteral("info")); }
    int questions() const { return static_cast<int>(rig_->prompter.texts(QStringLiteral("confirm")).size()); }

    // Presses S_Set and waits for its dialog; `operate` works it as the
    // operator would. False when no dialog came.
    static bool openDialog(TFrmMain& form, const std::function<void(TFrmSet&)>& operate)
    {
        bool shown = false;
        // The runner takes the place of the dialog's modal loop: `operate` does its work and the
        // result it left is handed back. It refers to locals of this call, so it serves only a
        // dialog opened before openDialog returns. A failed QCOMPARE inside `operate` leaves that
        // lambda alone; the test is marked failed, but openDialog still returns true.
        form.setDialogRunner([&](QDialog& d) {
            shown = true;
            operate(static_cast<TFrmSet&>(d));
            return d.result();
        });
        form.action("S_Set")->trigger();
        // The dialog may come only after the terminal has been read, which needs a running event
        // loop. When the runner is called from that loop, `operate` has finished before the
        // condition is looked at again.
        return QTest::qWaitFor([&] { return shown; }, Ms(10000));
    }

    IniFile machineInfo() const { return IniFile(rig_->path("MachineInfo.dat")); }

private slots:
    void initTestCase() { dbs_ = std::make_unique<quorvel::testing::TestDatabases>(); }
    void cleanupTestCase() { dbs_.reset(); }

    // Machine numbers 2 and 3 must match the third column of the rows that use these simulators.
    // Index 0 of paths_ is COM1 and index 1 is COM2; an empty path means no pseudo-terminal could
    // be opened, and the failed check then keeps the test from running.
    void init()
    {
        rig_ = std::make_unique<::testing::WindowRig>();
        QVERIFY(rig_->start());
        com1_ = std::make_unique<sim::TerminalSimulator>();
        com1_->terminal().setMachine(2);
        com2_ = std::make_unique<sim::TerminalSimulator>();
        com2_->terminal().setMachine(3);
        ports_.paths_ = {com1_->openPty(), com2_->openPty()};
        QVERIFY(!ports_.paths_[0].isEmpty() && !ports_.paths_[1].isEmpty());
    }

    void cleanup()
    {
        rig_.reset();
        com1_.reset();
        com2_.reset();
    }

    void nothingChecked()
    {
        auto form = window(3);
        QVERIFY(form);
        addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", "0"}});
        // The other tests rely on added rows being checked already; this one needs a row that is
        // present but not chosen.
        form->terminalList().setChecked(0, false);
        bool shown = false;
        form->setDialogRunner([&](QDialog&) {
            shown = true;
            return 0;
        });
        form->action("S_Set")->trigger();
        // A short turn of the event loop, so that a dialog opened by a queued call would be
        // noticed too.
        QTest::qWait(50);
        QVERIFY(!shown);
        QCOMPARE(infos(), QStringList{"尚未选择考勤机！"});
        QCOMPARE(tcp().terminal().requestCount(), 0);
    }

    // Three terminals of family 3 with different firmware: the dialog reads the
    // first, and each terminal gets the forms its own version calls for.
    void batchOverThreeFirmwareVersions_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QList<int>>("first");
        QTest::addColumn<QList<int>>("second");
        QTest::addColumn<QList<int>>("third");
        // The first was read: 48 30 32 7A; each then 48 30 (its own version) and the sends.
        QTest::newRow("texts as read") << false << QList<int>{0x48, 0x30, 0x32, 0x7A, 0x30, 0x31, 0x33, 0x7B}
                                       << QList<int>{0x48, 0x30, 0x31, 0x33} << QList<int>{0x48, 0x30, 0x31, 0x33};
        // Only the third list differs from the row above. Command 7B carries the texts: the first
        // terminal gets it either way because its texts were read, the 02.03 terminal only after
        // an edit, and the 01.05 terminal in neither case.
        QTest::newRow("texts edited") << true << QList<int>{0x48, 0x30, 0x32, 0x7A, 0x30, 0x31, 0x33, 0x7B}
                                      << QList<int>{0x48, 0x30, 0x31, 0x33} << QList<int>{0x48, 0x30, 0x31, 0x33, 0x7B};
    }
    void batchOverThreeFirmwareVersions()
    {
        QFETCH(bool, edit);
        QFETCH(QList<int>, first);
        QFETCH(QList<int>, second);
        QFETCH(QList<int>, third);
        auto form = window(3);
        QVERIFY(form);
        addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", "0"},
                             {"2", "B", "2", "2", "1", "0"},
                             {"3", "C", "3", "2", "2", "0"}});
        // Sleep 12, volume 4, date format 2 and 12-hour time.
        tcp().terminal().setFirmware(Firmware("02.08.80", "FF FF FF 0C 04 FF 21 FF"));
        tcp().terminal().parameters().setVendor(QStringLiteral("Maker A"), QStringLiteral("Street A"), "TA");
        // Both serial terminals start with sleep 1 and volume 1, unlike the first one's 12 and 4,
        // so the later check on their basic bytes can pass only if the batch really wrote them.
        com1_->terminal().setFirmware(Firmware("01.05.00", "FF FF FF 01 01 FF 00 FF"));
        com1_->terminal().parameters().setVendor(QStringLiteral("Maker B"), {}, "TB");
        com2_->terminal().setFirmware(Firmware("02.03.00", "FF FF FF 01 01 FF 00 FF"));
        com2_->terminal().parameters().setVendor(QStringLiteral("Maker C"), {}, "TC");
        // Kept before the batch runs, to show afterwards that the texts of these terminals were
        // left alone.
        const QByteArray vendorB = com1_->terminal().parameters().vendor();
        const QByteArray vendorC = com2_->terminal().parameters().vendor();
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);

        QVERIFY(openDialog(*form, [&](TFrmSet& d) {
            // Traced from the basic bytes FF FF FF 0C 04 FF 21 FF: 0C is sleep 12, 04 is volume 4,
            // and 21 splits into date format 2 and time format 1.
            QCOMPARE(d.E_Sleep->text(), QStringLiteral("12"));
            QCOMPARE(d.E_vol->text(), QStringLiteral("4"));
            QCOMPARE(d.E_DTFormat->currentIndex(), 2);
            QCOMPARE(d.E_TTFormat->currentIndex(), 1);
            QCOMPARE(d.Edit3->text(), QStringLiteral("Maker A"));
            QCOMPARE(d.Edit4->text(), QStringLiteral("Street A"));
            QVERIFY(d.Edit3->isEnabled());
            if (edit) {
                // Selecting everything first makes the typed text replace "Maker A" instead of
                // joining it. Key clicks pass through the field's input handling, which setText
                // would bypass.
                d.Edit3->selectAll();
                QTest::keyClicks(d.Edit3, "Maker Z");
            }
            d.SETime->clear();
            QTest::keyClicks(d.SETime, "-5");
            d.S_OK->click();
        }));
        // QSignalSpy::wait returns on the next emission and ignores earlier ones, so the batch has
        // to end after openDialog has returned.
        QVERIFY(finished.wait(Ms(10000)));

        QCOMPARE(Commands(tcp()), first);
        QCOMPARE(Commands(*com1_), second);
        QCOMPARE(Commands(*com2_), third);
        // The version 01 terminal keeps its texts whatever was edited; the
        // version 02 one gets only texts the operator typed, never empty ones.
        QCOMPARE(com1_->terminal().parameters().vendor(), vendorB);
        const QString firstName = edit ? QStringLiteral("Maker Z") : QStringLiteral("Maker A");
        // The texts are stored as two bytes per character, high byte first, so seven characters
        // fill 14 bytes. The length 12 is given explicitly because the literal has zero bytes in
        // it, at which a plain C string would end. The last character, "A" or "Z", tells the two
        // data rows apart.
        QCOMPARE(tcp().terminal().parameters().vendor().left(14), QByteArray("\0M\0a\0k\0e\0r\0 ", 12)
                                                                      + QByteArray(1, 0) + firstName.right(1).toLatin1());
        if (edit)
            QCOMPARE(com2_->terminal().parameters().vendor().left(14), tcp().terminal().parameters().vendor().left(14));
        else
            QCOMPARE(com2_->terminal().parameters().vendor(), vendorC);
        // Every terminal has the dialog's values: sleep 12, clock -5.
        for (auto* s : {&tcp(), com1_.get(), com2_.get()}) {
            QCOMPARE(Hex(s->terminal().parameters().basic()).left(14), QByteArray("FF FF FF 0C 04"));
            // The clock value is a sign bit and a magnitude: -5 is 0x80 + 5 = 0x85, where two's
            // complement would give 0xFB.
            QCOMPARE(quint8(s->terminal().parameters().advanced().at(14)), quint8(0x85));
        }

        const QStringList lines = log(*form).split('\n');
        // The start line is logged once for the whole batch, after a bracketed prefix, while the
        // success line comes once per terminal.
        QCOMPARE(lines.filter(QRegularExpression(R"(^\[[^\]]+\]设置考勤机参数\.\.\.$)")).size(), 1);
        for (const char* caption : {"1[A]", "2[B]", "3[C]"})
            QCOMPARE(lines.filter(QString::fromLatin1(caption) + QStringLiteral("设置考勤机参数成功")).size(), 1);
        QCOMPARE(status(*form), QStringLiteral("设置考勤机高级参数完成"));
        // A single confirmation covers all three terminals.
        QCOMPARE(questions(), 1);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(form->terminalList().row(i).Connected, QStringLiteral("1"));
        // The values sent are kept.
        const IniFile ini = machineInfo();
        QCOMPARE(ini.readString("XJParam", "SleepTime"), QStringLiteral("12"));
        QCOMPARE(ini.readString("XJParam", "Volume"), QStringLiteral("4"));
        QCOMPARE(ini.readString("XJParam", "DTFormat"), QStringLiteral("2"));
        QCOMPARE(ini.readString("XJParam", "TTFormat"), QStringLiteral("1"));
        QCOMPARE(ini.readString("XJParam", "RecordAlarm"), QStringLiteral("1000"));
        // Compared as an ordered list, so a key that is added, dropped or moved fails the test.
        QCOMPARE(ini.sectionKeys("XJParam"),
                 (QStringList{"SleepTime", "Volume", "Language", "DTFormat", "TTFormat", "VerPrecision", "RecordAlarm",
                              "RepeatAtt", "WorkCode", "RealTime", "Ring", "UpdateFP", "WiegandMode", "WiegandHead",
                              "LockTime"}));
    }

    // What the dialog shows of a terminal of each kind.
    void readFillsTheDialog_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QList<int>>("commands");
        QTest::newRow("family 5: verification mode and restart time") << 5 << "X628" << "V2.08.80"
                                                                      << QList<int>{0x48, 0x30, 0x32, 0x14};
        QTest::newRow("family 6: no restart time") << 6 << "X628" << "V2.08.80" << QList<int>{0x48, 0x30, 0x32};
        QTest::newRow("family 8, X84: the password") << 8 << "X84" << "V2.08.80" << QList<int>{0x48, 0x30, 0x32, 0x1C};
        QTest::newRow("family 9, X8K: the cards") << 9 << "X8K" << "V2.08.80" << QList<int>{0x48, 0x30, 0x32, 0x1C};
        QTest::newRow("family 3, 02.07: no texts") << 3 << "X628" << "02.07.99" << QList<int>{0x48, 0x30, 0x32};
        QTest::newRow("family 3, 02.08: texts") << 3 << "X628" << "02.08.00" << QList<int>{0x48, 0x30, 0x32, 0x7A};
    }
    void readFillsTheDialog()
    {
        QFETCH(int, family);
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(QList<int>, commands);
        auto form = window(family);
        QVERIFY(form);
        // The face terminal F comes first and must be passed over: the dialog reads A, the first
        // frame terminal.
        addTerminals(*form, {{"0", "F", "9", "1", "127.0.0.1", "1"}, {"1", "A", "1", "1", "127.0.0.1", "0"}});
        sim::Terminal& t = tcp().terminal();
        t.setModel(model.toLatin1());
        t.setFirmware(Firmware(version.toLatin1().constData(), "FF FF FF 0A 03 FF 10 FF"));
        // Precision exact, area code 9, fixed-area Wiegand, work code on, lock 7 s,
        // alarm 4000, repeat 30, byte 12 = 0x63, clock -5.
        t.parameters().setAdvanced(QByteArray::fromHex("0209020100010107000FA01E63FF85"));
        // Three equal groups of hour, minute and second: 17 3B 0A is 23:59:10.
        t.parameters().setRestart(QByteArray::fromHex("173B0A173B0A173B0A"));
        if (family == 8)
            t.parameters().setManagementPassword(QStringLiteral("0042"));
        // The second card number is the largest unsigned 32-bit value; it would show as -1 if it
        // passed through a signed int.
        if (family == 9)
            t.parameters().setManagementCards(77, 4294967295u);
        // Set for every row, including those that expect empty text fields, so an empty field
        // means the texts were not fetched rather than that the terminal had none.
        t.parameters().setVendor(QStringLiteral("厂商"), QStringLiteral("地址"), "99");

        QVERIFY(openDialog(*form, [&](TFrmSet& d) {
            QCOMPARE(d.E_Sleep->text(), QStringLiteral("10"));
            QCOMPARE(d.E_vol->text(), QStringLiteral("3"));
            QCOMPARE(d.E_DTFormat->currentIndex(), 1);
            QCOMPARE(d.E_ver->currentIndex(), 2);
            QCOMPARE(d.E_wghead->text(), QStringLiteral("9"));
            QCOMPARE(d.E_Wiegand->currentIndex(), 2);
            QCOMPARE(d.E_Workcode->currentIndex(), 1);
            QCOMPARE(d.E_Update->currentIndex(), 1);
            QCOMPARE(d.E_Locktime->text(), QStringLiteral("7"));
            QCOMPARE(d.E_Record->text(), QStringLiteral("4000"));
            QCOMPARE(d.E_Space->text(), QStringLiteral("30"));
            QCOMPARE(d.SETime->text(), QStringLiteral("-5"));
            QCOMPARE(d.EdtMagnetic->text(), QStringLiteral("99"));
            const bool verify = family == 5 || family == 6;
            QCOMPARE(d.L_bdfs2->text(), verify ? QStringLiteral("99") : QString());
            QCOMPARE(d.sTimePicker1->time(), family == 5 ? QTime(23, 59, 10) : QTime(0, 0, 0));
            QCOMPARE(d.E_pass->text(), family == 8 ? QStringLiteral("0042") : QString());
            QCOMPARE(d.Edit1->text(), family == 9 ? QStringLiteral("77") : QString());
            QCOMPARE(d.Edit2->text(), family == 9 ? QStringLiteral("4294967295") : QString());
            // Versions written "V2.08.80" do not match this prefix, so only the last data row
            // expects texts.
            const bool texts = version.startsWith(QLatin1String("02.08"));
            QCOMPARE(d.Edit3->text(), texts ? QStringLiteral("厂商") : QString());
            QCOMPARE(d.Edit5->text(), texts ? QStringLiteral("99") : QString());
            d.S_Exit->click();
        }));
        QCOMPARE(Commands(tcp()), commands);
        QVERIFY(!log(*form).contains("连接不到机器"));
        // Leaving by the exit button stores nothing, even though the dialog was filled from a
        // terminal.
        QVERIFY(!QFile::exists(rig_->path("MachineInfo.dat")));
    }

    // A terminal that cannot be reached: one Msg42 line, the row offline, the stored values.
    void unreachableShowsTheStoredValues_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored values") << true;
        QTest::newRow("no MachineInfo.dat") << false;
    }
    void unreachableShowsTheStoredValues()
    {
        QFETCH(bool, stored);
        auto form = window(5);
        QVERIFY(form);
        // In the order of the terminal numbers: C first.
        addTerminals(*form, {{"3", "C", "3", "1", "127.0.0.2", "0"}, {"4", "A", "1", "1", "127.0.0.1", "0"}});
        // Put online beforehand so that the "0" checked at the end is a change made by the failed
        // connection.
        form->terminalList().markOnline(0, true);
        if (stored) {
            IniFile ini = machineInfo();
            ini.writeString("XJParam", "SleepTime", "44");
            // Text that is no number falls back to the default volume 3, the same value the row
            // without a file expects.
            ini.writeString("XJParam", "Volume", "not a number");
            ini.writeString("XJParam", "VerPrecision", "2");
            ini.writeString("XJParam", "WiegandMode", "1");
            ini.writeString("XJParam", "WiegandHead", "12");
            // A key in another section, to show that opening and leaving the dialog keeps the rest
            // of the file.
            ini.writeString("RingTime", "RingTime1", "08:00");
        }
        QVERIFY(openDialog(*form, [&](TFrmSet& d) {
            QCOMPARE(d.E_Sleep->text(), stored ? QStringLiteral("44") : QStringLiteral("10"));
            QCOMPARE(d.E_vol->text(), QStringLiteral("3"));
            QCOMPARE(d.E_ver->currentIndex(), stored ? 2 : 1);
            QCOMPARE(d.E_Record->text(), QStringLiteral("1000"));
            QCOMPARE(d.E_Space->text(), QStringLiteral("5"));
            QCOMPARE(d.E_Update->currentIndex(), 1);
            QCOMPARE(d.E_Locktime->text(), QStringLiteral("5"));
            QCOMPARE(d.E_wghead->text(), stored ? QStringLiteral("12") : QString());
            // With Wiegand mode 1, and also with nothing stored, the head field is disabled; a
            // stored 12 is still displayed in it.
            QVERIFY(!d.E_wghead->isEnabled());
            QCOMPARE(d.L_bdfs2->text(), QStringLiteral("249"));
            QCOMPARE(d.E_pass->text(), QString());
            d.S_Exit->click();
        }));
        QCOMPARE(log(*form).split('\n').filter(QRegularExpression(R"(^\[[^\]]+\]3\[C\]连接不到机器$)")).size(), 1);
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("0"));
        QCOMPARE(form->terminalList().row(0).Image, kImageOffline);
        // Only the first checked frame terminal is tried.
        QCOMPARE(tcp().terminal().requestCount(), 0);
        if (stored)
            QCOMPARE(machineInfo().readString("RingTime", "RingTime1"), QStringLiteral("08:00"));
    }

    // Face terminals alone, and family 12: nothing is sent.
    void nothingIsRead_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("deviceType");
        QTest::addColumn<QString>("sleep");
        QTest::newRow("only face terminals checked") << 5 << "1" << "10";
        // The two rows part here: with only face terminals the dialog shows the default sleep time
        // 10 and can be confirmed, while family 12 shows 0 and has its OK button disabled.
        QTest::newRow("family 12") << 12 << "0" << "0";
    }
    void nothingIsRead()
    {
        QFETCH(int, family);
        QFETCH(QString, deviceType);
        QFETCH(QString, sleep);
        auto form = window(family);
        QVERIFY(form);
        addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", deviceType}});
        QVERIFY(openDialog(*form, [&](TFrmSet& d) {
            QCOMPARE(d.E_Sleep->text(), sleep);
            QCOMPARE(d.S_OK->isEnabled(), family != 12);
            d.S_Exit->click();
        }));
        QCOMPARE(tcp().terminal().requestCount(), 0);
        QVERIFY(!form->operationRunning());
    }

    // The dialog's initialise button runs the window's hidden initialise
    // command; the dialog waits for it, disabled, and stays open.
    void initialiseFromTheDialog()
    {
        auto form = window(2);
        QVERIFY(form);
        addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", "0"}});
        QVERIFY(form->action("S_Init")->isVisible() == false);
        bool waited = false;
        bool enabledAgain = false;
        QVERIFY(openDialog(*form, [&](TFrmSet& d) {
            d.S_Init->click();
            // Read straight after the click, before the event loop turns again; a later look could
            // find the command finished and the dialog enabled. The wait below then runs the loop
            // from inside the dialog runner, which lets the command complete while the dialog is
            // still open.
            waited = !d.isEnabled();
            enabledAgain = QTest::qWaitFor([&] { return d.isEnabled(); }, Ms(10000));
            d.S_Exit->click();
        }));
        QVERIFY(waited);
        QVERIFY(enabledAgain);
        QCOMPARE(tcp().terminal().control().initialisations(), 1);
        QCOMPARE(questions(), 1);
        QVERIFY(log(*form).contains("1[A]初始化成功"));
    }
};

// Supplies main with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than in a header.
QTEST_MAIN(TestSetParams)
#include "tst_setparams.moc"
