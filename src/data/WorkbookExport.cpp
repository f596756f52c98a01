/*
 * Writes rows of text into an .xlsx through libxlsxwriter, under a hidden temporary name in the
 * target's folder, and renames it over the target only after it has closed without error. A writer
 * goes through open(), then writeRow() per line, then finish() or cancel(); state_ exists only
 * between a successful open() and either of those. The first failure stays in error_, which makes
 * writeRow() refuse further rows and makes finish() delete the temporary file instead of renaming
 * it.
 */
#include "WorkbookExport.h"

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <xlsxwriter.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace quorvel {

namespace {

// "12", "-3", "4.5" read as numbers; "007", "1e5", "+1", " 2" and the like stay text.
bool plainNumber(const QString& s, double* value)
{
    // A double holds 15 significant decimal digits exactly, so a longer run could come back
    // changed; it stays text.
    if (s.isEmpty() || s.size() > 15)
        return false;
    qsizetype i = s.startsWith(u'-') ? 1 : 0;
    if (i >= s.size())
        return false;
    // A leading zero is accepted only alone or before a dot: "0" and "0.5" are numbers, "007" and
    // "-01" stay text.
    if (s[i] == u'0' && i + 1 < s.size() && s[i + 1] != u'.')
        return false;
    bool dot = false;
    for (; i < s.size(); ++i) {
        if (s[i] == u'.' && !dot) {
            dot = true;
            continue;
        }
        // isDigit() is also true for digits of other scripts, hence the extra ASCII limit.
        if (!s[i].isDigit() || s[i].unicode() > 0x7F)
            return false;
    }
    if (s.endsWith(u'.'))
        return false;
    bool ok = false;
    *value = s.toDouble(&ok);
    return ok;
}

// True when the user id is exported (bit 0) and its length setting parses to a number above zero.
bool userIdPadded(const ExportOptions& o)
{
    int length = 0;
    return (o.fieldMask & 1) && IniFile::parseInteger(o.userIdLength, &length) && length > 0;
}

}  // namespace

int WorkbookTextColumn(int mask)
{
    // Bits 1, 2 and 4 each put one column in front or are the column itself: mask 7 gives 2, mask
    // 5 gives 1, and mask 6, without the id, gives -1.
    if ((mask & 1) && (mask & 2) && (mask & 4))
        return 2;
    if ((mask & 1) && (mask & 4))
        return 1;
    return -1;
}

// A new, empty file beside the target, made as any new file of the user is
// (0666 less the umask), which the workbook is written into.
bool makeTempFile(const QString& folder, QByteArray* name, QString* error)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString path = QDir(folder).filePath(
            QStringLiteral(".export-%1.xlsx").arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0')));
        QFile f(path);
        // NewOnly makes open() fail on an existing file, so no other file is ever truncated here.
        // Only a name clash is tried again; any other error, such as a folder without write
        // permission, ends the search at once.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *name = QFile::encodeName(path);
            return true;
        }
        if (f.exists())
            continue;
        *error = f.errorString();
        return false;
    }
    *error = QStringLiteral("no temporary name is free");
    return false;
}

struct ExportWorkbookWriter::State {
    QByteArray tempName;
    // opt.tmpdir points into these bytes, so they are kept here for as long as the workbook is
    // open.
    QByteArray tempDir;
    QString target;
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* text = nullptr;
    int textColumn = -1;
    bool keepIdText = false;
    lxw_row_t row = 0;
};

ExportWorkbookWriter::ExportWorkbookWriter() = default;

ExportWorkbookWriter::~ExportWorkbookWriter()
{
    cancel();
}

