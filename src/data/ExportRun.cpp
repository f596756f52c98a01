/*
 * Pulls records one at a time from a row source and hands each to one of two writers, text or
 * workbook, chosen by the format index. SnapshotRowSource::start() must succeed before next()
 * yields a row: it runs the query and looks up the column positions once, and next() reuses them
 * for each record. A read error ends the row loop just as the end of the rows does, so the run
 * asks the source for its error afterwards and then cancels the writer instead of finishing it.
 */
#include "ExportRun.h"

#include "Database.h"
#include "WorkbookExport.h"

#include <QSqlError>
#include <QSqlRecord>

namespace quorvel {

namespace {

// The export's columns of V_Record, in the order of ExportRecord.
const char* const kColumns[9] = {"Userid",     "Name",       "CheckTime", "Sensorid", "ClientName",
                                 "CheckType",  "StatusText", "DeptName",  "Duty"};

// Only the date and the time of day go into a line. Read as UTC, a stored
// text needs no time-zone lookup, which would cost a file check per record.
QDateTime checkTime(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QString) {
        const QString text = v.toString();
        // The text is cut at fixed places: "2024-03-05 08:15:30" gives characters 0 to 9 as the
        // date and 11 to 18 as the time, so the separator at 10 and anything after the seconds are
        // ignored. A bare date counts as midnight.
        const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime t = text.size() > 10 ? QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss")) : QTime(0, 0);
        if (d.isValid() && t.isValid())
            return QDateTime(d, t, Qt::UTC);
    }
    // Reached by values that are not text and by text that does not fit the fixed layout.
    return DateTimeValue(v);
}

void fill(ExportRecord* r, const QSqlRecord& row, const int* columns)
{
    // A column the query did not return has position -1 and leaves its field empty instead of
    // failing the row.
    auto text = [&](int i) { return columns[i] >= 0 ? row.value(columns[i]).toString() : QString(); };
    r->Userid = text(0);
    r->Name = text(1);
    r->CheckTime = columns[2] >= 0 ? checkTime(row.value(columns[2])) : QDateTime();
    r->Sensorid = text(3);
    r->ClientName = text(4);
    r->CheckType = text(5);
    r->StatusText = text(6);
    r->DeptName = text(7);
    r->Duty = text(8);
}

void findColumns(const QSqlRecord& row, int* columns)
{
    // indexOf ignores letter case, so a driver that reports the names in lower case still matches;
    // a name it does not find gives -1.
    for (int i = 0; i < 9; ++i)
        columns[i] = row.indexOf(QLatin1String(kColumns[i]));
}

}  // namespace

ExportRecord ExportRecordFrom(const QSqlRecord& row)
{
    int columns[9];
    findColumns(row, columns);
    ExportRecord r;
    fill(&r, row, columns);
    return r;
}

SnapshotRowSource::SnapshotRowSource(const QSqlDatabase& db, const RecordSnapshot& snapshot)
    : db_(db), snapshot_(snapshot)
{
}

bool SnapshotRowSource::start()
{
    query_ = std::make_unique<QSqlQuery>(db_);
    // Forward only: the driver keeps no copy of the rows already read.
    query_->setForwardOnly(true);
    bool ok = query_->prepare(QString::fromUtf8(kSqlExportRecord));
    if (ok) {
        query_->bindValue(QStringLiteral(":Rq1"), snapshot_.Rq1);
        query_->bindValue(QStringLiteral(":Rq2"), snapshot_.Rq2);
        query_->bindValue(QStringLiteral(":Logid"), snapshot_.maxLogid);
        ok = query_->exec();
    }
    if (!ok) {
        error_ = query_->lastError().text();
        if (error_.trimmed().isEmpty())
            error_ = QStringLiteral("the records cannot be read");
        // Dropping the query makes a later next() return false at once; its error text has to be
        // copied before that.
        query_.reset();
        return false;
    }
    // The statement selects "*", so the positions are taken from the result itself and not
    // assumed.
    findColumns(query_->record(), columns_);
    return true;
}

bool SnapshotRowSource::next(ExportRecord* record)
{
    if (!query_)
        return false;
    if (!query_->next()) {
        // QSqlQuery::next() returns false both at the end and on a failure; only a valid
        // lastError() tells them apart, and it is lost once the query is reset.
        if (query_->lastError().isValid())
            error_ = query_->lastError().text();
        query_.reset();
        return false;
    }
    fill(record, query_->record(), columns_);
    return true;
}

QString ExportExtension(int formatIndex)
{
    switch (formatIndex) {
    case 0: return QStringLiteral(".txt");
    case 1: return QStringLiteral(".csv");
    case 2: return QStringLiteral(".xlsx");
    default: return {};
    }
}

QString ApplyExportExtension(const QString& fileName, const QString& extension)
{
    const qsizetype folderEnd = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot inside a folder name is no extension: in "C:/a.b/list" the dot is at 4 and the last
    // slash at 6, so ".txt" is appended to the whole name.
    if (dot > folderEnd) {
        if (fileName.mid(dot) == extension)
            return fileName;
        return fileName.left(dot) + extension;
    }
    return fileName + extension;
}

ExportOutcome RunRecordExport(const ExportOptions& options, const QString& path, unsigned codePage,
                              ExportRowSource& rows, const std::function<bool(qint64)>& keepGoing)
{
    ExportOutcome out;
    // Every index other than Excel's, -1 included, goes to the text writer.
    const bool workbook = options.formatIndex == static_cast<int>(ExportFormatIndex::Excel);
    ExportFileWriter text;
    ExportWorkbookWriter book;
    // The workbook takes the fields themselves: a TAB in a value is no cell break.
    const auto writeHeader = [&] {
        return workbook ? book.writeRow(ExportHeaderFields(options)) : text.writeLine(BuildExportHeader(options));
    };
    const auto writeRecord = [&](const ExportRecord& r) {
        return workbook ? book.writeRow(ExportFields(options, r)) : text.writeLine(BuildExportLine(options, r));
    };
    const auto writerError = [&] { return workbook ? book.errorString() : text.errorString(); };

    const bool opened = workbook ? book.open(path, options) : text.open(path, codePage);
    if (!opened) {
        out.error = writerError();
        return out;
    }
    const bool header = workbook || options.formatIndex == static_cast<int>(ExportFormatIndex::Csv);
    bool ok = !header || writeHeader();
    bool stopped = false;
    ExportRecord record;
    while (ok) {
        // Asked before the next row is read, so a stop never takes a record from the source
        // without writing it. An empty function lets the run go to the end.
        if (keepGoing && !keepGoing(out.written)) {
            stopped = true;
            break;
        }
        if (!rows.next(&record))
            break;
        ok = writeRecord(record);
        if (ok)
            ++out.written;
    }
    // With ok still true the writer had no trouble, so an error here comes from the source;
    // otherwise the writer holds the reason.
    if (ok && !rows.error().isEmpty()) {
        ok = false;
        out.error = rows.error();
    } else if (!ok) {
        out.error = writerError();
    }
    if (!ok) {
        workbook ? book.cancel() : text.cancel();
        return out;
    }
    if (!(workbook ? book.finish() : text.finish())) {
        out.error = writerError();
        return out;
    }
    // Set only after the writer has finished, so each earlier return leaves the kind at Failed,
    // even when `written` is above zero.
    out.kind = stopped ? ExportOutcome::Kind::Stopped : ExportOutcome::Kind::Done;
    out.replaced = workbook ? 0 : text.replaced();
    return out;
}

}  // namespace quorvel
