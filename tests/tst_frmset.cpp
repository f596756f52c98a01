// The terminal parameters dialog: its controls for each device family, the
// verification-mode panel, the default button, the refusal of fields that hold
// no number, and the values it hands to the parameter batch.

#include "FrmSet.h"
#include "SpinEdit.h"
#include "TerminalParamsFill.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

using namespace quorvel;

namespace {

// Stands in for the message boxes, so a test runs on without a window that waits for a click. info
// and error append to the same list, so a test sees the texts in order but not which of the two
// was called, and confirm answers yes to whatever is asked.
class TestPrompter : public Prompter {
public:
    QStringList infos;
    void info(QWidget*, const QString&, const QString& text) override { infos << text; }
    void error(QWidget*, const QString&, const QString& text) override { infos << text; }
    bool confirm(QWidget*, const QString&, const QString&, bool) override { return true; }
};

// Turns a space-separated list of object names into a QStringList. Empty parts are skipped, so ""
// gives an empty list rather than one with an empty name, and a table row can pass "" when the
// family disables nothing extra.
QStringList Names(const char* list)
{
    return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
}

// Hidden and disabled on the designed form.
const QStringList kDesignHidden = Names("Label1 E_pass Label4 E_language Label10 E_RealTime Label18 L_bdfs2 Label21 sTimePicker1");
const QStringList kDesignDisabled = Names("Label19 Label20 Edit1 Edit2 Label22 Label23 Label24 Edit3 Edit4 Edit5");
// These groups, up to kCards, are subsets of the two design lists above. A family that shows or
// enables a group has it subtracted from the matching list, so a name must be spelled the same in
// both places.
const QStringList kPassword = Names("Label1 E_pass");
const QStringList kVerify = Names("Label18 L_bdfs2");
const QStringList kRestart = Names("Label21 sTimePicker1");
const QStringList kVendor = Names("Label22 Label23 Label24 Edit3 Edit4 Edit5");
const QStringList kCards = Names("Label19 Label20 Edit1 Edit2");

// Takes the first list by value, so the shared constants stay as they are. Names in b that a does
// not hold are ignored.
QStringList Minus(QStringList a, const QStringList& b)
{
    for (const QString& s : b)
        a.removeAll(s);
    return a;
}

}  // namespace

// The slots share three members: dialogs report to prompter_, their OK button fills applied_, and
// they take their texts from lang_. init() empties the first two before a test, but lang_ is left
// alone, so a test that changes it must put an empty Language back.
class TestFrmSet : public QObject {
    Q_OBJECT

    TestPrompter prompter_;
    Language lang_;
    QList<TerminalParamValues> applied_;

    // Builds a fresh dialog whose apply hook copies the values into applied_, so a test can tell
    // whether OK got through and with what. The other hooks stay unset; commandsKeepTheDialogOpen,
    // which needs them, builds its own dialog.
    std::unique_ptr<TFrmSet> dialog(int family, const QString& model = {})
    {
        TFrmSet::Hooks hooks;
        hooks.apply = [this](const TerminalParamValues& v) { applied_ << v; };
        return std::make_unique<TFrmSet>(family, model, lang_, TFontSet{}, &prompter_, QStringLiteral("系统提示"),
                                         std::move(hooks));
    }

    // The names come out in the order of d.CB, and comparing two lists depends on order, so the
    // expected boxes in the data tables must be written in that order too.
    static QStringList checkedBoxes(const TFrmSet& d)
    {
        QStringList on;
        for (const QCheckBox* b : d.CB) {
            if (b->isChecked())
                on << b->objectName();
        }
        return on;
    }

private slots:
    void init()
    {
        // Must stand beside the next line: with every warning counted as a failure, the warnings
        // of this one category would otherwise fail tests that are not about them.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.database.warning=false"));
        // Qt Test drops this setting when a test function ends, which is why it is made in init(),
        // run before each function and each data row.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        prompter_ = TestPrompter();
        applied_.clear();
    }

