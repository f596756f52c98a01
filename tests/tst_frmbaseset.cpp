// The basic settings dialog: the bounds of its fields, what it writes, and
// what it applies at once (the link's time-outs, the speech thread, the
// inbound server's port).

#include "FrmBaseSet.h"
#include "FrmMain.h"
#include "SettingsCommands.h"
#include "IniFile.h"
#include "ProgramDir.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>

#include <atomic>

using namespace quorvel;

namespace {

// Drives the basic settings dialog through a real main window and checks where its values end up.
// A test builds a TFrmMain with window() and hands runDialog an edit that plays the operator;
// afterwards it compares the settings file, the form's settings and the link's settings. The tests
// share a temporary program folder and a recording prompter, both renewed by init before each run,
// so values a test wants loaded must be written to the file before window() is called.
class TestPrompter : public Prompter {
public:
    QStringList infos;
    QStringList errors;
    void info(QWidget*, const QString&, const QString& text) override { infos << text; }
    void error(QWidget*, const QString&, const QString& text) override { errors << text; }
    bool confirm(QWidget*, const QString&, const QString&, bool) override { return true; }
};

// Binding to port 0 lets the system pick an unused port. The listener closes when the function
// returns, so the number is free at that moment but not reserved: callers should bind it soon. If
// listen failed, serverPort() gives 0.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::Any, 0);
    return s.serverPort();
}

}  // namespace

class TestFrmBaseSet : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;
    // The form gets this object's address, so it has to outlive the form; the tests hold their
    // forms as locals, which go first.
    TestPrompter prompter_;

    // Builds a new IniFile on the path at each call, so a check after the dialog does not go
    // through an object the form holds.
    IniFile settings() const { return IniFile(home_->filePath("RADidov.dat")); }

    std::unique_ptr<TFrmMain> window()
    {
        auto form = std::make_unique<TFrmMain>(&prompter_);
        // Set before FormCreate, so that the answer is in place should the start-up ask for a
        // login.
        form->setLoginHandler([] { return true; });
        form->FormCreate();  // no database here; the settings are what counts
        // Drops what the start-up reported; the tests compare infos with the dialog's message
        // alone.
        prompter_.infos.clear();
        return form;
    }

    // Opens the dialog, lets edit change it, presses OK; true when it closed.
    static bool runDialog(TFrmMain& form, const std::function<void(TFrmBaseSet&)>& edit)
    {
        bool accepted = false;
        // The runner stands in for showing the dialog: it gets the dialog built, acts on it and
        // returns its result. The static_cast relies on S_BaseSetClick opening a TFrmBaseSet. The
        // captures are locals of this call, so every call installs its own runner before the
        // click.
        form.setDialogRunner([&](QDialog& d) {
            auto& dialog = static_cast<TFrmBaseSet&>(d);
            edit(dialog);
            dialog.S_OKClick();
            // An OK that the dialog turns down leaves result() at 0, which is Rejected, so
            // accepted stays false.
            accepted = dialog.result() == QDialog::Accepted;
            return dialog.result();
        });
        form.settingsCommands().S_BaseSetClick();
        return accepted;
    }

