#pragma once
// The terminal log viewer: the operation logs stored for the selected terminal
// in a chosen period, newest first, with the staff member's name. It reads the
// database only and never talks to the terminal.

#include "Language.h"
#include "Prompter.h"
#include "Settings.h"
#include "SqlGridModel.h"

#include <QDate>
#include <QDialog>
#include <QSqlDatabase>
#include <QSqlQueryModel>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;
class QTimeEdit;

namespace quorvel {

// cxGrid3's six columns over the period query: Logid (hidden), Userid (the
// link's id shows the "Communication" text), Name (id "0" shows the "Admin"
// text), CheckTime, Clientid, ULog.
class MachineLogGridModel : public SqlGridModel {
    Q_OBJECT

public:
    MachineLogGridModel(QSqlQueryModel& source, const Language& lang, QObject* parent = nullptr);

    static QStringList columnNames();
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const Language& lang_;
};

class TFrmDownLoadLog : public QDialog {
    Q_OBJECT

public:
    // clientId: the selected terminal's machine number in decimal; today: the
    // day the period starts and ends on.
    TFrmDownLoadLog(QSqlDatabase db, QString clientId, QDate today, Prompter* prompter, const Language& lang,
                    const TFontSet& font, QString infoCaption, QWidget* parent = nullptr);
    ~TFrmDownLoadLog() override;

    QLabel* Label1 = nullptr;
    QDateEdit* cxDateEdit1 = nullptr;
    QTimeEdit* cxTimeEdit1 = nullptr;
    QLabel* Label2 = nullptr;
    QDateEdit* cxDateEdit2 = nullptr;
    QTimeEdit* cxTimeEdit2 = nullptr;
    QPushButton* cxButton1 = nullptr;
    QTableView* cxGrid3 = nullptr;

    MachineLogGridModel* model() const { return model_; }

public slots:
    void FormShow();
    void cxButton1Click();

private:
    QSqlDatabase db_;
    QString clientId_;
    QDate today_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    // The original's AQDownLoadLog; it belongs to this dialog alone.
    QSqlQueryModel AQDownLoadLog;
    MachineLogGridModel* model_ = nullptr;
};

}  // namespace quorvel
