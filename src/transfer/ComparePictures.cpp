/*
 * Lists the comparison pictures a terminal holds and fetches single pictures into files. Listing
 * asks for the count, then reads the keys page by page and turns each into a table row with staff
 * details from the database. For a download, CompareImageRowKey rebuilds the key from such a row,
 * CompareImageFile names the target, and ReadCapturedImage collects the packets and saves them.
 * Both transfers check for a stop request before each page or packet.
 */
#include "ComparePictures.h"

#include "CountCommands.h"
#include "DateTimeText.h"
#include "TerminalTime.h"
#include "TextFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>
#include <QVariant>

namespace quorvel {

namespace {

constexpr MessageText kNoRecords{"Msg48", "没有记录"};
constexpr MessageText kListFailed{"Msg178", "获取比对图像信息失败"};
// The two %d are filled in this order: the announced count, then the keys received.
constexpr MessageText kListDone{"Msg180", "读取比对图像信息完成，记录总数：%d ，读取成功：%d "};
constexpr MessageText kImageFailed{"Msg186", "读取图像失败"};

// The left join keeps staff whose department is not found. CompareImageRow reads name and
// department by position, 1 and 3, so the column order matters.
constexpr char kStaffOfPicture[] =
    "SELECT Userinfo.Userid, Userinfo.Name, Userinfo.Deptid, Dept.DeptName FROM Userinfo Left JOIN Dept ON "
    "Userinfo.Deptid = Dept.Deptid where Userinfo.Userid=:Userid";

}  // namespace

ComparePictures::ComparePictures(CommandSession& session, QSqlDatabase db) : s_(session), db_(std::move(db)) {}

MemAttPicRow ComparePictures::CompareImageRow(const CompareImageKey& key) const
{
    MemAttPicRow row;
    row.Ucode = QString::number(key.UserId);
    // The day-count rule always holds for picture times; every 32-bit count is a date.
    const std::optional<QDateTime> time = DecodeTerminalTime(key.Seconds, true);
    row.Utime = time ? time->toString(QLatin1String(kDateTimeFormat)) : QString();
    // The last 8 characters of the key text are the seconds in hexadecimal; CompareImageRowKey
    // reads them back from here.
    row.USecond = CompareImageKeyText(key).right(8);
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (q.prepare(QString::fromLatin1(kStaffOfPicture))) {
        q.bindValue(QStringLiteral(":Userid"), row.Ucode);
        if (q.exec() && q.next()) {
            const QString name = q.value(1).toString();
            const QString dept = q.value(3).toString();
            // Name and department are taken only when exactly one record matches. They are read
            // before this call because it moves the query off the first record. In other cases, a
            // failed query included, the row is still returned with both left blank.
            if (!q.next()) {
                row.Uname = name;
                row.Udept = dept;
            }
        }
    }
    return row;
}

bool ComparePictures::ReadCompareImageList(const QString& caption, qint64 machineSid)
{
    OperationContext& ctx = s_.context();
    qint32 count = 0;
    if (!GetCompareImageCount(s_, caption, count, machineSid))
        return false;
    if (count == 0) {
        s_.log(caption, kNoRecords);
        return true;
    }
    if (progress)
        progress(0, count);
    TransferTotal = count;
    TransferOk = 0;
    // Rows are appended to what the table already holds, and those of finished pages stay when a
    // later page fails or the user stops. With a page limit of 100 and a count of 250, the
    // requests would ask for 100, 100 and 50.
    for (int done = 0; done < count; done += kCompareImagePageMost) {
        if (ctx.stopRequested())
            return false;
        const int asked = qMin(kCompareImagePageMost, count - done);
        const auto keys = ReadCompareImagePage(s_, machineSid, done == 0, asked);
        if (!keys) {
            s_.log(caption, kListFailed);
            return false;
        }
        for (const CompareImageKey& key : *keys)
            rows << CompareImageRow(key);
        // What the terminal really listed is counted, not what was asked for.
        TransferOk += static_cast<int>(keys->size());
        // Progress follows the number asked for, so it ends exactly at count even when the
        // terminal lists fewer.
        if (progress)
            progress(done + asked, count);
    }
    ctx.log(caption, FormatTextV(s_.text(kListDone), TransferTotal, TransferOk));
    return true;
}

bool ComparePictures::ReadCapturedImage(const QString& caption, const QString& key, qint64 machineSid,
                                        const QString& file)
{
    OperationContext& ctx = s_.context();
    // CompareImageFile returns an empty name for a row it cannot use; such a row fails here before
    // the terminal is asked.
    if (file.isEmpty()) {
        s_.log(caption, kImageFailed);
        return false;
    }
    QByteArray picture;
    for (int packet = 0;; ++packet) {
        if (ctx.stopRequested())
            return false;
        const auto p = ReadCompareImagePacket(s_, machineSid, packet == 0, key);
        // The size is checked before appending, so the picture in memory never exceeds the limit.
        if (!p || picture.size() + p->bytes.size() > kMaxCompareImageBytes) {
            s_.log(caption, kImageFailed);
            return false;
        }
        picture += p->bytes;
        if (p->last)
            break;
    }
    // The result is not checked here, as a folder that could not be made shows up when the file is
    // opened.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed save
    // leaves an earlier picture intact.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(picture) != picture.size() || !out.commit()) {
        s_.log(caption, kImageFailed);
        return false;
    }
    return true;
}

std::optional<QString> CompareImageRowKey(const MemAttPicRow& row)
{
    bool ok = false;
    const quint64 user = row.Ucode.trimmed().toULongLong(&ok);
    // The user number must fit in 5 bytes, and the seconds must have their full 8 digits:
    // "0000003C" is 60.
    if (!ok || user > 0xFFFFFFFFFFULL || row.USecond.size() != 8)
        return std::nullopt;
    bool secondsOk = false;
    const quint32 seconds = row.USecond.toUInt(&secondsOk, 16);
    if (!secondsOk)
        return std::nullopt;
    return CompareImageKeyText({user, seconds});
}

QString CompareImageFile(const QString& folder, const MemAttPicRow& row)
{
    bool ok = false;
    const quint64 user = row.Ucode.trimmed().toULongLong(&ok);
    // Date and time apart: a wall-clock time never falls into a daylight-saving gap here.
    const QStringList parts = row.Utime.split(u' ');
    const QDate date = QDate::fromString(parts.value(0), QLatin1String(kDateFormat));
    const QTime time = QTime::fromString(parts.value(1), QLatin1String(kTimeFormat));
    if (!ok || parts.size() != 2 || !date.isValid() || !time.isValid())
        return {};
    // User 12 at 2024-03-05 08:09:10 gives 12_20240305080910.jpg. Printing the parsed number drops
    // blanks and leading zeros from the row's text.
    return QDir(folder).filePath(QString::number(user) + u'_' + date.toString(QStringLiteral("yyyyMMdd"))
                                 + time.toString(QStringLiteral("HHmmss")) + QStringLiteral(".jpg"));
}

}  // namespace quorvel
