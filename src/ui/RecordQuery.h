#pragma once
// The record query of the record tab: the records of the days from E_From to
// E_To through V_Record into cxGrid3, the verification-mode names, and the
// export command enabled when the query found a record.
//
// Works on the grid it is given; finds E_From, E_To (date edits) and the
// command S_Export in the window by their object names.

#include "SqlGridModel.h"
#include "Database.h"
#include "ExportRun.h"
#include "Language.h"
#include "Prompter.h"

#include <QAbstractTableModel>
#include <QObject>

class QAction;
class QDateEdit;
class QTableView;

namespace quorvel {

// The verification-mode text of an AttFlag value ("5" gives password+finger 1);
// `names` are the texts of AttFlag1 to AttFlag6. Empty for any other value.
QString VerificationModeText(const QString& attFlag, const QStringList& names);

// cxGrid3's 14 columns over the record query.
class RecordGridModel : public SqlGridModel {
    Q_OBJECT

public:
    RecordGridModel(QSqlQueryModel& source, const Language& lang, QObject* parent = nullptr);

    static QStringList columnNames();
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QString text(int row, int column) const;

    const Language& lang_;
};

class RecordQuery : public QObject {
    Q_OBJECT

public:
    RecordQuery(TDM& dm, const Language& lang, Prompter* prompter, QTableView* cxGrid3, QWidget* window);

    // What the last query listed, for the export; empty when it found nothing.
    const RecordSnapshot& snapshot() const { return snapshot_; }
    RecordGridModel* model() const { return model_; }

public slots:
    void S_SearchClick();
    // Another tab came to the front: the grid's query closes; the export keeps its snapshot.
    void closeRecordQuery();

private:
    TDM& dm_;
    const Language& lang_;
    Prompter* prompter_;
    QTableView* cxGrid3;
    QWidget* window_;
    RecordGridModel* model_;
    RecordSnapshot snapshot_;
};

}  // namespace quorvel
