#pragma once
// What the terminal selected in the list holds: its numbers of staff,
// fingerprints, passwords, cards, new and all records, its firmware version
// and its serial number. The dialog reads them all when it opens and again on
// S_Get, over the terminal held for its life; the reading itself goes to the
// held terminal through a hook and its end comes back here.

#include "HeldDialog.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <array>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

// One reading of the terminal's information.
struct UnitInfoReading {
    static constexpr int kFields = 8;
    // Edit1 to Edit8 in order; empty where nothing was read.
    std::array<QString, kFields> fields;
    // The reads that failed, each told to the operator.
    int failures = 0;
};

class TFrmUnitInfo : public THeldDialog {
    Q_OBJECT

public:
    struct Hooks {
        // One reading; `done` runs on this thread when it is over.
        std::function<void(std::function<void(const UnitInfoReading& reading)> done)> read;
    };

    // face: the terminal is a face terminal; family: BaseSet.DeviceType.
    TFrmUnitInfo(Hooks hooks, bool face, int family, Prompter* prompter, const Language& lang, const TFontSet& font,
                 QString infoCaption, QWidget* parent = nullptr);

    QGroupBox* GroupBox1 = nullptr;
    // Label1..Label8 and Edit1..Edit8, by index 0..7.
    std::array<QLabel*, UnitInfoReading::kFields> Labels{};
    std::array<QLineEdit*, UnitInfoReading::kFields> Edits{};
    QPushButton* S_Get = nullptr;
    QPushButton* S_Exit = nullptr;

public slots:
    void FormShow();
    // Greys the fingerprint or card fields the terminal's kind has not.
    void AdaptInfoFields();
    void S_GetClick();
    void S_ExitClick();

protected:
    void enableControls(bool enabled) override;

private:
    Hooks hooks_;
    bool face_;
    int family_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
};

}  // namespace quorvel
