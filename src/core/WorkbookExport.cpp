/*
 * Writes tab-separated lines as the cells of an xlsx workbook with libxlsxwriter. The field mask
 * and the id length decide which columns must stay text; elsewhere plainNumber decides cell by
 * cell. The workbook is built under a temporary name and renamed to the target only once it is
 * complete, so a failure while writing leaves an existing file as it was.
 */
#include "WorkbookExport.h"

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cstdio>

namespace quorvel {

namespace {

// "12", "-3", "4.5" read as numbers; "007", "1e5", "+1", " 2" and the like stay text.
bool plainNumber(const QString& s, double* value)
{
    // A double keeps 15 significant digits, so a longer run of digits stays text rather than be
    // rounded.
    if (s.isEmpty() || s.size() > 15)
        return false;
    qsizetype i = s.startsWith(u'-') ? 1 : 0;
    if (i >= s.size())
        return false;
    if (s[i] == u'0' && i + 1 < s.size() && s[i + 1] != u'.')
        return false;
    bool dot = false;
    for (; i < s.size(); ++i) {
        if (s[i] == u'.' && !dot) {
            dot = true;
            continue;
        }
        // isDigit() also accepts the digits of other scripts; the second test leaves only ASCII.
        if (!s[i].isDigit() || s[i].unicode() > 0x7F)
            return false;
    }
    if (s.endsWith(u'.'))
        return false;
    bool ok = false;
    *value = s.toDouble(&ok);
    return ok;
}

bool userIdPadded(const ExportOptions& o)
{
    int length = 0;
    return (o.fieldMask & 1) && IniFile::parseInteger(o.userIdLength, &length) && length > 0;
}

}  // namespace

// The column that is text throughout, or -1 for none. The field of bit 4 comes after those of bits
// 1 and 2, so its column depends on which are present: mask 7 gives 2, mask 5 gives 1.
int WorkbookTextColumn(int mask)
{
    if ((mask & 1) && (mask & 2) && (mask & 4))
        return 2;
    if ((mask & 1) && (mask & 4))
        return 1;
    return -1;
}

bool WriteExportWorkbook(const QString& path, const ExportOptions& options, const QStringList& lines, QString* error)
{
    const QFileInfo target(path);
    // The temporary file lies in the target's folder because rename() cannot move a file to
    // another file system.
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".export-XXXXXX.xlsx")));
    if (!temp.open()) {
        if (error)
            *error = temp.errorString();
        return false;
    }
    temp.close();
    const QByteArray tempName = QFile::encodeName(temp.fileName());

    lxw_workbook* book = workbook_new(tempName.constData());
    if (!book) {
        if (error)
            *error = QStringLiteral("the workbook cannot be created");
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* text = workbook_add_format(book);
    format_set_num_format(text, "@");
    const int textColumn = WorkbookTextColumn(options.fieldMask);
    if (textColumn >= 0)
        worksheet_set_column(sheet, static_cast<lxw_col_t>(textColumn), static_cast<lxw_col_t>(textColumn), 20, text);
    const bool keepIdText = userIdPadded(options);

    lxw_error result = LXW_NO_ERROR;
    for (qsizetype row = 0; row < lines.size() && result == LXW_NO_ERROR; ++row) {
        const QStringList cells = lines[row].split(u'\t');
        for (qsizetype col = 0; col < cells.size() && result == LXW_NO_ERROR; ++col) {
            const QString& cell = cells[col];
            // An empty cell is not written, but it still counts as a column, so the cells after it
            // keep their places.
            if (cell.isEmpty())
                continue;
            const auto r = static_cast<lxw_row_t>(row);
            const auto c = static_cast<lxw_col_t>(col);
            double number = 0;
            // With padded ids, "00123" would stay text while "12345" became a number, so the first
            // column is text as a whole below the first row.
            const bool asText = col == textColumn || (row > 0 && col == 0 && keepIdText);
            if (!asText && plainNumber(cell, &number))
                result = worksheet_write_number(sheet, r, c, number, nullptr);
            else
                result = worksheet_write_string(sheet, r, c, cell.toUtf8().constData(), col == textColumn ? text : nullptr);
        }
    }
    // Closed even after a failed write, since this also frees the workbook; the earlier error is
    // the one reported.
    const lxw_error closed = workbook_close(book);
    if (result == LXW_NO_ERROR)
        result = closed;
    if (result != LXW_NO_ERROR) {
        if (error)
            *error = QString::fromUtf8(lxw_strerror(result));
        return false;
    }
    // rename() puts the finished file in place of an older one in one step.
    if (std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        if (error)
            *error = QStringLiteral("the workbook cannot be put in place");
        return false;
    }
    // Until here each return lets the destructor delete the temporary file.
    temp.setAutoRemove(false);
    return true;
}

}  // namespace quorvel
