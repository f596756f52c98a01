// The selected terminal's commands as an operator reaches them: a row of the
// terminal list clicked, the list's pop-up menu opened on it and the command
// chosen there. The operation log download and the comparison pictures run
// against the terminal simulator; the log viewer lists what the database holds.

#include "FrmAttPic.h"
#include "FrmDownLoadLog.h"
#include "FrmMain.h"
#include "IniFile.h"
#include "MachineLog.h"
#include "ProgramDir.h"
#include "BackendRows.h"
#include "TestPrompter.h"

#include <QAction>
#include <QDateEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimeZone>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;
using quorvel::testing::TestPrompter;

namespace {

const QDateTime kNow(QDate(2024, 3, 9), QTime(10, 0, 0));

QDateTime At(int h, int mi, int s, int day = 9)
{
    return QDateTime(QDate(2024, 3, day), QTime(h, mi, s), QTimeZone::utc());
}

// The texts of a grid's rows through its view, hidden columns left out.
QStringList Shown(QTableView* grid)
{
    QStringList rows;
    QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) {
            if (!grid->isColumnHidden(c))
                cells << m->index(r, c).data().toString();
        }
        rows << cells.join(u'|');
    }
    return rows;
}

}  // namespace

class TestTerminalCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<TestDatabases> dbs_;
    TestPrompter prompter_;

    std::unique_ptr<TFrmMain> window(Backend backend)
    {
        QString why;
        const QString connection = dbs_->fresh(backend, &why);
        if (connection.isEmpty())
            return nullptr;
        IniFile(home_->filePath("RADidov.dat")).writeString("SYSCONTROL", "DBConnection", connection);
        auto form = std::make_unique<TFrmMain>(&prompter_);
        form->setLoginHandler([] { return true; });
        form->setClock([] { return kNow; });
        if (form->FormCreate() != CreateResult::Ready || form->FormShow() != ShowResult::Shown)
            return nullptr;
        return form;
    }

    static void addTerminal(TFrmMain& form, const QStringList& values)
    {
        QSqlQuery q = form.dm().query();
        QVERIFY(q.prepare("Insert into FingerClient(ClientNumber,ClientName,ClientID,Linkmode,IPaddress,DeviceType) "
                          "values(?,?,?,?,?,?)"));
        for (const QString& v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        form.LoadTerminalList();
    }

    // As an operator: click the row, open the list's pop-up menu on it, choose the command.
    static void choose(TFrmMain& form, int row, const char* command)
    {
        auto* list = form.findChild<QListView*>("cxListView1");
        const QRect at = list->visualRect(form.terminalList().index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
        QCOMPARE(form.selectedRow(), row);
        emit list->customContextMenuRequested(at.center());
        auto* menu = form.findChild<QMenu*>("dxPopupMenu1");
        QTRY_VERIFY(menu->isVisible());
        QAction* action = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->objectName() == QLatin1String(command))
                action = a;
        }
        QVERIFY2(action && action->isVisible() && action->isEnabled(), command);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }

    static QString memo(TFrmMain& form) { return form.findChild<QPlainTextEdit*>("cx_info")->toPlainText(); }

