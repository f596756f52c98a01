// The network commands as the operator meets them, against a simulated
// terminal: the network settings dialog (S_Setlan) filled from the
// terminal's block and writing back only what was ticked, with its refusals
// before anything is sent; the GPRS dialog (Set_GPRS) in both forms of the
// block; and the LAN search (S_SearchDevice, hidden but handled) with its set
// dialog, over loopback UDP to the terminal's responder.

#include "FrmGPRS.h"
#include "FrmNetinfo.h"
#include "FrmSearchDevice.h"
#include "LanResponder.h"
#include "NetworkSettingsCommands.h"
#include "SpinEdit.h"
#include "TerminalPanel.h"
#include "WindowRig.h"
#include "areas/GprsArea.h"
#include "areas/NetArea.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace quorvel;
using ::testing::Ms;
using ::testing::WindowRig;

Q_DECLARE_METATYPE(sim::Fault)

namespace {

const QString kSetDone = QStringLiteral("设置网络参数成功，需要重新启动考勤机！");
const QString kSetFailed = QStringLiteral("设置网络参数失败！");

sim::Fault On(quint8 command, sim::Fault::Kind kind, int value = 0)
{
    sim::Fault f;
    f.kind = kind;
    f.value = value;
    f.command = command;
    return f;
}

QString StoredAddress(TFrmMain& form)
{
    QSqlQuery q = form.dm().query();
    return q.exec("Select IPAddress from FingerClient where ClientNumber='1'") && q.next() ? q.value(0).toString()
                                                                                            : QString();
}

QByteArray Wire2(const QByteArray& apn, quint16 port, const QByteArray& user, const QByteArray& password, quint8 enabled)
{
    QByteArray d = apn.leftJustified(32, 0) + QByteArray::fromHex("C0A8000A");
    d.append(char(port >> 8)).append(char(port & 0xFF));
    d += QByteArray::fromHex("C0A8000B") + user.leftJustified(18, 0) + password.leftJustified(18, 0);
    d.append(char(enabled)).append(char(0xFF));
    return d;
}

}  // namespace

class TestNetworkDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<quorvel::testing::TestDatabases> dbs_;
    std::unique_ptr<WindowRig> rig_;

    sim::Terminal& terminal() { return rig_->sim->terminal(); }

    std::unique_ptr<TFrmMain> window(const QByteArray& model, const QString& linkmode = "1")
    {
        terminal().setModel(model);
        auto form = rig_->window(*dbs_);
        if (!form)
            return nullptr;
        WindowRig::addTerminals(*form, {{"1", "A", "1", linkmode, "127.0.0.1", "0"}});
        form->setDeviceType(3);
        form->ApplyDeviceFamilyUI();
        return form;
    }

    // The operator picks the command from the list's pop-up menu (or the
    // ribbon) and the dialog of type D is handed to drive; false when none opened.
    template <class D>
    static bool runDialog(TFrmMain& form, const QString& command, const std::function<void(D&)>& drive,
                          bool fromMenu = true)
    {
        bool shown = false;
        form.setDialogRunner([&](QDialog& d) {
            if (auto* dialog = qobject_cast<D*>(&d)) {
                shown = true;
                drive(*dialog);
            }
            return d.result();
        });
        QSignalSpy finished(&form, &TFrmMain::operationFinished);
        form.selectRow(0);
        if (fromMenu)
            form.terminalPanel().dxPopupMenu1Popup();
        QAction* a = form.action(command);
        if (!a->isEnabled() || (fromMenu && !a->isVisible()))
            qWarning("%s cannot be clicked", qPrintable(command));
        a->trigger();
        if (form.operationRunning() && !(finished.size() == 1 || finished.wait(Ms(10000))))
            qWarning("the operation did not end");
        return shown;
    }

    template <class D>
    static void waitIdle(D& d)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!d.busy(), Ms(10000));
    }

