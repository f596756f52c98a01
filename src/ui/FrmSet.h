#pragma once
// The terminal parameters dialog: the operating parameters of the checked
// terminals, its controls adapted to the device family, the verification-mode
// panel, and the buttons that show the defaults, initialise the terminals or
// clear their records. It takes its values when it opens and hands them, on
// OK, to the parameter batch; it never talks to a terminal itself.

#include "Language.h"
#include "ParameterCommands.h"
#include "Prompter.h"
#include "Settings.h"
#include "VerifyMode.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace quorvel {

class TSpinEdit;

class TFrmSet : public QDialog {
    Q_OBJECT

public:
    struct Hooks {
        // The parameter batch over the checked terminals with these values.
        std::function<void(const TerminalParamValues& values)> apply;
        // The window's initialise and clear-records commands; true when one
        // started an operation (the dialog then waits for operationEnded()).
        std::function<bool()> initialise;
        std::function<bool()> clearRecords;
    };

    // modelName: the model of the terminal the program served last, which
    // family 3 goes by.
    TFrmSet(int deviceFamily, QString modelName, const Language& lang, const TFontSet& font, Prompter* prompter,
            QString infoCaption, Hooks hooks, QWidget* parent = nullptr);

    int deviceFamily() const { return family_; }

    // The values the controls show, and the values to send: nothing (with a
    // message, the field focused) while a numeric field holds no number.
    void setValues(const TerminalParamValues& values);
    TerminalParamValues shownValues() const;
    std::optional<TerminalParamValues> takeValues();

    // Verification-mode panel.
    void ShowVerifyMode(int code);
    int GetVerifyMode() const;
    bool verifyPanelShown() const;

    TSpinEdit* E_pass = nullptr;
    TSpinEdit* E_Sleep = nullptr;
    TSpinEdit* E_vol = nullptr;
    QComboBox* E_language = nullptr;
    QComboBox* E_DTFormat = nullptr;
    QComboBox* E_TTFormat = nullptr;
    QComboBox* E_ver = nullptr;
    TSpinEdit* E_Record = nullptr;
    TSpinEdit* E_Space = nullptr;
    QComboBox* E_Update = nullptr;
    QComboBox* E_Workcode = nullptr;
    QComboBox* E_RealTime = nullptr;
    QComboBox* E_Ring = nullptr;
    QComboBox* E_Wiegand = nullptr;
    TSpinEdit* E_wghead = nullptr;
    TSpinEdit* E_Locktime = nullptr;
    TSpinEdit* EdtMagnetic = nullptr;
    QLineEdit* L_bdfs2 = nullptr;
    TSpinEdit* SETime = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QTimeEdit* sTimePicker1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLabel* Label25 = nullptr;
    QFrame* Panel3 = nullptr;
    std::array<QCheckBox*, kVerifyBoxCount> CB{};  // CB1 .. CB10
    QPushButton* B_OK = nullptr;
    QPushButton* B_Cancel = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Exit = nullptr;
    QPushButton* S_default = nullptr;
    QPushButton* S_Init = nullptr;
    QPushButton* S_DelRec = nullptr;

public slots:
    void S_OKClick();
    void S_ExitClick();
    void S_defaultClick();
    void S_InitClick();
    void S_DelRecClick();
    void E_WiegandChange();
    void L_bdfs2Click();
    void B_OKClick();
    void B_CancelClick();
    // The initialise or clear-records run the dialog started has ended.
    void operationEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void build();
    void translateLists();
    void AdaptSetFormToDeviceType();
    VerifyBoxes verifyBoxes() const;
    void setVerifyBoxes(const VerifyBoxes& boxes);
    void verifyBoxClicked(int index, bool on);
    void runCommand(const std::function<bool()>& command);
    void placePanel();
    QLabel* label(const char* name) const;

    int family_;
    QString model_;
    const Language& lang_;
    TFontSet font_;
    Prompter* prompter_;
    QString infoCaption_;
    Hooks hooks_;
    TerminalParamValues base_;
    bool vendorEdited_ = false;
    bool waiting_ = false;
};

}  // namespace quorvel