    // What each device family shows and disables.
    void familyTable_data()
    {
        // shown and enabled name what the family takes out of the two design lists; off names what
        // it disables beyond them.
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("off");

        const QStringList none;
        // The values must be streamed in the order and with the types of the columns above, or Qt
        // Test stops the run. Keeping that in one place leaves the rows short.
        const auto row = [](const char* name, int family, const QString& model, const QStringList& shown,
                            const QStringList& enabled, const char* off) {
            QTest::newRow(name) << family << model << shown << enabled << Names(off);
        };
        row("0", 0, {}, kPassword, none,
            "Label11 E_Ring Label12 E_Wiegand Label13 E_wghead Label14 E_Locktime Label17 EdtMagnetic");
        row("1", 1, {}, kPassword, none,
            "Label11 E_Ring Label12 E_Wiegand Label13 E_wghead Label14 E_Locktime Label17 EdtMagnetic");
        row("2", 2, {}, kPassword, kVendor, "Label12 E_Wiegand Label13 E_wghead Label17 EdtMagnetic");
        // This row and the next differ in the model alone: with QY100 the volume label and its
        // field are disabled as well.
        row("3", 3, "X628", kPassword, kVendor + kCards, "");
        row("3 with a QY model", 3, "QY100", kPassword, kVendor + kCards, "Label3 E_vol");
        row("4", 4, {}, kPassword, kVendor, "Label16 E_Update");
        // E_RealTime is listed as off although this family also keeps it hidden. The two states
        // are checked separately, so a hidden control still needs its right enabled state here.
        row("5", 5, {}, kPassword + kVerify + kRestart, none,
            "Label17 EdtMagnetic E_RealTime Label11 E_Ring Label12 E_Wiegand Label13 E_wghead Label14 E_Locktime");
        row("6", 6, {}, kPassword + kVerify, none, "Label17 EdtMagnetic");
        row("7", 7, {}, kPassword, none, "Label11 E_Ring Label16 E_Update");
        // The card names at the end are already in kDesignDisabled, and this row enables none of
        // them. Listing them twice does no harm, since the check asks just whether the list
        // contains a name.
        row("8", 8, {}, kPassword, none,
            "E_vol E_language E_TTFormat E_Space E_RealTime E_DTFormat E_Workcode E_Ring Label3 Label5 Label15 "
            "Label8 Label11 Label17 EdtMagnetic Label9 Label19 Label20 Edit1 Edit2");
        row("9", 9, {}, kPassword, kCards,
            "E_Sleep E_vol E_language E_TTFormat E_Space E_RealTime E_DTFormat E_Workcode E_Ring Label2 Label3 "
            "Label5 Label15 Label8 Label11 Label17 EdtMagnetic Label9");
        row("10", 10, {}, kPassword + kVerify + kRestart, none,
            "Label17 EdtMagnetic Label12 E_Wiegand Label13 E_wghead E_RealTime");
        row("11", 11, {}, kPassword + kRestart, none,
            "Label17 EdtMagnetic Label16 E_Update Label6 E_ver Label11 E_Ring Label12 E_Wiegand Label13 E_wghead "
            "Label14 E_Locktime");
        // Whole group boxes are switched off here. The controls inside are not listed, because
        // they are disabled through their parent and not by themselves.
        row("12", 12, {}, none, none, "GroupBox1 GroupBox2 GroupBox3 GroupBox4 S_default S_OK");
        row("13", 13, {}, none, none,
            "GroupBox3 GroupBox4 Label6 E_ver Label16 E_Update Label9 E_Workcode Label11 E_Ring Label14 E_Locktime "
            "Label17 EdtMagnetic Label2 E_Sleep Label3 E_vol");
        row("14", 14, {}, kPassword + kVerify + kRestart, none, "E_RealTime");
        row("15", 15, {}, kPassword, kVendor, "Label12 E_Wiegand Label13 E_wghead Label17 EdtMagnetic");
        // A family number below or above the table leaves the form as designed: nothing extra is
        // shown, enabled or switched off.
        row("no family", -1, {}, none, none, "");
        row("past the table", 16, {}, none, none, "");
    }
    void familyTable()
    {
        QFETCH(int, family);
        QFETCH(QString, model);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, off);
        auto d = dialog(family, model);
        // The expected state is worked out from the design lists. For family 7, E_pass is removed
        // from the hidden names, while E_Ring is added to the disabled ones.
        const QStringList hidden = Minus(kDesignHidden, shown);
        const QStringList disabled = Minus(kDesignDisabled, enabled) + off;

