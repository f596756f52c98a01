#pragma once
// The new machine number of the terminal selected in the list: the dialog
// shows the number the terminal reported, takes the new one (digits only,
// 1 to 99999999), refuses one that a registered terminal already has, and
// hands it to a hook that sets it on the terminal; its end comes back here.

#include "HeldDialog.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

enum class MachineNumberResult {
    Failed,  // the terminal refused it or did not answer: the dialog closes
    Set,     // the terminal took the number: the dialog closes
    NoLink,  // the link did not open: the dialog stays open
};

class TFrmSetMachineNumber : public THeldDialog {
    Q_OBJECT

public:
    struct Hooks {
        // Whether a registered terminal has the number; nothing (error set) when the database cannot tell.
        std::function<std::optional<bool>(qint64 number, QString* error)> taken;
        // Sets the number; `done` runs on this thread.
        std::function<void(qint64 number, std::function<void(MachineNumberResult)> done)> set;
    };

    // number: the machine number the terminal reported, empty when it could not be read.
    TFrmSetMachineNumber(Hooks hooks, QString number, Prompter* prompter, const Language& lang, const TFontSet& font,
                         QString infoCaption, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    static constexpr qint64 kLowest = 1;
    static constexpr qint64 kHighest = 99999999;

public slots:
    void FormShow();
    void Button1Click();
    void Button2Click();

protected:
    void enableControls(bool enabled) override;

private:
    void tell(const QString& text);

    Hooks hooks_;
    QString number_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
};

}  // namespace quorvel
