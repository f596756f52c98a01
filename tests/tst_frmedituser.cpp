// The staff editor as the operator meets it: opened by S_AddU and S_ModifyU
// on the main window, its device-family table, the verification-mode panel,
// the UserFlag each family keeps, the card checks and reversal, the save and
// reopen of a staff member with rights and photo on both databases, the
// checks before anything is written, the local enrolment on the simulated
// reader, and the photo dialogs it opens.

#include "DeptTreeView.h"
#include "FingerEnrolment.h"
#include "FingerSim.h"
#include "FrmEditUser.h"
#include "FrmPhoto.h"
#include "PhotoView.h"
#include "StaffEditCommands.h"
#include "StaffEditRig.h"
#include "StaffPanel.h"
#include "TemplateFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTest>

#include <atomic>

using namespace quorvel;
using namespace quorvel::testing;
using namespace ::testing::finger;
using ::testing::Ms;
using ::testing::StaffEditRig;

// Drives the staff editor through the main window's own commands and compares its widgets, the
// stored rows and the template files with expected values. A test opens a database for one device
// family, seeds rows and settings, and hands editor() a lambda that works on the dialog and ends
// it by saving or leaving; what was stored is checked afterwards. The rig is shared by the helpers
// and holds the form, the scripted answers and the message boxes, which pile up over all dialogs
// of a test. Simulated readers and cameras are installed on the form before the editor that needs
// them. The metatype declared here lets verifyPanel's rows carry lists of box numbers.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Beyond the capture limit, so an enrolment ends by itself within it, enrolled or timed out.
const int kEnrolmentEndsMs = Ms(3 * quorvel::FingerEnrolment::kCaptureLimitMs);

// A camera of the test: one camera whose snapshot is the frame given.
class FakeCamera : public FrameSource {
public:
    // With `cameras` at 0 the name list is empty, which is how a machine without a camera is
    // played; the frame may then be a null image.
    explicit FakeCamera(QImage frame, int cameras = 1) : frame_(std::move(frame)), cameras_(cameras) {}
    QStringList cameras() const override
    {
        QStringList names;
        // Names count from 1 while select() takes an index from 0, so index 0 is "camera 1", the
        // text photoFromCamera expects in the camera list.
        for (int i = 0; i < cameras_; ++i)
            names << QStringLiteral("camera %1").arg(i + 1);
        return names;
    }
    // Emits one preview frame from within the call, as there is no stream behind it. The index is
    // only recorded and not checked against the number of cameras.
    void select(int index) override
    {
        selected = index;
        emit previewFrame(frame_);
    }
    // The snapshot is the same frame as the preview, so its size is known to the test whichever
    // camera was selected.
    void take() override { emit snapshotTaken(frame_); }
    int selected = -1;

private:
    QImage frame_;
    int cameras_;
};

// Colours change with the position, so a picture is never one flat area. Pixel (300, 10) gets red
// 300 % 256 = 44, green 10 and blue 310 % 256 = 54. A 32-bit format is needed because setPixel()
// would take the value as a palette index in an indexed one.
QImage Gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

// Names come out in the order of the list in the loop, and QCOMPARE is sensitive to order, so the
// expected lists in familyTable_data have to keep it. Each name must be the object name of a
// widget in the dialog. A widget also counts as disabled when one of its parents is.
QStringList Disabled(const TFrmEditUser& e)
{
    QStringList out;
    for (const char* name : {"Label7", "L_kh", "Label16", "L_yhlx", "Label18", "L_bdfs", "L_bdfs2", "Label20", "L_zh",
                             "Label21", "L_mm"}) {
        if (!e.findChild<QWidget*>(QLatin1String(name))->isEnabled())
            out << QLatin1String(name);
    }
    return out;
}

// A page that is no longer in the tab widget has index -1, for which Qt reports not visible, so a
// removed page and a hidden one give the same answer.
bool TabShown(const TFrmEditUser& e, QWidget* page)
{
    return e.PageControl1->isTabVisible(e.PageControl1->indexOf(page));
}

// Counts a button only while its group box is enabled as well. Family 11 keeps the page but
// disables the group, and so comes to 0.
int EnabledEnrolButtons(const TFrmEditUser& e)
{
    int n = 0;
    for (QPushButton* b : e.EnrollButtons)
        n += b->isEnabled() && e.GroupBox2->isEnabled() ? 1 : 0;
    return n;
}

// Returns box numbers from 1, as the test rows write them: VerifyBoxes[0] is box 1.
QList<int> Ticked(const TFrmEditUser& e)
{
    QList<int> out;
    for (int i = 0; i < kVerifyBoxCount; ++i) {
        if (e.VerifyBoxes[size_t(i)]->isChecked())
            out << i + 1;
    }
    return out;
}

}  // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each row
// starts its own rig and must seed the staff, terminals and settings it needs. Nothing stored by
// an earlier row may be relied on.
class TestFrmEditUser : public QObject {
    Q_OBJECT

    StaffEditRig r_;

    // `before` runs while the form already exists but before its window shows, so it may use
    // form() and insert rows. The result has to be checked before form() is used, as that
    // dereferences the rig's pointer.
    bool open(Backend backend = Backend::SQLite, int family = 6, const std::function<void()>& before = {})
    {
        return r_.open(backend, family, before);
    }
    TFrmMain& form() { return *r_.form; }
    // Terminals 1, 2 and 3 on the network (all checked), and `more` done before the window shows.
    bool openWithTerminals(Backend backend, const std::function<void()>& more = {})
    {
        // The family is fixed at 6 for tests with terminals. `more` runs after the terminals are
        // added and can count on them.
        return open(backend, 6, [&] {
            ::testing::WindowRig::addTerminals(form(), {{"1", "A", "1", "1", "127.0.0.1", "0"},
                                                        {"2", "B", "2", "1", "127.0.0.2", "0"},
                                                        {"3", "C", "3", "1", "127.0.0.3", "0"}});
            if (more)
                more();
        });
    }
    // S_AddU (or S_ModifyU): the editor goes to `operate`, any dialog it opens to `nested`.
    int editor(const char* command, const std::function<void(TFrmEditUser&)>& operate,
               const std::function<void(QDialog&)>& nested = {})
    {
        // Every dialog of the command passes through this one lambda. A photo dialog opened by a
        // button of the editor enters it again while `operate` is still running, and the cast
        // tells the two apart. A failed QVERIFY or QCOMPARE inside `operate` returns from that
        // lambda only; the test function goes on after the call.
        return r_.run(command, [&](QDialog& d) {
            if (auto* e = dynamic_cast<TFrmEditUser*>(&d))
                operate(*e);
            else if (nested)
                nested(d);
        });
    }
    void useReader(const std::shared_ptr<SimState>& state, int* detections = nullptr)
    {
        // Call it after open() and before the editor it is meant for. The state is held by shared
        // pointer, so the test can feed fingers and read the counters while a device uses it and
        // after that device is gone. `detections` is a plain pointer and has to outlive each
        // editor opened afterwards.
        form().staffEdits().setReaderDetection([state, detections] {
            if (detections)
                ++*detections;
            return Device(state);
        });
    }
    static void save(TFrmEditUser& e, const QString& number)
    {
        // The number goes in first because the checks behind S_OK look at it. click() does nothing
        // on a disabled button, so calling this during an enrolment would save nothing.
        e.L_bh->setText(number);
        e.S_OK->click();
    }
    QString home(const QString& name) const { return r_.rig->path(name); }

private slots:
    // A failure here makes Qt Test skip the test function, so tests can use the rig without
    // checking it again.
    void init() { QVERIFY(r_.start()); }
    void cleanup() { r_.stop(); }