private slots:
    void initTestCase() { dbs_ = std::make_unique<quorvel::testing::TestDatabases>(); }
    void cleanupTestCase() { dbs_.reset(); }
    void init()
    {
        rig_ = std::make_unique<WindowRig>();
        QVERIFY(rig_->start());
        QString error;
        QVERIFY2(terminal().load(QJsonDocument::fromJson(R"({"network": {"ip": "192.168.0.218", "mask":
            "255.255.255.0", "gateway": "192.168.0.1", "mac": "00-1A-2B-3C-4D-5E", "server": "192.168.0.10",
            "port": 5050, "mode": 0, "byte22": 7, "byte26": 9}})").object(), &error), qPrintable(error));
    }
    void cleanup() { rig_.reset(); }

    // What the operator ticks and types, and what reaches the terminal.
    void netinfo_data()
    {
        QTest::addColumn<QStringList>("ticked");  // "CB6" or "CBn=text" for Editn
        QTest::addColumn<QString>("box");
        QTest::addColumn<QByteArray>("wire");  // the terminal's block afterwards; empty: unchanged
        QTest::addColumn<QString>("stored");
        QTest::newRow("only the mode: byte 25 alone changes")
            << QStringList{"CB6"} << kSetDone << QByteArray("C0A800DAFFFFFF00001A2B3C4D5EC0A80001C0A8000A0713BA0109")
            << "192.168.0.218";  // the address stored is the one shown, ticked or not
        QTest::newRow("address, gateway, mask")
            << QStringList{"CB1=10.1.2.3", "CB2=10.1.2.254", "CB3=255.255.0.0"} << kSetDone
            << QByteArray("0A010203FFFF0000001A2B3C4D5E0A0102FEC0A8000A0713BA0009") << "10.1.2.3";
        QTest::newRow("MAC with colons, empty port is 5010")
            << QStringList{"CB4=A0:B1:C2:D3:E4:F5", "CB7="} << kSetDone
            << QByteArray("C0A800DAFFFFFF00A0B1C2D3E4F5C0A80001C0A8000A0713920009") << "192.168.0.218";
        QTest::newRow("address of three parts") << QStringList{"CB1=192.168.0"} << "输入的IP不合法！" << QByteArray()
                                                << "127.0.0.1";
        QTest::newRow("gateway 256") << QStringList{"CB2=192.168.0.256"} << "输入的默认网关不合法！" << QByteArray()
                                     << "127.0.0.1";
        QTest::newRow("MAC of five pairs") << QStringList{"CB4=00-1A-2B-3C-4D"} << "输入的MAC地址不合法！"
                                           << QByteArray() << "127.0.0.1";
        QTest::newRow("server of five parts") << QStringList{"CB5=1.2.3.4.5"} << "输入的服务器IP不合法！"
                                              << QByteArray() << "127.0.0.1";
        QTest::newRow("port 70000") << QStringList{"CB7=70000"} << "输入的通讯端口不合法！" << QByteArray()
                                    << "127.0.0.1";
        QTest::newRow("port 0") << QStringList{"CB7=0"} << "输入的通讯端口不合法！" << QByteArray() << "127.0.0.1";
    }
    void netinfo()
    {
        QFETCH(QStringList, ticked);
        QFETCH(QString, box);
        QFETCH(QByteArray, wire);
        QFETCH(QString, stored);
        auto form = window("X628");
        QVERIFY(form);
        const QByteArray before = terminal().area<sim::NetArea>().wireBlock();
        QStringList shown;
        bool closed = false;
        QVERIFY(runDialog<TFrmNetinfo>(*form, "S_Setlan", [&](TFrmNetinfo& d) {
            shown = {d.Edit1->text(), d.Edit2->text(), d.Edit3->text(), d.Edit4->text(), d.Edit5->text(),
                     d.CB6_Flag->currentText(), d.Edit6->text(), QString::number(d.Edit1->isEnabled())};
            for (const QString& t : ticked) {
                const QString name = t.section(u'=', 0, 0);
                d.findChild<QCheckBox*>(name)->setChecked(true);
                if (name == "CB6") {
                    d.CB6_Flag->setCurrentIndex(1);
                    continue;
                }
                const int n = name.mid(2).toInt();
                auto* edit = d.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(n == 7 ? 6 : n));
                edit->clear();
                QTest::keyClicks(edit, t.section(u'=', 1));
            }
            QSignalSpy done(&d, &QDialog::finished);
            QTest::mouseClick(d.S_OK, Qt::LeftButton);
            waitIdle(d);
            closed = done.size() == 1;
        }));
        QCOMPARE(shown, (QStringList{"192.168.0.218", "192.168.0.1", "255.255.255.0", "00-1A-2B-3C-4D-5E",
                                     "192.168.0.10", "服务器", "5050", "0"}));
        QCOMPARE(rig_->prompter.texts(), QStringList{box});
        QCOMPARE(closed, box == kSetDone);
        const QByteArray after = terminal().area<sim::NetArea>().wireBlock();
        QCOMPARE(after.toHex().toUpper(), wire.isEmpty() ? before.toHex().toUpper() : wire);
        // A refusal sends nothing: the model and the block were read, no more.
        const QList<int> sent = wire.isEmpty() ? QList<int>{0x48, 0x3A} : QList<int>{0x48, 0x3A, 0x3B};
        QCOMPARE(rig_->commands(), sent);
        QCOMPARE(StoredAddress(*form), stored);
        QCOMPARE(form->terminalList().row(0).Image, kImageOnline);
        QCOMPARE(form->terminalList().row(0).IPaddress, QStringLiteral("127.0.0.1"));  // the list keeps its address
        QVERIFY(!form->operationRunning());
    }

    // A refused write leaves only cancel; a second OK after a refusal of a field opens the link again.
    void netinfoFailures()
    {
        auto form = window("X628");
        QVERIFY(form);
        terminal().setFault(On(0x3B, sim::Fault::Status));
        bool okEnabled = true;
        QVERIFY(runDialog<TFrmNetinfo>(*form, "S_Setlan", [&](TFrmNetinfo& d) {
            d.CB7->setChecked(true);
            d.Edit6->setText("99999");
            QTest::mouseClick(d.S_OK, Qt::LeftButton);  // refused: nothing sent
            d.Edit6->setText("5010");
            QTest::mouseClick(d.S_OK, Qt::LeftButton);
            waitIdle(d);
            okEnabled = d.S_OK->isEnabled();
            d.S_Exit->click();
        }));
        QCOMPARE(rig_->prompter.texts(), (QStringList{"输入的通讯端口不合法！", kSetFailed}));
        QVERIFY(!okEnabled);
        QCOMPARE(rig_->commands(), (QList<int>{0x48, 0x3A, 0x3B}));
        QVERIFY(WindowRig::log(*form).endsWith("1[A]设置网络参数失败"));
        QCOMPARE(form->terminalList().row(0).Image, kImageOffline);
        QCOMPARE(StoredAddress(*form), QStringLiteral("127.0.0.1"));
    }

    // An RS-485 terminal's address column holds its COM number: it is kept.
    void netinfoRs485KeepsItsPort()
    {
        ::testing::FixedPorts ports({rig_->sim->openPty()});
        QVERIFY(!ports.paths_.first().isEmpty());
        terminal().setModel("X628");
        auto form = rig_->window(*dbs_);
        QVERIFY(form);
        form->operations().link().setSerialPorts(&ports);
        WindowRig::addTerminals(*form, {{"1", "A", "1", "2", "1", "0"}});
        QVERIFY(runDialog<TFrmNetinfo>(*form, "S_Setlan", [&](TFrmNetinfo& d) {
            d.CB1->setChecked(true);
            d.Edit1->setText("10.0.0.9");
            QTest::mouseClick(d.S_OK, Qt::LeftButton);
            waitIdle(d);
        }));
        QCOMPARE(rig_->prompter.texts(), QStringList{kSetDone});
        QCOMPARE(terminal().area<sim::NetArea>().settings().ip, (std::array<quint8, 4>{10, 0, 0, 9}));
        QCOMPARE(StoredAddress(*form), QStringLiteral("1"));
    }

    // A link that does not open again on OK: the line, the row offline, the dialog still open.
    void netinfoNoLinkOnOk()
    {
        auto form = window("X628");
        QVERIFY(form);
        bool open = false;
        bool okEnabled = false;
        QVERIFY(runDialog<TFrmNetinfo>(*form, "S_Setlan", [&](TFrmNetinfo& d) {
            rig_->sim->stopListening();
            d.CB6->setChecked(true);
            QSignalSpy done(&d, &QDialog::finished);
            QTest::mouseClick(d.S_OK, Qt::LeftButton);
            waitIdle(d);
            open = done.isEmpty();
            okEnabled = d.S_OK->isEnabled();
            d.S_Exit->click();
        }));
        QVERIFY(open);
        QVERIFY(okEnabled);
        QVERIFY2(WindowRig::log(*form).endsWith("1[A]连接不到机器"), qPrintable(WindowRig::log(*form)));
        QCOMPARE(form->terminalList().row(0).Image, kImageOffline);
        QCOMPARE(rig_->commands(), (QList<int>{0x48, 0x3A}));
        QCOMPARE(rig_->prompter.boxes.size(), 0);
        QVERIFY(!form->operationRunning());
    }

    void netinfoNotOpened_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<sim::Fault>("fault");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("image");
        QTest::newRow("model without a network block") << QByteArray("K14") << sim::Fault{} << "1[A]该机型无此功能K14"
                                                       << kImageOffline;  // as it was
        QTest::newRow("block unreadable") << QByteArray("X628") << On(0x3A, sim::Fault::NoReply)
                                          << "1[A]获取网络参数失败" << kImageOffline;
    }
    void netinfoNotOpened()
    {
        QFETCH(QByteArray, model);
        QFETCH(sim::Fault, fault);
        QFETCH(QString, line);
        QFETCH(int, image);
        auto form = window(model);
        QVERIFY(form);
        terminal().setFault(fault);
        QVERIFY(!runDialog<TFrmNetinfo>(*form, "S_Setlan", [](TFrmNetinfo&) {}));
        QVERIFY2(WindowRig::log(*form).endsWith(line), qPrintable(WindowRig::log(*form)));
        QCOMPARE(form->terminalList().row(0).Image, image);
        QVERIFY(!form->operationRunning());
    }

    // Both forms: the limits follow the form read, and Set sends that form back.
    void gprs_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QList<int>>("limits");
        QTest::addColumn<QStringList>("shown");  // APN, port, user, password, enabled
        QTest::addColumn<QByteArray>("written");
        const QByteArray v2 = Wire2("cmnet", 80, "user", "pass", 2);
        QTest::newRow("80 bytes, port 80 shows the minimum") << v2 << QList<int>{32, 18, 18}
                                                             << QStringList{"cmnet", "1025", "user", "pass", "1"}
                                                             << Wire2("cmnet", 1025, "user", "pass", 1);
        QByteArray v1 = QByteArray("internet").leftJustified(16, 0) + QByteArray::fromHex("0A0000011392") +
                        QByteArray::fromHex("0A000002") + QByteArray("who").leftJustified(40, 0) +
                        QByteArray("pw").leftJustified(40, 0) + QByteArray::fromHex("00FF");
        QTest::newRow("108 bytes") << v1 << QList<int>{16, 40, 40} << QStringList{"internet", "5010", "who", "pw", "0"}
                                   << v1;
    }
    void gprs()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QList<int>, limits);
        QFETCH(QStringList, shown);
        QFETCH(QByteArray, written);
        auto form = window("J9");
        QVERIFY(form);
        terminal().area<sim::GprsArea>().setBlock(wire);
        QList<int> gotLimits;
        QStringList got;
        bool held = false;
        bool masked = false;
        QVERIFY(runDialog<TFrmGPRS>(*form, "Set_GPRS", [&](TFrmGPRS& d) {
            waitIdle(d);
            held = form->operationRunning();
            gotLimits = {d.GPRSName->maxLength(), d.EUserName->maxLength(), d.EPassword->maxLength()};
            got = {d.GPRSName->text(), d.SEIPPort->text(), d.EUserName->text(), d.EPassword->text(),
                   QString::number(d.TBEnabled->isChecked())};
            masked = d.EPassword->echoMode() == QLineEdit::Password;
            QTest::mouseClick(d.BOK, Qt::LeftButton);
            waitIdle(d);
        }));
        QVERIFY(held);
        QVERIFY(masked);
        QCOMPARE(gotLimits, limits);
        QCOMPARE(got, shown);
        QCOMPARE(terminal().area<sim::GprsArea>().block().toHex(), written.toHex());
        QCOMPARE(rig_->commands(), (QList<int>{0x48, 0x16, 0x17}));
        QVERIFY(WindowRig::log(*form).endsWith("1[A]设置GPRS成功"));
        QCOMPARE(form->terminalList().row(0).Image, kImageOnline);
        QVERIFY(!form->operationRunning());
        // The exchange log shows neither the user name nor the password.
        QDir logs(rig_->path("Log"));
        QByteArray log;
        for (const QString& f : logs.entryList(QDir::Files)) {
            QFile file(logs.filePath(f));
            QVERIFY(file.open(QIODevice::ReadOnly));
            log += file.readAll();
        }
        QVERIFY(!log.isEmpty());
        const QByteArray user = written.mid(written.size() == 80 ? 42 : 26, 2).toHex(' ').toUpper();
        QVERIFY(log.contains(" **"));
        QVERIFY2(!log.contains(user), log.constData());
    }

    void gprsEnds_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<sim::Fault>("fault");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QList<int>>("commands");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("image");
        QTest::newRow("cancel after the read sends nothing") << QByteArray("J9") << sim::Fault{} << true << true
                                                             << QList<int>{0x48, 0x16} << "1[A]获取GPRS信息成功"
                                                             << kImageOnline;
        QTest::newRow("read fails: the dialog closes") << QByteArray("J9") << On(0x16, sim::Fault::NoReply) << false
                                                       << true << QList<int>{0x48, 0x16} << "1[A]获取GPRS信息失败"
                                                       << kImageOffline;
        QTest::newRow("refused write closes") << QByteArray("J9") << On(0x17, sim::Fault::Status) << false << true
                                              << QList<int>{0x48, 0x16, 0x17} << "1[A]设置GPRS失败" << kImageOffline;
        QTest::newRow("model without GPRS") << QByteArray("X628") << sim::Fault{} << false << false << QList<int>{0x48}
                                            << "1[A]该机型无此功能X628" << kImageOnline;
    }
    void gprsEnds()
    {
        QFETCH(QByteArray, model);
        QFETCH(sim::Fault, fault);
        QFETCH(bool, cancel);
        QFETCH(bool, shown);
        QFETCH(QList<int>, commands);
        QFETCH(QString, line);
        QFETCH(int, image);
        auto form = window(model);
        QVERIFY(form);
        terminal().setFault(fault);
        bool closedByItself = false;
        QCOMPARE(runDialog<TFrmGPRS>(*form, "Set_GPRS",
                                     [&](TFrmGPRS& d) {
                                         QSignalSpy done(&d, &QDialog::finished);
                                         waitIdle(d);
                                         if (done.isEmpty() && !cancel)
                                             QTest::mouseClick(d.BOK, Qt::LeftButton);
                                         waitIdle(d);
                                         if (cancel)
                                             d.BCancel->click();
                                         closedByItself = done.size() == 1;
                                     }),
                 shown);
        if (shown)
            QVERIFY(closedByItself);
        QCOMPARE(rig_->commands(), commands);
        QVERIFY2(WindowRig::log(*form).endsWith(line), qPrintable(WindowRig::log(*form)));
        QCOMPARE(form->terminalList().row(0).Image, image);
        QVERIFY(!form->operationRunning());
    }

    // The hidden search command: the search, the list, the set dialog and the answer, over loopback UDP.
    void lanSearch()
    {
        auto form = window("X628");
        QVERIFY(form);
        QVERIFY(!form->action("S_SearchDevice")->isVisible());
        QString error;
        QVERIFY(terminal().load(QJsonDocument::fromJson(R"({"network": {"user": "admin", "password": "1234"}})").object(),
                                &error));
        sim::LanResponder responder(terminal());
        const quint16 port = responder.bind();
        QVERIFY(port != 0);
        LanEndpoints at;
        at.local = QHostAddress::LocalHost;
        at.localPort = 0;
        at.target = QHostAddress::LocalHost;
        at.targetPort = port;
        form->networkCommands().setLanEndpoints(at);

        QStringList row;
        bool setEnabledBefore = true;
        bool setEnabledAfter = false;
        int setDialogs = 0;
        int firstMode = -1;
        form->setDialogRunner([&](QDialog& d) -> int {
            if (auto* set = qobject_cast<TFrmUDPSet*>(&d)) {
                ++setDialogs;
                firstMode = set->CB01->currentIndex();
                QTest::keyClicks(set->Edit1, "admin");
                QTest::keyClicks(set->Edit2, "1234");
                QTest::keyClicks(set->Edit3, "70000");  // 00 01 11 70
                QTest::keyClicks(set->Edit4, "192.168.1.20");
                QTest::keyClicks(set->Edit5, "255.255.0.0");
                QTest::keyClicks(set->Edit6, "192.168.1.1");
                QTest::keyClicks(set->Edit7, "192.168.1.5");
                QTest::keyClicks(set->Edit8, "5010");
                set->CB01->setCurrentIndex(1);
                QTest::mouseClick(set->B_Set, Qt::LeftButton);
                return set->result();
            }
            auto* search = qobject_cast<TFrmSearchDevice*>(&d);
            if (!search)
                return 0;
            QTest::mouseClick(search->B_Sel, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return search->ListView->topLevelItemCount() == 1; }, Ms(5000)))
                return 0;
            QTreeWidgetItem* item = search->ListView->topLevelItem(0);
            for (int c = 0; c < 12; ++c)
                row << item->text(c);
            setEnabledBefore = search->B_Set->isEnabled();
            item->setSelected(true);
            setEnabledAfter = search->B_Set->isEnabled();
            QTest::mouseClick(search->B_Set, Qt::LeftButton);
            (void)QTest::qWaitFor([&] { return rig_->prompter.boxes.size() == 1; }, Ms(5000));
            return 0;
        });
        form->action("S_SearchDevice")->trigger();

        QCOMPARE(row, (QStringList{"1", "X628", "1", "SN0123456789ABCD", "192.168.0.218", "255.255.255.0",
                                   "192.168.0.1", "00-1A-2B-3C-4D-5E", "192.168.0.10", "5050", "服务器", "V2.08.80"}));
        QVERIFY(!setEnabledBefore);
        QVERIFY(setEnabledAfter);
        QCOMPARE(setDialogs, 1);
        QCOMPARE(firstMode, 0);
        const QList<QByteArray> got = responder.received();
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].toHex(' ').toUpper(), QByteArray("A5 00 00 00 00 02 00 00 47 23"));
        QCOMPARE(got[1].size(), 67);
        QCOMPARE(got[1].mid(20, 6).toHex(' ').toUpper(), QByteArray("00 1A 2B 3C 4D 5E"));
        QCOMPARE(got[1].mid(30, 7).toHex(' ').toUpper(), QByteArray("13 92 01 00 01 11 70"));
        QCOMPARE(rig_->prompter.texts(), QStringList{"设置完成，请重新搜索设备，进行确认。"});
        QCOMPARE(terminal().machine(), 70000u);
        QCOMPARE(terminal().area<sim::NetArea>().settings().port, quint16(5010));
        QCOMPARE(rig_->commands(), QList<int>{});  // no link was opened
    }

    // A value that cannot keep its field stops the set with its message; the set dialog stays open.
    void lanSetRefused()
    {
        auto form = window("X628");
        QVERIFY(form);
        sim::LanResponder responder(terminal());
        const quint16 port = responder.bind();
        LanEndpoints at;
        at.local = QHostAddress::LocalHost;
        at.localPort = 0;
        at.target = QHostAddress::LocalHost;
        at.targetPort = port;
        form->networkCommands().setLanEndpoints(at);
        bool stayedOpen = false;
        form->setDialogRunner([&](QDialog& d) -> int {
            if (auto* set = qobject_cast<TFrmUDPSet*>(&d)) {
                QTest::keyClicks(set->Edit3, "4294967296");
                for (QLineEdit* e : {set->Edit4, set->Edit5, set->Edit6, set->Edit7})
                    QTest::keyClicks(e, "10.0.0.1");
                QTest::keyClicks(set->Edit8, "5010");
                QTest::mouseClick(set->B_Set, Qt::LeftButton);
                set->Edit3->setText("1");
                set->Edit8->setText("");
                QTest::mouseClick(set->B_Set, Qt::LeftButton);
                stayedOpen = set->result() == QDialog::Rejected;
                return 0;
            }
            auto* search = qobject_cast<TFrmSearchDevice*>(&d);
            if (!search)
                return 0;
            QTest::mouseClick(search->B_Sel, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return search->ListView->topLevelItemCount() == 1; }, Ms(5000)))
                return 0;
            search->ListView->topLevelItem(0)->setSelected(true);
            search->ListViewDblClick();
            return 0;
        });
        form->action("S_SearchDevice")->trigger();
        QVERIFY(stayedOpen);
        QCOMPARE(rig_->prompter.texts(), (QStringList{"请输入机器号(0-4294967295)！", "输入的通讯端口不合法！"}));
        QCOMPARE(responder.received().size(), 1);  // the search alone
    }
};

QTEST_MAIN(TestNetworkDialogs)
#include "tst_networkdialogs.moc"
