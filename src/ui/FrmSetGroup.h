#pragma once
// The door-time dialog: door time sections 1 to 32 (a start and an end time
// for each weekday) and groups 2 to 16 (up to four sections each). Picking a
// number shows what was last applied for it ("MachineInfo.dat"); an apply
// button sends that one entry to the checked terminals, as the dialog holds
// it when the button is pressed, then saves it. The dialog is disabled while
// the batch runs.

#include "BellDoorCommands.h"
#include "IniFile.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>

#include <array>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace quorvel {

class TFrmSetGroup : public QDialog {
    Q_OBJECT

public:
    struct Hooks {
        // Start the batch; false when it did not start. `ended` runs when it is over.
        std::function<bool(const DoorSection& section, std::function<void()> ended)> applySection;
        std::function<bool(const DoorGroup& group, std::function<void()> ended)> applyGroup;
    };

    TFrmSetGroup(Hooks hooks, const QString& filePath, Prompter* prompter, const Language& lang, const TFontSet& font,
                 QString infoCaption, QWidget* parent = nullptr);

    QGroupBox* gbSect = nullptr;
    QLabel* Label11 = nullptr;
    QComboBox* cbbSect = nullptr;
    QPushButton* S_ApplySect = nullptr;
    // Monday start, Monday end, .., Sunday end: DateTimePicker1 to DateTimePicker14.
    std::array<QTimeEdit*, 14> TimePickers{};
    QGroupBox* gbGroup = nullptr;
    QLabel* Label01 = nullptr;
    QComboBox* cbbGroup = nullptr;
    QPushButton* S_ApplyGrp = nullptr;
    std::array<QComboBox*, 4> cbbGroups{};  // cbbGroup1 to cbbGroup4
    QPushButton* S_Exit = nullptr;

    // What the controls hold now.
    DoorSection section() const;
    DoorGroup group() const;

public slots:
    void FormShow();
    void cbbSectChange();
    void cbbGroupChange();
    void LoadDoorSection(int n);
    bool SaveDoorSection(const DoorSection& section);
    void LoadDoorGroup(int n);
    bool SaveDoorGroup(const DoorGroup& group);
    void S_ApplySectClick();
    void S_ApplyGrpClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void begin();
    void end();

    Hooks hooks_;
    IniFile file_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    bool running_ = false;
};

}  // namespace quorvel
