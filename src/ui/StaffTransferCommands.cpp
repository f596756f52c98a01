#include "StaffTransferCommands.h"

#include "ProgramDir.h"
#include "StaffPanel.h"
#include "WindowHost.h"

#include <QWidget>

#include <memory>

namespace quorvel {

namespace {

struct KindTexts {
    MessageText start;  // before the first terminal; no key: none
    MessageText done;
};

KindTexts TextsOf(StaffRunKind kind)
{
    switch (kind) {
    case StaffRunKind::Backup: return {{"Msg64", "备份人员..."}, {"Msg66", "备份人员完成"}};
    case StaffRunKind::DownloadTemplates: return {{"Msg70", "下载指纹..."}, {"Msg72", "下载指纹完成"}};
    case StaffRunKind::Restore: return {{nullptr, nullptr}, {"Msg69", "恢复人员完成"}};
    case StaffRunKind::Upload: return {{"Msg73", "上传人员和指纹..."}, {"Msg75", "上传人员和指纹完成"}};
    case StaffRunKind::Delete: return {{"Msg76", "从设备删除人员..."}, {"Msg78", "从设备删除人员完成"}};
    }
    return {{nullptr, nullptr}, {nullptr, nullptr}};
}

QString Text(const Language& lang, const MessageText& m)
{
    return lang.message(QLatin1String(m.key), QString::fromUtf8(m.text));
}

}  // namespace

StaffTransferCommands::StaffTransferCommands(WindowServices& w, StaffPanel& staff, QObject* parent)
    : QObject(parent), w_(w), staff_(staff)
{
}

void StaffTransferCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_Backup"), [this] { S_BackupClick(); });
    table.add(QStringLiteral("S_Restore"), [this] { S_RestoreClick(); });
    table.add(QStringLiteral("S_DownFP"), [this] { S_DownFPClick(); });
    table.add(QStringLiteral("S_UpFP"), [this] { S_UpFPClick(); });
    table.add(QStringLiteral("S_DelU2"), [this] { S_DelU2Click(); });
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

void StaffTransferCommands::S_RestoreClick()
{
    CheckedRun checked;
    if (TakeCheckedRun(w_, checked))
        run(StaffRunKind::Restore, checked, {});
}

void StaffTransferCommands::S_DownFPClick()
{
    runOnSelection(StaffRunKind::DownloadTemplates);
}

void StaffTransferCommands::S_UpFPClick()
{
    runOnSelection(StaffRunKind::Upload);
}

void StaffTransferCommands::S_DelU2Click()
{
    runOnSelection(StaffRunKind::Delete);
}

void StaffTransferCommands::runOnSelection(StaffRunKind kind)
{
    const Language& lang = w_.language();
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
    const QList<StaffRecordTexts> records =
        kind == StaffRunKind::Upload ? staff_.selectedRecordTexts() : QList<StaffRecordTexts>{};
    CheckedRun checked;
    if (TakeCheckedRun(w_, checked))
        run(kind, checked, selection, records);
}

bool StaffTransferCommands::run(StaffRunKind kind, const CheckedRun& checked, const QStringList& selection,
                                const QList<StaffRecordTexts>& records)
{
    const KindTexts texts = TextsOf(kind);
    const bool onSelection = ServesSelection(kind);
    w_.setWindowLocked(true);
    if (onSelection)
        lockStaff(true);
    w_.setProgress(0, 0);
    if (texts.start.key) {
        const QString starting = Text(w_.language(), texts.start);
        w_.setStatusText(starting);
        w_.appendLog(LogLineText(w_.now(), QString(), starting));
    }

    const ProgramSettings& settings = w_.programSettings();
    StaffRunEnv env;
    env.batch = w_.batchEnv();
    env.connection = settings.DBConnection;
    env.transfer.AutoDisconnect = settings.BaseSet.AutoDisconnect;
    env.transfer.programDir = ProgramDir();
    env.transfer.delayMs = settings.DelayTime;
    env.selection = selection;
    env.records = records;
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
    auto outcome = std::make_shared<StaffRunOutcome>();
    const QList<BatchRow> rows = checked.rows;
    const bool started = w_.startOperation(
        [kind, rows, env, outcome, host](OperationContext& ctx) { *outcome = RunStaffRows(ctx, *host, kind, rows, env); },
        [this, kind, outcome](bool completed) { ended(kind, *outcome, completed); });
    if (!started) {
        w_.setWindowLocked(false);
        if (onSelection)
            lockStaff(false);
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return false;
    }
    w_.setStopEnabled(true);
    return true;
}

void StaffTransferCommands::ended(StaffRunKind kind, const StaffRunOutcome& o, bool completed)
{
    const Language& lang = w_.language();
    // A run that ended by an exception, or found no database, is reported as one that was stopped.
    if (!completed || o.stopped || o.databaseFailed) {
        const QString end = lang.message(QStringLiteral("Msg110"), QStringLiteral("结束当前操作"));
        w_.setStatusText(end);
        w_.appendLog(LogLineText(w_.now(), QString(), end));
    } else {
        w_.setStatusText(Text(lang, TextsOf(kind).done));
    }
    w_.setStopEnabled(false);
    // The terminals column of the staff grid shows the rights the backup
    // wrote and the deletion took away, also after a stop.
    if (kind == StaffRunKind::Backup || kind == StaffRunKind::Delete)
        staff_.refreshTerminals();
    if (ServesSelection(kind))
        lockStaff(false);
    w_.setWindowLocked(false);
}

}  // namespace quorvel
