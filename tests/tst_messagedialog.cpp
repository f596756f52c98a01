// The short-messages dialog as the operator meets it: opened from the
// terminal list's pop-up command on the selected terminal, reading, adding
// and deleting messages on a simulated terminal while the window keeps
// running, the checks before a message is added, and the terminal held (an
// operation running) for exactly the dialog's life.

#include "FrmMessage.h"
#include "TerminalPanel.h"
#include "WindowRig.h"
#include "areas/MessageBellArea.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

using namespace quorvel;
using ::testing::Ms;
using ::testing::WindowRig;

namespace {

// Builds the 11 bytes kept for one message: a five-byte user number, then start and end dates as
// year, month and day. Entry(1234, 24, 2, 3) gives 00 00 00 04 D2 18 02 03 18 02 04. The year is
// counted from 2000, as the grid's "2024-02-03" shows. The end day is d + 1 with no carry into the
// next month, so d must not be a month's last day.
QByteArray Entry(quint64 user, int y, int m, int d)
{
    QByteArray e;
    // Shifts of 32, 24, 16, 8 and 0 put the high byte first.
    for (int shift = 32; shift >= 0; shift -= 8)
        e.append(char((user >> shift) & 0xFF));
    for (int v : {y, m, d, y, m, d + 1})
        e.append(char(v));
    return e;
}

QByteArray Utf8Field(const QString& text)
{
    // Zero bytes fill the field to 48. leftJustified does not cut by default, so a text over 48
    // bytes would give a field of the wrong size; the callers pass short ones.
    return text.toUtf8().leftJustified(48, '\0');
}

// The texts of a grid's column, top to bottom, as shown.
QStringList Column(QTableView* grid, const QString& caption)
{
    QAbstractItemModel* m = grid->model();
    // Stays -1 when no header has the caption. The row loop then never starts and the list is
    // empty, so a wrong caption shows up as a failed comparison, not as an invalid index.
    int column = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->headerData(c, Qt::Horizontal).toString() == caption)
            column = c;
    }
    QStringList out;
    for (int r = 0; column >= 0 && r < m->rowCount(); ++r)
        out << m->index(r, column).data().toString();
    return out;
}

}  // namespace

// The databases are shared by the whole run, while the rig with its simulated terminal is built
// anew for each test and data row. Messages and faults set on a terminal therefore cannot leak
// into the next case. A window is local to its test and is gone before cleanup() drops the rig.
class TestMessageDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<quorvel::testing::TestDatabases> dbs_;
    std::unique_ptr<WindowRig> rig_;  // its terminal is "1[A]" on TCP

    // Reaches through rig_->sim, so it must not be called once a test has reset the simulator, as
    // the unreachable case does.
    sim::MessageBellArea& area() { return rig_->sim->terminal().area<sim::MessageBellArea>(); }

    // Prepares the terminal's identity first, then the window, the terminal row and the staff. The
    // result is null when the window or an insert fails, so callers check it before use.
    std::unique_ptr<TFrmMain> window(const QByteArray& model, const QByteArray& version, const QString& type = "0")
    {
        rig_->sim->terminal().setModel(model);
        rig_->sim->terminal().setFirmware(version.leftJustified(8, '\0') + QByteArray::fromHex("FFFFFFFFFFFFFFFF0012"));
        auto form = rig_->window(*dbs_);
        if (!form)
            return nullptr;
        WindowRig::addTerminals(*form, {{"1", "A", "1", "1", "127.0.0.1", type}});
        QSqlQuery q = form->dm().query();
        // Staff 1234, Li, is the person the tests rely on: the name shown for the message in slot
        // 2 and the number that passes the staff check when a message is added.
        if (!q.exec("Insert into Dept(Deptid, DeptName, SupDeptid) values(4, 'Sales', 0)") ||
            !q.exec("Insert into Userinfo(Userid, Name, Deptid) values('1234', 'Li', 4)"))
            return nullptr;
        form->setDeviceType(3);
        form->ApplyDeviceFamilyUI();
        return form;
    }

    // The operator selects the terminal, opens the pop-up and picks the command.
    static void openMessages(TFrmMain& form)
    {
        // The order matters: the pop-up works on the selected row, and its handler has run before
        // the command's enabled state is checked. A disabled command ends this helper without
        // triggering, but the calling test goes on to its own checks.
        form.selectRow(0);
        form.terminalPanel().dxPopupMenu1Popup();
        QVERIFY(form.action("S_Message")->isEnabled());
        form.action("S_Message")->trigger();
    }

    // Opens the dialog as the operator does and hands it to `drive`.
    static void runMessages(TFrmMain& form, const std::function<void(TFrmMessage&)>& drive)
    {
        // The runner stands in for showing the dialog modally, so the test's code runs at the
        // point where an operator would be using it. The function is copied into the runner, but
        // what it captured by reference must live until the operation ends; the tests wait for
        // operationFinished for that.
        form.setDialogRunner([drive](QDialog& d) {
            drive(static_cast<TFrmMessage&>(d));
            return 0;
        });
        openMessages(form);
    }

    // Runs the event loop until the dialog's work ends. After ten seconds it records a failure but
    // returns only from this helper, so the caller's next steps still run.
    static void waitIdle(TFrmMessage& d) { QTRY_VERIFY_WITH_TIMEOUT(!d.busy(), Ms(10000)); }

