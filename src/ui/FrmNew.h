#pragma once
// The terminal dialog: registers a new terminal or edits a registered one.
// The number field tells the modes apart: enabled to add, disabled to edit.

#include "Language.h"
#include "Prompter.h"
#include "Settings.h"
#include "TerminalRegistry.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace quorvel {

class TFrmNew : public QDialog {
    Q_OBJECT

public:
    struct Hooks {
        // Stores the terminal and brings the terminal list up to date; error
        // gets the database's refusal.
        std::function<SaveResult(const TerminalEdit& edit, bool adding, QString* error)> save;
        // The stored network address of a terminal number (empty for none).
        std::function<QString(const QString& clientNumber)> storedAddress;
    };

    TFrmNew(Hooks hooks, Prompter* prompter, const Language& lang, const TFontSet& font, QString infoCaption,
            QWidget* parent = nullptr);

    bool addMode() const;
    // The group in use: the link modes (GroupBox2) or the face terminal's parameters (GroupBox4).
    QWidget* frontGroup() const;
    void bringToFront(QWidget* group);
    // The edited values as the dialog holds them.
    TerminalEdit edited() const;

    QComboBox* E_Type = nullptr;
    QLineEdit* E_ID = nullptr;
    QLineEdit* E_SID = nullptr;
    QLineEdit* E_Name = nullptr;
    QComboBox* E_Group = nullptr;
    QComboBox* E_ZT = nullptr;
    QRadioButton* RB1 = nullptr;
    QRadioButton* RB2 = nullptr;
    QRadioButton* RB3 = nullptr;
    QRadioButton* RB4 = nullptr;
    QRadioButton* RB5 = nullptr;
    QLineEdit* E_IP = nullptr;
    QComboBox* E_Com2 = nullptr;
    QLineEdit* F_IP = nullptr;
    QLineEdit* F_pwd = nullptr;
    QLineEdit* F_Port = nullptr;
    QLabel* Label6 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Exit = nullptr;

public slots:
    void E_TypeChange(int index);
    void RB2Click();
    void S_OKClick();
    void S_ExitClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Hooks hooks_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    QStackedWidget* groups_ = nullptr;
    bool shown_ = false;
};

}  // namespace quorvel
