// The administrator login and password dialogs, driven offscreen.

#include "FrmLogin.h"
#include "FrmSetPwd.h"
#include "IniFile.h"
#include "Language.h"
#include "Passwords.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace quorvel;

namespace {

// Notes each message as one line of text instead of showing it. A real modal box would stop the
// test until someone closed it, and the list lets a test compare kind, caption, text and order at
// once.
class TestPrompter : public Prompter {
public:
    QStringList boxes;  // "kind: caption: text"
    void info(QWidget*, const QString& caption, const QString& text) override
    {
        boxes << QStringLiteral("info: ") + caption + QStringLiteral(": ") + text;
    }
    void error(QWidget*, const QString& caption, const QString& text) override
    {
        boxes << QStringLiteral("error: ") + caption + QStringLiteral(": ") + text;
    }
    // Says yes to each question and notes nothing, so a question wouldn't show up in boxes.
    bool confirm(QWidget*, const QString&, const QString&, bool) override { return true; }
};

const QString kCaption = QStringLiteral("系统提示");

// The complete line that TestPrompter notes after a wrong password, with the number of tries left:
// 2 after the first, 1 after the second. The third gives kAutoExit instead.
QString errorPwd(int left)
{
    return QStringLiteral("info: 系统提示: 管理员密码输入错误，还有 %1 次机会，\r\n请重新输入您的密码！").arg(left);
}
const QString kAutoExit = QStringLiteral("info: 系统提示: 管理员密码输入错误，系统终止运行！");

}  // namespace

// Drives the login and password dialogs through their own fields and buttons, without a user.
// loginTries and keysAndCaption show a dialog without blocking and hand it a simple check, while
// startUpLogin goes through AdminLogin with real settings files, where a timer has to operate the
// modal dialog. The setPassword tests then look at what was stored. Settings files are numbered in
// one temporary folder, so no test sees the password of another.
class TestFrmLogin : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // No language is ever chosen on this object, so the dialogs show their built-in texts, which
    // the expected boxes repeat.
    Language lang_{QDir::tempPath()};
    int files_ = 0;

    // Writes a settings file with just the stored password, in whatever form the caller passes:
    // empty, scrambled or hashed. The value must fit Latin-1, as other characters would be lost.
    QString settingsWith(const QString& adminPwd)
    {
        const QString path = dir_.filePath(QStringLiteral("RADidov%1.dat").arg(++files_));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the settings file");
        f.write("[SYSCONTROL]\r\nAdminPwd=" + adminPwd.toLatin1() + "\r\n");
        return path;
    }

    // Runs the modal login; `enter` is typed and confirmed, one text per try
    // ("<cancel>" presses the cancel button, "<esc>" the Esc key).
    bool runLogin(IniFile& ini, TestPrompter& prompter, const QStringList& enter)
    {
        // Set up before AdminLogin is called, because that call blocks until the dialog closes.
        // The timer fires once the dialog's own event loop runs. The texts are captured by copy,
        // so the callback doesn't depend on the caller's list.
        QTimer::singleShot(0, this, [enter]() {
            auto* dialog = qobject_cast<TFrmLogin*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            for (const QString& text : enter) {
                // The dialog may have closed after a right password or the third wrong one; the
                // remaining texts are then dropped.
                if (!dialog->isVisible())
                    break;
                if (text == QLatin1String("<cancel>")) {
                    dialog->SP_Exit->click();
                    continue;
                }
                dialog->U_Pass->setText(text);
                QTest::keyClick(dialog->U_Pass, Qt::Key_Return);
            }
            // Without this, a script with too few entries would leave the modal loop running and
            // the test would never end.
            if (dialog->isVisible())
                dialog->SP_Exit->click();  // the script ran out: give up
        });
        return AdminLogin(ini, &prompter, lang_, TFontSet(), kCaption, QStringLiteral("Blue"), nullptr);
    }

