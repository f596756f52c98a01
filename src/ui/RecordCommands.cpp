/*
 * Runs one record command over the checked terminals in turn, all through the one link of the
 * operation context. Each row is loaded into the link's current machine, opened, read or cleared
 * according to its device type, marked in the list and closed before the next begins. A terminal
 * that fails is counted and the run goes on; a stop request or a database that does not open ends
 * it early. For terminals other than face terminals, model and firmware come before the download,
 * because they decide how record times are treated and whether everything must be read again.
 */
#include "RecordCommands.h"

#include "ControlCommands.h"
#include "CountCommands.h"
#include "FaceCommands.h"
#include "ModelFeatures.h"
#include "RecordRepair.h"

namespace quorvel {

namespace {

constexpr MessageText kReading{"Msg61", "读取考勤记录..."};
constexpr MessageText kReadFailed{"Msg15", "读取考勤记录失败"};

// Feature 11: the model keeps its record times in plain seconds and needs no repair.
constexpr int kFeatureSecondsTime = 11;
// Feature 12: the model reports its state after a monitoring pass.
constexpr int kFeatureState = 12;

bool reads(RecordCommandKind k)
{
    return k != RecordCommandKind::Clear;
}

// The other reading kinds ask for new records only, though a terminal with a pending repair is
// still read in full.
bool readsAll(RecordCommandKind k)
{
    return k == RecordCommandKind::ReadAll;
}

}  // namespace

RecordRunOutcome RunRecordRows(OperationContext& ctx, BatchRowHost& rows, RecordCommandKind kind,
                               const QList<BatchRow>& checked, const RecordRunEnv& env)
{
    RecordRunOutcome outcome;
    CommandSession session(ctx, env.batch.lang, kind == RecordCommandKind::Monitor);
    TDM db;
    // Clearing needs no database and skips the open. For the reading kinds a failed open fails the
    // whole run: with 5 rows checked, failed becomes 5 and served stays 0.
    if (reads(kind) && !db.open(env.connection)) {
        ctx.log(QString(), db.lastError());
        outcome.databaseFailed = true;
        outcome.failed = static_cast<int>(checked.size());
        return outcome;
    }
    const bool quiet = kind == RecordCommandKind::Monitor;
    int position = 0;
    // Only clearing counts its progress by rows, so the third of five terminals reports 3 of 5.
    // Each path that finishes a row has to call this, including the early continue, or the count
    // falls behind.
    auto advance = [&] {
        if (kind == RecordCommandKind::Clear)
            ctx.progress(++position, static_cast<int>(checked.size()));
    };
    TerminalLink& link = ctx.link();
    for (const BatchRow& r : checked) {
        // The test comes before the row is counted, so served holds only the terminals that were
        // begun.
        if (ctx.stopRequested()) {
            outcome.stopped = true;
            break;
        }
        ++outcome.served;
        const QString caption = r.row.caption();
        if (reads(kind)) {
            ctx.status(caption + session.text(kReading));
            if (!quiet)
                ctx.log(caption, session.text(kReading));
        }
        const bool loaded = LoadMachineFromRow(link.CurMachine, r.row);
        // OpenLink is not tried when the row could not be loaded. The link's last error would then
        // say nothing about this row, which is why NoTerminal is reported instead.
        if (!loaded || !link.OpenLink()) {
            // A row that names no usable terminal is one that cannot be reached.
            if (!quiet)
                ctx.log(caption, session.text(OpenFailureText(loaded ? link.lastError() : LinkError::NoTerminal)));
            rows.markRow(r.key, false);
            link.ClearLinkBusy();
            ++outcome.failed;
            advance();
            continue;
        }
        // A reference into the link, not a copy: RecTimeSeconds and Repaired set below through it
        // are set on the link's current machine.
        TMachineInfo& m = link.CurMachine;
        const qint64 sid = m.ClientID;
        bool ok = false;
        // Stays true unless the model or firmware could not be read. A command that ran and failed
        // is told by ok instead, and the two are marked differently at the end of the row.
        bool served = true;
        if (m.DeviceType == 1) {
            // The unattended run reads face terminals the way the read-new command does.
            if (kind == RecordCommandKind::Clear) {
                ok = ClearRecordsFace(session, caption, sid);
            } else {
                RecordDownload d(session, db, env.status, env.download, r.row.ClientNumber,
                                 RecStatusOf(db.database(), sid), env.sink);
                ok = readsAll(kind) ? d.ReadAllRecordsFace(caption, sid) : d.ReadNewRecordsFace(caption, sid);
            }
        } else if (kind == RecordCommandKind::Clear) {
            ok = ClearAllRecords(session, caption, sid);
        } else {
            QString model = r.row.ModelName;
            QString firmware = r.row.Firmware;
            const bool modelOk = ReadRowCache(session, rows, r, ColModelName, env.batch.readModel, caption, sid, model);
            const bool firmwareOk
                = modelOk && ReadRowCache(session, rows, r, ColFirmware, env.batch.readFirmware, caption, sid, firmware);
            // The starting value covers models with feature 11, which skip the repair check
            // altogether.
            RepairStart repair = RepairStart::Repaired;
            if (!modelOk || !firmwareOk) {
                served = false;
            } else if (HasModelFeature(m.ModelName, kFeatureSecondsTime)) {
                m.RecTimeSeconds = true;
            } else {
                repair = RecordRepairStart(db.database(), db.kind(), r.row.ClientNumber, m.RecTimeSeconds);
            }
            // Only Pending counts as unrepaired and forces a complete read. Failed sets the flag
            // too, but the branch below then downloads nothing and leaves ok false.
            m.Repaired = repair != RepairStart::Pending;
            if (served && repair == RepairStart::Failed) {
                // What it stored now would be moved and shifted by the next run.
                if (!quiet)
                    ctx.log(caption, session.text(kReadFailed));
            } else if (served) {
                RecordDownload d(session, db, env.status, env.download, r.row.ClientNumber,
                                 RecStatusOf(db.database(), sid), env.sink);
                // A terminal still to be repaired is read completely.
                ok = (readsAll(kind) || !m.Repaired) ? d.ReadAllRecords(caption, sid) : d.ReadNewRecords(caption, sid);
            }
        }
        if (!served) {
            rows.markRow(r.key, false);
            link.ClearLinkBusy();
            ++outcome.failed;
        } else {
            // A download the operator stopped leaves its terminal online.
            rows.markRow(r.key, ok || ctx.stopRequested());
            // A download cut short by a stop still counts as failed here, even though its row was
            // just marked online.
            if (!ok)
                ++outcome.failed;
            if (kind == RecordCommandKind::Monitor && m.DeviceType != 1 && HasModelFeature(m.ModelName, kFeatureState)
                && env.terminalState) {
                // Asked while the link is still open, and also after a read that failed. A
                // negative answer means no state, and the row's image is left as it is.
                const int state = QueryTerminalState(session, sid);
                if (state >= 0)
                    env.terminalState(r.key, state);
            }
        }
        link.CloseLink();
        advance();
    }
    return outcome;
}

}  // namespace quorvel
