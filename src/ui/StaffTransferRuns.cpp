#include "StaffTransferRuns.h"

#include "InfoCommands.h"
#include "ModelFeatures.h"
#include "StaffBackup.h"
#include "TemplateDownload.h"

namespace quorvel {

namespace {

constexpr MessageText kBackupTerminal{"Msg65", "备份人员："};
constexpr MessageText kDownloadTerminal{"Msg71", "下载指纹："};

constexpr int kFeatureNoFingerprints = 3;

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
    const bool backup = kind == StaffRunKind::Backup;
    const QString starting = session.text(backup ? kBackupTerminal : kDownloadTerminal);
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
        std::optional<TransferEnd> end;
        if (m.DeviceType == 1) {
            if (backup) {
                if (env.stopAvailable)
                    env.stopAvailable(false);
                end = staff.BackupUsersFace(caption, sid);
                if (env.stopAvailable && !ctx.stopRequested())
                    env.stopAvailable(true);
            } else {
                end = templates.DownloadTemplatesFace(caption, sid);
            }
        } else {
            QString model = r.row.ModelName;
            QString firmware = r.row.Firmware;
            const bool read = ReadRowCache(session, rows, r, ColModelName, env.batch.readModel, caption, sid, model)
                && (!backup || ReadRowCache(session, rows, r, ColFirmware, env.batch.readFirmware, caption, sid, firmware));
            // A model without fingerprint templates has nothing to download.
            if (read && backup)
                end = staff.BackupUsers(ChooseUserLayout(m.ModelName, VersionCacheBytes(firmware), LayoutUse::Read), caption, sid);
            else if (read && !HasModelFeature(m.ModelName, kFeatureNoFingerprints))
                end = templates.DownloadTemplates(caption, sid);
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
