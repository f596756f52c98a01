/*
 * Turns a record and the operator's options into the fields of an export line, joins them, and
 * writes lines to a file. ExportHeaderFields and ExportFields walk the same mask bits in the same
 * order, which keeps captions above their values. ExportFileWriter expects open(), then
 * writeLine() for each line, then finish() or cancel(). A write error is remembered and makes
 * finish() refuse the file.
 */
#include "RecordExport.h"

#include "CodePage.h"
#include "IniFile.h"

#include <QSaveFile>

namespace quorvel {

QStringList DefaultExportFieldCaptions()
{
    // The order must match the cases in ExportFields: the third caption, for instance, belongs to
    // bit 2, the check time.
    return {QStringLiteral("编号"),     QStringLiteral("姓名"),     QStringLiteral("日期/时间"),
            QStringLiteral("机器号"),   QStringLiteral("机器名称"), QStringLiteral("状态"),
            QStringLiteral("状态名称"), QStringLiteral("部门"),     QStringLiteral("职务")};
}

// For 5 March 2024, 08:07:09, "yyyy-mm-dd hh:mm:ss" gives "2024-03-05 08:07:09": the first "mm"
// follows no hour and is the month, the second follows "hh" and a colon and is the minutes.
QString FormatDateTimePattern(const QString& pattern, const QDateTime& value)
{
    const QDate date = value.date();
    const QTime time = value.time();
    if (pattern.isEmpty()) {
        QString out = date.toString(QStringLiteral("yyyy-MM-dd"));
        if (time != QTime(0, 0))
            out += u' ' + time.toString(QStringLiteral("HH:mm:ss"));
        return out;
    }
    auto number = [](int v, bool pad) { return pad ? QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')) : QString::number(v); };
    QString out;
    bool afterHour = false;  // the last field was an hour, with only non-letters since
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = pattern[i];
        const QChar lower = c.toLower();
        if (c == u'"' || c == u'\'') {
            const qsizetype close = pattern.indexOf(c, i + 1);
            // An unclosed quote takes the rest of the pattern. Quoted text leaves afterHour alone,
            // so "hh'h'mm" at 08:07 gives "08h07".
            const qsizetype end = close < 0 ? n : close;
            out += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (QStringLiteral("ymdhns").contains(lower)) {
            qsizetype run = 1;
            while (i + run < n && pattern[i + run].toLower() == lower)
                ++run;
            // "m" writes March as 3; two or more letters write 03. Years differ: up to two letters
            // give 24 for 2024, three or more give 2024.
            const bool pad = run >= 2;
            if (lower == u'y')
                out += run <= 2 ? QStringLiteral("%1").arg(date.year() % 100, 2, 10, QChar(u'0'))
                                : QStringLiteral("%1").arg(date.year(), 4, 10, QChar(u'0'));
            else if (lower == u'm')
                out += afterHour ? number(time.minute(), pad) : number(date.month(), pad);
            else if (lower == u'd')
                out += number(date.day(), pad);
            else if (lower == u'h')
                out += number(time.hour(), pad);
            else if (lower == u'n')
                out += number(time.minute(), pad);
            else
                out += number(time.second(), pad);
            // Any other field ends the hour's hold on "m": in "hh:ss mm" the last part is the
            // month.
            afterHour = lower == u'h';
            i += run;
            continue;
        }
        // An unquoted letter that is no field also ends it, so "hhTmm" in March at 08:07 gives
        // "08T03".
        if (c.isLetter())
            afterHour = false;
        if (c == u':')
            out += u':';
        else if (c == u'/')
            out += u'-';
        else
            out += c;
        ++i;
    }
    return out;
}

QString ApplyUserIdLength(const QString& id, const QString& lengthText)
{
    int length = 0;
    // "00" and text that is not a number leave the id as stored: cutting it to
    // nothing would lose it from the export.
    if (!IniFile::parseInteger(lengthText, &length) || length <= 0)
        return id;
    // With id "42" the padded text is "00000000042": length 6 gives "000042", and length 20 gives
    // all eleven characters. A longer id loses its front: "12345" at length 3 becomes "345".
    const QString padded = QStringLiteral("000000000") + id;
    return length >= padded.size() ? padded : padded.right(length);
}

QString ExportFieldSeparator(const ExportOptions& o)
{
    if (o.formatIndex == static_cast<int>(ExportFormatIndex::Csv))
        return QStringLiteral(",");
    if (o.formatIndex == static_cast<int>(ExportFormatIndex::Excel))
        return QStringLiteral("\t");
    int count = 0;
    // A count that is no number or is negative becomes 0, which makes the separator empty and runs
    // the fields together.
    if (!IniFile::parseInteger(o.spaceCount, &count) || count < 0)
        count = 0;
    // "Tab" and "Space" are names for the character, matched with their letter case; other text is
    // used literally. "Space" with a count of 2 gives two spaces.
    QString unit = o.spaceText;
    if (unit == QLatin1String("Tab"))
        unit = QStringLiteral("\t");
    else if (unit == QLatin1String("Space"))
        unit = QStringLiteral(" ");
    return unit.repeated(count);
}

QString CsvField(const QString& value)
{
    static const QString special = QStringLiteral(",\"\r\n");
    for (QChar c : value) {
        if (special.contains(c)) {
            QString quoted = value;
            // The inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
            quoted.replace(u'"', QStringLiteral("\"\""));
            return u'"' + quoted + u'"';
        }
    }
    return value;
}

namespace {
QString withoutNul(QString text)
{
    text.remove(QChar(u'\0'));
    return text;
}

QStringList csvFields(QStringList fields)
{
    for (QString& f : fields)
        f = CsvField(f);
    return fields;
}
}  // namespace

QStringList ExportHeaderFields(const ExportOptions& o)
{
    const QStringList captions = o.fieldCaptions.isEmpty() ? DefaultExportFieldCaptions() : o.fieldCaptions;
    QStringList parts;
    for (int bit = 0; bit < kExportFieldCount; ++bit) {
        // The default mask 45 is 1 + 4 + 8 + 32, bits 0, 2, 3 and 5: user id, check time, Sensorid
        // and CheckType. A caption list that is too short yields empty captions, so the columns
        // still line up.
        if (o.fieldMask & (1 << bit))
            parts << withoutNul(captions.value(bit));
    }
    return parts;
}

QStringList ExportFields(const ExportOptions& o, const ExportRecord& r)
{
    QStringList parts;
    for (int bit = 0; bit < kExportFieldCount; ++bit) {
        if (!(o.fieldMask & (1 << bit)))
            continue;
        switch (bit) {
        case 0: parts << ApplyUserIdLength(r.Userid, o.userIdLength); break;
        case 1: parts << r.Name; break;
        // An invalid time adds an empty field; leaving it out would shift the later fields one
        // column to the left.
        case 2: parts << (r.CheckTime.isValid() ? FormatDateTimePattern(o.dateTimePattern, r.CheckTime) : QString()); break;
        case 3: parts << r.Sensorid; break;
        case 4: parts << r.ClientName; break;
        case 5: parts << r.CheckType; break;
        case 6: parts << r.StatusText; break;
        case 7: parts << r.DeptName; break;
        default: parts << r.Duty; break;
        }
        parts.last() = withoutNul(parts.last());
    }
    return parts;
}

QString BuildExportHeader(const ExportOptions& o)
{
    const bool csv = o.formatIndex == static_cast<int>(ExportFormatIndex::Csv);
    const QStringList parts = ExportHeaderFields(o);
    return (csv ? csvFields(parts) : parts).join(csv ? QStringLiteral(",") : QStringLiteral("\t"));
}

QString BuildExportLine(const ExportOptions& o, const ExportRecord& r)
{
    const QStringList parts = ExportFields(o, r);
    const bool csv = o.formatIndex == static_cast<int>(ExportFormatIndex::Csv);
    return (csv ? csvFields(parts) : parts).join(ExportFieldSeparator(o));
}

// Defined here because the header only declares QSaveFile, and the unique_ptr needs the complete
// type to delete it.
ExportFileWriter::ExportFileWriter() = default;
ExportFileWriter::~ExportFileWriter() = default;

bool ExportFileWriter::open(const QString& path, unsigned codePage)
{
    codePage_ = codePage;
    replaced_ = 0;
    // QSaveFile collects the output apart from the target and replaces the target only on
    // commit().
    file_ = std::make_unique<QSaveFile>(path);
    if (!file_->open(QIODevice::WriteOnly)) {
        error_ = file_->errorString();
        file_.reset();
        return false;
    }
    return true;
}

bool ExportFileWriter::writeLine(const QString& line)
{
    if (!file_)
        return false;
    const QByteArray bytes = WideToAnsiCounted(codePage_, line, &replaced_) + "\r\n";
    // A short write counts as a failure too; the text stored in error_ is what later stops
    // finish() from committing.
    if (file_->write(bytes) != bytes.size()) {
        error_ = file_->errorString();
        return false;
    }
    return true;
}

bool ExportFileWriter::finish()
{
    if (!file_)
        return false;
    const bool ok = error_.isEmpty() && file_->commit();
    if (!ok && error_.isEmpty())
        error_ = file_->errorString();
    if (!ok)
        file_->cancelWriting();
    // The writer is closed after either result, so a second finish() or a later writeLine()
    // returns false.
    file_.reset();
    return ok;
}

void ExportFileWriter::cancel()
{
    if (file_)
        file_->cancelWriting();
    file_.reset();
}

}  // namespace quorvel
