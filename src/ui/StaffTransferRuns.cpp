#include "StaffTransferRuns.h"

#include "InfoCommands.h"
#include "ModelFeatures.h"
#include "StaffBackup.h"
#include "StaffRestore.h"
#include "TemplateDownload.h"

namespace quorvel {

namespace {

constexpr int kFeatureNoFingerprints = 3;

MessageText PerTerminalText(StaffRunKind kind)
{
    switch (kind) {
    case StaffRunKind::Backup: return {"Msg65", "备份人员："};
    case StaffRunKind::DownloadTemplates: return {"Msg71", "下载指纹："};
    case StaffRunKind::Restore: return {"Msg68", "恢复人员："};
    case StaffRunKind::Upload: return {"Msg74", "上传人员和指纹："};
    case StaffRunKind::Delete: return {"Msg77", "从设备删除人员："};
    }
    return {"", ""};
}

// Whether the kind reads the version block too (the kinds that pick a record layout).
bool NeedsFirmware(StaffRunKind kind)
{
    return kind == StaffRunKind::Backup || kind == StaffRunKind::Restore || kind == StaffRunKind::Upload;
}

}  // namespace

StaffRunOutcome RunStaffRows(OperationContext& ctx, BatchRowHost& rows, StaffRunKind kind,
                             const QList<BatchRow>& checked, const StaffRunEnv& env)
{
    StaffRunOutcome outcome;
    CommandSession session(ctx, env.batch.lang);
    TDM db;
    if (!db.open(env.connection)) {
        ctx.log(QString(), db.lastError());
        outcome.databaseFailed = true;
        return outcome;
    }
    const QString starting = session.text(PerTerminalText(kind));
    TerminalLink& link = ctx.link();
    for (const BatchRow& r : checked) {
        if (ctx.stopRequested())
            break;
        ++outcome.served;
        const QString caption = r.row.caption();
        ctx.status(starting + caption);
        ctx.log(QString(), starting + caption);
        const bool loaded = LoadMachineFromRow(link.CurMachine, r.row);
        if (!loaded || !link.OpenLink()) {
            ctx.log(caption, session.text(OpenFailureText(loaded ? link.lastError() : LinkError::NoTerminal)));
            rows.markRow(r.key, false);
            link.ClearLinkBusy();
            continue;
        }
        TMachineInfo& m = link.CurMachine;
        const qint64 sid = m.ClientID;
        StaffBackup staff(session, db, env.transfer, r.row.ClientNumber);
        TemplateDownload templates(session, db, env.transfer, r.row.ClientNumber, env.selection);
        StaffRestore restore(session, db, env.transfer, r.row.ClientNumber);
        std::optional<TransferEnd> end;
        if (kind == StaffRunKind::Delete) {
            // The same for every family: no model or version is read first.
            end = restore.DeleteSelectedUsers(caption, sid, env.selection);
        } else if (m.DeviceType == 1) {
            switch (kind) {
            case StaffRunKind::Backup:
                if (env.stopAvailable)
                    env.stopAvailable(false);
                end = staff.BackupUsersFace(caption, sid);
                if (env.stopAvailable && !ctx.stopRequested())
                    env.stopAvailable(true);
                break;
            case StaffRunKind::DownloadTemplates: end = templates.DownloadTemplatesFace(caption, sid); break;
            case StaffRunKind::Restore: end = staff.RestoreUsersFace(caption, sid); break;
            case StaffRunKind::Upload: end = templates.UploadUsersFace(caption, sid); break;
            case StaffRunKind::Delete: break;
            }
        } else {
            QString model = r.row.ModelName;
            QString firmware = r.row.Firmware;
            const bool read = ReadRowCache(session, rows, r, ColModelName, env.batch.readModel, caption, sid, model)
                && (!NeedsFirmware(kind)
                    || ReadRowCache(session, rows, r, ColFirmware, env.batch.readFirmware, caption, sid, firmware));
            const QByteArray block = VersionCacheBytes(firmware);
            if (!read) {
            } else if (kind == StaffRunKind::Backup) {
                end = staff.BackupUsers(ChooseUserLayout(m.ModelName, block, LayoutUse::Read), caption, sid);
            } else if (kind == StaffRunKind::Restore) {
                end = restore.RestoreUsers(ChooseUserLayout(m.ModelName, block, LayoutUse::Write), caption, sid);
            } else if (kind == StaffRunKind::Upload) {
                end = restore.UploadSelectedUsers(ChooseUserLayout(m.ModelName, block, LayoutUse::Write), caption, sid,
                                                  env.records);
            } else if (!HasModelFeature(m.ModelName, kFeatureNoFingerprints)) {
                // A model without fingerprint templates has nothing to download.
                end = templates.DownloadTemplates(caption, sid);
            }
        }
        if (!end) {
            rows.markRow(r.key, false);
            link.ClearLinkBusy();
            link.CloseLink();
            continue;
        }
        rows.markRow(r.key, OnlineAfter(*end));
        link.CloseLink();
        if (EndsBatch(*end)) {
            outcome.stopped = true;
            break;
        }
    }
    outcome.stopped = outcome.stopped || ctx.stopRequested();
    return outcome;
}

}  // namespace quorvel
