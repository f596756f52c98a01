#pragma once
// The basic settings dialog: communication time-outs, the terminals' TCP port
// (also the inbound server's), the automatic-stop, speech and automatic-
// deletion switches and the time server of face terminals.

#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quorvel {

class TFrmBaseSet : public QDialog {
    Q_OBJECT

public:
    // Stores and applies the new settings; returns a failure the operator must
    // see (the dialog then stays open), or an empty text.
    using Apply = std::function<QString(const TBaseSet& settings)>;

    TFrmBaseSet(const TBaseSet& current, Apply apply, Prompter* prompter, const Language& lang, const TFontSet& font,
                QString infoCaption, QWidget* parent = nullptr);

    QLineEdit* E_ComOut = nullptr;
    QLineEdit* E_NetOut = nullptr;
    QLineEdit* E_Port = nullptr;
    QLineEdit* E_IP = nullptr;
    QCheckBox* CB1 = nullptr;
    QCheckBox* CB2 = nullptr;
    QCheckBox* CB3 = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Exit = nullptr;

public slots:
    void S_OKClick();
    void S_ExitClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TBaseSet current_;
    Apply apply_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    bool shown_ = false;
};

}  // namespace quorvel
