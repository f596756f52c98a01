#pragma once
// The GPRS settings of the terminal selected in the list, held for the
// dialog's life: shown, the dialog reads them (and closes at once when that
// fails), takes the limits of the form the terminal reported (APN 16, user
// name and password 40 characters in the 108-byte form; 32, 18 and 18 in the
// 80-byte one) and writes them back in that form on Set, after which it
// closes whatever the outcome. The password is typed and shown masked.

#include "GprsCommands.h"
#include "HeldDialog.h"
#include "Language.h"
#include "Settings.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

class TSpinEdit;

class TFrmGPRS : public THeldDialog {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(std::function<void(bool ok, const GprsSettingsBlock& block)> done)> read;
        std::function<void(const GprsSettingsBlock& block, std::function<void(bool ok)> done)> write;
    };

    // ansiCodePage: the texts' code page (0: the PC's).
    TFrmGPRS(Hooks hooks, const Language& lang, const TFontSet& font, QWidget* parent = nullptr, int ansiCodePage = 0);

    QLabel* LGGSN = nullptr;
    QLineEdit* GPRSName = nullptr;
    QLabel* LsIP = nullptr;
    TSpinEdit* SEsIP01 = nullptr;
    TSpinEdit* SEsIP02 = nullptr;
    TSpinEdit* SEsIP03 = nullptr;
    TSpinEdit* SEsIP04 = nullptr;
    QLabel* LPort = nullptr;
    TSpinEdit* SEIPPort = nullptr;
    QLabel* LIP = nullptr;
    TSpinEdit* SEIP01 = nullptr;
    TSpinEdit* SEIP02 = nullptr;
    TSpinEdit* SEIP03 = nullptr;
    TSpinEdit* SEIP04 = nullptr;
    QLabel* LUN = nullptr;
    QLineEdit* EUserName = nullptr;
    QLabel* LPW = nullptr;
    QLineEdit* EPassword = nullptr;
    QCheckBox* TBEnabled = nullptr;
    QPushButton* BOK = nullptr;
    QPushButton* BCancel = nullptr;

    // The block as Set would send it now.
    GprsSettingsBlock takeBlock() const;

public slots:
    void FormShow();
    void BOKClick();
    void BCancelClick();

protected:
    void enableControls(bool enabled) override;

private:
    void fill(const GprsSettingsBlock& b);

    Hooks hooks_;
    const Language& lang_;
    TFontSet font_;
    int codePage_;
};

}  // namespace quorvel
