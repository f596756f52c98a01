#include "RecordDownload.h"

#include "FaceSdk.h"
#include "RecordRepair.h"
#include "TerminalTime.h"
#include "TextFormat.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlQuery>
#include <QVariant>

namespace quorvel {

namespace {

constexpr MessageText kReadFailed{"Msg15", "读取考勤记录失败"};
constexpr MessageText kReadDone{"Msg16", "读取考勤记录完成，记录总数：%d ，读取成功：%d "};
constexpr MessageText kNoNewRecords{"Msg47", "没有新记录"};
constexpr MessageText kNoRecords{"Msg48", "没有记录"};
// A record whose time is no date is reported and left out; the rest of its
// page is stored and the page is marked, or the terminal would offer it forever.
constexpr MessageText kBadRecordTime{"MsgRecTime", "考勤记录时间无效，用户：%s"};

constexpr quint8 kReadRecords = 0x40;
constexpr char kFaceAllFrom[] = "2012-10-01 00:00:01";

constexpr char kStaffLookup[] =
    "SELECT Userinfo.Userid, Userinfo.Name, Userinfo.Deptid, Userinfo.Duty, Userinfo.IDCard, Userinfo.Cardnum, "
    "Userinfo.Picture, Dept.DeptName "
    "FROM Userinfo LEFT JOIN Dept ON Userinfo.Deptid=Dept.Deptid where Userid=:Userid";

// A status index after the terminal's RecStatus: 1 forces entry 0, 2 entry 1.
int OverrideStatus(int index, int recStatus)
{
    if (recStatus == 1)
        return 0;
    if (recStatus == 2)
        return 1;
    return index;
}

}  // namespace

RecordPage ExchangeRecordPage(CommandSession& s, qint64 machineSid, quint8 mode, int count)
{
    CommandSession::Request r;
    r.command = kReadRecords;
    r.data = QByteArray(2, char(0));
    r.data[0] = static_cast<char>(mode);
    r.data[1] = static_cast<char>(count);
    r.minReplyData = 1;
    if (const auto data = s.exchangePage(machineSid, r))
        return DecodeRecordData(*data, count);
    RecordPage failed;
    failed.error = QString::fromLatin1(LinkErrorText(s.link().lastError()));
    return failed;
}

// Gives 0 for a missing terminal or a refused query as well; OverrideStatus leaves the index
// unchanged for 0.
int RecStatusOf(const QSqlDatabase& db, qint64 clientId)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("Select RecStatus from FingerClient where Clientid = :Clientid")))
        return 0;
    q.bindValue(QStringLiteral(":Clientid"), clientId);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

// sink may be null: both store methods test it before they call show.
RecordDownload::RecordDownload(CommandSession& session, TDM& db, const StatusCache& status,
                               RecordDownloadSettings settings, QString sensorid, int recStatus, RecordSink* sink)
    : s_(session),
      db_(db),
      status_(status),
      settings_(std::move(settings)),
      sensorid_(std::move(sensorid)),
      recStatus_(recStatus),
      sink_(sink)
{
}

// The result is false in every case, so a caller can log and leave in one return statement; log is
// false for quiet monitoring passes.
bool RecordDownload::failPage(const QString& caption, bool log)
{
    if (log)
        s_.log(caption, kReadFailed);
    return false;
}

// The outcome is kept in the machine's Repaired flag. ReadAllRecords tests that flag, so the
// repair is tried again on a later full download as long as it stays false.
void RecordDownload::finishRepair(const QString& caption, int mode)
{
    OperationContext& ctx = s_.context();
    s_.machine().Repaired = RecordRepairFinish(db_.database(), db_.kind(), sensorid_, mode,
                                               [&ctx, &caption](const QString& line) { ctx.log(caption, line); });
}

