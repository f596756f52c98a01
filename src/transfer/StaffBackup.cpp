#include "StaffBackup.h"

#include "CountCommands.h"
#include "FaceSdk.h"
#include "ModelFeatures.h"
#include "TemplateCommands.h"
#include "TextFormat.h"
#include "UserCommands.h"

namespace quorvel {

namespace {

constexpr MessageText kBackupFailed{"Msg17", "备份人员失败"};
constexpr MessageText kNoUsers{"Msg49", "没有人员"};
constexpr MessageText kUsersRead{"Msg18", "备份人员资料完成，记录总数：%d ，读取成功：%d "};
constexpr MessageText kFingersStart{"Msg19", "开始备份人员指纹..."};
constexpr MessageText kFacesStart{"Msg19", "开始备份人员特征模板..."};
constexpr MessageText kBackupDone{"Msg22", "备份人员完成"};

constexpr int kFeatureNoFingerprints = 3;

}  // namespace

// Reads total users in pages and adds the received ones to TransferOk. With 20 users per page and
// a total of 45, the requests are for 20, 20 and 5. Failed comes back raw from here; the caller
// turns it into the end that AutoDisconnect asks for.
TransferEnd StaffBackup::readPages(UserLayout layout, const QString& caption, qint64 machineSid, int total)
{
    OperationContext& ctx = context();
    const UserLayoutInfo& info = LayoutInfo(layout);
    const TextRegime regime = TerminalTextRegime(s_.machine().ModelName);
    int position = 0;
    for (int done = 0; done < total; done += info.perPage) {
        if (ctx.stopRequested())
            return TransferEnd::Stopped;
        const int asked = qMin(info.perPage, total - done);
        // The mode tells the terminal which page is meant: the first, the one after it, or the
        // last one again. It starts afresh for every page, so a repeat never carries over into the
        // next request.
        quint8 mode = done == 0 ? UserReadFirst : UserReadNext;
        std::optional<QByteArray> data;
        for (int sending = 1;; ++sending) {
            data = ReadUserPage(s_, layout, machineSid, mode, asked);
            if (data)
                break;
            // Only a reply that came back spoiled is worth repeating. Any other failure, or a
            // spoiled reply to the fourth sending, ends the read.
            const bool again = s_.lastFailure() == CommandFailure::NoReply && ReplyCameBack(s_.link().lastError());
            if (!again || sending >= kUserPageSendings) {
                s_.log(caption, kBackupFailed);
                return TransferEnd::Failed;
            }
            // Asking with UserReadNext again would request the following page and lose the users
            // of the spoiled one.
            mode = UserReadAgain;
        }
        // A page holds at most the users asked for; more would be users of a
        // page not asked for, counted twice or never.
        const int got = static_cast<quint8>(data->at(0));
        // The count is read as an unsigned byte, so 200 stays 200 and is compared properly with
        // asked. This test has to come before TransferOk grows, or refused users would be counted
        // as arrived.
        if (got > asked || !ParseUserRecords(layout, *data, regime, MemUser)) {
            s_.refuse(CommandFailure::ShortReply);
            s_.log(caption, kBackupFailed);
            return TransferEnd::Failed;
        }
        TransferOk += got;
        // Progress moves by the users asked for, not by those received, so a page that comes back
        // short still lets the bar reach total; the difference shows in TransferOk.
        position += asked;
        ctx.progress(position, total);
    }
    return TransferEnd::Done;
}

// Runs the second half of both backups and returns Disconnected as soon as templates() gives
// false. It relies on MemUser being complete, because the row count is taken once at the start.
TransferEnd StaffBackup::eachUser(const QString& caption, StaffSource source, const MessageText* start,
                                  const std::function<bool(const MemUserRow&)>& templates)
{
    OperationContext& ctx = context();
    const int users = MemUser.rowCount();
    ctx.progress(0, users);
    if (start)
        s_.log(caption, *start);
    TerminalStaffIndex index;
    QString error;
    // The index is loaded once, ahead of the loop, and handed to every store call. Without it no
    // user can be stored, so the transfer ends before any template is fetched.
    if (!index.load(db_.database(), clientNumber_, &error)) {
        ctx.log(caption, FormatTextV(s_.text(kStaffNotStored), error));
        return TransferEnd::Failed;
    }
    for (int i = 0; i < users; ++i) {
        if (ctx.stopRequested())
            return TransferEnd::Stopped;
        const MemUserRow& u = MemUser.at(i);
        // The rows come before the templates, so a template that fails leaves them in place.
        const auto photo = [&u] { return StoreFacePhoto(u); };
        // A refused row is logged with the user's code and the loop goes on; the photo is passed
        // as a callable, which leaves it to the store call whether and when to run it.
        if (!StoreTerminalUser(db_.database(), index, u, clientNumber_, source, photo, &error))
            ctx.log(caption, FormatTextV(s_.text(kStaffNotStored), u.Ucode + QStringLiteral(": ") + error));
        if (!templates(u))
            return TransferEnd::Disconnected;
        ctx.progress(i + 1, users);
    }
    s_.log(caption, kBackupDone);
    return TransferEnd::Done;
}

TransferEnd StaffBackup::BackupUsers(UserLayout layout, const QString& caption, qint64 machineSid)
{
    OperationContext& ctx = context();
    TerminalCounts counts;
    if (!GetRecordCounts(s_, caption, counts, machineSid))
        return unread();
    const int n = counts[TerminalCounts::Staff];
    if (n == 0) {
        s_.log(caption, kNoUsers);
        return TransferEnd::Done;
    }
    ctx.progress(0, n);
    TransferTotal = n;
    TransferOk = 0;
    if (const TransferEnd read = readPages(layout, caption, machineSid, n); read != TransferEnd::Done)
        return read == TransferEnd::Failed ? unread() : read;
    ctx.log(caption, FormatTextV(s_.text(kUsersRead), TransferTotal, TransferOk));

    const bool fingerprints = !HasModelFeature(s_.machine().ModelName, kFeatureNoFingerprints);
    const bool announced = fingerprints || layout == UserLayout::Bytes27;
    return eachUser(caption, StaffSource::Frame, announced ? &kFingersStart : nullptr, [&](const MemUserRow& u) {
        const quint16 mask = FingerMask(quint8(u.UFP1), quint8(u.UFP2));
        const qint64 id = qint64(StaffNumber(u.Ucode).value_or(0));
        return eachFinger(u.Ucode, fingerprints ? 10 : 0, kFingerFailed, [&](int finger) {
            return !HasFinger(mask, finger) || DownloadTemplate(s_, settings_.programDir, finger, machineSid, id);
        });
    });
}

TransferEnd StaffBackup::BackupUsersFace(const QString& caption, qint64)
{
    OperationContext& ctx = context();
    TransferTotal = 0;
    TransferOk = 0;
    ctx.progress(0, 0);
    FaceControl* face = s_.link().faceControl();
    // Starting from Refused lets a link without face control take the same failure path as a run
    // that did not finish.
    FaceControl::Outcome outcome = FaceControl::Outcome::Refused;
    if (face) {
        FaceControl::Handlers h;
        // The handlers capture locals by reference, so they may be called only while this method
        // is running.
        h.progress = [&](int current, int total) {
            TransferTotal = total;
            ctx.progress(current, total);
        };
        h.user = [&](const FaceUserInfo& user) {
            StoreFaceUser(MemUser, user);
            ++TransferOk;
        };
        outcome = face->Run(FaceEvent::GetAllUsersInfo, [](FaceSdk& sdk, qint32 handle) { return sdk.GetAllUsersInfo(handle); },
                            h);
    }
    if (outcome != FaceControl::Outcome::Done) {
        s_.log(caption, kBackupFailed);
        return unread();
    }
    if (TransferTotal == 0) {
        s_.log(caption, kNoUsers);
        return TransferEnd::Done;
    }
    ctx.log(caption, FormatTextV(s_.text(kUsersRead), TransferTotal, TransferOk));

    return eachUser(caption, StaffSource::Face, &kFacesStart, [&](const MemUserRow& u) {
        // Users with another registration status count as served, without a download or a memo
        // line.
        if (u.lRegStatus != 1)
            return true;
        const std::optional<quint64> id = StaffNumber(u.Ucode);
        // A code that is not a number is passed as -1, and a failure is then reported under the
        // user's code like any other.
        if (DownloadFaceFeature(s_, caption, settings_.programDir, id ? qint64(*id) : -1))
            return true;
        memo(u.Ucode + u' ' + s_.text(kFaceFeatureFailed));
        return !endsAfterFailure();
    });
}

TransferEnd StaffBackup::RestoreUsersFace(const QString& caption, qint64)
{
    OperationContext& ctx = context();
    QList<StaffSendRow> rows;
    QString error;
    // A database error ends as a plain Failed and not through unread(): the terminal is not at
    // fault, so AutoDisconnect does not end the batch.
    if (!TerminalStaffRows(db_.database(), clientNumber_, rows, &error)) {
        ctx.log(caption, error);
        return TransferEnd::Failed;
    }
    if (rows.isEmpty()) {
        memo(caption + s_.text(kNoStaffToRestore));
        return TransferEnd::Done;
    }
    const int n = static_cast<int>(rows.size());
    ctx.progress(0, n);
    ctx.status(s_.text(kRestoring));
    for (int i = 0; i < n; ++i) {
        if (ctx.stopRequested())
            return TransferEnd::Stopped;
        const StaffSendRow& r = rows[i];
        const FaceStaff staff{r.userid, r.cardnum, r.name, r.idCard, r.picture};
        // A refused user is named in the memo and the next one is tried; with AutoDisconnect the
        // rest of the rows are left unsent and the closing texts are not written.
        if (!WriteUserFace(s_, caption, staff, settings_.programDir)) {
            memo(s_.text(kRestoreRefused) + u'(' + r.userid + u')');
            if (endsAfterFailure())
                return TransferEnd::Disconnected;
        }
        ctx.progress(i + 1, n);
    }
    ctx.status(caption + s_.text(kRestoreDone));
    s_.log(caption, kRestoreDone);
    return TransferEnd::Done;
}

}  // namespace quorvel