private slots:
    void loginTries_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("right at once") << QStringList{"Sesam"} << true << QStringList{};
        // Differs from the right password only in case and still costs a try.
        QTest::newRow("wrong, then right") << QStringList{"sesam", "Sesam"} << true << QStringList{errorPwd(2)};
        QTest::newRow("right at the third try")
            << QStringList{"1", "2", "Sesam"} << true << QStringList{errorPwd(2), errorPwd(1)};
        // The fourth entry is right but must not count: the third wrong one has already closed the
        // dialog.
        QTest::newRow("three wrong") << QStringList{"1", "2", "3", "Sesam"} << false
                                     << QStringList{errorPwd(2), errorPwd(1), kAutoExit};
        QTest::newRow("cancel") << QStringList{"<cancel>"} << false << QStringList{};
        QTest::newRow("wrong, then cancel") << QStringList{"x", "<cancel>"} << false << QStringList{errorPwd(2)};
    }
    void loginTries()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, passed);
        QFETCH(QStringList, boxes);
        TestPrompter prompter;
        // Counts how often the dialog asks for a check, apart from the boxes it shows.
        int checks = 0;
        TFrmLogin dialog(
            [&checks](const QString& t) {
                ++checks;
                return t == QLatin1String("Sesam");
            },
            &prompter, lang_, TFontSet(), kCaption, QStringLiteral("Black"));
        // Shown without exec, so control comes straight back and the loop below can work the
        // dialog step by step.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (const QString& e : entries) {
            if (!dialog.isVisible())
                break;
            if (e == QLatin1String("<cancel>")) {
                dialog.SP_Exit->click();
                continue;
            }
            dialog.U_Pass->setText(e);
            dialog.SP_OK->click();
        }
        QCOMPARE(prompter.boxes, boxes);
        QCOMPARE(dialog.passed(), passed);
        QVERIFY(!dialog.isVisible());
        // The dialog result has to agree with passed, since a caller may go by either.
        QCOMPARE(dialog.result(), passed ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // In the "three wrong" row this limit is reached exactly; a check of the fourth entry
        // would break it.
        QVERIFY(checks <= 3);
    }

    void keysAndCaption()
    {
        TestPrompter prompter;
        TFrmLogin dialog([](const QString& t) { return t == QLatin1String("k"); }, &prompter, lang_, TFontSet(),
                         kCaption, QStringLiteral("Silver"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("系统登录..."));
        QCOMPARE(dialog.U_Pass->echoMode(), QLineEdit::Password);
        dialog.U_Pass->setText(QStringLiteral("k"));
        // The Enter key of the number pad has its own key code; runLogin covers the main Return
        // key.
        QTest::keyClick(dialog.U_Pass, Qt::Key_Enter);
        QVERIFY(dialog.passed());
        // The typed password must not stay in the field once the dialog is done with it.
        QVERIFY(dialog.U_Pass->text().isEmpty());

        // This check accepts anything, so a rejected result can come only from the Esc key.
        TFrmLogin other([](const QString&) { return true; }, &prompter, lang_, TFontSet(), kCaption,
                        QStringLiteral("Blue"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTest::keyClick(other.U_Pass, Qt::Key_Escape);
        QVERIFY(!other.passed());
        QCOMPARE(other.result(), int(QDialog::Rejected));
        QVERIFY(prompter.boxes.isEmpty());
    }

    void startUpLogin()
    {
        // No password set: no dialog at all (one would wait here for ever).
        {
            IniFile ini(settingsWith(QString()));
            TestPrompter prompter;
            // An empty stored value counts as no password, and the login succeeds without showing
            // a message.
            QVERIFY(AdminLogin(ini, &prompter, lang_, TFontSet(), kCaption, QStringLiteral("Blue"), nullptr));
            QVERIFY(prompter.boxes.isEmpty());
        }
        // The old scrambled form: accepted, and replaced by a hash.
        {
            IniFile ini(settingsWith(ScramblePassword(QStringLiteral("Boss7"), kDefaultAdminPwdKey)));
            TestPrompter prompter;
            // The wrong case costs one try, which accounts for the single box expected next; the
            // second text then matches the scrambled value.
            QVERIFY(runLogin(ini, prompter, {"boss7", "Boss7"}));
            QCOMPARE(prompter.boxes, QStringList{errorPwd(2)});
            const QString stored = ini.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("AdminPwd"));
            // A successful login is enough for the replacement; nobody has to set the password
            // again.
            QVERIFY(IsAdminPasswordHash(stored));
            TestPrompter again;
            // The same password must also work against the new hash, or the replacement would lock
            // the administrator out.
            QVERIFY(runLogin(ini, again, {"Boss7"}));
            QVERIFY(!runLogin(ini, again, {"a", "b", "c"}));
            // The successful login before added no box, and the tries start again at three for
            // each login, so only the three wrong ones are listed.
            QCOMPARE(again.boxes, (QStringList{errorPwd(2), errorPwd(1), kAutoExit}));
        }
        // A cancel ends the start.
        {
            IniFile ini(settingsWith(HashAdminPassword(QStringLiteral("x"))));
            TestPrompter prompter;
            QVERIFY(!runLogin(ini, prompter, {"<cancel>"}));
        }
    }

    void setPassword_data()
    {
        QTest::addColumn<QString>("oldPass");
        QTest::addColumn<QString>("newPass");
        QTest::addColumn<QString>("rePass");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("passwordAfter");
        // The two new entries agree, so the old password is the only thing that can be refused.
        QTest::newRow("wrong old password") << "nope" << "n" << "n" << "info: 系统提示: 旧密码输入不正确，请重新输入！"
                                            << "old1";
        QTest::newRow("new ones differ") << "old1" << "n1" << "n2"
                                         << "info: 系统提示: 输入的新密码和确认密码不一致，请重新输入！" << "old1";
        QTest::newRow("changed") << "old1" << "n1" << "n1" << "info: 系统提示: 管理员密码修改成功！" << "n1";
        // Two empty entries remove the password; the stored value then has to be empty, not a hash
        // of an empty text.
        QTest::newRow("removed") << "old1" << "" << "" << "info: 系统提示: 管理员密码修改成功！" << "";
    }
    void setPassword()
    {
        QFETCH(QString, oldPass);
        QFETCH(QString, newPass);
        QFETCH(QString, rePass);
        QFETCH(QString, box);
        QFETCH(QString, passwordAfter);
        IniFile ini(settingsWith(HashAdminPassword(QStringLiteral("old1"))));
        AdminPassword password(ini);
        TestPrompter prompter;
        TFrmSetPwd dialog(password, &prompter, lang_, TFontSet(), kCaption);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.OldPass->maxLength(), 50);
        dialog.OldPass->setText(oldPass);
        dialog.NewPass->setText(newPass);
        dialog.RePass->setText(rePass);
        dialog.S_OK->click();
        QCOMPARE(prompter.boxes, QStringList{box});
        // The rows need no column of their own for this: where the password afterwards is still
        // old1, the change was refused.
        const bool changed = passwordAfter != QLatin1String("old1");
        // The dialog closes only after a change; on a refusal it stays open for another try.
        QCOMPARE(dialog.isVisible(), !changed);

        // A second object reads the file from disk, so a change kept only in the memory of the
        // first wouldn't pass.
        IniFile reread(ini.path());
        AdminPassword after(reread);
        QCOMPARE(after.isSet(), !passwordAfter.isEmpty());
        // Where the password was removed this checks an empty text, which must be accepted when
        // none is set.
        QVERIFY(after.check(passwordAfter));
        const QString stored = reread.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("AdminPwd"));
        QVERIFY(passwordAfter.isEmpty() ? stored.isEmpty() : IsAdminPasswordHash(stored));
    }

    void setPasswordOnUnwritableFile()
    {
        // The folder "gone" doesn't exist, so the file can be neither read nor written: there is
        // no old password to enter, and saving has to fail.
        IniFile ini(dir_.filePath(QStringLiteral("gone/RADidov.dat")));
        AdminPassword password(ini);
        TestPrompter prompter;
        // The text comes from the language file.
        QFile file(dir_.filePath(QStringLiteral("English.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A text of its own for this message, so the check below shows that it really came from
        // the language file.
        file.write("[Resource]\r\nPwdWriteError=The password could not be saved.\r\n");
        file.close();
        Language english(dir_.path());
        // The name without its ending selects English.ini in the folder given above.
        english.setCurrent(QStringLiteral("English"));
        TFrmSetPwd dialog(password, &prompter, english, TFontSet(), kCaption);
        dialog.show();
        dialog.NewPass->setText(QStringLiteral("n1"));
        dialog.RePass->setText(QStringLiteral("n1"));
        dialog.S_OK->click();
        QCOMPARE(prompter.boxes.size(), 1);
        QVERIFY(prompter.boxes[0].startsWith(QStringLiteral("error: ")));
        QVERIFY(prompter.boxes[0].endsWith(QStringLiteral("The password could not be saved.")));
        // The message must not give away the password that was just typed.
        QVERIFY(!prompter.boxes[0].contains(QStringLiteral("n1")));
        QVERIFY(dialog.isVisible());
        // A failed write must not leave the new password in force in memory either.
        QVERIFY(!password.isSet());
    }
};

QTEST_MAIN(TestFrmLogin)
#include "tst_frmlogin.moc"
