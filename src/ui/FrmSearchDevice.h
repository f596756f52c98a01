#pragma once
// The LAN search: the search dialog owns the UDP socket for its life, sends
// the search, lists every answer in order of arrival and, for the terminal
// chosen in the list, opens the set dialog, whose settings it sends
// (SendLanSetRequest). The answer to a set comes back here: done only with a
// good CRC and status 0. Neither dialog waits: answers arrive through the
// event loop. Nothing found here is stored.

#include "LanSearch.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace quorvel {

class TFrmUDPSet;

class TFrmSearchDevice : public QDialog {
    Q_OBJECT

public:
    // runDialog shows the set dialog modally.
    TFrmSearchDevice(const LanEndpoints& endpoints, std::function<int(QDialog&)> runDialog, Prompter* prompter,
                     const Language& lang, const TFontSet& font, QString infoCaption, QWidget* parent = nullptr);

    // False (error set) when the socket could not be bound; the dialog is then not shown.
    bool bound(QString* error) const;

    QPushButton* B_Sel = nullptr;
    QPushButton* B_Set = nullptr;
    QTreeWidget* ListView = nullptr;
    LanSearchSocket* UDPServer = nullptr;

    // Sends the set request for the settings; false (nothing sent) when a
    // field cannot travel, with its message shown.
    bool SendLanSetRequest(const TDeviceInfo& info);
    // The MAC column of the row chosen in the list (empty for none).
    QString selectedMac() const;

public slots:
    void FormShow();
    void B_SelClick();
    void B_SetClick();
    void ListViewClick();
    void ListViewDblClick();
    void AddSearchReplyRow(const quorvel::LanSearchReply& reply);

private:
    void setReplied(bool done);

    std::function<int(QDialog&)> runDialog_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    bool bound_ = false;
    QString bindError_;
};

class TFrmUDPSet : public QDialog {
    Q_OBJECT

public:
    TFrmUDPSet(TFrmSearchDevice& search, const Language& lang, const TFontSet& font, QWidget* parent = nullptr);

    QGroupBox* GB01 = nullptr;
    QLabel* L01 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* L02 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QGroupBox* GB02 = nullptr;
    QLabel* L03 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* L04 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLabel* L05 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLabel* L06 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLabel* L07 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLabel* L08 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLabel* L09 = nullptr;
    QComboBox* CB01 = nullptr;
    QPushButton* B_Set = nullptr;

public slots:
    void FormShow();
    void B_SetClick();

private:
    TFrmSearchDevice& search_;
    const Language& lang_;
    TFontSet font_;
};

}  // namespace quorvel
