/*
 * Moves attendance records, staff rows and fingerprint templates between a USB disk and the
 * program's database and template folder. RunUsbDisk opens a database and starts one of three
 * runs: records in, staff in, or backup out. The two imports first load the staff index, then take
 * the disk's files one by one; binary files go through openDiskFile and eachRecord, which hand
 * single records to a callback. Attendance rows gather in pending_ and are stored in pages, so an
 * import must end with flushRecords. The UsbImport counters belong to the file being read and
 * start again with the next. A backup builds its five files beside the old ones and replaces those
 * only when all five are complete.
 */
#include "UsbDiskTransfer.h"

#include "CodePage.h"
#include "Commands.h"
#include "DateTimeText.h"
#include "DecimalText.h"
#include "StaffTransfer.h"
#include "TemplateFiles.h"
#include "TerminalTime.h"
#include "TextFormat.h"
#include "Transaction.h"
#include "UsbDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <array>
#include <memory>

namespace quorvel {

namespace {

constexpr MessageText kBackupStart{"Msg198", "开始 备份人员信息到U盘..."};
constexpr MessageText kBackupDone{"Msg201", "备份人员信息到U盘 完成！"};
constexpr MessageText kNoStaffMember{"Msg203", "人员编号不存在"};
constexpr MessageText kDuplicate{"Msg204", "重复记录："};
constexpr MessageText kNoMachineNumber{"Msg205", "该文件夹不包含机器号！"};
constexpr MessageText kRecordsStart{"Msg206", "开始读取记录..."};
constexpr MessageText kBadFile{"Msg207", "文件内容不正确！"};
// The total comes first and the stored count second; callers of FormatTextV must pass the values
// in the order of the placeholders.
constexpr MessageText kRecordsDone{"Msg208", "考勤记录总数：%d ；读取成功：%d"};
constexpr MessageText kStaffStart{"Msg209", "开始读取人员资料..."};
constexpr MessageText kStaffDone{"Msg210", "人员资料总数：%d ；读取成功：%d"};
constexpr MessageText kTemplatesStart{"Msg211", "开始读取指纹模板..."};
constexpr MessageText kTemplatesDone{"Msg212", "指纹模板总数：%d ；读取成功：%d"};
// The first number is the records the file holds, the second the count in its header.
constexpr MessageText kShortFile{"MsgUsbShortFile", "文件只含 %d 条资料，少于文件头所记的 %d 条，已读取文件中的资料"};
constexpr MessageText kNoStatus{"MsgUsbNoStatus", "考勤状态不存在"};
constexpr MessageText kStatusSkipped{"MsgUsbStatusSkipped", "考勤状态不存在的记录：%d 条，未保存"};
constexpr MessageText kBadTemplate{"MsgUsbBadTemplate", "人员编号或指纹编号不正确的模板"};
constexpr MessageText kTemplatesSkipped{"MsgUsbTemplatesSkipped", "人员编号或指纹编号不正确的模板：%d 个，未保存"};
constexpr MessageText kTemplateNotSaved{"MsgUsbTemplateNotSaved", "指纹模板保存失败：%s"};
constexpr MessageText kRecordNotStored{"MsgUsbRecordNotStored", "记录保存失败：%s"};
constexpr MessageText kStaffNotBackedUp{"MsgUsbStaffSkipped", "人员 %s 的%s超出U盘文件的范围，未备份"};
constexpr MessageText kFieldUserid{"MsgUsbFieldUserid", "人员编号"};
constexpr MessageText kFieldPassword{"MsgUsbFieldPassword", "密码"};
constexpr MessageText kFieldCard{"MsgUsbFieldCard", "卡号"};
constexpr MessageText kFileFull{"MsgUsbFileFull", "U盘文件最多容纳 %d 条资料，人员 %s 未备份"};
constexpr MessageText kBackupNotWritten{"MsgUsbBackupFailed", "无法写入U盘文件 %s：%s"};
constexpr MessageText kBackupKept{"MsgUsbBackupKept", "备份人员信息到U盘 未完成，U盘上原有的备份未改变"};
constexpr MessageText kBackupPartly{"MsgUsbBackupPartly", "备份人员信息到U盘 未完成，只有前面的文件已替换"};

// Rows gathered before they go to the database together. A larger page means more rows stored one
// by one again when the database refuses the page.
constexpr int kRecordPage = 100;
constexpr int kProgressStep = 50;
constexpr qint64 kMaxCsvLine = 64 * 1024;
// Status indexes run from 0 to 15; both record imports check against this before they index
// env_.status.
constexpr int kStatusEntries = 16;
constexpr int kFingers = 10;
// The device family whose bak.zw gets all ten fingers and whose verification modes above 4 are
// kept in the root staff files.
constexpr int kFamilyTenFingers = 6;

// Families whose staff is imported from the exchange folder as 82-byte records. For the others
// ImportStaff reads the bak files of the drive's root and of the machine folders.
bool StaffPassOneFamily(int family)
{
    return family == 5 || family == 10 || family == 11 || family == 14;
}

// Tries the open itself instead of asking for permissions. An empty path, which stands for an
// entry that was not found, counts as not readable.
bool Readable(const QString& path)
{
    if (path.isEmpty())
        return false;
    QFile f(path);
    return f.open(QIODevice::ReadOnly);
}

// The next line of a text file without its line end; a line longer than
// the limit is cut there and the rest of it skipped. False at the end.
bool ReadTextLine(QFile& f, QByteArray& line)
{
    if (f.atEnd())
        return false;
    line = f.readLine(kMaxCsvLine);
    // A line is whole when it has its line end or when it is the last one of a file without a
    // final line end. Otherwise readLine stopped at the limit and the rest is still waiting in the
    // file.
    const bool whole = line.endsWith('\n') || f.atEnd();
    // Reads the rest of an overlong line away in pieces of at most the limit, so it neither fills
    // memory nor comes back as a record line of its own.
    while (!whole && !f.atEnd()) {
        if (f.readLine(kMaxCsvLine).endsWith('\n'))
            break;
    }
    // Takes off "\r\n" as well as a lone "\n". An empty line therefore gives an empty array with
    // true, which keeps it apart from the end of the file.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return true;
}

// Empty texts are stored as NULL, the way a cleared field is.
QVariant TextOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// Runs one statement with its values bound by position, so their order must be that of the
// question marks. The error text is written without a check, so the pointer must not be null.
bool Exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error)
{
    QSqlQuery q(db);
    if (!q.prepare(sql)) {
        *error = q.lastError().text();
        return false;
    }
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

// One row of a transaction: a refused row takes back itself alone (and
// PostgreSQL goes on with the transaction). Outside a transaction the row is
// its own.
bool InSavepoint(const Transaction& t, const QSqlDatabase& db, const std::function<bool()>& write)
{
    // Without an open transaction there is nothing to set a savepoint in; the write then stands or
    // falls by itself.
    if (!t.isOpen())
        return write();
    QSqlQuery q(db);
    // If the savepoint cannot be set the write is not tried, and the caller gets false with its
    // error text still empty.
    if (!q.exec(QStringLiteral("SAVEPOINT usb_row")))
        return false;
    const bool ok = write();
    if (!ok)
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT usb_row"));
    // Needed after a rollback too: ROLLBACK TO undoes the row but leaves the savepoint standing.
    // Releasing it lets the next row use the same name without savepoints piling up.
    q.exec(QStringLiteral("RELEASE SAVEPOINT usb_row"));
    return ok;
}

// Tells whether a stored row is the one that was handed in. flushRecords uses it to find which
// rows of a page were left out as already stored.
bool SameRecord(const CheckinoutRow& a, const CheckinoutRow& b)
{
    return a.Sensorid == b.Sensorid && a.Userid == b.Userid && a.CheckTime == b.CheckTime
        && a.CheckTimeText == b.CheckTimeText;
}

QString TimeText(const QDateTime& t)
{
    return t.toString(QString::fromLatin1(kDateTimeFormat));
}

// A time of records.csv: the date and the time in the program's formats
// (a single digit where two may stand, seconds optional).
std::optional<QDateTime> CsvTime(const QString& date, const QString& time)
{
    const QDate d = QDate::fromString(date.trimmed(), QStringLiteral("yyyy-M-d"));
    // "8:30:15" is read here. "8:30" fails for want of seconds and is read by the second format as
    // 8:30:00.
    QTime t = QTime::fromString(time.trimmed(), QStringLiteral("H:m:s"));
    if (!t.isValid())
        t = QTime::fromString(time.trimmed(), QStringLiteral("H:m"));
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    // Wall-clock times, kept in UTC only so that no daylight-saving rule moves them.
    return QDateTime(d, t, QTimeZone::utc());
}

// One file of the backup, built beside the file it replaces.
struct BackupFile {
    DiskFileKind kind;
    QString path;
    // Writes go to a temporary file until commit(). Destroying the object without a commit drops
    // that file and leaves the one at path untouched, which is how an early return from Backup
    // cleans up.
    std::unique_ptr<QSaveFile> file;
    // Records added so far. It reaches the header only in finish().
    quint32 count = 0;
    bool broken = false;  // a write failed

    // Writes a header with count 0 first, to hold the place until the number of records is known.
    bool open()
    {
        file = std::make_unique<QSaveFile>(path);
        // Without this QSaveFile could write straight into the old file when no temporary one can
        // be made beside it, and a run broken off would have destroyed the old backup. Now the
        // open fails instead.
        file->setDirectWriteFallback(false);
        return file->open(QIODevice::WriteOnly) && put(DiskFileHeader(kind, 0));
    }
    bool put(const QByteArray& bytes)
    {
        // Once a write has failed nothing more is written, so the flag stays set and the file
        // cannot pass finish() with a hole in it.
        broken = broken || file->write(bytes) != bytes.size();
        return !broken;
    }
    // False when the file holds as many records as its count can say.
    bool add(const QByteArray& record)
    {
        if (count >= kDiskMaxCount)
            return false;
        ++count;
        // A failed write is not reported by the return value, which speaks only of the count. The
        // caller has to look at broken.
        put(record);
        return true;
    }
    // The count in the header; the file is complete then, but not yet in place.
    bool finish() { return !broken && file->seek(0) && put(DiskFileHeader(kind, count)) && file->flush(); }
    QString error() const { return file ? file->errorString() : QString(); }
};

// A staff row of the database as the backup reads it.
struct BackupRow {
    // Kept as text: Backup parses it for the records but names the staff member in its messages
    // exactly as stored.
    QString userid;
    QString name;
    // Trimmed when read; empty means no card and is written as card 0.
    QString cardnum;
    int mgFlag = 0;
    QString pwd;
    int userFlag = 0;
    int groupid = 0;
    int deptid = 0;
};

}  // namespace

UsbDiskTransfer::UsbDiskTransfer(OperationContext& ctx, TDM& db, UsbDiskEnv env)
    : ctx_(ctx), db_(db), env_(std::move(env))
{
}

// The key is read as Latin-1 and the text as UTF-8, so keys must stay plain ASCII and this source
// must be saved as UTF-8.
QString UsbDiskTransfer::text(const MessageText& m) const
{
    return env_.lang.message(QString::fromLatin1(m.key), QString::fromUtf8(m.text));
}

// Remembers a stop request once seen, so every later check of the run agrees. The runs report
// stopped_ itself at their end: a request that no check has seen does not mark a finished run as
// stopped.
bool UsbDiskTransfer::stopped()
{
    if (ctx_.stopRequested())
        stopped_ = true;
    return stopped_;
}

void UsbDiskTransfer::progress(qint64 done, qint64 total, bool force)
{
    // Reports at every 50th step and at the end. With a total of 120 the calls for 50, 100 and 120
    // get through, and the others are dropped to keep the load on the display low.
    if (force || done % kProgressStep == 0 || done == total)
        ctx_.progress(int(done), int(total));
}

// Fills staff_ from the database. Both imports need it before the first record, because they look
// each user id up there and not in the table. Backup reads the table itself and does without it.
bool UsbDiskTransfer::loadStaff()
{
    QString error;
    if (staff_.load(db_.database(), QString(), &error))
        return true;
    bare(error);
    return false;
}

// ---------------------------------------------------------------- records

void UsbDiskTransfer::keepRecord(const CheckinoutRow& row, const QString& label)
{
    // The label travels with the row, since whether it is a duplicate or refused is known only
    // when the page is stored.
    pending_.append({row, label});
    if (pending_.size() >= kRecordPage)
        flushRecords();
}

void UsbDiskTransfer::flushRecords()
{
    if (pending_.isEmpty())
        return;
    const QSqlDatabase db = db_.database();
    QList<CheckinoutRow> rows;
    rows.reserve(pending_.size());
    // A page is handed over in the order of pending_; the matching below depends on that.
    for (const PendingRecord& p : pending_)
        rows << p.row;
    const PageStore page = StoreCheckinoutRows(db, rows);
    if (page.ok) {
        // The rows that went in come back in order; the others were stored before.
        qsizetype next = 0;
        for (const PendingRecord& p : pending_) {
            // Walks both lists side by side. With A, B, C pending and A, C returned, A matches, B
            // does not match C and is reported as a duplicate, then C matches. If the returned
            // rows came in another order, stored rows would be reported as duplicates.
            if (next < page.rows.size() && SameRecord(p.row, page.rows[next]))
                ++next;
            else
                bare(text(kDuplicate) + p.label);
        }
        UsbImportOkCount += page.stored;
    } else {
        // One at a time, so that a row the database refuses costs itself alone.
        for (const PendingRecord& p : pending_) {
            // A list of one row goes through the same store function, so stored is 1 for a new row
            // and 0 for one that was there before.
            const PageStore one = StoreCheckinoutRows(db, {p.row});
            if (!one.ok)
                bare(FormatTextV(text(kRecordNotStored), p.label.trimmed() + QStringLiteral(": ") + one.error.simplified()));
            else if (one.stored == 0)
                bare(text(kDuplicate) + p.label);
            UsbImportOkCount += one.stored;
        }
    }
    pending_.clear();
}

// Opens and checks a binary file and starts the counters for it. When the open fails it gives
// nothing and writes no message; a file of the wrong size is reported. In both cases the counters
// keep their old values.
std::optional<DiskFileShape> UsbDiskTransfer::openDiskFile(QFile& f, DiskFileKind kind)
{
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    ctx_.progress(0, 0);
    // Reading the header also leaves the file at the first record. eachRecord reads on from there
    // without a seek, so nothing may move the position in between.
    const DiskFileShape shape = DiskFileShapeOf(kind, f.size(), f.read(DiskHeaderSize(kind)));
    if (!shape.ok) {
        bare(text(kBadFile));
        return std::nullopt;
    }
    // The total is what the header claims, not what the file holds. A file with count 10 and 7
    // records gives total 10 and at most 7 read. The count has 24 bits and fits an int.
    UsbImportTotal = int(shape.count);
    UsbImportOkCount = 0;
    UsbImportSkipped = 0;
    if (shape.isShort())
        bare(FormatTextV(text(kShortFile), qint64(shape.held), qint64(shape.count)));
    return shape;
}

void UsbDiskTransfer::eachRecord(QFile& f, const DiskFileShape& shape, const std::function<void(const QByteArray&)>& take)
{
    const qsizetype size = DiskRecordSize(shape.kind);
    const qint64 n = shape.toRead();
    // The stop is checked before each record, so the record in hand is always finished.
    for (qint64 i = 0; i < n && !stopped(); ++i) {
        const QByteArray bytes = f.read(size);
        if (bytes.size() != size)
            break;  // the file shrank while it was read
        take(bytes);
        progress(i + 1, n);
    }
    progress(n, n, true);
}

void UsbDiskTransfer::ImportRecordsKq(bool withMachineNumber, const QString& file)
{
    bare(QDir::toNativeSeparators(file));
    // Without a machine folder the records are stored with "0" as their Sensorid.
    UsbMachineNumber = 0;
    if (withMachineNumber) {
        // The number comes from the name of the folder the file lies in. Without it the file is
        // not read at all, since its rows could not be told apart by machine.
        const std::optional<qint64> n = MachineNumberOfFolder(QFileInfo(file).dir().dirName());
        if (!n) {
            bare(text(kNoMachineNumber));
            return;
        }
        UsbMachineNumber = *n;
    }
    stamped(text(kRecordsStart));
    QFile f(file);
    const std::optional<DiskFileShape> shape = openDiskFile(f, DiskFileKind::KqRecords);
    if (!shape)
        return;
    const QString sensorid = QString::number(UsbMachineNumber);
    eachRecord(f, *shape, [&](const QByteArray& bytes) {
        const AttRecord r = DecodeAttRecord(reinterpret_cast<const uchar*>(bytes.constData()));
        // Drops the top bit of the status byte: 0x81 gives index 1. What remains can still be up
        // to 127, hence the check against 16 below.
        const int index = r.StatusByte & 0x7F;
        const std::optional<QDateTime> time = DecodeTerminalTime(r.Seconds, true);
        // Begins with a space because it is appended directly to the message texts.
        const QString label = u' ' + QString::number(r.UserId) + u' ' + (time ? TimeText(*time) : QString());
        // Checked before the staff lookup, so a record that fails both is counted as skipped and
        // reported once. Leaving the callback here only passes on to the next record.
        if (index >= kStatusEntries || !time) {
            ++UsbImportSkipped;
            bare(text(kNoStatus) + label);
            return;
        }
        if (staff_.staff(r.UserId).isEmpty()) {
            bare(text(kNoStaffMember) + label);
            return;
        }
        CheckinoutRow row;
        row.Userid = QString::number(r.UserId);
        row.CheckTime = *time;
        row.CheckType = env_.status[size_t(index)].StatusChar;
        row.Sensorid = sensorid;
        row.WorkType = int(r.WorkCode);
        row.AttFlag = r.VerifyFlags;
        row.statusIndex = index;
        keepRecord(row, label);
    });
    // Stores the last, partly filled page, also after a stop. It has to come before the summary,
    // which would otherwise miss those rows in the read count.
    flushRecords();
    stamped(FormatTextV(text(kRecordsDone), UsbImportTotal, UsbImportOkCount));
    if (UsbImportSkipped > 0)
        bare(FormatTextV(text(kStatusSkipped), UsbImportSkipped));
}

void UsbDiskTransfer::ImportRecordsCsv(const QString& file)
{
    bare(QDir::toNativeSeparators(file));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes;
    // The header line is checked before anything is counted, so a refused file leaves the counters
    // alone.
    if (!ReadTextLine(f, bytes) || !CsvHeaderOk(AnsiToWideCP(0, bytes))) {
        bare(text(kBadFile));
        return;
    }
    stamped(text(kRecordsStart));
    UsbImportTotal = 0;
    UsbImportOkCount = 0;
    UsbImportSkipped = 0;
    ctx_.progress(0, 0);
    while (!stopped() && ReadTextLine(f, bytes)) {
        const QString line = AnsiToWideCP(0, bytes);
        if (CsvRecordsEnd(line))
            break;
        // Counted before any check, because the number of lines is not known beforehand; the total
        // in the summary includes lines that are not stored.
        ++UsbImportTotal;
        const CsvRecord r = SplitCsvRecord(line);
        const QString label = u' ' + r.userId + u' ' + r.date + u' ' + r.time;
        const std::optional<quint64> number = StaffNumber(r.userId);
        if (!number || staff_.staff(*number).isEmpty()) {
            bare(text(kNoStaffMember) + label);
            continue;
        }
        const std::optional<quint64> index = ParseDigits(r.status.trimmed(), 9);
        const std::optional<QDateTime> time = CsvTime(r.date, r.time);
        if (!index || !time) {
            bare(text(kDuplicate) + label);
            continue;
        }
        if (*index >= kStatusEntries) {
            ++UsbImportSkipped;
            bare(text(kNoStatus) + label);
            continue;
        }
        CheckinoutRow row;
        row.Userid = QString::number(*number);
        row.CheckTime = *time;
        row.CheckType = env_.status[size_t(*index)].StatusChar;
        // The empty text, not NULL: the record index tells stored rows apart by it.
        row.Sensorid = QStringLiteral("");
        row.statusIndex = int(*index);
        keepRecord(row, label);
    }
    flushRecords();
    stamped(FormatTextV(text(kRecordsDone), UsbImportTotal, UsbImportOkCount));
    if (UsbImportSkipped > 0)
        bare(FormatTextV(text(kStatusSkipped), UsbImportSkipped));
}

UsbRunEnd UsbDiskTransfer::ImportRecords(const QString& drive)
{
    UsbRunEnd end;
    if (!loadStaff()) {
        end.failed = true;
        return end;
    }
    // Passes over files that cannot be opened. After a stop it does nothing, so the loops below
    // simply run out.
    const auto take = [&](const QString& file, bool withNumber) {
        if (stopped() || !Readable(file))
            return;
        end.found = true;
        ImportRecordsKq(withNumber, file);
    };
    for (const QString& file : FindUsbDataFiles(UsbDataKind::Records, FindDiskEntry(drive, QLatin1String(kExchangeFolder), true)))
        take(file, false);
    for (const QString& folder : ListMachineFolders(drive))
        take(FindDiskEntry(folder, QStringLiteral("bak.kq"), false), true);
    const QString csv = FindDiskEntry(drive, QStringLiteral("records.csv"), false);
    if (!stopped() && !csv.isEmpty()) {
        end.found = true;
        ImportRecordsCsv(csv);
    }
    end.stopped = stopped_;
    return end;
}

// ---------------------------------------------------------------- staff

bool UsbDiskTransfer::saveImportedUser(const UsbStaffRecord& s, QString* error)
{
    const QSqlDatabase db = db_.database();
    // Card 0 means none and is stored as NULL.
    const QVariant card = s.card > 0 ? QVariant(QString::number(s.card)) : QVariant(QMetaType(QMetaType::QString));
    const QString existing = staff_.staff(s.userId);
    if (existing.isEmpty()) {
        const QString userid = QString::number(s.userId);
        if (!Exec(db,
                  QStringLiteral("Insert into Userinfo(Userid,Name,Pwd,Cardnum,MgFlag,UserFlag,Groupid) "
                                 "values(?,?,?,?,?,?,?)"),
                  {userid, TextOrNull(s.name), TextOrNull(s.password), card, s.mgFlag, s.verifyMode, s.group}, error))
            return false;
        // Makes a second record of the same user id in this run an update instead of another
        // insert.
        staff_.addStaff(s.userId, userid);
        return true;
    }
    // A name the file does not give leaves the stored one as it is.
    QString sets = QStringLiteral("Pwd=?,Cardnum=?,MgFlag=?,UserFlag=?,Groupid=?");
    QVariantList values{TextOrNull(s.password), card, s.mgFlag, s.verifyMode, s.group};
    if (!s.name.isEmpty()) {
        // The column and its value are both put in front, so the question marks and the values
        // keep the same order. The user id for the where clause is added last for the same reason.
        sets.prepend(QStringLiteral("Name=?,"));
        values.prepend(s.name);
    }
    values << existing;
    return Exec(db, QStringLiteral("Update Userinfo set ") + sets + QStringLiteral(" where Userid=?"), values, error);
}

void UsbDiskTransfer::ImportUserFile(DiskFileKind kind, const QString& file)
{
    bare(QDir::toNativeSeparators(file));
    stamped(text(kStaffStart));
    QFile f(file);
    const std::optional<DiskFileShape> shape = openDiskFile(f, kind);
    if (!shape)
        return;
    const QSqlDatabase db = db_.database();
    // All rows of the file go in with one commit. After a stop the rows read so far are still
    // committed.
    Transaction rows(db);
    // The index learns of the rows as they go in; rows taken back must not
    // leave it believing in them.
    const TerminalStaffIndex before = staff_;
    eachRecord(f, *shape, [&](const QByteArray& bytes) {
        const UsbStaffRecord s = DecodeUsbStaffRecord(kind, bytes);
        QString error;
        // A copy for each row: saveImportedUser may have changed the index, and a row that is
        // taken back must not be found there by the next record.
        const TerminalStaffIndex beforeRow = staff_;
        if (InSavepoint(rows, db, [&] { return saveImportedUser(s, &error); })) {
            ++UsbImportOkCount;
        } else {
            staff_ = beforeRow;
            bare(FormatTextV(text(kStaffNotStored), QString::number(s.userId) + QStringLiteral(": ") + error.simplified()));
        }
    });
    QString error;
    // A failed commit takes back the whole file, so the index returns to its state before the file
    // and the read count to 0. With no open transaction each row already stands on its own.
    if (rows.isOpen() && !rows.commit(&error)) {
        bare(FormatTextV(text(kStaffNotStored), error.simplified()));
        staff_ = before;
        UsbImportOkCount = 0;
    }
    stamped(FormatTextV(text(kStaffDone), UsbImportTotal, UsbImportOkCount));
}

void UsbDiskTransfer::ImportTemplateFile(const QString& file)
{
    bare(QDir::toNativeSeparators(file));
    stamped(text(kTemplatesStart));
    QFile f(file);
    const std::optional<DiskFileShape> shape = openDiskFile(f, DiskFileKind::Templates);
    if (!shape)
        return;
    eachRecord(f, *shape, [&](const QByteArray& bytes) {
        const UsbTemplateEntry e = DecodeUsbTemplateEntry(bytes);
        // The file name comes from the parsed numbers alone.
        const QString path = e.finger >= 1 && e.finger <= kFingers
            ? TemplateFilePath(env_.programDir, e.userId, e.finger - 1, TemplateKind::Fingerprint)
            : QString();
        if (path.isEmpty()) {
            ++UsbImportSkipped;
            bare(text(kBadTemplate) + u' ' + QString::number(e.userId) + u' ' + QString::number(e.finger));
        } else if (SaveTemplateFile(path, e.data, TemplateKind::Fingerprint)) {
            ++UsbImportOkCount;
        } else {
            bare(FormatTextV(text(kTemplateNotSaved), QDir::toNativeSeparators(path)));
        }
    });
    stamped(FormatTextV(text(kTemplatesDone), UsbImportTotal, UsbImportOkCount));
    if (UsbImportSkipped > 0)
        bare(FormatTextV(text(kTemplatesSkipped), UsbImportSkipped));
}

UsbRunEnd UsbDiskTransfer::ImportStaff(const QString& drive)
{
    UsbRunEnd end;
    if (!loadStaff()) {
        end.failed = true;
        return end;
    }
    if (StaffPassOneFamily(env_.deviceFamily)) {
        const QString exchange = FindDiskEntry(drive, QLatin1String(kExchangeFolder), true);
        for (const QString& file : FindUsbDataFiles(UsbDataKind::Staff, exchange)) {
            if (stopped() || !Readable(file))
                continue;
            end.found = true;
            ImportUserFile(DiskFileKind::Staff82, file);
            const QString partner = TemplatePartnerOf(file);
            // The templates that belong to a staff file are read right after it and may be
            // missing.
            if (!stopped() && Readable(partner))
                ImportTemplateFile(partner);
        }
    } else {
        // The root of the drive comes first, then the machine folders, so for a user found in
        // several places the later record updates the earlier one.
        const QStringList folders = QStringList{drive} + ListMachineFolders(drive);
        for (const QString& folder : folders) {
            for (const auto& [name, kind] : {std::pair{"bak.yg5", DiskFileKind::Staff39},
                                             std::pair{"bak.yg2", DiskFileKind::Staff28}}) {
                const QString file = FindDiskEntry(folder, QLatin1String(name), false);
                if (stopped() || !Readable(file))
                    continue;
                // Set for a staff file only; a folder that holds nothing but templates is still
                // read but does not count as found.
                end.found = true;
                ImportUserFile(kind, file);
            }
            const QString templates = FindDiskEntry(folder, QStringLiteral("bak.zw"), false);
            if (!stopped() && Readable(templates))
                ImportTemplateFile(templates);
        }
    }
    end.stopped = stopped_;
    return end;
}

// ---------------------------------------------------------------- backup

UsbRunEnd UsbDiskTransfer::Backup(const QString& drive)
{
    UsbRunEnd end;
    // The whole table is read before the disk is touched, so a failed query or an empty table
    // leaves the disk as it was.
    QList<BackupRow> rows;
    {
        QSqlQuery q(db_.database());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral(
                "Select Userid, Name, Cardnum, MgFlag, Pwd, UserFlag, Groupid, Deptid from Userinfo order by Userid"))) {
            bare(q.lastError().text());
            end.failed = true;
            return end;
        }
        while (q.next()) {
            rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString().trimmed(), q.value(3).toInt(),
                         q.value(4).toString().trimmed(), q.value(5).toInt(), q.value(6).toInt(), q.value(7).toInt()});
        }
    }
    if (rows.isEmpty()) {
        end.noStaff = true;
        return end;
    }
    stamped(text(kBackupStart));
    bool replacedAny = false;
    // Ends the backup with one message for the file and one for the state of the disk: the old
    // backup is unchanged as long as no file has been committed, and partly replaced after the
    // first.
    const auto failed = [&](const QString& path, const QString& why) {
        bare(FormatTextV(text(kBackupNotWritten), QDir::toNativeSeparators(path), why));
        stamped(text(replacedAny ? kBackupPartly : kBackupKept));
        end.failed = true;
        return end;
    };

    // A link on the disk would have the backup write wherever it points.
    const QString link = QStringLiteral("a link on the disk is not written through");
    QString exchange = FindDiskEntry(drive, QLatin1String(kExchangeFolder), true);
    if (!exchange.isEmpty() && QFileInfo(exchange).isSymLink())
        return failed(exchange, link);
    if (exchange.isEmpty()) {
        exchange = QDir(drive).filePath(QLatin1String(kExchangeFolder));
        if (!QDir(drive).mkdir(QLatin1String(kExchangeFolder)))
            return failed(exchange, QStringLiteral("the folder cannot be made"));
    }
    // A file of the name in another letter case is the one replaced.
    const auto place = [](const QString& folder, const char* name) {
        const QString found = FindDiskEntry(folder, QLatin1String(name), false);
        return found.isEmpty() ? QDir(folder).filePath(QLatin1String(name)) : found;
    };
    // The references below go by position, and the files are put in place in this order.
    std::array<BackupFile, 5> files{{
        {DiskFileKind::Staff82, place(exchange, "YG"), {}, 0, false},
        {DiskFileKind::Templates, place(exchange, "ZW"), {}, 0, false},
        {DiskFileKind::Staff28, place(drive, "bak.yg2"), {}, 0, false},
        {DiskFileKind::Staff39, place(drive, "bak.yg5"), {}, 0, false},
        {DiskFileKind::Templates, place(drive, "bak.zw"), {}, 0, false},
    }};
    BackupFile& yg = files[0];
    BackupFile& zw = files[1];
    BackupFile& yg2 = files[2];
    BackupFile& yg5 = files[3];
    BackupFile& bakZw = files[4];
    for (BackupFile& file : files) {
        if (QFileInfo(file.path).isSymLink())
            return failed(file.path, link);
        // All five are opened before the first staff member, so a disk that cannot be written is
        // noticed at once.
        if (!file.open())
            return failed(file.path, file.error());
    }
    // bak.zw gets fingers 1 and 2 only, except for the family with ten. ZW in the exchange folder
    // gets all ten in either case.
    const int rootFingers = env_.deviceFamily == kFamilyTenFingers ? kFingers : 2;
    const qint64 n = rows.size();
    ctx_.progress(0, int(n));
    for (qint64 i = 0; i < n; ++i) {
        if (stopped()) {
            end.stopped = true;
            return end;  // the files being built are dropped; the old ones stay
        }
        const BackupRow& row = rows[i];
        const std::optional<quint64> id = ParseUserId(row.userid);
        const std::optional<quint64> card = row.cardnum.isEmpty() ? std::optional<quint64>(0) : ParseDigits(row.cardnum, 10);
        // The user id is judged before the card, so a row with both wrong is reported for its user
        // id.
        UsbStaffRefusal why = !id ? UsbStaffRefusal::UserId : !card ? UsbStaffRefusal::Card : UsbStaffRefusal::None;
        UsbStaffRecord s;
        s.userId = id.value_or(0);
        s.card = card.value_or(0);
        s.name = row.name;
        s.password = row.pwd;
        s.mgFlag = row.mgFlag;
        // The exchange folder's record: group 1, no department, mode 6 for none.
        UsbStaffRecord exchangeStaff = s;
        exchangeStaff.group = 1;
        exchangeStaff.verifyMode = row.userFlag == 0 ? 6 : quint8(row.userFlag & 0xFF);
        UsbStaffRecord rootStaff = s;
        rootStaff.department = quint8(row.deptid & 0xFF);
        rootStaff.group = quint8(row.groupid & 0xFF);
        // Modes above 4 become 0 for the root files unless the family is 6. Mode 5 is written as 0
        // for family 5 and as 5 for family 6.
        rootStaff.verifyMode = row.userFlag > 4 && env_.deviceFamily != kFamilyTenFingers ? 0 : quint8(row.userFlag & 0xFF);
        std::optional<QByteArray> r82, r28, r39;
        // The encodings run one after the other and stop at the first refusal, so r39 has a value
        // only when all three succeeded. A password that fits the 4-byte field but not the 3-byte
        // ones keeps the staff member out of every file.
        if (why == UsbStaffRefusal::None && (r82 = EncodeUsbStaffRecord(DiskFileKind::Staff82, exchangeStaff, &why))
            && (r28 = EncodeUsbStaffRecord(DiskFileKind::Staff28, rootStaff, &why)))
            r39 = EncodeUsbStaffRecord(DiskFileKind::Staff39, rootStaff, &why);
        // A staff member is in every file or in none, so the files list the same staff.
        if (!r39) {
            const MessageText& field = why == UsbStaffRefusal::UserId ? kFieldUserid
                : why == UsbStaffRefusal::Card                 ? kFieldCard
                                                               : kFieldPassword;
            bare(FormatTextV(text(kStaffNotBackedUp), row.userid, text(field)));
            progress(i + 1, n);
            continue;
        }
        // The three staff files always receive their records together and have equal counts, so a
        // full one shows at yg, before any of them has taken the record.
        if (!yg.add(*r82) || !yg2.add(*r28) || !yg5.add(*r39)) {
            bare(FormatTextV(text(kFileFull), qint64(kDiskMaxCount), row.userid));
            progress(i + 1, n);
            continue;
        }
        for (int f = 0; f < kFingers; ++f) {
            const std::optional<QByteArray> t = ReadTemplateFile(
                TemplateFilePath(env_.programDir, *id, f, TemplateKind::Fingerprint), TemplateKind::Fingerprint);
            // A finger without a readable template, or one that cannot be encoded, is left out;
            // the staff record stays.
            const std::optional<QByteArray> entry = t ? EncodeUsbTemplateEntry({*id, f + 1, *t}) : std::nullopt;
            if (!entry)
                continue;
            zw.add(*entry);
            if (f < rootFingers)
                bakZw.add(*entry);
        }
        for (BackupFile& file : files) {
            // add() does not tell of failed writes, so they are looked for once after each staff
            // member. Nothing has been committed here, and the old files remain.
            if (file.broken)
                return failed(file.path, file.error());
        }
        progress(i + 1, n);
    }
    for (BackupFile& file : files) {
        // Every file is completed before the first is committed. A full disk usually shows here,
        // while the old backup is still whole.
        if (!file.finish())
            return failed(file.path, file.error());
    }
    // Only complete files replace the old ones.
    for (BackupFile& file : files) {
        // Files are replaced one at a time. If the third fails, the first two are already new, and
        // the closing message says that only the earlier files were replaced.
        if (!file.file->commit())
            return failed(file.path, file.error());
        replacedAny = true;
    }
    progress(n, n, true);
    stamped(text(kBackupDone));
    return end;
}

UsbRunEnd RunUsbDisk(OperationContext& ctx, UsbRunKind kind, const QString& drive, const QString& connection,
                     const UsbDiskEnv& env)
{
    // Each run opens its own database object. It is declared before the transfer, which works on
    // it, and so outlives it.
    TDM db;
    if (!db.open(connection)) {
        ctx.log(QString(), db.lastError());
        UsbRunEnd end;
        end.failed = true;
        return end;
    }
    UsbDiskTransfer transfer(ctx, db, env);
    switch (kind) {
    case UsbRunKind::Records: return transfer.ImportRecords(drive);
    case UsbRunKind::Staff: return transfer.ImportStaff(drive);
    case UsbRunKind::Backup: return transfer.Backup(drive);
    }
    // Reached only for a kind outside the three; the result then has nothing set.
    return {};
}

}  // namespace quorvel
