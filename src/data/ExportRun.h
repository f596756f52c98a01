#pragma once
// One run of the record export: the rows of the record query read again one at
// a time from the database, each line written as it is built, so that neither
// a closed grid query nor a long result changes or grows what the run holds.

#include "RecordExport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>

class QSqlRecord;

namespace quorvel {

// The rows a record query listed, as what finds them again: its bounds and the
// highest record number among them, so records stored after the query stay out.
struct RecordSnapshot {
    QString Rq1;
    QString Rq2;
    qint64 maxLogid = 0;
    qint64 count = 0;  // rows listed
    bool empty() const { return count <= 0; }
};

inline constexpr char kSqlExportRecord[] =
    "Select * from V_Record Where Checktime>=:Rq1 and Checktime<=:Rq2 and Logid<=:Logid";

// One row of V_Record as the export reads it.
ExportRecord ExportRecordFrom(const QSqlRecord& row);

class ExportRowSource {
public:
    virtual ~ExportRowSource() = default;
    // False at the end or on failure; error() tells which.
    virtual bool next(ExportRecord* record) = 0;
    virtual QString error() const = 0;
};

// The snapshot's rows, in the order the database gives them, on a cursor of
// the export's own.
class SnapshotRowSource : public ExportRowSource {
public:
    SnapshotRowSource(const QSqlDatabase& db, const RecordSnapshot& snapshot);
    bool start();
    bool next(ExportRecord* record) override;
    QString error() const override { return error_; }

private:
    QSqlDatabase db_;
    RecordSnapshot snapshot_;
    std::unique_ptr<QSqlQuery> query_;
    int columns_[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    QString error_;
};

// ".txt", ".csv" or ".xlsx" for a format index; empty for none.
QString ExportExtension(int formatIndex);
// The name with the format's extension: one that differs (letter case
// included) is replaced, a missing one appended ("a.csv" -> "a.txt").
QString ApplyExportExtension(const QString& fileName, const QString& extension);

struct ExportOutcome {
    enum class Kind { Done, Stopped, Failed };
    Kind kind = Kind::Failed;
    qint64 written = 0;  // records
    qsizetype replaced = 0;  // characters the code page has no form for, written as '?'
    QString error;
};

// Writes the file of the format in options.formatIndex: text and CSV in the
// code page with CR LF (CSV with its header), the workbook with its header
// row and one cell per field. `keepGoing` is asked before each record with the number written so
// far; false stops the run, which keeps the records written until then. A
// failure leaves an older file of the name as it was.
ExportOutcome RunRecordExport(const ExportOptions& options, const QString& path, unsigned codePage,
                              ExportRowSource& rows, const std::function<bool(qint64)>& keepGoing);

}  // namespace quorvel
