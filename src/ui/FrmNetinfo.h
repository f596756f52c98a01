#pragma once
// The network settings of the terminal selected in the list: the dialog shows
// the block read from it, and each item whose check box is ticked is checked
// and written into the block, the others keep what the terminal reported; the
// whole block goes back to the terminal through a hook, whose end comes back
// here. Addresses are four decimal numbers 0..255, the MAC six hexadecimal
// pairs, the port 1..65535 (empty: 5010); anything else is refused with its
// message before the link is opened.

#include "HeldDialog.h"
#include "Language.h"
#include "NetworkCommands.h"
#include "Prompter.h"
#include "Settings.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace quorvel {

enum class NetSetResult {
    NoLink,  // the link did not open: the dialog stays open
    Failed,  // the terminal refused or did not answer: only cancel remains
    Set,     // the terminal took the block
};

class TFrmNetinfo : public THeldDialog {
    Q_OBJECT

public:
    struct Hooks {
        // Sends the block; ip is the text of Edit1. `done` runs on this thread.
        std::function<void(const NetParamBlock& block, const QString& ip, std::function<void(NetSetResult)> done)> set;
    };

    TFrmNetinfo(Hooks hooks, const NetParamBlock& block, Prompter* prompter, const Language& lang,
                const TFontSet& font, QString infoCaption, QWidget* parent = nullptr);

    QCheckBox* CB1 = nullptr;
    QCheckBox* CB2 = nullptr;
    QCheckBox* CB3 = nullptr;
    QCheckBox* CB4 = nullptr;
    QCheckBox* CB5 = nullptr;
    QCheckBox* CB6 = nullptr;
    QCheckBox* CB7 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QComboBox* CB6_Flag = nullptr;
    QLineEdit* Edit6 = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Exit = nullptr;

    // The block as the dialog would send it now (valid after a successful check).
    const NetParamBlock& block() const { return block_; }

public slots:
    void FormShow();
    void S_OKClick();
    void S_ExitClick();

protected:
    void enableControls(bool enabled) override;

private:
    void tell(const MessageText& m);
    // Checks the ticked items in order and writes them into block_; false after the first refusal.
    bool takeFields();

    Hooks hooks_;
    NetParamBlock block_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    bool failed_ = false;  // a refused set leaves only cancel
};

}  // namespace quorvel
