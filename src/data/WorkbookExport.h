#pragma once
// The record export as a workbook (.xlsx), written directly: the header row and
// one row per record, each TAB-separated export line split into cells as a
// spreadsheet's paste would split it.

#include "RecordExport.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

// The column (0-based) kept as text with width 20, or -1: the time column when
// the id, name and time are exported (column C), or the id and time without the
// name (column B).
int WorkbookTextColumn(int fieldMask);

// `lines` are the header and record lines built for the workbook format (TABs
// between fields). A cell that reads as a plain number is written as a number,
// the rest as text; the user id stays text when the length rule pads it, so its
// zeros are kept. The file replaces an older one only when it is complete.
bool WriteExportWorkbook(const QString& path, const ExportOptions& options, const QStringList& lines, QString* error);

// The same workbook written one line at a time: each row goes to disk as the
// next one starts, so memory stays the same however many records there are.
class ExportWorkbookWriter {
public:
    ExportWorkbookWriter();
    ~ExportWorkbookWriter();
    bool open(const QString& path, const ExportOptions& options);
    // The first line is the header.
    bool writeLine(const QString& line);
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