bool RecordDownload::ReadNewRecords(const QString& caption, qint64 machineSid)
{
    OperationContext& ctx = s_.context();
    const bool quiet = s_.monitoring();
    TerminalCounts first;
    if (!GetRecordCounts(s_, caption, first, machineSid))
        return false;
    const int n = first[TerminalCounts::NewRecords];
    if (n == 0) {
        if (!quiet)
            s_.log(caption, kNoNewRecords);
        return true;
    }
    ctx.progress(0, n);
    TransferTotal = n;
    TransferOk = 0;
    // Each page is committed by itself: its report to the terminal follows.
    CheckinoutWriter writer(db_.database());
    const WriterScope scope(writer_, writer);
    int position = 0;
    for (int done = 0; done < n; done += kRecordPageMost) {
        if (ctx.stopRequested())
            return false;
        const int asked = qMin(kRecordPageMost, n - done);
        const RecordPage page = ExchangeRecordPage(s_, machineSid, PageNewNext, asked);
        if (!page.ok || !StoreRecords(caption, page.records, asked))
            return failPage(caption, !quiet);
        // Only what the reply held is reported taken, and only once it is
        // committed. Should the report fail, the next page would repeat these
        // records, so the download ends here; they stay new on the terminal.
        const int got = static_cast<int>(page.records.size());
        if (!ClearReadRecords(s_, caption, got, machineSid))
            return failPage(caption, !quiet);
        position += got;
        TransferOk += got;
        ctx.progress(position, n);
    }
    if (!quiet)
        ctx.log(caption, FormatTextV(s_.text(kReadDone), TransferTotal, TransferOk));
    if (settings_.AutoDelRec && TransferTotal == TransferOk && !quiet) {
        TerminalCounts second;
        if (GetRecordCounts(s_, caption, second, machineSid)
            && second[TerminalCounts::AllRecords] == first[TerminalCounts::AllRecords])
            ClearAllRecords(s_, caption, machineSid);
    }
    return true;
}

bool RecordDownload::ReadAllRecords(const QString& caption, qint64 machineSid)
{
    OperationContext& ctx = s_.context();
    TerminalCounts first;
    if (!GetRecordCounts(s_, caption, first, machineSid))
        return false;
    const int n = first[TerminalCounts::AllRecords];
    const int fresh = first[TerminalCounts::NewRecords];
    if (n == 0) {
        if (!s_.machine().Repaired)
            finishRepair(caption, kRepairNoRecords);
        s_.log(caption, kNoRecords);
        return true;
    }
    ctx.progress(0, n);
    TransferTotal = n;
    TransferOk = 0;
    // Nothing is marked or cleared before the last page, so the pages share
    // transactions; whatever ends the loop, what was stored is committed
    // before the next step.
    CheckinoutWriter writer(db_.database(), CheckinoutWriter::Commits::Shared);
    {
        const WriterScope scope(writer_, writer);
        for (int done = 0; done < n; done += kRecordPageMost) {
            if (ctx.stopRequested()) {
                writer.commit();
                return false;
            }
            const int asked = qMin(kRecordPageMost, n - done);
            const RecordPage page = ExchangeRecordPage(s_, machineSid, done == 0 ? PageAllFirst : PageAllNext, asked);
            if (!page.ok || !StoreRecords(caption, page.records, asked)) {
                writer.commit();
                return failPage(caption, true);
            }
            TransferOk += static_cast<int>(page.records.size());
            ctx.progress(TransferOk, n);
        }
    }
    if (!writer.commit())
        return failPage(caption, true);
    ctx.log(caption, FormatTextV(s_.text(kReadDone), TransferTotal, TransferOk));
    if (!s_.machine().Repaired)
        finishRepair(caption, kRepairAfterDownload);
    if (TransferTotal != TransferOk)
        return true;
    // Every record is stored: the terminal may forget them. Records that came
    // in since the first reading are not stored, so then only the new ones of
    // that reading are reported taken.
    if (settings_.AutoDelRec) {
        TerminalCounts second;
        if (!GetRecordCounts(s_, caption, second, machineSid))
            return true;
        if (second[TerminalCounts::AllRecords] == n)
            ClearAllRecords(s_, caption, machineSid);
        else if (fresh != 0)
            ClearReadRecords(s_, caption, fresh, machineSid);
    } else if (fresh != 0) {
        ClearReadRecords(s_, caption, fresh, machineSid);
    }
    return true;
}