private slots:
    void initTestCase() { dbs_ = std::make_unique<quorvel::testing::TestDatabases>(); }
    void cleanupTestCase() { dbs_.reset(); }

    void init()
    {
        rig_ = std::make_unique<WindowRig>();
        QVERIFY(rig_->start());
    }
    void cleanup() { rig_.reset(); }

    void readAddDelete()
    {
        auto form = window("J3", "V2.08.80");
        QVERIFY(form);
        area().setForm(sim::MessageBellArea::Form::Narrow);
        // Slots are given out of order, 5, 0, 2, to show that the list comes out by slot number.
        // User 0 makes a public message, 1234 is a known person, and 77 has no row in Userinfo.
        area().setMessages({{5, {Entry(77, 24, 3, 1), Utf8Field("late shift")}},
                            {0, {Entry(0, 24, 1, 2), Utf8Field("大家好")}},
                            {2, {Entry(1234, 24, 2, 3), Utf8Field("see me")}}});
        // Replies come late: the window keeps working meanwhile.
        rig_->sim->terminal().setFault({sim::Fault::Delay, Ms(60)});
        int ticks = 0;
        // The timer fires on the window's own thread, so it can count only while that thread gets
        // back to its event loop. Work that blocked the window during the delayed replies would
        // hold the count down.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);

        bool held = false;
        QStringList listed, names, texts, types, starts;
        int progress = -1;
        int progressMax = -1;
        QStringList refusals;
        // Values are gathered inside the dialog and mostly compared after it has closed, because a
        // failing check inside the lambda leaves only the lambda, not the test.
        QList<int> afterSelected;
        int afterAll = -1;
        bool emptyOnOpen = false;
        auto drive = [&](TFrmMessage& d) {
            held = form->operationRunning();
            emptyOnOpen = d.cxGrid1->model()->rowCount() == 0 && d.E_Flag->currentIndex() == 0 &&
                          d.S_Date->date() == QDate::currentDate() && d.E_Text->maxLength() == 48;
            QTest::mouseClick(d.S_Read, Qt::LeftButton);
            // Checked straight after the click, with no wait: the click must return while the read
            // is still going on, with the button already disabled.
            QVERIFY(!d.S_Read->isEnabled());
            waitIdle(d);
            listed = Column(d.cxGrid1, "序号");
            types = Column(d.cxGrid1, "类型");
            names = Column(d.cxGrid1, "姓名");
            texts = Column(d.cxGrid1, "消息内容");
            starts = Column(d.cxGrid1, "开始日期");
            progress = d.PB_->value();
            progressMax = d.PB_->maximum();

            // The checks before a message is added.
            rig_->prompter.boxes.clear();
            QTest::mouseClick(d.S_Add, Qt::LeftButton);  // no staff number
            d.E_Userid->setText("999");
            QTest::mouseClick(d.S_Add, Qt::LeftButton);  // no text
            // The edit's limit counts characters, 48 here, so 17 of them get in. The refusal has
            // to come from the separate check on bytes: 17 × 3 = 51 is over 48, while 16 × 3 = 48
            // just fits.
            d.E_Text->setText(QString(17, u'字'));       // 51 bytes in UTF-8
            QTest::mouseClick(d.S_Add, Qt::LeftButton);
            d.E_Text->setText(QString(16, u'字'));       // 48 bytes
            QTest::mouseClick(d.S_Add, Qt::LeftButton);  // 999 is nobody
            d.E_Userid->setText("1234");
            d.S_Date->setDate(QDate(2024, 6, 1));
            d.E_Date->setDate(QDate(2024, 5, 31));  // before the start: sent as typed
            QTest::mouseClick(d.S_Add, Qt::LeftButton);
            waitIdle(d);
            // A public message forces staff number 0 and needs no staff check.
            d.E_Flag->setCurrentIndex(1);
            QVERIFY(!d.E_Userid->isEnabled());
            d.E_Text->setText("all");
            QTest::mouseClick(d.S_Add, Qt::LeftButton);
            waitIdle(d);
            // Holds one box for each of the six clicks on Add: four refusals, then two successes.
            // Clearing the boxes beforehand keeps those of the read out of the list.
            refusals = rig_->prompter.texts();

            // Delete the first and the last listed (slots 0 and 5).
            auto* sel = d.cxGrid1->selectionModel();
            QAbstractItemModel* m = d.cxGrid1->model();
            // The grid still lists the three messages that were read, not the two added since, so
            // rows 0 and 2 are slots 0 and 5. The terminal holds slots 0, 1, 2, 3 and 5 at this
            // point, and 1, 2 and 3 remain.
            sel->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            sel->select(m->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QTest::mouseClick(d.S_Delsel, Qt::LeftButton);
            waitIdle(d);
            afterSelected = area().messages().keys();
            listed << Column(d.cxGrid1, "序号");
            QTest::mouseClick(d.S_Delall, Qt::LeftButton);
            waitIdle(d);
            afterAll = d.cxGrid1->model()->rowCount();
        };
        runMessages(*form, drive);
        // The operation may have ended before this line or may still be ending, so both cases are
        // accepted. The spy was made before the dialog was opened and cannot have missed the
        // signal.
        QVERIFY(finished.size() == 1 || finished.wait(Ms(10000)));
        QVERIFY(held);
        QVERIFY(emptyOnOpen);
        QVERIFY(!form->operationRunning());
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));

        // The first three come from the read. The last "2" was appended after the deletion, when
        // slot 2 was the one listed row left.
        QCOMPARE(listed, (QStringList{"0", "2", "5", "2"}));
        QCOMPARE(types, (QStringList{"公共消息", "私人消息", "私人消息"}));
        // Public messages have staff number 0 and 77 is not on the staff, so both names are empty.
        QCOMPARE(names, (QStringList{"", "Li", ""}));
        QCOMPARE(texts, (QStringList{"大家好", "see me", "late shift"}));
        QCOMPARE(starts, (QStringList{"2024-01-02", "2024-02-03", "2024-03-01"}));
        QCOMPARE(progress, 3);
        QCOMPARE(progressMax, 3);
        QCOMPARE(refusals, (QStringList{"消息资料输入不完整！", "消息资料输入不完整！", "消息内容超过允许的范围！",
                                        "输入的人员编号不存在，请检查！", "增加消息成功！", "增加消息成功！"}));
        // The two added messages took the first free slots; slots 0 and 5 went.
        QCOMPARE(afterSelected, (QList<int>{1, 2, 3}));
        QCOMPARE(afterAll, 0);
        // Slots 1 and 3 were never listed in the grid, yet they are gone too: deleting all empties
        // the terminal, not just the rows shown.
        QVERIFY(area().messages().isEmpty());
        QVERIFY(form->dm().MemMessage.rowCount() == 0);
        QCOMPARE(rig_->prompter.texts().last(), QStringLiteral("删除消息完成！"));

        const QString log = WindowRig::log(*form);
        QVERIFY2(log.contains("1[A]读取消息索引完成"), qPrintable(log));
        QCOMPARE(log.split('\n').filter("1[A]增加消息成功").size(), 2);
    }

    // What was added, byte for byte: the form follows the served terminal.
    void addedInTheTerminalsForm_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<sim::MessageBellArea::Form>("form");
        QTest::addColumn<QByteArray>("text");
        // Both rows carry the same firmware version, so the model alone makes the difference. The
        // expected bytes are those of 字: E5 AD 97 in UTF-8, and 5B 57 as one 16-bit unit, high
        // byte first.
        QTest::newRow("J3: narrow UTF-8") << QByteArray("J3") << QByteArray("V2.08.80") << sim::MessageBellArea::Form::Narrow
                                          << QByteArray("E5AD97");
        QTest::newRow("XJ844, version 2: wide") << QByteArray("XJ844") << QByteArray("V2.08.80")
                                                << sim::MessageBellArea::Form::Wide << QByteArray("5B57");
    }
    void addedInTheTerminalsForm()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, version);
        QFETCH(sim::MessageBellArea::Form, form);
        QFETCH(QByteArray, text);
        // The local variable hides the method of the same name even in its own initialiser, hence
        // this->.
        auto window = this->window(model, version);
        QVERIFY(window);
        area().setForm(form);
        QSignalSpy finished(window.get(), &TFrmMain::operationFinished);
        runMessages(*window, [&](TFrmMessage& d) {
            d.E_Flag->setCurrentIndex(1);
            d.S_Date->setDate(QDate(2012, 5, 9));
            d.E_Date->setDate(QDate(2012, 5, 10));
            d.E_Text->setText(QStringLiteral("字"));
            QTest::mouseClick(d.S_Add, Qt::LeftButton);
            waitIdle(d);
        });
        QVERIFY(finished.size() == 1 || finished.wait(Ms(10000)));
        const auto kept = area().messages();
        QCOMPARE(kept.size(), 1);
        // A public message in slot 0, the first free one: five zero bytes for the user, 0c 05 09
        // for 2012-05-09 and 0c 05 0a for 2012-05-10.
        QCOMPARE(kept.value(0).entry.toHex(), QByteArray("00000000000c05090c050a"));
        // The padding is compared as well: 45 zero bytes follow the three of the narrow form, 94
        // follow the two of the wide one.
        const int size = form == sim::MessageBellArea::Form::Narrow ? 48 : 96;
        QCOMPARE(kept.value(0).text.toHex(), QByteArray::fromHex(text).leftJustified(size, '\0').toHex());
    }

    // Chinese with UTF-8 texts: the edit takes 32 characters.
    void chineseUtf8TextLimit()
    {
        QFile lang(rig_->path("Chinese.ini"));
        QVERIFY(lang.open(QIODevice::WriteOnly));
        lang.write("[LanguageOptions]\r\nPageCode=936\r\n");
        lang.close();
        auto form = window("J3", "V2.08.80");
        QVERIFY(form);
        // The language file has to exist before the window is made. Entry 0 is then Chinese, which
        // the check on current() below confirms, so that the limit is not measured under another
        // language.
        form->C_LanguageChange(0);
        int max = 0;
        form->setDialogRunner([&](QDialog& dlg) {
            max = static_cast<TFrmMessage&>(dlg).E_Text->maxLength();
            return 0;
        });
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        openMessages(*form);
        QVERIFY(finished.size() == 1 || finished.wait(Ms(10000)));
        QCOMPARE(form->language().current(), QStringLiteral("Chinese"));
        QCOMPARE(max, 32);
    }

    // The opener's refusals: the dialog is not shown and the terminal is let go.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("line");
        // An empty box means that no box may appear. An empty line means that nothing is looked
        // for in the log and no operationFinished is waited for.
        QTest::addColumn<int>("image");
        QTest::newRow("face terminal") << QByteArray("J3") << "1" << true << "该机型无此功能 MienTrak" << ""
                                       << kImageOffline;
        // This refusal comes after the terminal has answered, so its image turns online. The other
        // two rows leave it offline.
        QTest::newRow("no messages on the model") << QByteArray("X628") << "0" << true << ""
                                                  << "1[A]该机型无此功能X628" << kImageOnline;
        QTest::newRow("unreachable") << QByteArray("J3") << "0" << false << "" << "1[A]连接不到机器" << kImageOffline;
    }
    void refusals()
    {
        QFETCH(QByteArray, model);
        QFETCH(QString, type);
        QFETCH(bool, reachable);
        QFETCH(QString, box);
        QFETCH(QString, line);
        QFETCH(int, image);
        auto form = window(model, "V2.08.80", type);
        QVERIFY(form);
        // Dropped only now, because window() still needs the simulator to set the model and
        // version.
        if (!reachable)
            rig_->sim.reset();
        bool shown = false;
        form->setDialogRunner([&](QDialog&) {
            shown = true;
            return 0;
        });
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        openMessages(*form);
        if (!line.isEmpty())
            QVERIFY(finished.size() == 1 || finished.wait(Ms(10000)));
        QVERIFY(!shown);
        QCOMPARE(rig_->prompter.texts(), box.isEmpty() ? QStringList() : QStringList{box});
        if (!line.isEmpty())
            QVERIFY2(WindowRig::log(*form).contains(line), qPrintable(WindowRig::log(*form)));
        QCOMPARE(form->terminalList().row(0).Image, image);
        QVERIFY(!form->operationRunning());
    }
};

QTEST_MAIN(TestMessageDialog)
#include "tst_messagedialog.moc"
