// Device-family command sets and the ribbon's tab change.

#include "DeviceFamilyUi.h"
#include "FrmMain.h"
#include "LanguageUi.h"
#include "ProgramDir.h"

#include <QAction>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace quorvel;

namespace {

// Each message is swallowed and each question answered with yes, so form code that asks the
// operator something cannot block the test on a modal dialog.
class SilentPrompter : public Prompter {
public:
    void info(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString&) override {}
    bool confirm(QWidget*, const QString&, const QString&, bool) override { return true; }
};

// The list is taken by value, so the caller's list keeps its order. Comparing two sorted lists
// ignores the order of the commands but still notices a command listed twice.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

}  // namespace

// The first two tests ask FamilyCommandSetFor directly and need no window. The others build a
// TFrmMain in a temporary program folder and look up its widgets by object name, so renaming a
// widget in the form breaks them.
class TestDeviceFamily : public QObject {
    Q_OBJECT

private slots:
    // Each row is one family number with the commands it hides, the staff list columns it shows
    // and whether it has the USB tab. Only families 8, 9 and 13 lack that tab.
    void table_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<QString>("columns");  // card, fp1-2, fp3-10 as 1/0
        QTest::addColumn<bool>("usbTab");
        // Shared by families -1, 0 and 1, which must behave alike: no terminal and an unknown
        // model fall back to the same set as family 1.
        const QString low =
            "S_SetRing S_SetGroup S_Message S_Status S_OpenDoor S_Setlan S_AttPic S_DownLoadLog S_ListLog Set_GPRS";
        QTest::newRow("-1 no terminal") << -1 << low << "010" << true;
        QTest::newRow("0 unknown model") << 0 << low << "010" << true;
        QTest::newRow("1") << 1 << low << "010" << true;
        QTest::newRow("2") << 2 << "S_SetGroup S_Message S_Status S_AttPic S_DownLoadLog S_ListLog Set_GPRS" << "110"
                           << true;
        QTest::newRow("3 mixed list") << 3 << "" << "110" << true;
        QTest::newRow("4") << 4 << "S_DownFP S_Status S_AttPic S_DownLoadLog S_ListLog Set_GPRS" << "100" << true;
        QTest::newRow("5") << 5 << "S_SetGroup S_SetRing S_AttPic S_DownLoadLog S_ListLog Set_GPRS" << "111" << true;
        QTest::newRow("6") << 6 << "S_DownLoadLog S_ListLog" << "111" << true;
        QTest::newRow("7") << 7 << "S_SetRing S_SetGroup S_DownFP S_Status S_AttPic S_DownLoadLog S_ListLog Set_GPRS"
                           << "100" << true;
        QTest::newRow("8") << 8
                           << "S_ClearMG S_Message S_SetRing S_SetGroup S_AttPic S_Status S_DownLoadLog S_ListLog Set_GPRS"
                           << "110" << false;
        QTest::newRow("9") << 9 << "S_ClearMG S_Message S_SetRing S_AttPic S_Status S_DownLoadLog S_ListLog Set_GPRS"
                           << "110" << false;
        QTest::newRow("10") << 10 << "S_SetGroup S_AttPic Set_GPRS" << "111" << true;
        QTest::newRow("11") << 11 << "S_SetGroup S_AttPic S_UpFP S_DownFP S_SetRing S_DownLoadLog S_ListLog Set_GPRS"
                            << "100" << true;
        QTest::newRow("12 face") << 12
                                 << "S_MachineNumber S_Setlan S_OpenDoor S_Message S_ClearMG S_AttPic S_DownLoadLog "
                                    "S_ListLog Set_GPRS S_SetRing S_SetGroup S_Status U_Backup U_Restore"
                                 << "100" << true;
        QTest::newRow("13 iris") << 13
                                 << "S_OpenDoor S_Message S_ClearMG S_SetRing S_SetGroup S_Status S_AttPic S_DownLoadLog "
                                    "S_ListLog Set_GPRS"
                                 << "100" << false;
        QTest::newRow("14") << 14 << "S_AttPic Set_GPRS" << "111" << true;
        QTest::newRow("15") << 15 << "S_SetGroup S_Message S_Status S_AttPic S_DownLoadLog S_ListLog" << "110" << true;
        // Numbers beyond the last family hide nothing and get the same columns and USB tab as
        // family 3, so a new terminal model loses no command.
        QTest::newRow("16 past the table") << 16 << "" << "110" << true;
        QTest::newRow("100 past the table") << 100 << "" << "110" << true;
    }

    void table()
    {
        QFETCH(int, family);
        QFETCH(QString, hidden);
        QFETCH(QString, columns);
        QFETCH(bool, usbTab);
        const FamilyCommandSet set = FamilyCommandSetFor(family);
        // SkipEmptyParts turns the empty string of families 3, 16 and 100 into an empty list.
        // Without it the split would give one empty name and the comparison would fail.
        QCOMPARE(sorted(set.hiddenCommands), sorted(hidden.split(u' ', Qt::SkipEmptyParts)));
        // One character per flag: "110" means the card column and fingerprints 1-2 are shown while
        // fingerprints 3-10 are hidden.
        QCOMPARE(set.cardColumn, columns[0] == u'1');
        QCOMPARE(set.fingerprints12, columns[1] == u'1');
        QCOMPARE(set.fingerprints3to10, columns[2] == u'1');
        QCOMPARE(set.usbTab, usbTab);
        // The hidden commands must stay a subset of FamilyResetCommands. A command added to a
        // family's hidden set but not to that list fails here, with its name as the message.
        for (const QString& name : set.hiddenCommands)
            QVERIFY2(FamilyResetCommands().contains(name), qPrintable(name));
    }

    // The same table read per command, as the operator sees it.
    void perCommand()
    {
        // Inverts the table: it walks families -1 to 17 and collects those that do not hide the
        // command. 16 and 17 lie past the table, so they turn up for every command asked about
        // here.
        auto shownFor = [](const QString& command) {
            QList<int> families;
            for (int f = -1; f <= 17; ++f) {
                if (!FamilyCommandSetFor(f).hiddenCommands.contains(command))
                    families << f;
            }
            return families;
        };
        QCOMPARE(shownFor("S_AttPic"), (QList<int>{3, 6, 16, 17}));
        QCOMPARE(shownFor("S_DownLoadLog"), (QList<int>{3, 10, 14, 16, 17}));
        QCOMPARE(shownFor("S_ListLog"), (QList<int>{3, 10, 14, 16, 17}));
        QCOMPARE(shownFor("Set_GPRS"), (QList<int>{3, 6, 15, 16, 17}));
        // Families -1 to 17 are 19 numbers, so a size of 19 means that no family hides S_UnitInfo.
        QCOMPARE(shownFor("S_UnitInfo").size(), 19);
        QList<int> fp;
        for (int f = -1; f <= 17; ++f)
            if (FamilyCommandSetFor(f).fingerprints3to10)
                fp << f;
        // These are the rows whose column string is "111" in table_data.
        QCOMPARE(fp, (QList<int>{5, 6, 10, 14}));
    }

    // One window goes through families 8, 6 and 0 in turn, so each step also checks that whatever
    // the previous family hid is shown again when the new one allows it.
    void appliedToTheWindow()
    {
        // Locals are destroyed in reverse order, so the folder and the prompter declared before
        // the form outlive it.
        QTemporaryDir home;
        SetProgramDir(home.path());
        SilentPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        auto* staff = form.findChild<QTableView*>(QStringLiteral("cxGrid2"));
        // No rows are needed, but the 26 columns are: a table view can only hide columns that its
        // model has.
        QStandardItemModel model(0, 26);
        staff->setModel(&model);
        QStringList names;
        // Column i gets the name ending in i, so the column numbers checked below are the same as
        // the numbers in the names.
        for (int i = 0; i < 26; ++i)
            names << QStringLiteral("cxGrid2DBTableView1Column%1").arg(i);
        staff->setProperty(kColumnNamesProperty, names);
        auto* ribbon = form.findChild<QTabWidget*>(QStringLiteral("dxRibbon1"));

        // Family 8 is "110" without the USB tab: column 2 (card) stays, column 18 goes, and so
        // does tab 4.
        form.setDeviceType(8);
        form.ApplyDeviceFamilyUI();
        QVERIFY(!form.action("S_ClearMG")->isVisible());
        QVERIFY(form.action("S_UnitInfo")->isVisible());
        QVERIFY(!ribbon->isTabVisible(4));
        QVERIFY(!staff->isColumnHidden(2));
        QVERIFY(staff->isColumnHidden(18));

        // Family 6 hides only S_DownLoadLog and S_ListLog, so S_ClearMG and tab 4, both hidden a
        // moment ago, have to come back.
        form.setDeviceType(6);
        form.ApplyDeviceFamilyUI();
        QVERIFY(form.action("S_ClearMG")->isVisible());
        QVERIFY(!form.action("S_ListLog")->isVisible());
        QVERIFY(ribbon->isTabVisible(4));
        QVERIFY(!staff->isColumnHidden(25));

        // Family 0 is "010": the card column and column 25 go, while column 16 stays.
        form.setDeviceType(0);
        form.ApplyDeviceFamilyUI();
        QVERIFY(staff->isColumnHidden(2));
        QVERIFY(staff->isColumnHidden(25));
        QVERIFY(!staff->isColumnHidden(16));
        // Commands the family sets do not govern keep their own state.
        QVERIFY(!form.action("S_Init")->isVisible());
        QVERIFY(form.action("S_SyncTime")->isVisible());
    }

    // Walks through the five ribbon tabs and checks the view each one shows. Leaving tab 1 while
    // monitoring runs must trigger S_End once, and returning must not start it again.
    void tabChange()
    {
        QTemporaryDir home;
        SetProgramDir(home.path());
        SilentPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        auto* ribbon = form.findChild<QTabWidget*>(QStringLiteral("dxRibbon1"));
        auto* views = form.findChild<QStackedWidget*>(QStringLiteral("Panel1"));
        QAction* start = form.action("S_Start");
        QAction* end = form.action("S_End");
        // Stand-in for the monitoring commands: start disables itself, end the reverse.
        connect(start, &QAction::triggered, &form, [&] {
            // The enabled states of the two actions stand for monitoring on or off. A disabled
            // action ignores trigger(), so S_Start works again only after S_End has run.
            start->setEnabled(false);
            end->setEnabled(true);
        });
        connect(end, &QAction::triggered, &form, [&] {
            start->setEnabled(true);
            end->setEnabled(false);
        });
        // The test never triggers S_End itself, so this count is the number of times a tab change
        // ended monitoring.
        QSignalSpy ended(end, &QAction::triggered);
        QSignalSpy refreshed(form.action("U_Refresh"), &QAction::triggered);

        ribbon->setCurrentIndex(1);
        QCOMPARE(views->currentWidget()->objectName(), QStringLiteral("cxGrid1"));
        QVERIFY(!form.timer1()->isActive());  // monitoring is off
        start->trigger();
        ribbon->setCurrentIndex(0);
        QCOMPARE(views->currentWidget()->objectName(), QStringLiteral("cx_info"));
        QCOMPARE(ended.count(), 1);
        QVERIFY(!form.monitoringOn());
        // Coming back does not restart monitoring.
        ribbon->setCurrentIndex(1);
        QVERIFY(!form.monitoringOn());
        start->trigger();
        ribbon->setCurrentIndex(2);
        QCOMPARE(views->currentWidget()->objectName(), QStringLiteral("Panel2"));
        QCOMPARE(ended.count(), 2);
        ribbon->setCurrentIndex(1);
        start->trigger();
        // Stopped by hand, so that an active timer at the check below could only come from
        // returning to tab 1 with monitoring off.
        form.timer1()->stop();
        ribbon->setCurrentIndex(0);
        ribbon->setCurrentIndex(1);
        QVERIFY(!form.timer1()->isActive());
        start->trigger();
        ribbon->setCurrentIndex(3);
        QCOMPARE(views->currentWidget()->objectName(), QStringLiteral("cxGrid3"));
        QVERIFY(!form.monitoringOn());
        QVERIFY(!form.timer1()->isActive());
        // Tab 4 has no view of its own and shows the same page as tab 0.
        ribbon->setCurrentIndex(4);
        QCOMPARE(views->currentWidget()->objectName(), QStringLiteral("cx_info"));
        // The USB tab refreshes the drive list, once that command has a handler.
        QCOMPARE(refreshed.count(), form.commands().handles(QStringLiteral("U_Refresh")) ? 1 : 0);
    }

    void realTimeTabArmsTheTimerWhileMonitoring()
    {
        QTemporaryDir home;
        SetProgramDir(home.path());
        SilentPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        auto* ribbon = form.findChild<QTabWidget*>(QStringLiteral("dxRibbon1"));
        // Starting from another tab makes the later switch to tab 1 a real change; setting the
        // index that is already current would emit nothing.
        ribbon->setCurrentIndex(2);
        // The states are set directly instead of through S_Start, so the tab change alone can be
        // what arms the timer.
        form.action("S_Start")->setEnabled(false);
        form.action("S_End")->setEnabled(true);
        ribbon->setCurrentIndex(1);
        QVERIFY(form.timer1()->isActive());
        QCOMPARE(form.timer1()->interval(), 3000);
        // A single-shot timer fires once per arming, so a further poll needs the timer started
        // again.
        QVERIFY(form.timer1()->isSingleShot());
    }
};

QTEST_MAIN(TestDeviceFamily)
#include "tst_devicefamily.moc"