bool RecordDownload::StoreRecords(const QString& caption, const QList<AttRecord>& records, int pageCount)
{
    const bool recTimeSeconds = s_.machine().RecTimeSeconds;
    QList<CheckinoutRow> rows;
    rows.reserve(records.size());
    for (const AttRecord& record : records) {
        const std::optional<QDateTime> time = DecodeTerminalTime(record.Seconds, recTimeSeconds);
        if (!time) {
            s_.context().log(caption, FormatTextV(s_.text(kBadRecordTime), QString::number(record.UserId)));
            continue;
        }
        const StatusChoice choice = ChooseStatus(record.StatusByte, recStatus_);
        CheckinoutRow row;
        row.Userid = QString::number(record.UserId);
        row.CheckTime = *time;
        row.CheckTimeText = DateTimeParam(*time);
        row.CheckType = StatusCharOf(status_, choice.index);
        row.Sensorid = sensorid_;
        row.WorkType = static_cast<int>(record.WorkCode);
        row.AttFlag = record.VerifyFlags;
        row.OpenDoorFlag = choice.openDoor;
        row.statusIndex = choice.index;
        rows << row;
    }
    const PageStore stored = storeRows(rows);
    if (!stored.ok)
        return false;
    if (s_.monitoring() && sink_) {
        for (const CheckinoutRow& row : stored.rows)
            show({row.statusIndex, row.AttFlag, row.WorkType, row.OpenDoorFlag, row.Userid, row.CheckTimeText}, false,
                 pageCount < 10);
    }
    return true;
}

bool RecordDownload::StoreFaceRecord(qint32 userId, const QString& recTime, qint32 reason)
{
    const int index = OverrideStatus(reason > 0 ? reason - 1 : 0, recStatus_);
    CheckinoutRow row;
    row.Userid = QString::number(userId);
    row.CheckTimeText = recTime;
    row.CheckType = StatusCharOf(status_, index);
    row.Sensorid = sensorid_;
    row.WorkType = 0;
    row.AttFlag = 16;
    row.OpenDoorFlag = false;
    row.statusIndex = index;
    const PageStore stored = storeRows({row});
    if (!stored.ok)
        return false;
    if (s_.monitoring() && sink_ && !stored.rows.isEmpty())
        show({index, 16, 0, false, row.Userid, recTime}, true, true);
    return true;
}

PageStore RecordDownload::storeRows(const QList<CheckinoutRow>& rows)
{
    if (writer_)
        return writer_->store(rows);
    return StoreCheckinoutRows(db_.database(), rows);
}

// Looks up the staff member, offers the row to the sink, and then counts it and raises the notice.
// A staff member who is not found, or a lookup that fails, leaves the name, department, duty and
// picture empty, and the record is shown all the same.
void RecordDownload::show(const Shown& r, bool face, bool notify)
{
    // What is shown of a record is a courtesy: nothing here may keep the page
    // from being reported taken.
    try {
        QString name, dept, duty;
        QByteArray picture;
        {
            // The query ends with this block, so it is no longer open on the connection when the
            // sink is called.
            QSqlQuery q(db_.database());
            if (q.prepare(QString::fromLatin1(kStaffLookup))) {
                q.bindValue(QStringLiteral(":Userid"), r.userid);
                if (q.exec() && q.next()) {
                    name = q.value(QStringLiteral("Name")).toString();
                    dept = q.value(QStringLiteral("DeptName")).toString();
                    duty = q.value(QStringLiteral("Duty")).toString();
                    picture = q.value(QStringLiteral("Picture")).toByteArray();
                }
            }
        }
        const TMachineInfo& m = s_.machine();
        MemRecordRow row;
        row.Ucode = r.userid;
        row.Uname = name;
        row.Udept = dept;
        row.Uduty = duty;
        row.Udate = r.time;
        row.UStatusChar = StatusCharOf(status_, r.statusIndex);
        row.UStatusText = StatusTextOf(status_, r.statusIndex);
        row.Sensorid = QString::number(m.ClientNumber);
        row.SensorNumber = QString::number(m.ClientID);
        row.SensorName = m.ClientName;
        row.UAttFlag = r.attFlag;
        row.UAttFlagName = VerifyModeName(r.attFlag, face, s_.language());
        row.UWorktype = r.workType;
        row.UOpenDoorFlag = r.openDoor;
        // A row the sink turns down is neither counted nor announced.
        if (!sink_->recordRow(row))
            return;
        sink_->countRecord(r.statusIndex);
        if (!notify)
            return;
        const Language& lang = s_.language();
        RecordNotice n;
        n.text = lang.resource(QStringLiteral("StaffID"), QStringLiteral("编号：")) + r.userid + QStringLiteral("\r\n")
            + lang.resource(QStringLiteral("StaffName"), QStringLiteral("姓名：")) + name + QStringLiteral("\r\n")
            + lang.resource(QStringLiteral("StaffDept"), QStringLiteral("部门：")) + dept + QStringLiteral("\r\n")
            + lang.resource(QStringLiteral("StaffDuty"), QStringLiteral("职务：")) + duty;
        n.size = face ? QSize(270, 170) : QSize(250, 150);
        // The path is empty when the stored picture cannot be converted; the notice then goes out
        // without an icon.
        const QString photo = PreparePopupPhoto(settings_.programDir, picture);
        if (!photo.isEmpty() && QFile::exists(photo))
            n.icon.load(photo);
        QFile::remove(QDir(settings_.programDir).filePath(QStringLiteral("TempPic.bmp")));
        sink_->notice(n);
        if (settings_.EnableTTS)
            sink_->speak(dept + u' ' + name);
    } catch (...) {
    }
}