private slots:
    void initTestCase() { dbs_ = std::make_unique<TestDatabases>(); }
    void cleanupTestCase() { dbs_.reset(); }

    void init()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.database.warning=false"));
        // The offscreen platform cannot raise a pop-up menu or give it the keyboard, and says so.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support).*")));
        home_ = std::make_unique<QTemporaryDir>();
        SetProgramDir(home_->path());
        prompter_.boxes.clear();
        prompter_.answer = true;
    }

    // The viewer lists the selected terminal's logs of the period, newest
    // first, the administrator and the link by their texts; it holds the
    // operation flag while it is open.
    void logViewer_data() { quorvel::testing::BackendRows(); }
    void logViewer()
    {
        QFETCH(Backend, backend);
        auto form = window(backend);
        if (!form && backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
            QSKIP("no PostgreSQL server");
        QVERIFY(form);
        form->setDeviceType(3);
        form->ApplyDeviceFamilyUI();
        addTerminal(*form, {"1", "Gate", "7", "1", "127.0.0.1", "0"});
        addTerminal(*form, {"2", "Back", "8", "1", "127.0.0.1", "0"});
        QSqlQuery q = form->dm().query();
        QVERIFY(q.exec("Insert into Userinfo(Userid, Name, Deptid) values('25', '李四', 0)"));
        QString error;
        QVERIFY2(StoreMachineLogRows(form->dm().database(),
                                     {{"7", "25", At(0, 0, 0), QStringLiteral("开机")},
                                      {"7", "0", At(8, 15, 30), QStringLiteral("修改参数")},
                                      {"7", "1099511627774", At(23, 59, 59), QStringLiteral("下载记录")},
                                      {"7", "25", At(0, 0, 0, 10), QStringLiteral("next day")},
                                      {"8", "25", At(12, 0, 0), QStringLiteral("other terminal")}},
                                     &error),
                 qPrintable(error));

        QStringList opened, listed, afterStart;
        bool held = false;
        form->setDialogRunner([&](QDialog& d) {
            auto& dialog = dynamic_cast<TFrmDownLoadLog&>(d);
            held = form->operationRunning();
            opened = {dialog.cxDateEdit1->date().toString(Qt::ISODate), dialog.cxTimeEdit1->time().toString(),
                      dialog.cxDateEdit2->date().toString(Qt::ISODate), dialog.cxTimeEdit2->time().toString(),
                      QString::number(dialog.cxGrid3->model()->rowCount())};
            QTest::mouseClick(dialog.cxButton1, Qt::LeftButton);
            listed = Shown(dialog.cxGrid3);
            dialog.cxTimeEdit1->setTime(QTime(8, 15, 31));
            QTest::mouseClick(dialog.cxButton1, Qt::LeftButton);
            afterStart = Shown(dialog.cxGrid3);
            return 0;
        });
        choose(*form, 0, "S_ListLog");
        QVERIFY(held);
        QVERIFY(!form->operationRunning());
        QCOMPARE(opened, (QStringList{"2024-03-09", "00:00:00", "2024-03-09", "23:59:59", "0"}));
        // Number, name, time, machine number, text; both ends of the day belong to it.
        QCOMPARE(listed, (QStringList{"通讯||2024-03-09 23:59:59|7|下载记录", "0|系统管理员|2024-03-09 08:15:30|7|修改参数",
                                      "25|李四|2024-03-09 00:00:00|7|开机"}));
        QCOMPARE(afterStart, QStringList{"通讯||2024-03-09 23:59:59|7|下载记录"});
        QVERIFY(prompter_.boxes.isEmpty());
    }

    // A face terminal has none of these commands: a box, and no dialog or link.
    void faceTerminalIsRefused_data()
    {
        QTest::addColumn<QString>("command");
        for (const char* c : {"S_ListLog", "S_DownLoadLog", "S_AttPic"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void faceTerminalIsRefused()
    {
        QFETCH(QString, command);
        auto form = window(Backend::SQLite);
        QVERIFY(form);
        form->setDeviceType(3);
        form->ApplyDeviceFamilyUI();
        addTerminal(*form, {"1", "Face", "7", "1", "127.0.0.1", "1"});
        bool shown = false;
        form->setDialogRunner([&](QDialog&) {
            shown = true;
            return 0;
        });
        choose(*form, 0, qPrintable(command));
        QVERIFY(!shown);
        QVERIFY(!form->operationRunning());
        QCOMPARE(prompter_.texts(), QStringList{"该机型无此功能 MienTrak"});
        QVERIFY(memo(*form).isEmpty());
    }
};

QTEST_MAIN(TestTerminalCommands)
#include "tst_terminalcommands.moc"
