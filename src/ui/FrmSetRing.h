#pragma once
// The bell dialog: up to 30 bell times, each on chosen weekdays, loaded from
// and saved to "MachineInfo.dat". OK sends the list to the checked terminals
// (the list and LoadedBellLimit as they stand when OK is pressed), then saves
// it and closes, whatever the batch did. The dialog is disabled while the
// batch runs.

#include "BellDoorCommands.h"
#include "IniFile.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class QTreeWidget;

namespace quorvel {

class TFrmSetRing : public QDialog {
    Q_OBJECT

public:
    struct Hooks {
        // Starts the batch; false when it did not start. `ended` runs when it is over.
        std::function<bool(const QList<BellRow>& rows, int loadedBellLimit, std::function<void()> ended)> apply;
    };

    TFrmSetRing(Hooks hooks, const QString& filePath, Prompter* prompter, const Language& lang, const TFontSet& font,
                QString infoCaption, QString confirmCaption, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QTimeEdit* T_Ringtime = nullptr;
    // Monday to Saturday, then Sunday.
    QCheckBox* CB1 = nullptr;
    QCheckBox* CB2 = nullptr;
    QCheckBox* CB3 = nullptr;
    QCheckBox* CB4 = nullptr;
    QCheckBox* CB5 = nullptr;
    QCheckBox* CB6 = nullptr;
    QCheckBox* CB7 = nullptr;
    QPushButton* S_Add = nullptr;
    QPushButton* S_Del = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Exit = nullptr;

    // One more than the number of bells read when the dialog opened.
    int LoadedBellLimit = 1;
    int FirstFreeBellSlot() const { return LoadedBellLimit > kBellSlots ? 0 : LoadedBellLimit; }
    // The list as it stands.
    QList<BellRow> rows() const;

public slots:
    void FormShow();
    void LoadRingTimes();
    bool SaveRingTimes();
    void S_AddClick();
    void S_DelClick();
    void ListView1Click();
    void S_OKClick();
    void S_ExitClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QString msg(const char* key, const char* text) const;
    void appendRow(const BellRow& row);
    void applyEnded();
    // The weekday boxes with their mask bits.
    QList<QPair<QCheckBox*, int>> weekdays() const;

    Hooks hooks_;
    IniFile file_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    QString confirmCaption_;
    bool running_ = false;
};

}  // namespace quorvel
