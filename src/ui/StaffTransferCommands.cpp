/*
 * Starts the staff backup and the template download as background operations and restores the
 * window when they end. A click handler makes its checks and takes the checked rows; run() then
 * locks the window, copies what the worker needs into a StaffRunEnv and starts it. The worker
 * leaves its result in a shared StaffRunOutcome, which ended() reads to choose the closing text.
 * Each lock taken in run() is released either in ended() or, if the start is refused, in run()
 * itself.
 */
#include "StaffTransferCommands.h"

#include "ProgramDir.h"
#include "StaffPanel.h"
#include "WindowHost.h"

#include <QWidget>

#include <memory>

namespace quorvel {

StaffTransferCommands::StaffTransferCommands(WindowServices& w, StaffPanel& staff, QObject* parent)
    : QObject(parent), w_(w), staff_(staff)
{
}

void StaffTransferCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_Backup"), [this] { S_BackupClick(); });
    table.add(QStringLiteral("S_DownFP"), [this] { S_DownFPClick(); });
}

// Finds both widgets by object name and skips one that is missing. Only the download uses this
// lock, so run() and ended() must test the same kind for it to be released.
void StaffTransferCommands::lockStaff(bool locked)
{
    for (const char* name : {"cxGrid2", "cxTreeView1"}) {
        if (auto* widget = w_.window()->findChild<QWidget*>(QLatin1String(name)))
            widget->setEnabled(!locked);
    }
}

void StaffTransferCommands::S_BackupClick()
{
    CheckedRun checked;
    if (TakeCheckedRun(w_, checked))
        run(StaffRunKind::Backup, checked, {});
}

void StaffTransferCommands::S_DownFPClick()
{
    const Language& lang = w_.language();
    // The checks run in order and the first that fails is the only one reported: a running
    // operation, then no checked terminal, then no selected staff. TakeCheckedRun comes last, when
    // there is something to run.
    if (w_.operationRunning()) {
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return;
    }
    if (w_.CountCheckedTerminals() == 0) {
        w_.prompter().info(w_.window(), w_.infoCaption(), lang.message(QStringLiteral("Msg40"), QStringLiteral("尚未选择考勤机！")));
        return;
    }
    // The selection as it is now: the grid is locked while the run goes on.
    const QStringList selection = staff_.selectedUserids();
    if (selection.isEmpty()) {
        w_.prompter().info(w_.window(), w_.infoCaption(),
                           lang.message(QStringLiteral("NoSelected"), QStringLiteral("尚未选择人员！")));
        return;
    }
    CheckedRun checked;
    if (TakeCheckedRun(w_, checked))
        run(StaffRunKind::DownloadTemplates, checked, selection);
}

bool StaffTransferCommands::run(StaffRunKind kind, const CheckedRun& checked, const QStringList& selection)
{
    const Language& lang = w_.language();
    const bool backup = kind == StaffRunKind::Backup;
    const QString starting = backup ? lang.message(QStringLiteral("Msg64"), QStringLiteral("备份人员..."))
                                    : lang.message(QStringLiteral("Msg70"), QStringLiteral("下载指纹..."));
    // The locks are set before the operation starts, so the user cannot alter anything between the
    // start and the lock.
    w_.setWindowLocked(true);
    if (!backup)
        lockStaff(true);
    w_.setProgress(0, 0);
    w_.setStatusText(starting);
    w_.appendLog(LogLineText(w_.now(), QString(), starting));

    const ProgramSettings& settings = w_.programSettings();
    StaffRunEnv env;
    env.batch = w_.batchEnv();
    env.connection = settings.DBConnection;
    env.transfer.AutoDisconnect = settings.BaseSet.AutoDisconnect;
    env.transfer.programDir = ProgramDir();
    env.selection = selection;
    // The worker calls this from its own thread, so the change to the button is queued to this
    // object's thread. By the time it arrives the run may be over; without the operationRunning
    // test a late true would enable the stop button again after ended() had disabled it.
    env.stopAvailable = [this](bool available) {
        QMetaObject::invokeMethod(
            this,
            [this, available] {
                if (w_.operationRunning())
                    w_.setStopEnabled(available);
            },
            Qt::QueuedConnection);
    };
    TWindowHost* host = &w_.host();
    // Both callbacks hold the outcome, so it lives until the later of them is gone. If the run
    // throws before assigning it, ended() sees the default values and relies on completed being
    // false.
    auto outcome = std::make_shared<StaffRunOutcome>();
    const QList<BatchRow> rows = checked.rows;
    const bool started = w_.startOperation(
        [kind, rows, env, outcome, host](OperationContext& ctx) { *outcome = RunStaffRows(ctx, *host, kind, rows, env); },
        [this, kind, outcome](bool completed) { ended(kind, *outcome, completed); });
    // The run that would have released the locks at its end did not start, so they are undone
    // here.
    if (!started) {
        w_.setWindowLocked(false);
        if (!backup)
            lockStaff(false);
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return false;
    }
    // A queued request from the worker to disable the button is handled only after control returns
    // to the event loop, so this line cannot override it.
    w_.setStopEnabled(true);
    return true;
}

void StaffTransferCommands::ended(StaffRunKind kind, const StaffRunOutcome& o, bool completed)
{
    const Language& lang = w_.language();
    const bool backup = kind == StaffRunKind::Backup;
    // A run that ended by an exception, or found no database, is reported as one that was stopped.
    if (!completed || o.stopped || o.databaseFailed) {
        const QString end = lang.message(QStringLiteral("Msg110"), QStringLiteral("结束当前操作"));
        w_.setStatusText(end);
        w_.appendLog(LogLineText(w_.now(), QString(), end));
    } else {
        w_.setStatusText(backup ? lang.message(QStringLiteral("Msg66"), QStringLiteral("备份人员完成"))
                                : lang.message(QStringLiteral("Msg72"), QStringLiteral("下载指纹完成")));
    }
    w_.setStopEnabled(false);
    // The terminals column of the staff grid shows the rights the backup wrote.
    if (backup)
        staff_.refreshTerminals();
    else
        lockStaff(false);
    w_.setWindowLocked(false);
}

}  // namespace quorvel
