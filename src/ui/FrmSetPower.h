#pragma once
// The staff rights dialogs. TFrmSetPower: the terminals in their five groups
// with check marks; OK gives every staff member chosen in the staff grid
// exactly the checked terminals. TFrmCopyPower: copies one staff member's
// group, verification mode and terminals to every chosen staff member. Each
// writes in one transaction.

#include "DialogEnv.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>
#include <QStringList>


class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvel {

class TFrmSetPower : public QDialog {
    Q_OBJECT

public:
    static constexpr int kGroups = 5;

    // userids: the staff members OK gives the checked terminals.
    TFrmSetPower(TDM& dm, const Language& lang, const TFontSet& font, Prompter* prompter, QString infoCaption,
                 QStringList userids, QWidget* parent = nullptr);

    // Fills the tree and, for a staff member, checks that member's terminals.
    bool LoadUserRights(const QString& userid);
    // Toggles a node and keeps its group or its terminals in step.
    void PropagateNodeState(QTreeWidgetItem* node);
    // The ClientNumber of each checked terminal, in tree order.
    QStringList checkedTerminals() const;
    QTreeWidgetItem* groupNode(int group) const;
    bool saved() const { return saved_; }

    QTreeWidget* cxTreeView1 = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Exit = nullptr;

public slots:
    void S_OKClick();
    void S_ExitClick();

private:
    void setChecked(QTreeWidgetItem* node, bool on);
    void follow(QTreeWidgetItem* node);

    TDM& dm_;
    const Language& lang_;
    Prompter* prompter_;
    QString infoCaption_;
    QStringList userids_;
    bool propagating_ = false;
    bool saved_ = false;
};

class TFrmCopyPower : public QDialog {
    Q_OBJECT

public:
    // userids: the staff members the rights are copied to.
    TFrmCopyPower(DialogEnv env, QStringList userids, QWidget* parent = nullptr);

    bool copied() const { return copied_; }

    QLabel* Label1 = nullptr;
    QLineEdit* E_UID = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QProgressBar* PB_ = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Exit = nullptr;

public slots:
    void SpeedButton1Click();
    void S_OKClick();
    void S_ExitClick();

private:
    bool sourceExists(const QString& userid);

    DialogEnv env_;
    QStringList userids_;
    bool copied_ = false;
};

}  // namespace quorvel
