/*
 * Copies a terminal's operation log into the database page by page, skipping what an earlier
 * download stored. The newest stored time is read first; each page is then requested, turned into
 * rows, filtered by that time and stored before the next is requested. Failures pass through two
 * helpers that log and return false, and a database failure also sets a flag that tells it from a
 * terminal failure. The free function at the end wraps this in a database connection of its own.
 */
#include "MachineLogDownload.h"

#include "Database.h"
#include "TerminalTime.h"
#include "TextFormat.h"

#include <QTimeZone>

namespace quorvel {

namespace {

constexpr MessageText kLogFailed{"Msg189", "下载日志失败"};
constexpr MessageText kLogDone{"Msg190", "下载日志记录完成，记录总数：%d ，读取成功：%d "};

// Terminal times and stored times compare by their wall-clock fields alone.
QDateTime WallClock(const QDateTime& t)
{
    // The date and clock fields are kept and only labelled UTC, so no zone offset enters the
    // comparison.
    return QDateTime(t.date(), t.time(), QTimeZone::utc());
}

}  // namespace

std::optional<MachineLogRow> MachineLogRowOf(const QString& clientId, const MachineLogEntry& entry)
{
    // Log times are always counted in days from the base day, whatever rule the terminal's records follow.
    const std::optional<QDateTime> time = DecodeTerminalTime(entry.Seconds, true);
    if (!time)
        return std::nullopt;
    MachineLogRow row;
    row.Clientid = clientId;
    row.Userid = QString::number(entry.UserId);
    row.CheckTime = WallClock(*time);
    row.ULog = entry.Text;
    return row;
}

MachineLogDownload::MachineLogDownload(CommandSession& session, QSqlDatabase db, QString clientId)
    : s_(session), db_(std::move(db)), clientId_(std::move(clientId))
{
}

bool MachineLogDownload::fail(const QString& caption)
{
    s_.log(caption, kLogFailed);
    return false;
}

bool MachineLogDownload::failDatabase(const QString& caption, const QString& error)
{
    DatabaseFailed = true;
    databaseError = error;
    // One line in the memo, whatever the database's text holds.
    s_.context().log(caption, QString(error).simplified());
    return fail(caption);
}

bool MachineLogDownload::SaveMachineLogPage(const QList<MachineLogEntry>& entries,
                                            const std::optional<QDateTime>& lastTime)
{
    const std::optional<QDateTime> after = lastTime ? std::optional<QDateTime>(WallClock(*lastTime)) : std::nullopt;
    QList<MachineLogRow> rows;
    for (const MachineLogEntry& e : entries) {
        // An entry whose time does not decode is dropped without failing the page, and one at
        // exactly the newest stored time counts as stored already.
        const std::optional<MachineLogRow> row = MachineLogRowOf(clientId_, e);
        if (row && (!after || row->CheckTime > *after))
            rows << *row;
    }
    return StoreMachineLogRows(db_, rows, &databaseError);
}

bool MachineLogDownload::DownloadMachineLog(const QString& caption, qint64 machineSid)
{
    OperationContext& ctx = s_.context();
    ctx.progress(0, 100);
    TransferTotal = 0;
    TransferOk = 0;
    DatabaseFailed = false;
    // Read once: rows stored by an earlier page would raise the newest time, and a later page
    // holding older entries would then be skipped.
    const NewestLogTime newest = NewestMachineLogTime(db_, clientId_);
    if (!newest.ok)
        return failDatabase(caption, newest.error);
    int position = 0;
    for (int page = 0; !ctx.stopRequested(); ++page) {
        const auto entries = ReadMachineLogPage(s_, machineSid, page == 0);
        if (!entries)
            return fail(caption);
        // Every page is compared with the newest time stored before the download began.
        if (!SaveMachineLogPage(*entries, newest.time))
            return failDatabase(caption, databaseError);
        const int n = static_cast<int>(entries->size());
        // The number of pages is not known ahead, so the gauge starts over after 100 pages.
        if (position >= 100)
            position = 0;
        ctx.progress(++position, 100);
        TransferTotal += n;
        TransferOk += n;
        // Only a short page marks the end, so a log of 16 entries at 8 a page takes a third, empty
        // page.
        if (n < kMachineLogPageEntries) {
            ctx.log(caption, FormatTextV(s_.text(kLogDone), TransferTotal, TransferOk));
            ctx.progress(100, 100);
            return true;
        }
    }
    // Reached only by a stop request; the pages stored so far remain and no failure is logged.
    return false;
}

bool DownloadMachineLog(CommandSession& s, const QString& connection, const QString& caption, qint64 machineSid)
{
    // Declared before the download object, so the connection is destroyed after it.
    TDM db;
    if (!db.open(connection)) {
        s.context().log(caption, db.lastError());
        s.log(caption, kLogFailed);
        return false;
    }
    MachineLogDownload d(s, db.database(), QString::number(machineSid));
    return d.DownloadMachineLog(caption, machineSid);
}

}  // namespace quorvel
