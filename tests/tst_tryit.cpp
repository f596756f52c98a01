// The README's trial without a terminal, through the window: quorvel_sim runs
// with the example state, the terminal is added in the terminal dialog as a
// network terminal at 127.0.0.1, its new records are read with the ribbon
// command, and the record tab lists them; the staff are backed up and the
// staff tab lists them.

#include "FrmMain.h"
#include "FrmNew.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "SimProcess.h"
#include "TestDatabases.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

class YesPrompter : public Prompter {
public:
    QStringList texts;
    void info(QWidget*, const QString&, const QString& text) override { texts << text; }
    void error(QWidget*, const QString&, const QString& text) override { texts << text; }
    bool confirm(QWidget*, const QString&, const QString& text, bool) override
    {
        texts << text;
        return true;
    }
};

}  // namespace

class TestTryIt : public QObject {
    Q_OBJECT

private slots:
    void readsTheExampleThroughTheWindow()
    {
        ::testing::SimProcess sim;
        QVERIFY2(sim.start(QStringLiteral(QUORVEL_SIM_EXE),
                           {QStringLiteral("--state"), QStringLiteral(QUORVEL_SIM_EXAMPLE), QStringLiteral("--tcp"), QStringLiteral("0")}),
                 qPrintable(sim.output));

        QTemporaryDir home;
        SetProgramDir(home.path());
        quorvel::testing::TestDatabases dbs;
        QString why;
        const QString connection = dbs.fresh(quorvel::testing::Backend::SQLite, &why);
        QVERIFY2(!connection.isEmpty(), qPrintable(why));
        IniFile settings(home.filePath(QStringLiteral("RADidov.dat")));
        settings.writeString(QStringLiteral("SYSCONTROL"), QStringLiteral("DBConnection"), connection);
        // The port the simulator listens on, as the basic settings would set it (5010 by default).
        settings.writeString(QStringLiteral("SYSCONTROL"), QStringLiteral("NETPort"), QString::number(sim.port));

        YesPrompter prompter;
        TFrmMain form(&prompter);
        form.setLoginHandler([] { return true; });
        QCOMPARE(form.FormCreate(), CreateResult::Ready);
        form.FormShow();
        QSignalSpy finished(&form, &TFrmMain::operationFinished);

        // Add terminal: machine number 1, a name, network, 127.0.0.1.
        form.setDialogRunner([&](QDialog& d) {
            auto& dialog = static_cast<TFrmNew&>(d);
            dialog.E_SID->setText(QStringLiteral("1"));
            dialog.E_Name->setText(QStringLiteral("Trial"));
            dialog.RB2->setChecked(true);
            dialog.E_IP->setText(QStringLiteral("127.0.0.1"));
            dialog.S_OKClick();
            return dialog.result();
        });
        form.action(QStringLiteral("S_AddC"))->trigger();
        QVERIFY(finished.wait(10000));  // the check after adding
        QCOMPARE(form.terminalList().count(), 1);
        QCOMPARE(form.terminalList().row(0).Connected, QStringLiteral("1"));

        // Read new records.
        finished.clear();
        form.action(QStringLiteral("S_ReadNewRec"))->trigger();
        QVERIFY(finished.wait(20000));
        const QString log = form.findChild<QPlainTextEdit*>(QStringLiteral("cx_info"))->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("1[Trial]读取考勤记录完成，记录总数：10 ，读取成功：10")), qPrintable(log));
        QCOMPARE(prompter.texts.size(), 1);  // the question before the read, and no error

        // The record tab, from 2024-05-06 to 2024-05-07, query: user, time, terminal name.
        form.findChild<QTabWidget*>(QStringLiteral("dxRibbon1"))->setCurrentIndex(3);
        form.findChild<QDateEdit*>(QStringLiteral("E_From"))->setDate(QDate(2024, 5, 6));
        form.findChild<QDateEdit*>(QStringLiteral("E_To"))->setDate(QDate(2024, 5, 7));
        form.action(QStringLiteral("S_Search"))->trigger();
        const QAbstractItemModel* grid = form.findChild<QTableView*>(QStringLiteral("cxGrid3"))->model();
        QStringList rows;
        for (int r = 0; r < grid->rowCount(); ++r) {
            rows << grid->index(r, 0).data().toString() + QLatin1Char(' ') + grid->index(r, 2).data().toString()
                        + QLatin1Char(' ') + grid->index(r, 7).data().toString();
        }
        rows.sort();
        QCOMPARE(rows.size(), 10);
        QCOMPARE(rows.first(), QStringLiteral("1 2024-05-06 12:00:33 Trial"));
        QVERIFY(rows.contains(QStringLiteral("3 2024-05-06 08:15:05 Trial")));
        QVERIFY(!rows.contains(QStringLiteral("1 2024-05-06 08:01:12 Trial")));  // read before

        // Back up staff: the four staff members on the staff tab, with their templates.
        finished.clear();
        form.action(QStringLiteral("S_Backup"))->trigger();
        QVERIFY(finished.wait(20000));
        const QString after = form.findChild<QPlainTextEdit*>(QStringLiteral("cx_info"))->toPlainText();
        QVERIFY2(after.contains(QStringLiteral("1[Trial]备份人员完成")), qPrintable(after));
        form.findChild<QTabWidget*>(QStringLiteral("dxRibbon1"))->setCurrentIndex(2);
        const QAbstractItemModel* staff = form.findChild<QTableView*>(QStringLiteral("cxGrid2"))->model();
        QStringList people;
        for (int r = 0; r < staff->rowCount(); ++r)
            people << staff->index(r, 2).data().toString() + QLatin1Char(' ') + staff->index(r, 11).data().toString();
        people.sort();
        QCOMPARE(people, (QStringList{"Ada Brandt 1", "Ben Okafor 1", "Chen Li 1", "Dora Silva 1"}));
        QCOMPARE(QDir(home.filePath(QStringLiteral("Template"))).entryList(QDir::Files, QDir::Name),
                 (QStringList{"1_0.kor", "1_1.kor", "2_5.kor"}));
    }
};

QTEST_MAIN(TestTryIt)
#include "tst_tryit.moc"