private slots:
    void init()
    {
        // The windows here run without a database, whose warnings would otherwise trip the next
        // line, which makes a warning fail the test. Qt Test drops that pattern after each test,
        // hence the call in init.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.database.warning=false"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        home_ = std::make_unique<QTemporaryDir>();
        SetProgramDir(home_->path());
        prompter_ = TestPrompter();
    }

    void bounds_data()
    {
        QTest::addColumn<QString>("com");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("comStored");
        QTest::addColumn<int>("netStored");
        QTest::addColumn<int>("portStored");
        // The time-outs are clamped, to 1..10 for COM and 1..20 for NET: 0 becomes 1, 99 becomes
        // 10 and 25 becomes 20. An empty field gives 2, 5 and 5010, the values the dialog also
        // shows when nothing is stored. A port is not clamped: 65535 is kept, but 70000 ends as
        // 5010 and not as 65535.
        QTest::newRow("zero is the least") << "0" << "0" << "6001" << 1 << 1 << 6001;
        QTest::newRow("above the ranges") << "99" << "25" << "6002" << 10 << 20 << 6002;
        QTest::newRow("empty fields") << "" << "" << "" << 2 << 5 << 5010;
        QTest::newRow("in range") << "7" << "12" << "65535" << 7 << 12 << 65535;
        QTest::newRow("port out of range") << "3" << "4" << "70000" << 3 << 4 << 5010;
    }
    void bounds()
    {
        QFETCH(QString, com);
        QFETCH(QString, net);
        QFETCH(QString, port);
        QFETCH(int, comStored);
        QFETCH(int, netStored);
        QFETCH(int, portStored);
        auto form = window();
        QList<int> ports;
        // Takes the place of the real listening and records the ports asked for. The empty string
        // it returns means no error, so the dialog goes on and closes.
        form->setListenPortHandler([&](int p) {
            ports << p;
            return QString();
        });
        QVERIFY(runDialog(*form, [&](TFrmBaseSet& d) {
            d.E_ComOut->setText(com);
            d.E_NetOut->setText(net);
            d.E_Port->setText(port);
            d.E_IP->setText("10.0.0.1");
            d.CB1->setChecked(true);
            d.CB3->setChecked(true);
        }));
        QCOMPARE(prompter_.infos, QStringList{"基本参数设置完成！"});
        const IniFile ini = settings();
        // The fallback 0 is a value that no row expects, so a key that was not written fails the
        // comparison.
        QCOMPARE(ini.readInteger("SYSCONTROL", "COM_RespTimeout", 0), comStored);
        QCOMPARE(ini.readInteger("SYSCONTROL", "NET_RespTimeout", 0), netStored);
        QCOMPARE(ini.readInteger("SYSCONTROL", "NETPort", 0), portStored);
        QCOMPARE(ini.readString("SYSCONTROL", "ntpServer"), QStringLiteral("10.0.0.1"));
        QCOMPARE(ini.readString("SYSCONTROL", "AutoDisconnect"), QStringLiteral("1"));
        QCOMPARE(ini.readString("SYSCONTROL", "AutoDelRec"), QStringLiteral("1"));
        QCOMPARE(ini.readString("SYSCONTROL", "EnableTTS"), QStringLiteral("0"));
        QCOMPARE(form->settings().BaseSet.NET_RespTimeout, quint32(netStored));
        // The new time-outs and port are the link's at once.
        const LinkSettings& link = form->operations().link().settings();
        // The fields hold seconds and the link milliseconds: a NET field of 25 is stored as 20 and
        // reaches the link as 20000.
        QCOMPARE(link.tcpReadTimeoutMs, netStored * 1000);
        QCOMPARE(link.serialSilenceMs, comStored * 1000);
        QCOMPARE(link.netPort, portStored);
        // The handler is called for a changed port only. The window starts on 5010, so the rows
        // that end on 5010 expect no call and the others exactly one.
        QCOMPARE(ports, portStored == 5010 ? QList<int>{} : QList<int>{portStored});
    }

    void unchangedValuesLeaveTheLinkAndServerAlone()
    {
        auto form = window();
        LinkSettings shortened = form->operations().link().settings();
        // The stored time-out is 5 s, so a dialog that applied it again without a change would put
        // 5000 here and the check below would see it.
        shortened.tcpReadTimeoutMs = 3000;  // as during a monitoring pass
        form->operations().link().setSettings(shortened);
        int calls = 0;
        form->setListenPortHandler([&](int) {
            ++calls;
            return QString();
        });
        QVERIFY(runDialog(*form, [](TFrmBaseSet& d) {
            QCOMPARE(d.E_ComOut->text(), QStringLiteral("2"));
            QCOMPARE(d.E_NetOut->text(), QStringLiteral("5"));
            QCOMPARE(d.E_Port->text(), QStringLiteral("5010"));
            // One real change, to prove that OK did save while the link and the server were left
            // alone.
            d.CB3->setChecked(true);
        }));
        QCOMPARE(form->operations().link().settings().tcpReadTimeoutMs, 3000);
        QCOMPARE(calls, 0);
        QCOMPARE(settings().readString("SYSCONTROL", "AutoDelRec"), QStringLiteral("1"));
    }

    // The RS-485 wait of the settings file travels with the other link values.
    void linkSettingsKeepTheSerialDelay()
    {
        settings().writeString("SYSCONTROL", "DelayTime", "750");
        auto form = window();
        // Changing the NET time-out makes the dialog hand new settings to the link; the 750 must
        // survive that, beside 7 s turned into 7000 ms.
        QVERIFY(runDialog(*form, [](TFrmBaseSet& d) { d.E_NetOut->setText(QStringLiteral("7")); }));
        const LinkSettings l = form->operations().link().settings();
        QCOMPARE(l.tcpReadTimeoutMs, 7000);
        QCOMPARE(l.delayTimeMs, 750);
    }

    // A port that is taken: the server stays where it listens, the old port
    // stays stored, and the dialog stays open with a message naming the port
    // (also on a second OK). A free port then moves the server.
    void portThatCannotBeListenedOn()
    {
        const quint16 oldPort = freePort();
        IniFile ini = settings();
        ini.writeInteger("SYSCONTROL", "NETPort", oldPort);
        auto form = window();
        // No listen handler is set in this test, so the port change goes through the real inbound
        // server, which has to be listening already to show that it stays put.
        QVERIFY(form->inboundServer().listen(oldPort));
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        const QString takenPort = QString::number(taken.serverPort());
        const QString message = QStringLiteral("无法在网络通讯端口 %1 上监听，端口未更改！").arg(takenPort);
        // The second pass types the same port again: after a failure it must still count as a
        // change and be tried and reported anew.
        for (int ok = 0; ok < 2; ++ok) {
            QVERIFY(!runDialog(*form, [&](TFrmBaseSet& d) {
                d.E_Port->setText(takenPort);
                d.CB3->setChecked(true);
            }));
            QCOMPARE(prompter_.errors.value(ok), message);
            QVERIFY(prompter_.infos.isEmpty());
            QCOMPARE(form->inboundServer().port(), oldPort);
            QCOMPARE(settings().readInteger("SYSCONTROL", "NETPort", 0), int(oldPort));
            QCOMPARE(form->settings().BaseSet.NETPort, int(oldPort));
            QVERIFY(form->operations().link().settings().netPort != int(taken.serverPort()));
        }
        // The other settings are stored all the same.
        QCOMPARE(settings().readString("SYSCONTROL", "AutoDelRec"), QStringLiteral("1"));

        // Both the old and the taken port are still being listened on here, so the system hands
        // out a third one.
        const quint16 newPort = freePort();
        QVERIFY(runDialog(*form, [&](TFrmBaseSet& d) { d.E_Port->setText(QString::number(newPort)); }));
        QCOMPARE(prompter_.infos, QStringList{"基本参数设置完成！"});
        QCOMPARE(form->inboundServer().port(), newPort);
        QCOMPARE(settings().readInteger("SYSCONTROL", "NETPort", 0), int(newPort));
    }

    void keyFilters()
    {
        auto form = window();
        QVERIFY(runDialog(*form, [](TFrmBaseSet& d) {
            for (QLineEdit* e : {d.E_ComOut, d.E_NetOut, d.E_Port}) {
                e->clear();
                // Key clicks pass through the field's key handling, where letters, dot and minus
                // are dropped: "1a.2-" leaves "12".
                QTest::keyClicks(e, "1a.2-");
            }
            QCOMPARE(d.E_ComOut->text(), QStringLiteral("12"));
            QCOMPARE(d.E_Port->text(), QStringLiteral("12"));
            // The time server is an address or a host name.
            d.E_IP->clear();
            // Letters, digits, dots and hyphens stay; the underscore, the space and the slash go.
            QTest::keyClicks(d.E_IP, "time_1 a.example-ntp/org");
            QCOMPARE(d.E_IP->text(), QStringLiteral("time1a.example-ntporg"));
            d.E_IP->clear();
            QTest::keyClicks(d.E_IP, "pool.ntp.org");
            QCOMPARE(d.E_IP->text(), QStringLiteral("pool.ntp.org"));
        }));
        QCOMPARE(settings().readString("SYSCONTROL", "ntpServer"), QStringLiteral("pool.ntp.org"));
        QCOMPARE(form->settings().BaseSet.ntpServer, QStringLiteral("pool.ntp.org"));
    }

    void speechOffAndOnAgain()
    {
        auto form = window();
        QVERIFY(!form->speechRunning());
        QVERIFY(runDialog(*form, [](TFrmBaseSet& d) { d.CB2->setChecked(true); }));
        QVERIFY(form->speechRunning());
        QVERIFY(runDialog(*form, [](TFrmBaseSet& d) { d.CB2->setChecked(false); }));
        QVERIFY(!form->speechRunning());
        // The second start shows that a speech thread that was ended can be followed by a new one.
        QVERIFY(runDialog(*form, [](TFrmBaseSet& d) { d.CB2->setChecked(true); }));
        QVERIFY(form->speechRunning());
        QCOMPARE(settings().readString("SYSCONTROL", "EnableTTS"), QStringLiteral("1"));
    }

    // A speech engine that hangs while the program closes: the close waits
    // for it once, within its bound, and then leaves it; the thread, once the
    // engine returns, ends on its own without touching the closed window.
    void speechEngineThatHangsAtClose()
    {
        struct Engine {
            // The engine raises entered when it is called and then blocks on release until the
            // test lets it go, so the test decides how long it hangs.
            QSemaphore entered;
            QSemaphore release;
            std::atomic_int spoken{0};
        };
        // Shared with the engine function, which the speech thread may still be running after the
        // window is destroyed; a local object captured by reference could be gone by then.
        auto engine = std::make_shared<Engine>();
        auto form = window();
        form->setSpeechEngine([engine](const QString&) {
            engine->entered.release();
            engine->release.acquire();
            ++engine->spoken;
        });
        QVERIFY(runDialog(*form, [](TFrmBaseSet& d) { d.CB2->setChecked(true); }));
        QVERIFY(form->speechRunning());
        form->voiceText().put(QStringLiteral("总公司 张三"));
        // Closing before the engine was entered would not meet a hanging engine at all.
        QVERIFY(engine->entered.tryAcquire(1, 5000));

        QElapsedTimer closing;
        closing.start();
        QVERIFY(form->close());
        form.reset();
        // The time covers both close() and the destructor, so a second full wait in the destructor
        // would show up here.
        QVERIFY2(closing.elapsed() < 3500, qPrintable(QString::number(closing.elapsed())));

        // The engine comes back after the window is gone.
        engine->release.release();
        QTRY_COMPARE(engine->spoken.load(), 1);
        // Leaves the thread time to finish after the engine returned, while the test still runs;
        // touching the destroyed window would show in this stretch.
        QTest::qWait(200);
    }
};

QTEST_MAIN(TestFrmBaseSet)
#include "tst_frmbaseset.moc"
