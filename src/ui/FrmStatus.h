#pragma once
// The status table editor: the 16 attendance statuses of table Status, each
// with the character stored in records and its description. Rows are edited,
// never added or removed; each edit is stored at once. Its button sends the
// table to the checked terminals. On closing, every status 0..15 has its row
// and the window's status cache is read again.

#include "Database.h"
#include "Language.h"
#include "Prompter.h"
#include "Settings.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTableView;

namespace quorvel {

// The rows of table Status in Statusid order; StatusChar and StatusText
// editable (at most 2 and 50 characters, as the columns hold), each edit
// written to the table.
class StatusGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    StatusGridModel(TDM& dm, Prompter* prompter, QString infoCaption, QObject* parent = nullptr);

    // Reads the rows from the data module's status query; false when it fails.
    bool load();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    static int maxLength(int column);

private:
    struct Row {
        int id = 0;
        QString statusChar;
        QString statusText;
    };
    TDM& dm_;
    Prompter* prompter_;
    QString infoCaption_;
    QList<Row> rows_;
    QStringList captions_;
};

class TFrmStatus : public QDialog {
    Q_OBJECT

public:
    // sendToTerminals: the batch that sends the table to the checked terminals.
    TFrmStatus(TDM& dm, Prompter* prompter, const Language& lang, const TFontSet& font, QString infoCaption,
               std::function<void()> sendToTerminals, QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QTableView* cxGrid1 = nullptr;
    QPushButton* S_Set = nullptr;

    StatusGridModel& grid() { return *grid_; }

    // Every way of closing passes here: the rows are made whole and the cache read.
    void done(int result) override;

public slots:
    void FormShow();
    void S_SetClick();

private:
    void FormClose();

    TDM& dm_;
    Prompter* prompter_;
    const Language& lang_;
    TFontSet font_;
    QString infoCaption_;
    std::function<void()> send_;
    StatusGridModel* grid_ = nullptr;
    bool closed_ = false;
};

}  // namespace quorvel
