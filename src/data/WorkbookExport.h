#pragma once
// The record export as a workbook (.xlsx), written directly: the header row and
// one row per record, one cell per exported field (a TAB inside a value stays
// in its cell). A new workbook gets the permissions of any new file of the
// user; one that replaces another keeps that one's.

#include "RecordExport.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

// The column (0-based) kept as text with width 20, or -1: the time column when
// the id, name and time are exported (column C), or the id and time without the
// name (column B).
int WorkbookTextColumn(int fieldMask);

// `rows` are the header and the records' fields (ExportHeaderFields,
// ExportFields). A cell that reads as a plain number is written as a number,
// the rest as text; the user id stays text when the length rule pads it, so its
// zeros are kept. The file replaces an older one only when it is complete.
bool WriteExportWorkbook(const QString& path, const ExportOptions& options, const QList<QStringList>& rows,
                         QString* error);

// The same workbook written one line at a time: each row goes to disk as the
// next one starts, so memory stays the same however many records there are.
class ExportWorkbookWriter {
public:
    ExportWorkbookWriter();
    ~ExportWorkbookWriter();
    bool open(const QString& path, const ExportOptions& options);
    // The first row is the header.
    bool writeRow(const QStringList& cells);
    // Puts the finished workbook in place; false with the reason on failure.
    bool finish();
    // Drops the workbook; an older file of the name stays as it was.
    void cancel();
    QString errorString() const { return error_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    QString error_;
};

}  // namespace quorvel