        // Visits all named controls, so one that changes without being in the table fails too.
        // Unnamed widgets and Qt's own qt_ children are skipped, as are Panel3 and its direct
        // children, which the verification-mode tests cover.
        for (QWidget* w : d->findChildren<QWidget*>()) {
            const QString name = w->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || w->parentWidget() == d->Panel3
                || w == d->Panel3)
                continue;
            // The dialog is not shown by this test, so isVisible() would be false for its controls
            // whatever the family. isHidden() still tells an explicitly hidden control from one
            // that waits for its parent.
            QVERIFY2(w->isHidden() == hidden.contains(name), qPrintable(name));
            // Disabled itself, not through its group.
            QVERIFY2(w->isEnabledTo(w->parentWidget()) == !disabled.contains(name), qPrintable(name));
        }
        // Here isEnabled() is asked, which does count the parents: E_Sleep passed the loop as
        // enabled in itself, yet it cannot be used because its group is off. S_Exit must stay
        // usable so that the dialog can be left.
        if (family == 12) {
            QVERIFY(!d->E_Sleep->isEnabled());
            QVERIFY(!d->S_OK->isEnabled());
            QVERIFY(d->S_Exit->isEnabled());
        }
        // Family 6 uses the same label and list for a relay setting instead of the bell, so the
        // caption has to change with it.
        const QString relay = d->findChild<QLabel*>("Label11")->text();
        QCOMPARE(relay, family == 6 ? QStringLiteral("继电器设置") : QStringLiteral("打铃功能："));
    }

    // A language file replaces the lists, and family 6 takes the relay items.
    void listsFromTheLanguageFile()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("English.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The doubled backslashes put the characters \r\n into the file as text, which keeps a
        // list on one ini line; the language code turns them into breaks between items. The single
        // ones really end the lines.
        f.write("[FrmSet]\r\nE_Ver.Items.Text=Normal\\r\\nGood\\r\\nExact\r\nE_Ring.Items.Text=Off\\r\\nOn\r\n"
                "E_Ring.Items.Text2=Relay off\\r\\nRelay on\r\nLabel11.Caption2=Relay\r\nLabel2.Caption=Sleep:\r\n");
        f.close();
        lang_ = Language(dir.path());
        lang_.setCurrent(QStringLiteral("English"));
        auto d = dialog(6);
        QCOMPARE(d->E_ver->itemText(2), QStringLiteral("Exact"));
        // Filling in the translated items must not lose the selection, which stays on the second
        // entry.
        QCOMPARE(d->E_ver->currentIndex(), 1);
        QCOMPARE(d->E_Ring->itemText(1), QStringLiteral("Relay on"));
        QCOMPARE(d->findChild<QLabel*>("Label11")->text(), QStringLiteral("Relay"));
        QCOMPARE(d->findChild<QLabel*>("Label2")->text(), QStringLiteral("Sleep:"));
        // Same file, other family: the entries ending in 2 belong to family 6, and family 5 takes
        // the plain ones.
        auto other = dialog(5);
        QCOMPARE(other->E_Ring->itemText(1), QStringLiteral("On"));
        // init() does not reset lang_, and later tests compare with the built-in Chinese texts.
        lang_ = Language();
    }

    // The verification-mode byte in L_bdfs2 and the boxes of the panel.
    void verifyModeShown_data()
    {
        // The rows fit a byte split into 2, 3 and 3 bits. 249 is 11 111 001 and gives CB2, CB8 and
        // CB5; 252 is 11 111 100, where the last group 100 means CB5 and CB6 together. 99 is 01
        // 100 011, where the middle 100 means CB9 and CB10. Family 6 shows one box where the
        // others show such a pair. The value 6 and an empty text both fall back to CB1.
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("249") << 5 << "249" << Names("CB2 CB5 CB8");
        QTest::newRow("252") << 5 << "252" << Names("CB2 CB5 CB6 CB8");
        QTest::newRow("252 on family 6") << 6 << "252" << Names("CB2 CB6 CB8");
        QTest::newRow("99") << 10 << "99" << Names("CB3 CB7 CB9 CB10");
        QTest::newRow("99 on family 6") << 6 << "99" << Names("CB3 CB7 CB10");
        QTest::newRow("the terminal's default") << 5 << "6" << Names("CB1");
        QTest::newRow("empty") << 14 << "" << Names("CB1");
        QTest::newRow("fingerprint + password + card, card + password") << 5 << "137" << Names("CB4 CB5 CB9");
    }
    void verifyModeShown()
    {
        QFETCH(int, family);
        QFETCH(QString, text);
        QFETCH(QStringList, boxes);
        auto d = dialog(family);
        // The text is set before the panel opens, because the boxes are filled from it at that
        // moment.
        d->L_bdfs2->setText(text);
        QVERIFY(d->Panel3->isHidden());
        QTest::mouseClick(d->L_bdfs2, Qt::LeftButton);
        QVERIFY(d->verifyPanelShown());
        QCOMPARE(checkedBoxes(*d), boxes);
        // This box stays hidden even while the panel is open, so the operator has no way to click
        // it.
        QVERIFY(d->CB[0]->isHidden());
        // A second click hides the panel and changes nothing.
        d->L_bdfs2Click();
        QVERIFY(!d->verifyPanelShown());
        QCOMPARE(d->L_bdfs2->text(), text);
    }

    // Boxes switched by the operator, then the panel's OK.
    void verifyModeWritten_data()
    {
        // All rows start from 250, that is CB2, CB6 and CB8, and the clicks are made in the order
        // given. Switching CB5 on joins CB6 and gives 252, but on family 6 it replaces CB6 and
        // gives 249. Switching CB8 off empties the middle bits: 11 000 010 is 194. With CB9 then
        // CB8, the first click drops CB8 and the second drops CB9, so 250 returns.
        QTest::addColumn<int>("family");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("text");
        QTest::newRow("both number modes") << 5 << Names("CB5") << Names("CB2 CB5 CB6 CB8") << "252";
        QTest::newRow("family 6 keeps one number mode") << 6 << Names("CB5") << Names("CB2 CB5 CB8") << "249";
        QTest::newRow("99") << 5 << Names("CB3 CB7 CB9 CB10") << Names("CB3 CB7 CB9 CB10") << "99";
        QTest::newRow("family 6 keeps one card mode") << 6 << Names("CB9 CB10") << Names("CB2 CB6 CB10") << "210";
        QTest::newRow("a box switched off") << 5 << Names("CB8") << Names("CB2 CB6") << "194";
        QTest::newRow("card again excludes its modes") << 5 << Names("CB9 CB8") << Names("CB2 CB6 CB8") << "250";
    }
    void verifyModeWritten()
    {
        QFETCH(int, family);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, boxes);
        QFETCH(QString, text);
        auto d = dialog(family);
        d->L_bdfs2->setText("250");  // CB2, CB6 and CB8
        d->L_bdfs2Click();
        // Makes sure of the starting point, so that a later mismatch comes from the clicks and not
        // from reading 250.
        QCOMPARE(checkedBoxes(*d), Names("CB2 CB6 CB8"));
        for (const QString& name : clicks)
            d->findChild<QCheckBox*>(name)->click();
        QCOMPARE(checkedBoxes(*d), boxes);
        // L_bdfs2 takes the new number when the panel's OK is pressed; the cancel test below shows
        // that the clicks alone leave it unchanged.
        d->B_OK->click();
        QCOMPARE(d->L_bdfs2->text(), text);
        QVERIFY(!d->verifyPanelShown());
    }

    // Covers the ways out of the panel that must not write: after CB[2] is switched and cancelled,
    // the text is still 249.
    void verifyPanelCancels()
    {
        auto d = dialog(5);
        d->L_bdfs2->setText("249");
        d->L_bdfs2Click();
        d->CB[2]->click();
        d->B_Cancel->click();
        QVERIFY(!d->verifyPanelShown());
        QCOMPARE(d->L_bdfs2->text(), QStringLiteral("249"));
        // A press on the form outside its controls hides the panel too.
        d->L_bdfs2Click();
        // The point lies in the corner of the form, where the press has to land on the form itself
        // and not on a control.
        QTest::mouseClick(d.get(), Qt::LeftButton, {}, QPoint(1, 1));
        QVERIFY(!d->verifyPanelShown());
    }

    void wiegandAreaCode_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("Wiegand 26") << 0 << false;
        QTest::newRow("the maker's Wiegand") << 1 << false;
        QTest::newRow("fixed area code") << 2 << true;
    }
    void wiegandAreaCode()
    {
        QFETCH(int, item);
        QFETCH(bool, enabled);
        auto d = dialog(14);
        // Selecting item 2 first makes the next line a real change for items 0 and 1. A combo box
        // emits no change signal when its current index is set again, so the enabling code might
        // not run.
        d->E_Wiegand->setCurrentIndex(2);
        d->E_Wiegand->setCurrentIndex(item);
        QCOMPARE(d->E_wghead->isEnabled(), enabled);
    }

    void defaults()
    {
        auto d = dialog(5);
        // Starts from what the form shows and then moves several fields away from their defaults,
        // so the button has something to undo.
        TerminalParamValues v = d->shownValues();
        v.managePassword = "1234";
        v.sleepTime = 99;
        v.wiegandMode = 2;
        // Set together with mode 2, the one that enables the field. The defaults go back to mode
        // 1, and the head must then come back empty, not as 7.
        v.wiegandHead = 7;
        v.clockAdjust = -7;
        v.addCard = "11";
        v.vendor = {"A", "B", "C"};
        v.restartTime = QByteArray::fromHex("030405030405030405");
        d->setValues(v);
        d->S_default->click();
        const TerminalParamValues after = d->shownValues();
        QCOMPARE(after.managePassword, QString());
        QCOMPARE(after.sleepTime, std::optional<int>(10));
        QCOMPARE(after.volume, std::optional<int>(3));
        QCOMPARE(after.dateFormat, 0);
        QCOMPARE(after.timeFormat, 0);
        QCOMPARE(after.precision, 1);
        QCOMPARE(after.recordAlarm, std::optional<int>(1000));
        QCOMPARE(after.repeatInterval, std::optional<int>(0));
        QCOMPARE(after.workCode, 0);
        QCOMPARE(after.realTime, 0);
        QCOMPARE(after.ring, 0);
        QCOMPARE(after.updateTemplates, 1);
        QCOMPARE(after.wiegandMode, 1);
        QCOMPARE(after.wiegandHead, std::nullopt);
        QCOMPARE(after.lockDelay, std::optional<int>(5));
        // The button's defaults differ from those FillFromStored uses for missing entries: here
        // the mode is 252 and the repeat interval 0, there 249 and 5. Changing one set does not
        // call for changing the other.
        QCOMPARE(after.verifyMode, std::optional<int>(252));
        QCOMPARE(after.doorSensorDelay, std::optional<int>(0));
        // Not touched: the clock adjustment, the cards, the texts, the restart time.
        QCOMPARE(after.clockAdjust, std::optional<int>(-7));
        QCOMPARE(after.addCard, QStringLiteral("11"));
        QCOMPARE(after.vendor, (ExtendedInfo{"A", "B", "C"}));
        QCOMPARE(after.restartTime, v.restartTime);

        // Families without a verification mode leave L_bdfs2 alone.
        auto other = dialog(2);
        other->L_bdfs2->setText("6");
        other->S_defaultClick();
        QCOMPARE(other->L_bdfs2->text(), QStringLiteral("6"));
    }

    // What the controls show and give back, field by field.
    void valuesRoundTrip()
    {
        // Family 3 hides the verification mode, the real-time field and the restart time, yet
        // their values must survive. setValues and shownValues carry fields whether or not the
        // operator can see them.
        auto d = dialog(3);
        TerminalParamValues v;
        v.managePassword = "007";
        v.sleepTime = 12;
        // No value shows as an empty field and must come back as no value, not as 0.
        v.volume = std::nullopt;
        v.dateFormat = 2;
        v.timeFormat = 1;
        v.precision = 0;
        v.recordAlarm = 4999;
        v.repeatInterval = 30;
        v.updateTemplates = 1;
        v.workCode = 1;
        v.realTime = 1;
        v.ring = 1;
        v.wiegandMode = 2;
        v.wiegandHead = 200;
        v.lockDelay = 15;
        v.doorSensorDelay = 250;
        v.verifyMode = 99;
        v.clockAdjust = -60;
        v.addCard = "4294967295";
        v.deleteCard = "";
        v.vendor = {"名称", "地址", "123"};
        v.vendorReadFrom = 4;
        // Hour, minute and second as plain binary bytes, written three times: hex 17 01 02 is
        // 23:01:02, as the time picker shows below.
        v.restartTime = QByteArray::fromHex("170102170102170102");
        v.codePage = 936;
        d->setValues(v);
        QCOMPARE(d->shownValues(), v);
        QCOMPARE(d->E_pass->text(), QStringLiteral("007"));
        QCOMPARE(d->sTimePicker1->time(), QTime(23, 1, 2));

        // A terminal's value past a field's range shows as its end; a long
        // management code keeps every digit.
        TerminalParamValues odd = v;
        odd.recordAlarm = 16777214;
        odd.managePassword = "0000012";
        d->setValues(odd);
        QCOMPARE(d->E_Record->text(), QStringLiteral("5000"));
        QCOMPARE(d->E_pass->text(), QStringLiteral("0000012"));
        // Puts the ordinary values back, so the edit below starts from known texts.
        d->setValues(v);

        // Editing a manufacturer text marks the texts as the operator's own.
        QTest::keyClick(d->Edit3, Qt::Key_A);
        QVERIFY(d->shownValues().vendorEdited);
        QCOMPARE(d->shownValues().vendor.VendorName, QStringLiteral("名称a"));
    }

    // Typed numbers beyond a spin edit's range count as its nearest end.
    void spinEditRange()
    {
        auto d = dialog(5);
        d->E_Sleep->clear();
        QTest::keyClicks(d->E_Sleep, "9999");
        // Two limits work here. Typing stops after three characters, so 9999 becomes 999, and
        // number() then brings 999 down to 250 while the text in the field stays as typed.
        QCOMPARE(d->E_Sleep->text(), QStringLiteral("999"));
        QCOMPARE(d->E_Sleep->number(), std::optional<int>(250));
        d->E_Sleep->setText("300");
        QCOMPARE(d->E_Sleep->number(), std::optional<int>(250));
        d->SETime->clear();
        // The letter is dropped and the minus kept, which leaves -99; number() raises that to the
        // lower end, -60.
        QTest::keyClicks(d->SETime, "-9a9");
        QCOMPARE(d->SETime->text(), QStringLiteral("-99"));
        QCOMPARE(d->SETime->number(), std::optional<int>(-60));
        d->SETime->setText("5");
        QTest::keyClick(d->SETime, Qt::Key_Up);
        QCOMPARE(d->SETime->text(), QStringLiteral("6"));
        // At the upper end the Up key must do nothing, neither pass 60 nor wrap round.
        d->SETime->setText("60");
        QTest::keyClick(d->SETime, Qt::Key_Up);
        QCOMPARE(d->SETime->text(), QStringLiteral("60"));
    }

    // A field that holds no number stops the OK button before anything is sent.
    void refusesWhatIsNoNumber_data()
    {
        // An empty field is accepted as "not given", while a text that is there but is no number
        // is refused. Cards must fit an unsigned 32-bit number: 4294967295 is the last that does,
        // and one more is refused. A sign is refused even when the value would fit.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a lone minus as clock adjustment") << "SETime" << "-" << true;
        QTest::newRow("empty clock adjustment") << "SETime" << "" << false;
        QTest::newRow("letters as a card") << "Edit1" << "12a" << true;
        QTest::newRow("a card past 32 bits") << "Edit2" << "4294967296" << true;
        QTest::newRow("the largest card") << "Edit2" << "4294967295" << false;
        QTest::newRow("a card with a sign") << "Edit1" << "+5" << true;
    }
    void refusesWhatIsNoNumber()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        // Family 9 is one of those with the card fields enabled. The text goes in through setText,
        // which a validator does not hold back, so the check made by OK is what gets tested.
        auto d = dialog(9);
        d->findChild<QLineEdit*>(field)->setText(text);
        d->S_OK->click();
        // A refusal must do both: leave the apply hook uncalled and keep the dialog from being
        // accepted.
        QCOMPARE(applied_.isEmpty(), refused);
        QCOMPARE(d->result() == QDialog::Accepted, !refused);
        if (refused) {
            QCOMPARE(prompter_.infos.size(), 1);
            QVERIFY2(prompter_.infos[0].startsWith(QStringLiteral("请输入有效的数字：")), qPrintable(prompter_.infos[0]));
        } else {
            QVERIFY(prompter_.infos.isEmpty());
        }
    }

    // OK hands the shown values on, with the restart time three times.
    void okHandsTheValuesOn()
    {
        auto d = dialog(10);
        d->sTimePicker1->setTime(QTime(3, 4, 5));
        // Out of range is not the same as no number: 6000 is brought down to 5000 and sent without
        // a message.
        d->E_Record->setText("6000");
        d->S_OK->click();
        QCOMPARE(applied_.size(), 1);
        QCOMPARE(applied_[0].restartTime.toHex(' '), QByteArray("03 04 05 03 04 05 03 04 05"));
        QCOMPARE(applied_[0].recordAlarm, std::optional<int>(5000));
        QCOMPARE(d->result(), int(QDialog::Accepted));
    }

    // What a terminal's bytes put in the fields; 0xFF gives an empty field, so
    // that sending the values back sends "not given" again.
    void fillFromTerminal_data()
    {
        // The clock byte holds a sign bit and an amount: 0x3C is 60, and 0xBC is 0x80 plus 0x3C,
        // so -60. 0x80 would be minus zero and 0x3D is 61, past the limit; both leave the 7 that
        // was there before. The sleep time is the fourth byte of basic, where 0x0A gives 10, 0
        // stays a real 0, and 0xFF means no value.
        QTest::addColumn<int>("clockByte");
        QTest::addColumn<std::optional<int>>("clock");
        QTest::addColumn<QByteArray>("basic");
        QTest::addColumn<std::optional<int>>("sleep");
        QTest::newRow("60") << 0x3C << std::optional<int>(60) << QByteArray::fromHex("FFFFFF0A03FF10FF")
                            << std::optional<int>(10);
        QTest::newRow("-60") << 0xBC << std::optional<int>(-60) << QByteArray::fromHex("FFFFFFFF03FF10FF")
                             << std::optional<int>();
        QTest::newRow("0x80 leaves the field") << 0x80 << std::optional<int>(7) << QByteArray::fromHex("FFFFFF0003FF10FF")
                                               << std::optional<int>(0);
        QTest::newRow("0x3D leaves the field") << 0x3D << std::optional<int>(7) << QByteArray::fromHex("FFFFFF0003FF10FF")
                                               << std::optional<int>(0);
    }
    void fillFromTerminal()
    {
        QFETCH(int, clockByte);
        QFETCH(std::optional<int>, clock);
        QFETCH(QByteArray, basic);
        QFETCH(std::optional<int>, sleep);
        TerminalParamsRead r;
        r.ok = true;
        // Ten filler characters stand before the basic block, so its fourth byte is at index 13 of
        // version.
        r.version = QByteArray(10, 'v') + basic;
        r.advanced = QByteArray::fromHex("FFFFFFFFFFFFFFFFFFFFFFFFFC0000");
        r.advanced[14] = char(clockByte);
        // Old values are put in first, to tell a field that is left alone, like the clock, from
        // one that is cleared, like the password.
        TerminalParamValues v;
        v.clockAdjust = 7;
        v.managePassword = "1";
        FillFromTerminal(v, r, 0);
        QCOMPARE(v.clockAdjust, clock);
        QCOMPARE(v.sleepTime, sleep);
        QCOMPARE(v.managePassword, QString());
        QCOMPARE(v.recordAlarm, std::nullopt);
        QCOMPARE(v.precision, -1);
        QCOMPARE(v.doorSensorDelay, std::optional<int>(0));

        // Shown and given back unchanged.
        auto d = dialog(0);
        d->setValues(v);
        QCOMPARE(d->shownValues().sleepTime, sleep);
        // A precision of -1 selects nothing in the list, so an unknown setting is not shown as a
        // real one.
        QCOMPARE(d->E_ver->currentIndex(), -1);
        const QByteArray sent = AdvancedBlockOf(d->shownValues(), 0);
        // Compared as char because QByteArray::at returns char, which may be signed; a plain 0xFF
        // would then never match.
        QCOMPARE(sent.at(0), char(0xFF));
        QCOMPARE(sent.mid(8, 3), QByteArray(3, char(0xFF)));
    }

    // XJParam: what the batch keeps is what the dialog shows next time; an
    // empty field is written empty and read back as its default.
    void storedValues()
    {
        QTemporaryDir dir;
        IniFile ini(dir.filePath("MachineInfo.dat"));
        // An entry of another section, there to show that saving the parameters leaves the rest of
        // the file as it was.
        ini.writeString("DoorTime1", "Start1", "08:00");
        TerminalParamValues v;
        v.sleepTime = 44;
        v.volume = std::nullopt;
        v.language = 3;
        v.dateFormat = 2;
        v.timeFormat = 1;
        v.precision = 0;
        v.recordAlarm = 1200;
        v.repeatInterval = std::nullopt;
        v.workCode = 1;
        v.realTime = 1;
        v.ring = 1;
        v.updateTemplates = 0;
        v.wiegandMode = 2;
        v.wiegandHead = 17;
        v.lockDelay = 9;
        v.managePassword = "123";
        QVERIFY(SaveTerminalParams(ini, v));
        // The fallback "x" tells the two cases apart: a missing key would return it, while a key
        // written empty returns an empty string.
        QCOMPARE(ini.readString("XJParam", "Volume", "x"), QString());
        QCOMPARE(ini.readString("DoorTime1", "Start1"), QStringLiteral("08:00"));
        // The management password is not written to the file, so it comes back empty below
        // although 123 was set.
        QVERIFY(!ini.hasKey("XJParam", "ManagePassword"));

        TerminalParamValues back;
        FillFromStored(back, ini, 10);
        QCOMPARE(back.sleepTime, std::optional<int>(44));
        QCOMPARE(back.volume, std::optional<int>(3));
        // 3 was set before saving, but the stored values do not bring the language back; it reads
        // as 0.
        QCOMPARE(back.language, 0);
        QCOMPARE(back.dateFormat, 2);
        QCOMPARE(back.timeFormat, 1);
        QCOMPARE(back.precision, 0);
        QCOMPARE(back.recordAlarm, std::optional<int>(1200));
        QCOMPARE(back.repeatInterval, std::optional<int>(5));
        QCOMPARE(back.workCode, 1);
        QCOMPARE(back.realTime, 1);
        QCOMPARE(back.ring, 1);
        QCOMPARE(back.updateTemplates, 0);
        QCOMPARE(back.wiegandMode, 2);
        QCOMPARE(back.wiegandHead, std::optional<int>(17));
        QCOMPARE(back.lockDelay, std::optional<int>(9));
        QCOMPARE(back.managePassword, QString());
        QCOMPARE(back.verifyMode, std::optional<int>(249));
    }

    // Initialise and clear records: the dialog waits, disabled, for the run they start.
    void commandsKeepTheDialogOpen()
    {
        // These locals are caught by reference in the hooks, so they are declared before the
        // dialog and outlive it.
        int initialised = 0;
        bool started = true;
        TFrmSet::Hooks hooks;
        hooks.initialise = [&] {
            ++initialised;
            return started;
        };
        hooks.clearRecords = [&] { return false; };
        TFrmSet d(5, {}, lang_, TFontSet{}, &prompter_, {}, std::move(hooks));
        // The hook answers true, so a run has begun: the dialog disables itself and stays so until
        // operationEnded() is called.
        d.S_Init->click();
        QCOMPARE(initialised, 1);
        QVERIFY(!d.isEnabled());
        d.operationEnded();
        QVERIFY(d.isEnabled());
        // clearRecords answers false, so no run began and no operationEnded() will follow. The
        // dialog must stay enabled, or it would be stuck.
        d.S_DelRec->click();
        QVERIFY(d.isEnabled());
        QVERIFY(d.result() != QDialog::Accepted);
    }
};

// Supplies main() with the application object that widgets need, and runs the private slots. The
// moc file has to be included after the class, because a Q_OBJECT class declared in a .cpp file
// gets its meta-object code that way.
QTEST_MAIN(TestFrmSet)
#include "tst_frmset.moc"
