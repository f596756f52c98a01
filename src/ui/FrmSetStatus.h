#pragma once
// The automatic status switch, one entry at a time: the entry number, the
// status and a start and an end time for each weekday. "Get" reads the
// chosen entry from a terminal into the form, "Set" sends the entry shown to
// every checked terminal. Nothing of it is stored on the PC.
//
// Both run as operations of the main window: the dialog hands over its values
// and takes the result when the operation ends; meanwhile its buttons are
// disabled and it cannot be closed. It never waits on a terminal.

#include "Language.h"
#include "Settings.h"
#include "StatusCommands.h"

#include <QDialog>

#include <array>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace quorvel {

// What a read brought back.
struct StatusSwitchRead {
    bool ok = false;
    QString caption;  // of the terminal that was read
    StatusSwitchEntry entry;
};

class TFrmSetStatus : public QDialog {
    Q_OBJECT

public:
    struct Hooks {
        // Starts reading entry `number`; `done` runs on this thread when the
        // read has ended. False when it did not start (done does not run).
        std::function<bool(int number, std::function<void(const StatusSwitchRead&)> done)> read;
        // Starts sending the entry to the checked terminals; the same contract.
        std::function<bool(const StatusSwitchEntry& entry, std::function<void()> ended)> apply;
        // A log line about the terminal read.
        std::function<void(const QString& caption, const QString& text)> log;
    };

    // statusTexts: the 16 status texts in Statusid order (the window's cache).
    TFrmSetStatus(Hooks hooks, const QStringList& statusTexts, const Language& lang, const TFontSet& font,
                  QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QComboBox* C_sn = nullptr;
    QPushButton* S_Get = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label11 = nullptr;
    QComboBox* C_Status = nullptr;
    QPushButton* S_Set = nullptr;
    std::array<QLabel*, 7> DayLabels{};  // Label12 .. Label18
    QPushButton* S_Exit = nullptr;
    // DateTimePicker1 .. DateTimePicker14: Monday start, Monday end, ..., Sunday end.
    std::array<QTimeEdit*, 14> TimePickers{};

    // The entry the form shows now, under the number chosen (number 0 or
    // status -1 when either is not chosen).
    StatusSwitchEntry shownEntry() const;

public slots:
    void FormShow();
    void S_GetClick();
    void S_SetClick();
    void S_ExitClick();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setBusy(bool busy);
    void showEntry(const StatusSwitchRead& r);

    Hooks hooks_;
    QStringList statusTexts_;
    const Language& lang_;
    TFontSet font_;
    bool running_ = false;
};

}  // namespace quorvel
