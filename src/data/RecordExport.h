#pragma once
// Lines of the record export: the fields chosen by a bit mask, the user-id
// length rule, the separators of each format and the date-time patterns the
// operator types (letters y m d h n s, as the export has always used them).

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class QSaveFile;

namespace quorvel {

enum class ExportFormatIndex { Text = 0, Csv = 1, Excel = 2 };

// One row of the record query.
struct ExportRecord {
    QString Userid;
    QString Name;
    QDateTime CheckTime;
    QString Sensorid;
    QString ClientName;
    QString CheckType;
    QString StatusText;
    QString DeptName;
    QString Duty;
};

inline constexpr int kExportFieldCount = 9;

struct ExportOptions {
    int formatIndex = 0;  // -1: none chosen
    int fieldMask = 45;
    QString dateTimePattern = QStringLiteral("yyyy-mm-dd hh:mm:ss");
    QString userIdLength = QStringLiteral("0");
    QString spaceText = QStringLiteral(",");  // the separator list's shown text
    QString spaceCount = QStringLiteral("1");
    QStringList fieldCaptions;  // the field list's item texts, in bit order
};

// The field captions built into the program, in bit order.
QStringList DefaultExportFieldCaptions();

// Formats with a pattern of y/m/d/h/n/s letters in either case; "m" right after
// an hour means minutes. ":" and "/" give the time and date separators, quoted
// text is copied without its quotes. An empty pattern gives the date and, unless
// it is midnight, the time.
QString FormatDateTimePattern(const QString& pattern, const QDateTime& value);

// The user id left-padded with at most nine zeros and cut to its last L
// characters; an empty length, or one of 0, leaves the id unchanged.
QString ApplyUserIdLength(const QString& id, const QString& lengthText);

QString ExportFieldSeparator(const ExportOptions& options);
// The captions of the checked fields, and the values of one record's, in bit
// order: what a line joins and a workbook row takes cell by cell. A NUL in a
// value is dropped, so that it cuts nothing after it.
QStringList ExportHeaderFields(const ExportOptions& options);
QStringList ExportFields(const ExportOptions& options, const ExportRecord& record);
// A CSV value: quoted, with its quotes doubled, when it holds a comma, a double
// quote or a line break, so a reader keeps it one field; else as it stands.
QString CsvField(const QString& value);
QString BuildExportHeader(const ExportOptions& options);
QString BuildExportLine(const ExportOptions& options, const ExportRecord& record);

// The export file: written in the given code page, every line ended by CR LF,
// and put in place of an older file of the name only when it is finished, so a
// failed export never leaves half a file where a good one was. A character the
// code page has no form for is written as '?' and counted.
class ExportFileWriter {
public:
    ExportFileWriter();
    ~ExportFileWriter();
    bool open(const QString& path, unsigned codePage);
    bool writeLine(const QString& line);
    // Keeps what was written (also after a stop). False with the reason on failure.
    bool finish();
    QString errorString() const { return error_; }
    // Drops what was written; an older file of the name stays as it was.
    void cancel();
    // The characters written as '?'.
    qsizetype replaced() const { return replaced_; }

private:
    std::unique_ptr<QSaveFile> file_;
    unsigned codePage_ = 0;
    qsizetype replaced_ = 0;
    QString error_;
};

}  // namespace quorvel
