#pragma once
// The scheduled-download times: on or off, and up to five times of day, kept
// in BasePara and kept in time order.

#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QDialog>
#include <QSqlDatabase>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace quorvel {

class TFrmAutoDown : public QDialog {
    Q_OBJECT

public:
    // `replan` runs after the times were saved (LoadAutoDownloadTimes).
    TFrmAutoDown(QSqlDatabase db, Prompter* prompter, const Language& lang, const TFontSet& font, QString infoCaption,
                 std::function<void()> replan, QWidget* parent = nullptr);

    QCheckBox* CB1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* E_Time = nullptr;
    QLabel* Label2 = nullptr;
    QTimeEdit* S_Time = nullptr;
    QPushButton* S_Add = nullptr;
    QPushButton* S_Clear = nullptr;
    QPushButton* S_OK = nullptr;
    QPushButton* S_Exit = nullptr;

public slots:
    void FormShow();
    void CB1Click();
    void S_AddClick();
    void S_ClearClick();
    void S_OKClick();

private:
    QString msg(const char* key, const char* text) const;

    QSqlDatabase db_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    std::function<void()> replan_;
};

}  // namespace quorvel
