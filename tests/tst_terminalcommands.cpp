// The selected terminal's commands as an operator reaches them: a row of the
// terminal list clicked, the list's pop-up menu opened on it and the command
// chosen there. The operation log download and the comparison pictures run
// against the terminal simulator; the log viewer lists what the database holds.

#include "BackendRows.h"
#include "FrmAttPic.h"
#include "FrmDownLoadLog.h"
#include "MachineLog.h"
#include "TerminalPanel.h"
#include "WindowRig.h"

#include <QAction>
#include <QBuffer>
#include <QDateEdit>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTimeEdit>
#include <QTimeZone>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;
using ::testing::WindowRig;

namespace {

const QDateTime kNow(QDate(2024, 3, 9), QTime(10, 0, 0));

QDateTime At(int h, int mi, int s, int day = 9)
{
    return QDateTime(QDate(2024, 3, day), QTime(h, mi, s), QTimeZone::utc());
}

// The seconds of a terminal time: counted from 2000-01-02.
quint32 Seconds(const QDateTime& t)
{
    return quint32(QDate(2000, 1, 2).daysTo(t.date()) * 86400 + t.time().msecsSinceStartOfDay() / 1000);
}

QByteArray Jpeg()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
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

    std::unique_ptr<TestDatabases> dbs_;
    std::unique_ptr<WindowRig> rig_;  // its terminal: machine 7 on TCP, model J3

    // A window of device family 3 (every command of this unit shown) on a
    // fresh database, started as far as its log table.
    std::unique_ptr<TFrmMain> window(Backend backend)
    {
        auto form = rig_->window(*dbs_, backend);
        if (!form)
            return nullptr;
        form->setClock([] { return kNow; });
        if (form->FormShow() != ShowResult::Shown)
            return nullptr;
        form->setDeviceType(3);
        form->ApplyDeviceFamilyUI();
        return form;
    }

    static void addTerminal(TFrmMain& form, const QStringList& values) { WindowRig::addTerminals(form, {values}); }

    // As an operator: click the row, open the list's pop-up menu on it, choose the command.
    static void choose(TFrmMain& form, int row, const char* command)
    {
        auto* list = form.findChild<QListView*>("cxListView1");
        const QRect at = list->visualRect(form.terminalList().index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
        QCOMPARE(form.selectedRow(), row);
        auto* menu = form.findChild<QMenu*>("dxPopupMenu1");
        emit menu->aboutToShow();
        QAction* action = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->objectName() == QLatin1String(command))
                action = a;
        }
        QVERIFY2(action && action->isVisible() && action->isEnabled(), command);
        action->trigger();
    }

    static int storedLogs(TFrmMain& form)
    {
        QSqlQuery q = form.dm().query();
        return q.exec("Select count(*) from UserCtrlLog where Clientid = '7'") && q.next() ? q.value(0).toInt() : -1;
    }

    static QString memo(TFrmMain& form) { return WindowRig::log(form); }

