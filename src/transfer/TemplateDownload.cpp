#include "TemplateDownload.h"

#include "ModelFeatures.h"
#include "TemplateCommands.h"
#include "TerminalStaff.h"
#include "TextFormat.h"
#include "UserCommands.h"

namespace quorvel {

namespace {

constexpr MessageText kTerminalDone{"Msg25", "下载指纹完成"};

constexpr int kFeatureTenFingers = 6;

}  // namespace

TemplateDownload::TemplateDownload(CommandSession& session, TDM& db, StaffTransferSettings settings,
                                   QString clientNumber, QStringList selection)
    : StaffTransfer(session, db, std::move(settings), std::move(clientNumber)), selection_(std::move(selection))
{
}

TransferEnd TemplateDownload::eachSelected(const QString& caption, const MessageText& endText, const Step& step)
{
    OperationContext& ctx = context();
    TerminalStaffIndex index;
    if (!loadIndex(index, caption))
        return TransferEnd::Failed;
    const int n = static_cast<int>(selection_.size());
    ctx.progress(0, n);
    for (int i = 0; i < n; ++i) {
        if (ctx.stopRequested())
            return TransferEnd::Stopped;
        const std::optional<quint64> id = StaffNumber(selection_[i]);
        if (id && index.hasRight(*id) && !step(*id, index.staff(*id)))
            return TransferEnd::Disconnected;
        ctx.progress(i + 1, n);
    }
    ctx.status(caption + s_.text(endText));
    s_.log(caption, endText);
    return TransferEnd::Done;
}

TransferEnd TemplateDownload::DownloadTemplates(const QString& caption, qint64 machineSid)
{
    const int fingers = HasModelFeature(s_.machine().ModelName, kFeatureTenFingers) ? 10 : 2;
    return eachSelected(caption, kTerminalDone, [&](quint64 id, const QString&) {
        return eachFinger(QString::number(id), fingers, kFingerFailed, [&](int finger) {
            return DownloadTemplate(s_, settings_.programDir, finger, machineSid, qint64(id));
        });
    });
}

TransferEnd TemplateDownload::DownloadTemplatesFace(const QString& caption, qint64)
{
    return eachSelected(caption, kTerminalDone, [&](quint64 id, const QString&) {
        if (!DownloadFaceFeature(s_, caption, settings_.programDir, qint64(id))) {
            memo(QString::number(id) + u' ' + s_.text(kFaceFeatureFailed));
            if (endsAfterFailure())
                return false;
        }
        // Also reached after a failed feature download when AutoDisconnect is off, so the photos
        // are still asked for.
        DownloadFacePhotos(s_, caption, settings_.programDir, qint64(id));
        return true;
    });
}

TransferEnd TemplateDownload::UploadUsersFace(const QString& caption, qint64)
{
    return eachSelected(caption, kUploadDone, [&](quint64 id, const QString& userid) {
        QString error;
        // The lookup uses the userid text that the index gives for this number, not the text of
        // the selection. An empty one skips the query.
        const std::optional<StaffSendRow> row = userid.isEmpty() ? std::nullopt
                                                                  : StaffRowOf(db_.database(), userid, &error);
        if (!row)
            return true;
        const FaceStaff staff{row->userid, row->cardnum, row->name, row->idCard, row->picture};
        if (WriteUserFace(s_, caption, staff, settings_.programDir))
            return true;
        memo(s_.text(kUploadRefused) + u'(' + QString::number(id) + u')');
        return !endsAfterFailure();
    });
}

}  // namespace quorvel
