#pragma once
// The short messages of the terminal selected in the list: read the list,
// add a public or private message, delete the selected messages or all of
// them. The dialog only takes and checks values and reports; each request
// goes to the held terminal through a hook and its end comes back here, with
// the dialog disabled in between.

#include "HeldDialog.h"
#include "Language.h"
#include "MemTables.h"
#include "MessageCommands.h"
#include "Prompter.h"
#include "Settings.h"

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace quorvel {

class TFrmMessage : public THeldDialog {
    Q_OBJECT

public:
    struct Hooks {
        // Requests to the terminal; `done` runs on this thread when each is over.
        std::function<void(std::function<void(bool ok, const QList<MemMessageRow>& rows)> done)> readIndex;
        std::function<void(int slot, std::function<void(bool ok, const QString& text)> done)> readText;
        std::function<void(const ShortMessage& m, std::function<void(bool ok)> done)> add;
        std::function<void(int slot, std::function<void(bool ok)> done)> remove;
        // The database: whether a staff number exists, and a member's department and name.
        std::function<bool(const QString& userid)> staffExists;
        std::function<QPair<QString, QString>(const QString& userid)> staffNames;
    };

    // model: the terminal's model name (its texts and limits follow it).
    TFrmMessage(Hooks hooks, TMemMessage& table, const QString& model, Prompter* prompter, const Language& lang,
                const TFontSet& font, QString infoCaption, QString confirmCaption, QWidget* parent = nullptr);
    ~TFrmMessage() override;

    QLabel* Label1 = nullptr;
    QComboBox* E_Flag = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* E_Userid = nullptr;
    QLabel* Label3 = nullptr;
    QDateEdit* S_Date = nullptr;
    QLabel* Label4 = nullptr;
    QDateEdit* E_Date = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* E_Text = nullptr;
    QPushButton* S_Add = nullptr;
    QPushButton* S_Read = nullptr;
    QLabel* Label6 = nullptr;
    QTableView* cxGrid1 = nullptr;
    QProgressBar* PB_ = nullptr;
    QPushButton* S_Delall = nullptr;
    QPushButton* S_Delsel = nullptr;

public slots:
    void FormShow();
    void E_FlagChange(int index);
    void S_AddClick();
    void S_ReadClick();
    void S_DelselClick();
    void S_DelallClick();

protected:
    void enableControls(bool enabled) override;

private:
    QString msg(const char* key, const char* text) const;
    void readNext(int at);
    void deleteNext(QList<int> lsh, int at);
    // The MemMessage positions of the selected grid rows, in ascending order.
    QList<int> selectedPositions() const;

    Hooks hooks_;
    TMemMessage& table_;
    QString model_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    QString confirmCaption_;
    QSortFilterProxyModel* sorted_ = nullptr;
};

}  // namespace quorvel
