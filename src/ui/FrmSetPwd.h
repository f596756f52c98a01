/*
 * Declares a modal dialog that reads its three password fields on OK and passes them to an
 * AdminPassword object for checking and changing.
 */
#pragma once
// The administrator password dialog: the old password, the new one twice.

#include "Language.h"
#include "Passwords.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quorvel {

class TFrmSetPwd : public QDialog {
    Q_OBJECT

public:
    TFrmSetPwd(AdminPassword& password, Prompter* prompter, const Language& lang, const TFontSet& font,
               QString infoCaption, QWidget* parent = nullptr);
    ~TFrmSetPwd() override;

    QLineEdit* OldPass = nullptr;
    QLineEdit* NewPass = nullptr;
    QLineEdit* RePass = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Exit = nullptr;

public slots:
    void S_OKClick();
    void S_ExitClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void clearFields();

    // Held by reference, as is the language below, so both must outlive the dialog.
    AdminPassword& password_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    bool shown_ = false;
};

}  // namespace quorvel