bool ExportWorkbookWriter::open(const QString& path, const ExportOptions& options)
{
    // A writer can be used again: a workbook still open from an earlier call is dropped first.
    cancel();
    error_.clear();
    auto st = std::make_unique<State>();
    const QFileInfo target(path);
    st->target = target.absoluteFilePath();
    if (!makeTempFile(target.absolutePath(), &st->tempName, &error_))
        return false;
    // The row data waits beside the target, not in a /tmp that may live in memory.
    st->tempDir = QFile::encodeName(target.absolutePath());
    lxw_workbook_options opt{};
    // In this mode libxlsxwriter keeps just the current row in memory, so rows must be written in
    // ascending order, as writeRow() does.
    opt.constant_memory = LXW_TRUE;
    opt.tmpdir = st->tempDir.data();
    st->book = workbook_new_opt(st->tempName.constData(), &opt);
    if (!st->book) {
        std::remove(st->tempName.constData());
        error_ = QStringLiteral("the workbook cannot be created");
        return false;
    }
    st->sheet = workbook_add_worksheet(st->book, nullptr);
    st->text = workbook_add_format(st->book);
    format_set_num_format(st->text, "@");
    st->textColumn = WorkbookTextColumn(options.fieldMask);
    if (st->textColumn >= 0) {
        const auto c = static_cast<lxw_col_t>(st->textColumn);
        worksheet_set_column(st->sheet, c, c, 20, st->text);
    }
    st->keepIdText = userIdPadded(options);
    // Set last, so a failed open() leaves no state and later calls to writeRow() and finish()
    // return false.
    state_ = std::move(st);
    return true;
}

bool ExportWorkbookWriter::writeRow(const QStringList& cells)
{
    if (!state_ || !error_.isEmpty())
        return false;
    State& st = *state_;
    lxw_error result = LXW_NO_ERROR;
    for (qsizetype col = 0; col < cells.size() && result == LXW_NO_ERROR; ++col) {
        const QString& cell = cells[col];
        // An empty cell is not written, but the column still counts, so the cells after it keep
        // their places.
        if (cell.isEmpty())
            continue;
        const auto c = static_cast<lxw_col_t>(col);
        double number = 0;
        // The id column is forced to text from row 1 on; row 0 is the header. With padding on,
        // "00012" and "12345" thus both become text, and the column does not mix types.
        const bool asText = col == st.textColumn || (st.row > 0 && col == 0 && st.keepIdText);
        if (!asText && plainNumber(cell, &number))
            result = worksheet_write_number(st.sheet, st.row, c, number, nullptr);
        else
            result = worksheet_write_string(st.sheet, st.row, c, cell.toUtf8().constData(),
                                            col == st.textColumn ? st.text : nullptr);
    }
    if (result != LXW_NO_ERROR) {
        error_ = QString::fromUtf8(lxw_strerror(result));
        return false;
    }
    ++st.row;
    return true;
}

bool ExportWorkbookWriter::finish()
{
    if (!state_)
        return false;
    State& st = *state_;
    // Closed even after a failed row, because this also frees the workbook. The pointer is cleared
    // so that nothing closes it twice.
    const lxw_error closed = workbook_close(st.book);
    st.book = nullptr;
    if (error_.isEmpty() && closed != LXW_NO_ERROR)
        error_ = QString::fromUtf8(lxw_strerror(closed));
    const QByteArray target = QFile::encodeName(st.target);
    // A workbook put in place of another keeps that one's permissions.
    struct stat old {};
    // Done before the rename, so the target never shows up with the temporary file's mode. The
    // mask drops the file type: 0100640 becomes 0640. When stat() finds no older file, the mode
    // from creation stays.
    if (error_.isEmpty() && ::stat(target.constData(), &old) == 0 && ::chmod(st.tempName.constData(), old.st_mode & 07777) != 0)
        error_ = qt_error_string(errno);
    // rename() puts the finished file in place of an older one in one step.
    if (error_.isEmpty() && std::rename(st.tempName.constData(), target.constData()) != 0)
        error_ = qt_error_string(errno);
    if (!error_.isEmpty())
        std::remove(st.tempName.constData());
    state_.reset();
    return error_.isEmpty();
}

void ExportWorkbookWriter::cancel()
{
    if (!state_)
        return;
    if (state_->book) {
        // Closing is the only way to free the workbook; the file it makes is the temporary one.
        workbook_close(state_->book);
        state_->book = nullptr;
    }
    std::remove(state_->tempName.constData());
    state_.reset();
}

bool WriteExportWorkbook(const QString& path, const ExportOptions& options, const QList<QStringList>& rows,
                         QString* error)
{
    ExportWorkbookWriter w;
    bool ok = w.open(path, options);
    for (qsizetype i = 0; ok && i < rows.size(); ++i)
        ok = w.writeRow(rows[i]);
    // cancel() leaves error_ alone, so the reason is still there to be copied below.
    ok = ok ? w.finish() : (w.cancel(), false);
    if (!ok && error)
        *error = w.errorString();
    return ok;
}

}  // namespace quorvel