    // ------------------------------------------------------------ family table

    void familyTable_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QStringList>("disabled");
        // Longest staff number the field accepts, 6 or 12 digits depending on the family.
        QTest::addColumn<int>("length");
        // Page shown and reader sought agree in all rows but that of family 11, which keeps the
        // page without looking for a reader.
        QTest::addColumn<bool>("fingerTab");
        QTest::addColumn<bool>("readerSought");
        // The code box and the list exclude each other except in family 11, where both are shown
        // but disabled.
        QTest::addColumn<bool>("codeBox");
        QTest::addColumn<bool>("list");
        // Counted even where the list is hidden: family 5 shows the code box, yet its list still
        // holds 4 items.
        QTest::addColumn<int>("listItems");
        // Enrol buttons that work: 10 in the families that use the code box with a reader (5, 6,
        // 10, 14), 2 in the other families with a reader, 0 where none is sought.
        QTest::addColumn<int>("fingers");
        const QStringList none;
        const QStringList group{"Label20", "L_zh"};
        const QStringList groupCard{"Label7", "L_kh", "Label20", "L_zh"};
        QTest::newRow("0") << 0 << groupCard << 6 << true << true << false << true << 4 << 2;
        QTest::newRow("1") << 1 << groupCard << 6 << true << true << false << true << 4 << 2;
        QTest::newRow("2") << 2 << group << 6 << true << true << false << true << 4 << 2;
        QTest::newRow("3") << 3 << none << 6 << true << true << false << true << 4 << 2;
        QTest::newRow("4") << 4 << none << 6 << false << false << false << true << 4 << 0;
        QTest::newRow("5") << 5 << group << 12 << true << true << true << false << 4 << 10;
        QTest::newRow("6") << 6 << none << 12 << true << true << true << false << 4 << 10;
        QTest::newRow("7") << 7 << none << 6 << false << false << false << true << 4 << 0;
        QTest::newRow("8") << 8 << QStringList{"Label7", "L_kh", "Label16", "L_yhlx", "Label18", "L_bdfs", "L_bdfs2"} << 12
                           << true << true << false << true << 2 << 2;
        QTest::newRow("9") << 9 << QStringList{"Label16", "L_yhlx", "L_bdfs2", "Label21", "L_mm"} << 12 << true << true
                           << false << true << 2 << 2;
        QTest::newRow("10") << 10 << group << 12 << true << true << true << false << 4 << 10;
        // The one family where the pairs of columns part: page without reader, and code box
        // together with list.
        QTest::newRow("11") << 11 << QStringList{"L_bdfs", "L_bdfs2", "Label20", "L_zh"} << 12 << true << false << true
                            << true << 4 << 0;
        QTest::newRow("12") << 12
                            << QStringList{"Label7", "L_kh", "Label16", "L_yhlx", "Label18", "L_bdfs", "L_bdfs2",
                                           "Label20", "L_zh"}
                            << 6 << false << false << false << true << 4 << 0;
        QTest::newRow("13") << 13 << QStringList{"Label7", "L_kh", "Label18", "L_bdfs", "L_bdfs2", "Label20", "L_zh"} << 6
                            << false << false << false << true << 4 << 0;
        QTest::newRow("14") << 14 << none << 12 << true << true << true << false << 4 << 10;
        QTest::newRow("15") << 15 << group << 6 << true << true << false << true << 4 << 2;
        // 16 has no settings of its own in this table and stands for the fallback: nothing
        // disabled, 12 digits, the list, two fingers.
        QTest::newRow("other") << 16 << none << 12 << true << true << false << true << 4 << 2;
    }

    void familyTable()
    {
        QFETCH(int, family);
        QFETCH(QStringList, disabled);
        QFETCH(int, length);
        QFETCH(bool, fingerTab);
        QFETCH(bool, readerSought);
        QFETCH(bool, codeBox);
        QFETCH(bool, list);
        QFETCH(int, listItems);
        QFETCH(int, fingers);
        QVERIFY(open(Backend::SQLite, family));
        auto state = std::make_shared<SimState>();
        int detections = 0;
        // Installed for all rows, also those that seek no reader, so that the counter can prove
        // the detection was not even tried.
        useReader(state, &detections);
        QCOMPARE(editor("S_AddU",
                        [&](TFrmEditUser& e) {
                            QCOMPARE(Disabled(e), disabled);
                            QCOMPARE(e.L_bh->maxLength(), length);
                            QCOMPARE(TabShown(e, e.TabSheet3), fingerTab);
                            // This page stays hidden in all the families of the table, with or
                            // without a reader.
                            QVERIFY(!TabShown(e, e.TabSheet2));
                            QCOMPARE(detections, readerSought ? 1 : 0);
                            QCOMPARE(e.readerKind(), readerSought ? int(FingerReader::Polled) : 0);
                            // isHidden() asks whether the widget itself was hidden. isVisible()
                            // would also be false because a parent or the tab page is not showing,
                            // which is not what the table states.
                            QCOMPARE(!e.L_bdfs2->isHidden(), codeBox);
                            QCOMPARE(!e.L_bdfs->isHidden(), list);
                            QCOMPARE(e.L_bdfs->count(), listItems);
                            QCOMPARE(EnabledEnrolButtons(e), fingers);
                            // A new entry starts with code 6, the one the verification panel reads
                            // as the device default.
                            if (codeBox)
                                QCOMPARE(e.L_bdfs2->text(), QStringLiteral("6"));
                            e.S_Exit->click();
                        }),
                 1);
        // The reader opened for the dialog is closed with it.
        QCOMPARE(state->closed, readerSought);
    }

    // No reader in this build: the fingerprint page goes, and the operator is told.
    void noReader()
    {
        QVERIFY(open(Backend::SQLite, 6));
        // No detection is installed on the form here, unlike in the other reader tests, so the
        // form's own one answers.
        editor("S_AddU", [&](TFrmEditUser& e) {
            QCOMPARE(e.readerKind(), 0);
            QVERIFY(!TabShown(e, e.TabSheet3));
            QCOMPARE(e.L_Info->text(), QStringLiteral("指纹仪未连接！"));
            QCOMPARE(e.L_Info->palette().color(QPalette::WindowText), QColor(Qt::red));
            e.S_Exit->click();
        });
        // Family 11 seeks no reader: its page stays, its enrol buttons do not work.
        form().setDeviceType(11);
        // The note stays empty because no search took place; the red text above belongs only to a
        // search that found nothing.
        editor("S_AddU", [&](TFrmEditUser& e) {
            QVERIFY(TabShown(e, e.TabSheet3));
            QVERIFY(!e.GroupBox2->isEnabled());
            QVERIFY(e.L_Info->text().isEmpty());
            e.S_Exit->click();
        });
    }

    // ------------------------------------------------------------ verification panel

    void verifyPanel_data()
    {
        QTest::addColumn<int>("family");
        // Box numbers clicked one after another, beginning with no box ticked. The order matters,
        // as a later click can clear earlier ones.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("code");
        // Boxes ticked when the panel is opened again from the stored code. They can be fewer than
        // those clicked, which shows what the code really kept.
        QTest::addColumn<QList<int>>("shown");
        using L = QList<int>;
        // The code is made of three parts that do not overlap: the number modes (boxes 5 to 7) in
        // the low three bits, the card modes (8 to 10) in the next three, the fingerprint modes (2
        // to 4) in the top two. Box 1 stands alone for code 6.
        QTest::newRow("device default") << 5 << L{1} << 6 << L{1};
        // An empty panel gives 0, which reopens empty and does not fall back to the device
        // default.
        QTest::newRow("nothing") << 5 << L{} << 0 << L{};
        QTest::newRow("fingerprint") << 5 << L{2} << 0xC0 << L{2};
        QTest::newRow("fingerprint + password") << 5 << L{3} << 0x40 << L{3};
        QTest::newRow("fingerprint + password + card") << 5 << L{4} << 0x80 << L{4};
        // Only the last of the three fingerprint boxes survives: 2 gives 0xC0, then 3 replaces it
        // and leaves 0x40.
        QTest::newRow("fingerprint modes exclude each other") << 5 << L{2, 3} << 0x40 << L{3};
        QTest::newRow("number + password") << 5 << L{5} << 1 << L{5};
        QTest::newRow("number + fingerprint") << 5 << L{6} << 2 << L{6};
        // Both boxes together have a code of their own, 4. Adding 1 and 2 would give 3, which
        // already means box 7, the combined mode.
        QTest::newRow("both number modes") << 5 << L{5, 6} << 4 << L{5, 6};
        // Family 6 has no code for both, so the second click clears the first: 5, then 6, leaves
        // code 2.
        QTest::newRow("both number modes, family 6") << 6 << L{5, 6} << 2 << L{6};
        QTest::newRow("number + password + fingerprint") << 5 << L{5, 7} << 3 << L{7};
        // 0x38 has all three card bits set, 0x08 + 0x10 + 0x20, and is read back as box 8 alone
        // and not as boxes 9 and 10.
        QTest::newRow("card") << 5 << L{8} << 0x38 << L{8};
        QTest::newRow("card + password") << 5 << L{9} << 0x08 << L{9};
        QTest::newRow("card + fingerprint") << 5 << L{10} << 0x10 << L{10};
        // Again a value of its own: 0x20 and not 0x08 + 0x10 = 0x18. Family 6 in the next row
        // keeps only the later click.
        QTest::newRow("both card modes") << 14 << L{9, 10} << 0x20 << L{9, 10};
        QTest::newRow("both card modes, family 6") << 6 << L{9, 10} << 0x10 << L{10};
        QTest::newRow("card after the card modes") << 5 << L{9, 10, 8} << 0x38 << L{8};
        // One mode of each group adds up: 0xC0 + 0x03 + 0x38 = 0xFB, shown in the text box as 251.
        QTest::newRow("one of each group") << 10 << L{2, 7, 8} << 0xFB << L{2, 7, 8};
        // Ticking box 1 last drops a choice from all three groups, so the code returns to 6.
        QTest::newRow("default clears the rest") << 5 << L{2, 5, 9, 1} << 6 << L{1};
    }

    void verifyPanel()
    {
        QFETCH(int, family);
        QFETCH(QList<int>, clicks);
        QFETCH(int, code);
        QFETCH(QList<int>, shown);
        QVERIFY(open(Backend::SQLite, family));
        editor("S_AddU", [&](TFrmEditUser& e) {
            QVERIFY(!e.verifyPanelShown());
            // A real mouse click checks that the field itself opens the panel; further down the
            // handler is called directly.
            QTest::mouseClick(e.L_bdfs2, Qt::LeftButton);
            QVERIFY(e.verifyPanelShown());
            // The panel takes its boxes from the text, which is 6 for a new entry.
            QCOMPARE(Ticked(e), QList<int>{1});
            e.VerifyBoxes[0]->click();  // off: a panel without a box ticked
            for (int box : clicks)
                e.VerifyBoxes[size_t(box - 1)]->click();
            e.B_OK->click();
            QVERIFY(!e.verifyPanelShown());
            // The text is decimal although the rows write the codes in hex: 0xC0 is expected as
            // "192".
            QCOMPARE(e.L_bdfs2->text(), QString::number(code));
            // Shown again from the text: the boxes of the code.
            e.L_bdfs2Click();
            QCOMPARE(Ticked(e), shown);
            // Changes a box on purpose, ticking box 2 or clearing it where the row had it, and
            // then cancels, so an unchanged text proves that Cancel discards the choice.
            e.VerifyBoxes[1]->click();
            e.B_Cancel->click();
            QCOMPARE(e.L_bdfs2->text(), QString::number(code));
            e.L_bdfs2Click();
            // A press on the page near its corner, outside the panel, has to close the panel just
            // as its buttons do.
            QTest::mousePress(e.TabSheet1, Qt::LeftButton, {}, QPoint(2, 2));
            QVERIFY(!e.verifyPanelShown());
            e.S_Exit->click();
        });
    }

    // ------------------------------------------------------------ UserFlag

    void userFlag_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("index");    // the list's item chosen; -1: the code panel's boxes CB2 and CB9
        // The column as the rig prints it, with "<null>" for a database NULL, which differs from a
        // stored "0".
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("shownIndex");
        // Empty means that the family uses the list and shownIndex is compared. Otherwise this
        // text is compared and shownIndex plays no part.
        QTest::addColumn<QString>("shownCode");
        // The same list position stores a different code in each family: the third item is 4 for
        // family 0 but 2 for family 15, the fourth is 6 for family 1, 3 for family 3 and 9 for
        // family 7.
        QTest::newRow("0") << 0 << 2 << "4" << 2 << "";
        QTest::newRow("1") << 1 << 3 << "6" << 3 << "";
        QTest::newRow("2") << 2 << 1 << "1" << 1 << "";
        QTest::newRow("3") << 3 << 3 << "3" << 3 << "";
        QTest::newRow("15") << 15 << 2 << "2" << 2 << "";
        QTest::newRow("4") << 4 << 1 << "3" << 1 << "";
        QTest::newRow("7") << 7 << 3 << "9" << 3 << "";
        QTest::newRow("9, second item") << 9 << 1 << "3" << 1 << "";
        QTest::newRow("9, first item") << 9 << 0 << "1" << 0 << "";
        QTest::newRow("12") << 12 << 0 << "0" << 0 << "";
        QTest::newRow("13") << 13 << 0 << "0" << 0 << "";
        // Boxes 2 and 9 together: 0xC0 + 0x08 = 192 + 8 = 200.
        QTest::newRow("5") << 5 << -1 << "200" << -1 << "200";
        QTest::newRow("6") << 6 << -1 << "200" << -1 << "200";
        QTest::newRow("10") << 10 << -1 << "200" << -1 << "200";
        QTest::newRow("14") << 14 << -1 << "200" << -1 << "200";
        // The test chooses nothing for this family, whose code box is disabled, and 6 is stored.
        QTest::newRow("11, always the default") << 11 << -1 << "6" << -1 << "6";
        // The second item is chosen but not stored, so the reopened editor is back at the first.
        QTest::newRow("8 keeps none") << 8 << 1 << "<null>" << 0 << "";
        QTest::newRow("other families keep none") << 16 << 1 << "<null>" << 0 << "";
    }

    // Saved by a new entry, then shown by the editor of that row.
    void userFlag()
    {
        QFETCH(int, family);
        QFETCH(int, index);
        QFETCH(QString, stored);
        QFETCH(int, shownIndex);
        QFETCH(QString, shownCode);
        QVERIFY(open(Backend::SQLite, family));
        // Answers no to the question whether to add another, so the editor closes after the save.
        r_.rig->prompter.answer = [](const QString&) { return false; };
        editor("S_AddU", [&](TFrmEditUser& e) {
            if (index >= 0) {
                e.L_bdfs->setCurrentIndex(index);
            } else if (family != 11) {
                e.L_bdfs2Click();
                // Box 1 is still ticked here, unlike in verifyPanel, so reaching 200 also needs
                // this click to clear the default.
                e.VerifyBoxes[1]->click();
                e.VerifyBoxes[8]->click();
                e.B_OKClick();
            }
            save(e, QStringLiteral("100"));
        });
        QCOMPARE(r_.rows("Select UserFlag from Userinfo where Userid='100'"), QStringList{stored});
        r_.selectStaff({"100"});
        QCOMPARE(editor("S_ModifyU",
                        [&](TFrmEditUser& e) {
                            // Mode 1 is the editor of a stored row; a new entry has mode 0.
                            QCOMPARE(e.editMode(), 1);
                            if (shownCode.isEmpty())
                                QCOMPARE(e.L_bdfs->currentIndex(), shownIndex);
                            else
                                QCOMPARE(e.L_bdfs2->text(), shownCode);
                            e.S_Exit->click();
                        }),
                 1);
    }

    // What edit mode writes back of a stored value.
    void storedValuesOnEdit()
    {
        QVERIFY(open(Backend::SQLite, 8, [&] {
            QVERIFY(r_.exec("Insert into Userinfo(Userid,Name,UserFlag,MgFlag,Groupid) values('30','x',200,2,40)"));
        }));
        r_.selectStaff({"30"});
        editor("S_ModifyU", [&](TFrmEditUser& e) {
            // The stored type 2 matches no item of its own and shows as the first one, and saving
            // that item writes 1.
            QCOMPARE(e.L_yhlx->currentIndex(), 0);
            // Group 40 is not among the items, so nothing is selected. The save must take this as
            // "leave the group" and not as a value.
            QCOMPARE(e.L_zh->currentIndex(), -1);
            e.S_OK->click();
        });
        // Family 8 writes no UserFlag; a user type other than administrator is saved as 1; a group the list lacks stays.
        QCOMPARE(r_.rows("Select UserFlag, MgFlag, Groupid from Userinfo where Userid='30'"), QStringList{"200|1|40"});
        form().setDeviceType(11);
        r_.selectStaff({"30"});
        editor("S_ModifyU", [&](TFrmEditUser& e) {
            // The family 8 save left 200 in place and family 11 displays it, yet the save that
            // follows replaces it with the family's fixed 6.
            QCOMPARE(e.L_bdfs2->text(), QStringLiteral("200"));
            e.S_OK->click();
        });
        QCOMPARE(r_.rows("Select UserFlag from Userinfo where Userid='30'"), QStringList{"6"});
    }

    // ------------------------------------------------------------ card

    void cardNumber_data()
    {
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        // The four bytes change places: 305419896 is 0x12345678 and becomes 0x78563412, which is
        // 2018915346.
        QTest::newRow("reversed") << true << false << "305419896" << "2018915346";
        QTest::newRow("reversal off") << false << false << "305419896" << "305419896";
        // Always four bytes, leading zeros included: 0x00000001 becomes 0x01000000 = 16777216.
        QTest::newRow("one byte") << true << false << "1" << "16777216";
        // 4294967296 is 2 to the power of 32, one more than four bytes can hold, and stays as
        // typed.
        QTest::newRow("past four bytes") << true << false << "4294967296" << "4294967296";
        // The member's own stored card is left alone. Otherwise pressing Return in an unchanged
        // field would turn a number round that is already in its stored form.
        QTest::newRow("stored card in edit mode") << true << true << "305419896" << "305419896";
        // A new card in edit mode is reversed as usual: 0x01020304 becomes 0x04030201 = 67305985.
        QTest::newRow("another card in edit mode") << true << true << "16909060" << "67305985";
    }

    void cardNumber()
    {
        QFETCH(bool, reverse);
        QFETCH(bool, edit);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        // Written before open(), so the window finds the setting whenever it reads the file.
        IniFile(r_.rig->path("RADidov.dat")).writeString("System", "ReverseCardNumber", reverse ? "1" : "0");
        QVERIFY(open(Backend::SQLite, 6, [&] {
            QVERIFY(r_.exec("Insert into Userinfo(Userid,Name,Cardnum) values('40','x','305419896')"));
        }));
        if (edit)
            r_.selectStaff({"40"});
        editor(edit ? "S_ModifyU" : "S_AddU", [&](TFrmEditUser& e) {
            e.L_kh->setText(typed);
            // Return is what starts the conversion; setText() alone only fills the field.
            QTest::keyClick(e.L_kh, Qt::Key_Return);
            QCOMPARE(e.L_kh->text(), after);
            // The whole number is left selected, so the next one typed replaces it and is not
            // appended.
            QCOMPARE(e.L_kh->selectedText(), after);
            // Letters never reach the number fields.
            QTest::keyClicks(e.L_mm, QStringLiteral("1a2-3"));
            // Compares only the last three characters, so the check does not depend on what the
            // field held before the typing.
            QCOMPARE(e.L_mm->text().right(3), QStringLiteral("123"));
            e.S_Exit->click();
        });
    }

    // A card of another staff member is reported on leaving the field; the member's own is not.
    void cardTaken()
    {
        QVERIFY(open(Backend::SQLite, 6, [&] {
            QVERIFY(r_.exec("Insert into Userinfo(Userid,Name,Cardnum) values('40','x','555'),('41','y','777')"));
        }));
        // The field loses the focus to another of the dialog (a switch to another window is no leaving).
        const auto leaveCard = [](TFrmEditUser& e, const QString& card, Qt::FocusReason why = Qt::TabFocusReason) {
            e.L_kh->setText(card);
            QFocusEvent out(QEvent::FocusOut, why);
            QApplication::sendEvent(e.L_kh, &out);
            QTest::qWait(20);
        };
        editor("S_AddU", [&](TFrmEditUser& e) {
            // 42 is a free number, so a card found in the table belongs to somebody else.
            e.L_bh->setText(QStringLiteral("42"));
            leaveCard(e, QStringLiteral("555"), Qt::ActiveWindowFocusReason);
            QVERIFY(r_.boxes().isEmpty());
            leaveCard(e, QStringLiteral("555"));
            QCOMPARE(r_.boxes(), QStringList{"输入的卡号已经存在，请重新输入！"});
            leaveCard(e, QStringLiteral("556"));
            // Still the one box from before: 556 is nobody's card and adds none.
            QCOMPARE(r_.boxes().size(), 1);
            e.S_Exit->click();
        });
        r_.selectStaff({"41"});
        editor("S_ModifyU", [&](TFrmEditUser& e) {
            leaveCard(e, QStringLiteral("777"));
            // The count carries over from the first editor, so 1 means that member 41's own card
            // 777 raised nothing.
            QCOMPARE(r_.boxes().size(), 1);
            e.S_Exit->click();
        });
    }

    // ------------------------------------------------------------ save and reopen

    void saveAndReopen_data() { BackendRows(); }

    void saveAndReopen()
    {
        QFETCH(Backend, backend);
        STAFF_RIG_OPENED(openWithTerminals(backend, [&] {
                             QVERIFY(r_.exec("Insert into Dept(Deptid,DeptName,SupDeptid) values(1,'总公司',0),"
                                             "(2,'生产部',1),(3,'一车间',2)"));
                         }),
                         backend);
        // Index 1 is the second row, terminal 2. The new staff member must then get rights for
        // terminals 1 and 3 only.
        form().terminalList().setChecked(1, false);
        // The department chosen in the tree is the new staff member's.
        QTreeWidget* tree = r_.deptTree();
        // First root, its first child and that one's first child: department 3, two levels below
        // the top.
        tree->setCurrentItem(tree->topLevelItem(0)->child(0)->child(0));
        // The bytes are kept, because the stored picture and the one read back have to equal them
        // exactly and not merely look alike.
        const QByteArray photo = PhotoJpeg(CropPhoto(Gradient(300, 400), QRect(0, 0, 300, 400)));
        r_.rig->prompter.answer = [](const QString&) { return false; };
        QCOMPARE(editor("S_AddU",
                        [&](TFrmEditUser& e) {
                            QCOMPARE(e.U_Dept->currentText(), QStringLiteral("一车间"));
                            QCOMPARE(e.L_zh->currentIndex(), 1);
                            QVERIFY(!e.L_pyrq->isChecked());
                            // The date field offers today although it is unticked; the tick
                            // decides whether there is a date at all.
                            QCOMPARE(e.L_pyrq->date(), QDate::currentDate());
                            e.L_xm->setText(QStringLiteral("张三"));
                            e.L_xb->setCurrentIndex(2);
                            e.L_zh->setCurrentIndex(3);
                            e.L_yhlx->setCurrentIndex(1);
                            e.L_kh->setText(QStringLiteral("305419896"));
                            e.L_mm->setText(QStringLiteral("1234"));
                            e.L_sfzh->setText(QStringLiteral("110101199001011234"));
                            e.L_mz->setCurrentText(QStringLiteral("汉"));
                            e.L_zzmm->setCurrentIndex(2);
                            e.L_gzzw->setCurrentText(QStringLiteral("经理"));
                            e.L_xl->setCurrentText(QStringLiteral("本科"));
                            e.L_zy->setCurrentText(QStringLiteral("电子"));
                            e.L_csrq->setChecked(true);
                            e.L_csrq->setDate(QDate(1990, 1, 2));
                            e.L_pyrq->setChecked(true);
                            e.L_pyrq->setDate(QDate(2020, 5, 6));
                            e.L_lxdh->setText(QStringLiteral("010-1234"));
                            e.L_sj->setText(QStringLiteral("13800000000"));
                            e.L_jg->setText(QStringLiteral("北京"));
                            e.L_lxdz->setText(QStringLiteral("北京市海淀区"));
                            e.L_bdfs2Click();
                            e.VerifyBoxes[1]->click();
                            e.B_OKClick();
                            e.setPhoto(photo);
                            // Twelve digits, the longest number family 6 accepts and too long for
                            // a 32-bit integer.
                            save(e, QStringLiteral("123456789012"));
                            QCOMPARE(r_.boxes(QStringLiteral("confirm")), QStringList{"保存人员成功，是否继续添加人员！"});
                            QCOMPARE(e.result(), int(QDialog::Accepted));
                        }),
                 1);
        // Deptid 3 comes from the tree, Groupid 3 from list index 3, MgFlag 3 from the second user
        // type, and UserFlag 192 is 0xC0 of box 2.
        QCOMPARE(r_.rows("Select Userid, Name, Sex, Deptid, Groupid, MgFlag, UserFlag, Cardnum, Pwd, IDCard, Nation, "
                         "Polity, Duty, Educated, Specialty, Telephone, Mobile, NativePlace, Address from Userinfo"),
                 QStringList{"123456789012|张三|女|3|3|3|192|305419896|1234|110101199001011234|汉|党员|经理|本科|电子|"
                             "010-1234|13800000000|北京|北京市海淀区"});
        QSqlQuery q = form().dm().query();
        // Dates and picture are read as values and not as text, so that the same comparison holds
        // on both databases and the picture is compared byte by byte.
        QVERIFY(q.exec("Select Brithday, EmployDate, Picture from Userinfo"));
        QVERIFY(q.next());
        QCOMPARE(DateTimeValue(q.value(0)).date(), QDate(1990, 1, 2));
        QCOMPARE(DateTimeValue(q.value(1)).date(), QDate(2020, 5, 6));
        QCOMPARE(q.value(2).toByteArray(), photo);
        // Ends the select before the next statements; on SQLite an unfinished one keeps its read
        // lock.
        q.finish();
        QCOMPARE(r_.rows("Select Userid, ClientNumber, PowerFlag from UserPower order by ClientNumber"),
                 (QStringList{"123456789012|1|1", "123456789012|3|1"}));
        // The grid shows the row through its view, with its terminals.
        QVERIFY(r_.gridRows({0, 2, 11}).contains(QStringLiteral("123456789012|张三|1,3")));

        // Drops the question of the first save, so that the later check for no boxes covers edit
        // mode alone.
        r_.rig->prompter.boxes.clear();
        r_.selectStaff({"123456789012"});
        QCOMPARE(editor("S_ModifyU",
                        [&](TFrmEditUser& e) {
                            QCOMPARE(e.editMode(), 1);
                            // The number identifies the row being edited and the files named after
                            // it, so edit mode locks it.
                            QVERIFY(!e.L_bh->isEnabled());
                            QCOMPARE(e.L_bh->text(), QStringLiteral("123456789012"));
                            QCOMPARE(e.L_xm->text(), QStringLiteral("张三"));
                            QCOMPARE(e.L_xb->currentText(), QStringLiteral("女"));
                            QCOMPARE(e.U_Dept->currentText(), QStringLiteral("一车间"));
                            QCOMPARE(e.L_zh->currentIndex(), 3);
                            QCOMPARE(e.L_yhlx->currentIndex(), 1);
                            QCOMPARE(e.L_bdfs2->text(), QStringLiteral("192"));
                            QCOMPARE(e.L_kh->text(), QStringLiteral("305419896"));
                            QCOMPARE(e.L_mm->text(), QStringLiteral("1234"));
                            QCOMPARE(e.L_zzmm->currentText(), QStringLiteral("党员"));
                            QCOMPARE(e.L_lxdz->text(), QStringLiteral("北京市海淀区"));
                            QVERIFY(e.L_csrq->isChecked());
                            QCOMPARE(e.L_csrq->date(), QDate(1990, 1, 2));
                            QCOMPARE(e.L_pyrq->date(), QDate(2020, 5, 6));
                            QCOMPARE(e.photo(), photo);
                            QVERIFY(!e.Img_P->pixmap().isNull());
                            e.L_xm->setText(QStringLiteral("李四"));
                            // An unticked date must be stored as NULL and not as the date still
                            // set in the field.
                            e.L_csrq->setChecked(false);
                            // Removes the photo; the save then has to write NULL over the stored
                            // picture.
                            e.SpeedButton3->click();
                            e.S_OK->click();
                            // Edit mode asks nothing and closes.
                            QVERIFY(r_.boxes().isEmpty());
                            QCOMPARE(e.result(), int(QDialog::Accepted));
                        }),
                 1);
        QCOMPARE(r_.rows("Select Userid, Name, Brithday, Picture from Userinfo"),
                 QStringList{"123456789012|李四|<null>|<null>"});
        // The two rights of the first save are still there and the edit added none.
        QCOMPARE(r_.rows("Select count(*) from UserPower"), QStringList{"2"});
        QVERIFY(r_.gridRows({0, 2}).contains(QStringLiteral("123456789012|李四")));
    }

    // "Add another": the form is emptied for the next one, the department stays.
    void addAnother()
    {
        QVERIFY(open(Backend::SQLite, 6, [&] {
            QVERIFY(r_.exec("Insert into Dept(Deptid,DeptName,SupDeptid) values(1,'总公司',0),(2,'生产部',1)"));
        }));
        int questions = 0;
        // Yes to the first question and no to the second, so the first save leaves the editor open
        // for another entry and the second closes it.
        r_.rig->prompter.answer = [&](const QString&) { return ++questions == 1; };
        editor("S_AddU", [&](TFrmEditUser& e) {
            SelectDeptInCombo(e.U_Dept, 2);
            e.L_xm->setText(QStringLiteral("一"));
            e.L_kh->setText(QStringLiteral("9"));
            e.L_zh->setCurrentIndex(5);
            e.L_csrq->setChecked(true);
            e.setPhoto(PhotoJpeg(Gradient(120, 160)));
            // Ticked by hand without an enrolment, only to see the box cleared with the rest.
            e.FingerBoxes[0]->setChecked(true);
            save(e, QStringLiteral("51"));
            QCOMPARE(e.editMode(), 0);
            QVERIFY(e.L_bh->isEnabled());
            QVERIFY(e.L_bh->text().isEmpty());
            QVERIFY(e.L_xm->text().isEmpty() && e.L_kh->text().isEmpty());
            QCOMPARE(e.L_zh->currentIndex(), 1);
            QVERIFY(!e.L_csrq->isChecked());
            QVERIFY(e.photo().isEmpty());
            QVERIFY(!e.FingerBoxes[0]->isChecked());
            QCOMPARE(e.U_Dept->currentText(), QStringLiteral("生产部"));
            // 0 means that the dialog has not been finished: it is still open for the next entry.
            QCOMPARE(e.result(), 0);
            // Only the name is filled in this time, so group 1 in the second stored row shows that
            // the reset values, not those of the first entry, were saved.
            e.L_xm->setText(QStringLiteral("二"));
            save(e, QStringLiteral("52"));
            QCOMPARE(e.result(), int(QDialog::Accepted));
        });
        QCOMPARE(r_.rows("Select Userid, Name, Deptid, Groupid from Userinfo order by Userid"),
                 (QStringList{"51|一|2|5", "52|二|2|1"}));
        QCOMPARE(r_.gridRows({0, 2}), (QStringList{"51|一", "52|二"}));
    }

    // ------------------------------------------------------------ checks and faults

    void numberChecks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        QTest::newRow("empty") << "" << "人员编号不能为空，请输入！";
        QTest::newRow("zero") << "0" << "人员编号首位不能是0，请重新输入！";
        QTest::newRow("leading zero") << "012" << "人员编号首位不能是0，请重新输入！";
        QTest::newRow("taken") << "5" << "输入的人员编号已经存在，请重新输入！";
        // Compared as numbers: the template files of "007" are those of 7.
        QTest::newRow("taken with leading zeros") << "7" << "输入的人员编号已经存在，请重新输入！";
    }

    void numberChecks()
    {
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QVERIFY(open(Backend::SQLite, 6, [&] {
            QVERIFY(r_.exec("Insert into Userinfo(Userid,Name) values('5','a'),('007','b')"));
        }));
        editor("S_AddU", [&](TFrmEditUser& e) {
            save(e, typed);
            // Exactly one box: the first failed check stops the save, and no later check adds its
            // own message.
            QCOMPARE(r_.boxes(), QStringList{box});
            QCOMPARE(e.result(), 0);
            e.S_Exit->click();
        });
        // Just the two seeded rows; a refused number leaves neither a staff row nor rights behind.
        QCOMPARE(r_.rows("Select count(*) from Userinfo"), QStringList{"2"});
        QCOMPARE(r_.rows("Select count(*) from UserPower"), QStringList{"0"});
    }

    // An insert the database refuses is reported with the database's reason;
    // a refused right leaves the staff member and the other rights stored.
    void refusedInserts_data() { BackendRows(); }

    void refusedInserts()
    {
        QFETCH(Backend, backend);
        STAFF_RIG_OPENED(openWithTerminals(backend), backend);
        // The two refusals hit different steps: 77 fails at the staff row itself, while 78 gets
        // its row and loses only the right for terminal 2.
        QVERIFY(RefuseInserts(form().dm(), QStringLiteral("Userinfo"), QStringLiteral("Userid"), QStringLiteral("77")));
        QVERIFY(RefuseInserts(form().dm(), QStringLiteral("UserPower"), QStringLiteral("ClientNumber"), QStringLiteral("2")));
        r_.rig->prompter.answer = [](const QString&) { return false; };
        editor("S_AddU", [&](TFrmEditUser& e) {
            save(e, QStringLiteral("77"));
            QCOMPARE(r_.boxes(QStringLiteral("error")).size(), 1);
            QVERIFY2(r_.boxes(QStringLiteral("error"))[0].contains(QStringLiteral("refused")),
                     qPrintable(r_.boxes(QStringLiteral("error"))[0]));
            QVERIFY(r_.boxes(QStringLiteral("info")).isEmpty());
            QCOMPARE(e.result(), 0);
            // Still a new entry after the failure, so the next save inserts a row and does not try
            // to update one that was never stored.
            QCOMPARE(e.editMode(), 0);
            save(e, QStringLiteral("78"));
            // A refused right does not hold the editor open; the save counts as done.
            QCOMPARE(e.result(), int(QDialog::Accepted));
        });
        QCOMPARE(r_.rows("Select Userid from Userinfo"), QStringList{"78"});
        QCOMPARE(r_.rows("Select Userid, ClientNumber, PowerFlag from UserPower order by ClientNumber"),
                 (QStringList{"78|1|1", "78|3|1"}));
    }

    // The edit command edits the one selected row and nothing without it.
    void editNeedsAStaffRow()
    {
        QVERIFY(open(Backend::SQLite, 6, [&] {
            QVERIFY(r_.exec("Insert into Userinfo(Userid,Name) values('60','a'),('61','b')"));
        }));
        StaffEditCommands& edits = form().staffEdits();
        int shown = 0;
        // Takes the place of the rig's runner and only counts. The dialog is never run, so its
        // result stays 0 and nothing is saved.
        form().setDialogRunner([&](QDialog& d) {
            ++shown;
            return d.result();
        });
        edits.S_ModifyUClick();
        QCOMPARE(shown, 0);
        // Two selected rows are as good as none: the command needs exactly one.
        r_.selectStaff({"60", "61"});
        edits.S_ModifyUClick();
        QCOMPARE(shown, 0);
        // A row deleted since the grid was read opens nothing and leaves the grid.
        r_.selectStaff({"61"});
        // Deleted behind the form's back, after the selection. The command has to look the row up
        // in the database and cannot rely on what the grid shows.
        QVERIFY(r_.exec("Delete from Userinfo where Userid='61'"));
        edits.S_ModifyUClick();
        QCOMPARE(shown, 0);
        QCOMPARE(r_.gridRows({0}), QStringList{"60"});
        QVERIFY(r_.boxes().isEmpty());
        r_.selectStaff({"60"});
        edits.S_ModifyUClick();
        QCOMPARE(shown, 1);
    }

    // ------------------------------------------------------------ enrolment

    // New-mode enrolment never writes under a stored staff member's number,
    // and closing removes only the files of numbers that were not saved.
    void enrolment()
    {
        QVERIFY(open(Backend::SQLite, 6, [&] { QVERIFY(r_.exec("Insert into Userinfo(Userid,Name) values('5','a')")); }));
        const QString stored = TemplateFilePath(r_.rig->home->path(), 5, 0, TemplateKind::Fingerprint);
        QVERIFY(QDir(r_.rig->home->path()).mkpath(QStringLiteral("Template")));
        // Plain text is enough here, as the file is only compared byte by byte at the end to show
        // that nobody wrote over it.
        QVERIFY(SaveFileAtomically(stored, QByteArray("stored member's template")));
        auto state = std::make_shared<SimState>();
        useReader(state);
        // One enrolment takes two reads of the same finger, so finger 3 is queued twice. Saving
        // and changing page are locked while it runs, which keeps the number and finger fixed.
        // qWaitFor() keeps the event loop turning, without which the enrolment could not go on.
        const auto enrol = [&](TFrmEditUser& e, int finger) {
            state->fingers << 3 << 3;
            e.EnrollButtons[size_t(finger)]->click();
            QVERIFY(e.enrolling());
            QVERIFY(!e.S_OK->isEnabled());
            QVERIFY(!e.PageControl1->isEnabled());
            QVERIFY(QTest::qWaitFor([&] { return !e.enrolling(); }, kEnrolmentEndsMs));
            QVERIFY(e.S_OK->isEnabled());
        };
        const QString unsaved = TemplateFilePath(r_.rig->home->path(), 77, 9, TemplateKind::Fingerprint);
        const QString saved = TemplateFilePath(r_.rig->home->path(), 78, 0, TemplateKind::Fingerprint);
        // Yes to adding another keeps the editor open after the save, so the test can leave it
        // through S_Exit and see the clean-up at the close.
        r_.rig->prompter.answer = [](const QString&) { return true; };
        editor("S_AddU", [&](TFrmEditUser& e) {
            QCOMPARE(e.L_Info->text(), QStringLiteral("指纹仪连接正常"));
            e.L_bh->setText(QStringLiteral("5"));
            e.EnrollButtons[0]->click();
            QCOMPARE(r_.boxes(), QStringList{"输入的人员编号已经存在，请重新输入！"});
            QVERIFY(!e.enrolling());
            // The number is checked before the reader is touched: not one read took place.
            QCOMPARE(state->reads, 0);

            e.L_bh->setText(QStringLiteral("77"));
            enrol(e, 9);
            QVERIFY(e.FingerBoxes[9]->isChecked());
            QCOMPARE(e.L_Info->text(), QStringLiteral("登记成功！"));
            // The file is written as soon as the enrolment succeeds, before any save. That is why
            // the close has to clear up after numbers that were never stored.
            QVERIFY(ReadTemplateFile(unsaved, TemplateKind::Fingerprint));

            // A number changed after the enrolment: its file goes at the close, the saved one stays.
            e.L_bh->setText(QStringLiteral("78"));
            enrol(e, 0);
            save(e, QStringLiteral("78"));
            QCOMPARE(e.editMode(), 0);
            e.S_Exit->click();
        });
        QVERIFY(!QFile::exists(unsaved));
        QVERIFY(QFile::exists(saved));
        QFile f(stored);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("stored member's template"));
        QVERIFY(state->closed);

        // The saved member's editor shows the finger, and re-enrols it in edit mode.
        r_.selectStaff({"78"});
        editor("S_ModifyU", [&](TFrmEditUser& e) {
            QVERIFY(e.FingerBoxes[0]->isChecked());
            QVERIFY(!e.FingerBoxes[1]->isChecked());
            // Left without saving, yet the file stays: number 78 belongs to a stored member, and
            // only files of unsaved numbers are removed.
            enrol(e, 1);
            e.S_Exit->click();
        });
        QVERIFY(QFile::exists(TemplateFilePath(r_.rig->home->path(), 78, 1, TemplateKind::Fingerprint)));
        // Three enrolments succeeded in this test, one for 77 and two for 78, and the list counts
        // three.
        QCOMPARE(form().staffEdits().templates().count(), 3);
    }

    // With Enable1N the first editor with a reader loads the 1:N list on the
    // operation thread, once; a finger of another staff member is refused.
    void templateList()
    {
        IniFile(r_.rig->path("RADidov.dat")).writeString("System", "Enable1N", "1");
        QVERIFY(open(Backend::SQLite, 6, [&] { QVERIFY(r_.exec("Insert into Userinfo(Userid,Name) values('5','a')")); }));
        // Made from finger 3, the same one the reader is given below, so that the enrolment meets
        // a match. The file holds the feature twice, one after the other.
        const QByteArray other = SimEngine::Feature(3, 100, 0).left(kFingerTemplateBytes);
        QVERIFY(QDir(r_.rig->home->path()).mkpath(QStringLiteral("Template")));
        QVERIFY(SaveTemplateFile(TemplateFilePath(r_.rig->home->path(), 5, 0, TemplateKind::Fingerprint), other + other,
                                 TemplateKind::Fingerprint));
        auto state = std::make_shared<SimState>();
        int detections = 0;
        useReader(state, &detections);
        auto* status = form().findChild<QStatusBar*>("SB_")->findChild<QLabel*>();

        // Another run holds the operation thread: the list waits for the next editor.
        std::atomic_bool release{false};
        QVERIFY(form().operations().start([&](OperationContext&) {
            while (!release)
                QThread::msleep(5);
        }));
        editor("S_AddU", [&](TFrmEditUser& e) { e.S_Exit->click(); });
        release = true;
        QVERIFY(form().operations().waitIdle(Ms(5000)));
        // The first editor found the thread busy and loaded nothing, and it did not mark the list
        // as loaded either.
        QCOMPARE(form().staffEdits().templates().count(), 0);

        editor("S_AddU", [&](TFrmEditUser& e) {
            QVERIFY(QTest::qWaitFor([&] { return form().settings().BaseSet.TemplatesLoaded; }, Ms(5000)));
            QCOMPARE(status->text(), QStringLiteral("加载指纹模板完成"));
            QCOMPARE(form().staffEdits().templates().count(), 1);
            QCOMPARE(form().staffEdits().templates().owner(0), QStringLiteral("5"));
            // Staff member 5's finger for number 77: refused, then another finger taken.
            e.L_bh->setText(QStringLiteral("77"));
            // The first pair is staff member 5's finger and gets refused, the second pair is a new
            // finger and completes the enrolment.
            state->fingers = {3, 3, 4, 4};
            QStringList notes;
            e.EnrollButtons[0]->click();
            // The refusal shows only until the next note replaces it, so each change of the text
            // is collected while waiting. The text is taken before the end is tested, so the final
            // note is in the list as well.
            QVERIFY(QTest::qWaitFor([&] {
                if (notes.isEmpty() || notes.last() != e.L_Info->text())
                    notes << e.L_Info->text();
                return !e.enrolling();
            }, kEnrolmentEndsMs));
            QVERIFY2(notes.contains(QStringLiteral("指纹重复，需要重新登记！")), qPrintable(notes.join(u',')));
            QCOMPARE(notes.last(), QStringLiteral("登记成功！"));
            e.S_OK->click();
        });
        // The one loaded from the file plus the one just enrolled.
        QCOMPARE(form().staffEdits().templates().count(), 2);
        // Loaded once for the run.
        editor("S_AddU", [&](TFrmEditUser& e) { e.S_Exit->click(); });
        QCOMPARE(form().staffEdits().templates().count(), 2);
        // The reader is sought for each of the three editors, whereas the list is loaded only
        // once.
        QCOMPARE(detections, 3);
    }

    // Closing the dialog during an enrolment ends it before the next read.
    void closeDuringEnrolment()
    {
        QVERIFY(open(Backend::SQLite, 6));
        auto state = std::make_shared<SimState>();
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        // Gives the simulated reader real elapsed time. The timer is shared with the lambda and
        // lives as long as the state that calls it.
        state->clock = [started] { return started->elapsed(); };
        useReader(state);
        editor("S_AddU", [&](TFrmEditUser& e) {
            e.L_bh->setText(QStringLiteral("90"));
            e.EnrollButtons[0]->click();
            // No finger is queued, so the enrolment is still waiting for one when the dialog is
            // closed.
            QTest::qWait(50);
            QVERIFY(e.enrolling());
            e.S_Exit->click();
            // Taken after the close. The wait that follows runs the event loop, so a read still
            // scheduled would happen and raise the count.
            const int reads = state->reads;
            QTest::qWait(50);
            QCOMPARE(state->reads, reads);
        });
        QVERIFY(state->closed);
    }

    // ------------------------------------------------------------ photo

    void photoFromFile()
    {
        QVERIFY(open(Backend::SQLite, 6));
        const QString picture = home(QStringLiteral("picture.png"));
        QVERIFY(Gradient(600, 900).save(picture));
        r_.rig->prompter.answer = [](const QString&) { return false; };
        int nested = 0;
        editor(
            "S_AddU",
            [&](TFrmEditUser& e) {
                e.SpeedButton1->click();
                const QImage photo = QImage::fromData(e.photo());
                QCOMPARE(photo.size(), QSize(120, 160));
                // Images keep their resolution in dots per metre; times 0.0254 metres per inch
                // this has to round to 300 dpi.
                QCOMPARE(qRound(photo.dotsPerMeterX() * 0.0254), 300);
                QVERIFY(!e.Img_P->pixmap().isNull());
                // Opened again, the dialog holds the editor's photo: it saves as it is.
                e.SpeedButton1->click();
                // The second visit to the photo dialog must not have lost the picture, as the
                // stored one is checked below.
                save(e, QStringLiteral("91"));
            },
            [&](QDialog& d) {
                auto* p = dynamic_cast<TFrmPicture*>(&d);
                QVERIFY(p);
                if (++nested == 1) {
                    QVERIFY(p->openPicture(picture));
                    p->ImageEnView1->setSelection(QRect(60, 90, 300, 500));
                    // The selection is held at 3 to 4: a width of 300 allows a height of 300 * 4 /
                    // 3 = 400, so the 500 asked for is cut down. This is the shape of the 120 by
                    // 160 photo.
                    QCOMPARE(p->ImageEnView1->selection(), QRect(60, 90, 300, 400));
                    p->S_Cut->click();
                } else {
                    // A width of 120 and not 600 shows that the dialog was opened on the editor's
                    // photo and not on the picture file.
                    QCOMPARE(p->ImageEnView1->image().width(), 120);
                }
                p->S_Save->click();
                QCOMPARE(p->result(), int(QDialog::Accepted));
            });
        // Both clicks opened the dialog; without this count the checks in the nested lambda might
        // never have run.
        QCOMPARE(nested, 2);
        QSqlQuery q = form().dm().query();
        QVERIFY(q.exec("Select Picture from Userinfo where Userid='91'"));
        QVERIFY(q.next());
        QCOMPARE(QImage::fromData(q.value(0).toByteArray()).size(), QSize(120, 160));
        // No hand-over files are left in the program folder.
        for (const char* name : {"Temp.jpg", "tempPic.jpg", "TempPic.jpg"})
            QVERIFY(!QFile::exists(home(QLatin1String(name))));
    }

    void photoFromCamera()
    {
        QVERIFY(open(Backend::SQLite, 6));
        // The factory hands over a new camera at each call, and the caller owns it.
        form().staffEdits().setCameraSource([] { return std::make_unique<FakeCamera>(Gradient(640, 480)); });
        editor(
            "S_AddU",
            [&](TFrmEditUser& e) {
                e.SpeedButton2->click();
                QCOMPARE(QImage::fromData(e.photo()).width(), 120);
                e.S_Exit->click();
            },
            [&](QDialog& d) {
                auto* p = dynamic_cast<TFrmPhoto*>(&d);
                QVERIFY(p);
                QVERIFY(p->Panel2->isEnabled());
                QCOMPARE(p->C_sxt->currentText(), QStringLiteral("camera 1"));
                // The preview is there without any step of the test, so a camera has been selected
                // by the time the dialog is operated.
                QVERIFY(!p->VideoWindow1->pixmap().isNull());
                p->S_Take->click();
                p->ImageEnView1->setSelection(QRect(100, 0, 240, 400));
                p->S_Cut->click();
                p->S_Save->click();
            });
        // Without a camera the snapshot panel is disabled.
        form().staffEdits().setCameraSource([] { return std::make_unique<FakeCamera>(QImage(), 0); });
        editor(
            "S_AddU", [&](TFrmEditUser& e) {
                e.SpeedButton2->click();
                // Leaving the camera dialog without a snapshot must not put an empty or null
                // picture into the editor.
                QVERIFY(e.photo().isEmpty());
                e.S_Exit->click();
            },
            [&](QDialog& d) {
                auto* p = dynamic_cast<TFrmPhoto*>(&d);
                QVERIFY(p);
                QVERIFY(!p->Panel2->isEnabled());
                QCOMPARE(p->C_sxt->count(), 0);
                p->reject();
            });
    }
};

// Creates the QApplication that the widgets need and runs the test slots. The class is declared in
// this source file, so its moc file has to be included here as well.
QTEST_MAIN(TestFrmEditUser)
#include "tst_frmedituser.moc"
