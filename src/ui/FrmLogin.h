#pragma once
// The administrator login at start: three tries, then the program ends. The
// dialog only gives its result; the caller ends the program.

#include "IniFile.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

class TFrmLogin : public QDialog {
    Q_OBJECT

public:
    // `check` says whether a text is the administrator password.
    using Checker = std::function<bool(const QString&)>;

    TFrmLogin(Checker check, Prompter* prompter, const Language& lang, const TFontSet& font, QString infoCaption,
              QString scheme, QWidget* parent = nullptr);
    ~TFrmLogin() override;

    // The right password was entered; the dialog is then accepted, otherwise rejected.
    bool passed() const { return Passed; }
    int tries() const { return Tries; }

    QLineEdit* U_Pass = nullptr;
    QPushButton* SP_OK = nullptr;
    QPushButton* SP_Exit = nullptr;

public slots:
    void SP_OKClick();
    void SP_ExitClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();

    Checker check_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    QString scheme_;
    bool shown_ = false;

    int Tries = 0;
    bool Passed = false;

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
};

// The login step of the start: true when no administrator password is set
// ([SYSCONTROL] AdminPwd of the settings file) or the right one was entered;
// false after the third wrong entry or a cancel, when the program must end.
bool AdminLogin(IniFile& settings, Prompter* prompter, const Language& lang, const TFontSet& font,
                const QString& infoCaption, const QString& scheme, QWidget* parent);

}  // namespace quorvel