// Gives the path of a bitmap for the notice: the fixed NoPhoto.bmp without a picture, else
// TempPic.bmp made from the JPEG data. The caller removes TempPic.bmp after use; an empty path
// means that writing, reading or converting failed.
QString PreparePopupPhoto(const QString& programDir, const QByteArray& picture)
{
    const QDir dir(programDir);
    if (picture.isEmpty())
        return dir.filePath(QStringLiteral("NoPhoto.bmp"));
    const QString jpeg = dir.filePath(QStringLiteral("TempPic.jpg"));
    const QString bitmap = dir.filePath(QStringLiteral("TempPic.bmp"));
    {
        // Without a commit QSaveFile drops what was written, so a failed write leaves no partial
        // JPEG under the final name.
        QSaveFile f(jpeg);
        if (!f.open(QIODevice::WriteOnly) || f.write(picture) != picture.size() || !f.commit())
            return {};
    }
    QImage image;
    const bool loaded = image.load(jpeg, "JPG");
    // Removed before the result is tested, so a picture that does not load leaves no file behind
    // either.
    QFile::remove(jpeg);
    if (!loaded || !image.save(bitmap, "BMP"))
        return {};
    return bitmap;
}

// The way back from PreparePopupPhoto, with the same two file names, so the two must not work in
// one folder at the same time. The bitmap is removed only once the JPEG is saved; on failure it
// stays and the path is empty.
QString ConvertTempPicToJpeg(const QString& programDir)
{
    const QDir dir(programDir);
    const QString bitmap = dir.filePath(QStringLiteral("TempPic.bmp"));
    const QString jpeg = dir.filePath(QStringLiteral("TempPic.jpg"));
    QImage image;
    if (!image.load(bitmap, "BMP") || !image.save(jpeg, "JPG"))
        return {};
    QFile::remove(bitmap);
    return jpeg;
}

bool RecordDownload::ReadNewRecordsFace(const QString& caption, qint64 machineSid)
{
    return readFace(caption, machineSid, false);
}

bool RecordDownload::ReadAllRecordsFace(const QString& caption, qint64 machineSid)
{
    return readFace(caption, machineSid, true);
}

bool RecordDownload::readFace(const QString& caption, qint64, bool all)
{
    OperationContext& ctx = s_.context();
    TransferTotal = 0;
    TransferOk = 0;
    ctx.progress(0, 0);
    FaceControl* face = s_.link().faceControl();
    CheckinoutWriter writer(db_.database());
    const WriterScope scope(writer_, writer);
    FaceControl::Outcome outcome = FaceControl::Outcome::Refused;
    qint32 lastError = 0;
    if (face) {
        FaceControl::Handlers h;
        h.progress = [&](int current, int total) {
            TransferTotal = total;
            ctx.progress(current, total);
        };
        // A record the database refuses is not counted, so the summary shows it.
        h.accessRecord = [&](const FaceAccessRecord& item) {
            if (StoreFaceRecord(item.userId, item.recTime, item.reason))
                ++TransferOk;
        };
        const QString start = QString::fromLatin1(all ? kFaceAllFrom : kFaceNoTime);
        const QString end = QString::fromLatin1(kFaceNoTime);
        outcome = face->Run(
            FaceEvent::GetAllUsersAccess,
            [&](FaceSdk& sdk, qint32 handle) { return sdk.GetAllUsersAccess(handle, start, end, false); }, h);
        if (outcome != FaceControl::Outcome::Done)
            lastError = face->sdk().GetLastError();
    }
    QString text;
    bool ok = true;
    if (outcome == FaceControl::Outcome::Done) {
        text = FormatTextV(s_.text(kReadDone), TransferTotal, TransferOk);
    } else if (face && lastError == kFaceNoRecords) {
        text = s_.text(all ? kNoRecords : kNoNewRecords);
    } else {
        text = s_.text(kReadFailed);
        ok = false;
    }
    if (all || !s_.monitoring())
        ctx.log(caption, text);
    return ok;
}

}  // namespace quorvel