private slots:
    void initTestCase() { dbs_ = std::make_unique<TestDatabases>(); }
    void cleanupTestCase() { dbs_.reset(); }

    void init()
    {
        rig_ = std::make_unique<WindowRig>();
        QVERIFY(rig_->start());
        rig_->sim->terminal().setMachine(7);
        rig_->sim->terminal().setModel("J3");
    }

    void cleanup() { rig_.reset(); }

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
        bool ran = false;
        form->setDialogRunner([&](QDialog& d) {
            ran = true;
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
        QTRY_VERIFY_WITH_TIMEOUT(ran, ::testing::Ms(5000));
        QVERIFY(held);
        QTRY_VERIFY_WITH_TIMEOUT(!form->operationRunning(), ::testing::Ms(5000));
        QCOMPARE(opened, (QStringList{"2024-03-09", "00:00:00", "2024-03-09", "23:59:59", "0"}));
        // Number, name, time, machine number, text; both ends of the day belong to it.
        QCOMPARE(listed, (QStringList{"通讯||2024-03-09 23:59:59|7|下载记录", "0|系统管理员|2024-03-09 08:15:30|7|修改参数",
                                      "25|李四|2024-03-09 00:00:00|7|开机"}));
        QCOMPARE(afterStart, QStringList{"通讯||2024-03-09 23:59:59|7|下载记录"});
        QVERIFY(rig_->prompter.boxes.isEmpty());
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
        addTerminal(*form, {"1", "Face", "7", "1", "127.0.0.1", "1"});
        bool shown = false;
        form->setDialogRunner([&](QDialog&) {
            shown = true;
            return 0;
        });
        choose(*form, 0, qPrintable(command));
        QVERIFY(!shown);
        QVERIFY(!form->operationRunning());
        QCOMPARE(rig_->prompter.texts(), QStringList{"该机型无此功能 MienTrak"});
        QVERIFY(memo(*form).isEmpty());
        QCOMPARE(rig_->sim->terminal().requestCount(), 0);
    }

    // The pictures dialog as an operator uses it: the list read, two
    // pictures downloaded and one of them shown, a deletion the terminal
    // stops partway, deleting all; the flag held while it is open.
    void picturesDialog()
    {
        auto form = window(Backend::SQLite);
        QVERIFY(form);
        addTerminal(*form, {"1", "Gate", "7", "1", "127.0.0.1", "0"});
        QSqlQuery q = form->dm().query();
        QVERIFY(q.exec("Insert into Userinfo(Userid, Name, Deptid) values('25', '李四', 0)"));
        QList<QByteArray> keys;
        for (int i = 0; i < 120; ++i)
            keys << sim::PictureKey(i == 0 ? 25 : 1000 + i, Seconds(QDateTime(QDate(2013, 1, 2), QTime(8, 30)).addSecs(60 * i)));
        sim::PictureArea& pictures = rig_->sim->terminal().pictures();
        pictures.setCompareImages(keys);
        const QByteArray jpeg = Jpeg();
        pictures.setPicture(keys[0], jpeg);
        pictures.setPacketBytes(200);
        const QString folder = rig_->path("AttPic");
        const QString first = folder + "/25_20130102083000.jpg";
        const QString second = folder + "/1001_20130102083100.jpg";

        bool ran = false;
        const auto drive = [&](TFrmAttPic& dialog) {
            QSignalSpy done(&dialog, &TFrmAttPic::operationDone);
            QVERIFY(form->operationRunning());
            QCOMPARE(dialog.cxGrid1->model()->rowCount(), 0);

            QTest::mouseClick(dialog.S_ReadInfo, Qt::LeftButton);
            QVERIFY(!dialog.S_ReadInfo->isEnabled());
            QVERIFY(done.wait(::testing::Ms(10000)));
            QVERIFY(dialog.S_ReadInfo->isEnabled());
            const QStringList rows = Shown(dialog.cxGrid1);
            QCOMPARE(rows.size(), 120);
            QCOMPARE(rows[0], QStringLiteral("1|25|李四|2013-01-02 08:30:00|"));
            QCOMPARE(rows[119], QStringLiteral("120|1119||2013-01-02 10:29:00|"));
            QCOMPARE(dialog.PB_->value(), 120);
            QCOMPARE(dialog.PB_->maximum(), 120);
            QVERIFY(rig_->prompter.boxes.isEmpty());

            // The first two pictures into their files; the grid ticks them.
            QAbstractItemModel* m = dialog.cxGrid1->model();
            auto select = [&](QList<int> rowsToSelect) {
                dialog.cxGrid1->clearSelection();
                for (int r : rowsToSelect)
                    dialog.cxGrid1->selectionModel()->select(m->index(r, 0),
                                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
            };
            select({0, 1});
            QTest::mouseClick(dialog.S_ReadFile, Qt::LeftButton);
            QVERIFY(done.wait(::testing::Ms(10000)));
            QCOMPARE(rig_->prompter.texts(), (QStringList{" 确定要读取选中记录的图像吗？", "读取图像完成！"}));
            QFile saved(first);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), jpeg);
            QVERIFY(QFile::exists(second));
            QCOMPARE(m->index(0, 4).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
            QCOMPARE(m->index(1, 4).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
            QCOMPARE(m->index(2, 4).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

            // A click on one row shows its picture; on a row without a file, or with two selected, nothing.
            const auto click = [&](int row) {
                QTest::mouseClick(dialog.cxGrid1->viewport(), Qt::LeftButton, {},
                                  dialog.cxGrid1->visualRect(m->index(row, 1)).center());
            };
            click(0);
            QCOMPARE(dialog.Image1->pixmap().size(), QSize(40, 30));
            click(2);
            QVERIFY(dialog.Image1->pixmap().isNull());
            click(0);
            QTest::mouseClick(dialog.cxGrid1->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              dialog.cxGrid1->visualRect(m->index(1, 1)).center());
            QCOMPARE(dialog.cxGrid1->selectionModel()->selectedRows().size(), 2);
            QVERIFY(dialog.Image1->pixmap().isNull());

            // The terminal answers two of three deletions and refuses the third:
            // exactly the two it confirmed leave the list.
            rig_->prompter.boxes.clear();
            rig_->sim->terminal().setFault({sim::Fault::Status, 1, -1, 0x2D, 2});
            select({2, 3, 4});
            QTest::mouseClick(dialog.S_Delsel, Qt::LeftButton);
            QVERIFY(done.wait(::testing::Ms(10000)));
            QCOMPARE(rig_->prompter.texts(), (QStringList{" 确定要删除选中的图像吗？", "删除图像失败！"}));
            QCOMPARE(m->rowCount(), 118);
            QCOMPARE(Shown(dialog.cxGrid1).mid(0, 3),
                     (QStringList{"1|25|李四|2013-01-02 08:30:00|", "2|1001||2013-01-02 08:31:00|",
                                  "5|1004||2013-01-02 08:34:00|"}));

            // Deleting all empties the list even when the terminal refuses.
            rig_->prompter.boxes.clear();
            rig_->sim->terminal().setFault({sim::Fault::Status, 1, -1, 0x2D});
            QTest::mouseClick(dialog.S_Delall, Qt::LeftButton);
            QVERIFY(done.wait(::testing::Ms(10000)));
            QCOMPARE(rig_->prompter.texts(), (QStringList{" 确定要删除所有的图像吗？", "删除图像失败！"}));
            QCOMPARE(m->rowCount(), 0);
            rig_->prompter.boxes.clear();
            rig_->sim->terminal().setFault({});
            QTest::mouseClick(dialog.S_Delall, Qt::LeftButton);
            QVERIFY(done.wait(::testing::Ms(10000)));
            QCOMPARE(rig_->prompter.texts(), (QStringList{" 确定要删除所有的图像吗？", "删除图像完成！"}));
            QVERIFY(pictures.compareImages().isEmpty());
            // The files stay.
            QVERIFY(QFile::exists(first));
            ran = true;
        };
        form->setDialogRunner([&](QDialog& d) {
            drive(dynamic_cast<TFrmAttPic&>(d));
            return 0;
        });
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        choose(*form, 0, "S_AttPic");
        QTRY_VERIFY_WITH_TIMEOUT(ran, ::testing::Ms(20000));
        // The terminal is given back with the dialog.
        QTRY_VERIFY_WITH_TIMEOUT(!form->operationRunning(), ::testing::Ms(5000));
        QCOMPARE(form->dm().MemAttPic.rowCount(), 0);
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("1"));
        QVERIFY(memo(*form).contains(QStringLiteral("1[Gate]读取比对图像信息完成，记录总数：120 ，读取成功：120 ")));
    }

    // A model without comparison pictures: the line with its name, no dialog.
    void picturesOfAModelWithout()
    {
        auto form = window(Backend::SQLite);
        QVERIFY(form);
        addTerminal(*form, {"1", "Gate", "7", "1", "127.0.0.1", "0"});
        rig_->sim->terminal().setModel("X628");
        bool shown = false;
        form->setDialogRunner([&](QDialog&) {
            shown = true;
            return 0;
        });
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        choose(*form, 0, "S_AttPic");
        QVERIFY(finished.wait(::testing::Ms(10000)));
        QTest::qWait(50);
        QVERIFY(!shown);
        QVERIFY(!form->operationRunning());
        QVERIFY(memo(*form).endsWith(QStringLiteral("1[Gate]该机型无此功能X628")));
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("1"));
    }

    // The log download of the selected terminal on the operation thread: the
    // row marked by the outcome, the texts in the log memo, and afterwards no
    // operation running, whatever happened.
    void logDownload_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("stored");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            const QByteArray on = QByteArray(" on ") + TestDatabases::name(b);
            QTest::newRow("8 and 3 entries" + on)
                << b << "" << "1" << QStringList{"1[Gate]下载日志记录完成，记录总数：11 ，读取成功：11 "} << 11;
            QTest::newRow("the database refuses" + on)
                << b << "refuse" << "0" << QStringList{"1[Gate]refused", "1[Gate]下载日志失败"} << 8;
        }
        QTest::newRow("a model without a log") << Backend::SQLite << "X628" << "1" << QStringList{"1[Gate]该机型无此功能X628"}
                                               << 0;
        QTest::newRow("nobody listening") << Backend::SQLite << "closed" << "0" << QStringList{"1[Gate]连接不到机器"} << 0;
    }
    void logDownload()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, what);
        QFETCH(QString, connected);
        QFETCH(QStringList, lines);
        QFETCH(int, stored);
        auto form = window(backend);
        if (!form && backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
            QSKIP("no PostgreSQL server");
        QVERIFY(form);
        addTerminal(*form, {"1", "Gate", "7", "1", "127.0.0.1", "0"});
        QList<QByteArray> entries;
        for (int i = 0; i < 11; ++i)
            entries << sim::LogEntryBytes(100 + i, Seconds(At(8, i, 0)), QStringLiteral("操作 %1").arg(i).toUtf8());
        rig_->sim->terminal().logs().setLogEntries(entries);
        if (what == QLatin1String("refuse"))
            QVERIFY(quorvel::testing::RefuseInserts(form->dm(), "UserCtrlLog", "Userid", "108"));
        else if (what == QLatin1String("X628"))
            rig_->sim->terminal().setModel("X628");
        else if (what == QLatin1String("closed"))
            rig_->sim.reset();

        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        choose(*form, 0, "S_DownLoadLog");
        QVERIFY(form->operationRunning());
        QVERIFY(finished.wait(::testing::Ms(10000)));
        QVERIFY(!form->operationRunning());
        QVERIFY(!form->findChild<QPushButton*>("SP_Stop")->isEnabled());
        QStringList shown;
        for (const QString& l : memo(*form).split(u'\n'))
            shown << l.section(u']', 1);
        // The database's own text, on one line, comes before the failure text.
        if (what == QLatin1String("refuse") && shown.size() == 2 && shown[0].contains(QStringLiteral("refused")))
            shown[0] = QStringLiteral("1[Gate]refused");
        QCOMPARE(shown, lines);
        QCOMPARE(form->terminalList().row(0).Connected, connected);
        QCOMPARE(storedLogs(*form), stored);
        if (what != QLatin1String("refuse"))
            return;
        // The link and the flag were given back: the next download completes it.
        QVERIFY(quorvel::testing::AcceptInserts(form->dm(), "UserCtrlLog"));
        choose(*form, 0, "S_DownLoadLog");
        QVERIFY(finished.wait(::testing::Ms(10000)));
        QVERIFY(memo(*form).endsWith(QStringLiteral("1[Gate]下载日志记录完成，记录总数：11 ，读取成功：11 ")));
        QCOMPARE(storedLogs(*form), 11);
        QCOMPARE(form->terminalList().row(0).Connected, QStringLiteral("1"));
    }
};

QTEST_MAIN(TestTerminalCommands)
#include "tst_terminalcommands.moc"
