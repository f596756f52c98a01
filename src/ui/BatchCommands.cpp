/*
 * Runs commands over the checked terminals on the operation thread. Each command describes itself
 * in a BatchMember: its texts, a feature number for settings, and the function that serves one
 * terminal. RunBatch takes the checked rows and starts the run, and batchEnded puts the window
 * back afterwards. The settings dialogs reach these commands through hooks, while S_SetClick first
 * reads a terminal where it can and opens its dialog from the end of that read.
 */
#include "BatchCommands.h"

#include "ControlCommands.h"
#include "FaceCommands.h"
#include "FrmSet.h"
#include "FrmSetGroup.h"
#include "FrmSetRing.h"
#include "InfoCommands.h"
#include "MachineInfoFile.h"
#include "ModelFeatures.h"
#include "WindowHost.h"

#include <QAction>

#include <memory>

namespace quorvel {

BatchCommands::BatchCommands(WindowServices& w, QObject* parent) : QObject(parent), w_(w) {}

void BatchCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_SyncTime"), [this] { S_SyncTimeClick(); });
    table.add(QStringLiteral("S_Init"), [this] { S_InitClick(); });
    table.add(QStringLiteral("S_SetRing"), [this] { S_SetRingClick(); });
    table.add(QStringLiteral("S_SetGroup"), [this] { S_SetGroupClick(); });
    table.add(QStringLiteral("S_Set"), [this] { S_SetClick(); });
}

// True means that the run was started, not that a terminal accepted the command. The window is
// prepared first, then the operation starts; `ended` is called from the end callback, after
// batchEnded has restored the window.
bool BatchCommands::RunBatch(const BatchMember& member, std::function<void()> ended)
{
    CheckedRun run;
    if (!TakeCheckedRun(w_, run, true, member.cancelDefault()))
        return false;

    // Locked before the start, so every way out has to unlock it: the refused start below, or
    // batchEnded once the run is over.
    if (member.locksWindow())
        w_.setWindowLocked(true);
    w_.setProgress(0, static_cast<int>(run.rows.size()));
    w_.setStatusText(member.startText);
    w_.appendLog(LogLineText(QDateTime::currentDateTime(), QString(), member.startText));

    // The worker writes the outcome after this function has returned, so both callbacks share
    // ownership of it. The worker also gets copies of the member, the rows and the environment,
    // and does not depend on locals here.
    auto outcome = std::make_shared<BatchOutcome>();
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    const QList<BatchRow> rows = run.rows;
    const bool started = w_.startOperation(
        [member, rows, env, outcome, host](OperationContext& ctx) { *outcome = RunBatchRows(ctx, *host, member, rows, env); },
        [this, member, outcome, ended](bool completed) {
            batchEnded(member, *outcome, completed);
            if (ended)
                ended();
        });
    // The operation can be refused even though the checked rows were taken, so the lock set above
    // is released here; batchEnded is left to runs that did start.
    if (!started) {
        if (member.locksWindow())
            w_.setWindowLocked(false);
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return false;
    }
    w_.setStopEnabled(member.stoppable());
    return true;
}

// Undoes what RunBatch set up, for complete and stopped runs alike. With completed true and
// outcome.stopped false the status bar shows the member's doneText; either of the other cases
// shows Msg110 instead.
void BatchCommands::batchEnded(const BatchMember& member, const BatchOutcome& outcome, bool completed)
{
    const Language& lang = w_.language();
    // A run that ended by an exception is reported as one that was stopped.
    const bool stopped = !completed || outcome.stopped;
    const QString end = stopped ? lang.message(QStringLiteral("Msg110"), QStringLiteral("结束当前操作")) : member.doneText;
    // Only the stopped case writes its end line to the log here; doneText goes to the status bar
    // alone.
    if (stopped)
        w_.appendLog(LogLineText(QDateTime::currentDateTime(), QString(), end));
    w_.setStatusText(end);
    w_.setStopEnabled(false);
    // Depends on the kind of command and the setting, not on `stopped`, so a time run that was
    // stopped also leads to the detection.
    if (member.kind == BatchMember::Kind::SyncTime && w_.programSettings().BaseSet.AutoSetDeviceType)
        w_.detectDeviceFamily();
    if (member.locksWindow())
        w_.setWindowLocked(false);
}

void BatchCommands::S_SyncTimeClick()
{
    const Language& lang = w_.language();
    BatchMember m;
    m.kind = BatchMember::Kind::SyncTime;
    m.startText = lang.message(QStringLiteral("Msg41"), QStringLiteral("同步考勤机时间..."));
    m.doneText = lang.message(QStringLiteral("Msg43"), QStringLiteral("同步考勤机完成"));
    m.command = SetTerminalTime;
    // Read here and captured by value, so the operation thread does not touch the program settings
    // and every face terminal in the run gets the same server.
    const QString ntpServer = w_.programSettings().BaseSet.ntpServer;
    // Face terminals are served by a function of their own. The members built by settingsMember
    // get only `command`.
    m.faceCommand = [ntpServer](CommandSession& s, const QString& caption, qint64 sid) {
        return SetTerminalTimeFace(s, caption, sid, ntpServer);
    };
    RunBatch(m);
}

void BatchCommands::S_InitClick()
{
    const Language& lang = w_.language();
    BatchMember m;
    m.kind = BatchMember::Kind::Initialise;
    m.startText = lang.message(QStringLiteral("Msg44"), QStringLiteral("初始化考勤机..."));
    m.doneText = lang.message(QStringLiteral("Msg45"), QStringLiteral("初始化考勤机完成"));
    m.command = InitTerminal;
    m.faceCommand = InitTerminalFace;
    RunBatch(m);
}

// Gives the part the settings commands have in common. The caller must still set `command`, and
// where needed a gate or flags, before passing the member to RunBatch. The texts are UTF-8
// literals and need fromUtf8; the keys are plain ASCII, for which QLatin1String is enough.
BatchMember BatchCommands::settingsMember(const char* startKey, const char* startText, const char* doneKey,
                                          const char* doneText, int feature) const
{
    const Language& lang = w_.language();
    BatchMember m;
    m.kind = BatchMember::Kind::Settings;
    m.startText = lang.message(QLatin1String(startKey), QString::fromUtf8(startText));
    m.doneText = lang.message(QLatin1String(doneKey), QString::fromUtf8(doneText));
    m.feature = feature;
    return m;
}

bool BatchCommands::BatchSetRingTimes(const QList<BellRow>& rows, int loadedBellLimit, std::function<void()> ended)
{
    BatchMember m = settingsMember("Msg50", "设置打铃时间...", "Msg51", "设置打铃时间完成", 1);
    // The rows are captured by value because the run goes on after this call has returned, when
    // the caller's list may be gone.
    m.command = [rows, loadedBellLimit](CommandSession& s, const QString& caption, qint64 sid) {
        return SetBells(s, caption, rows, loadedBellLimit, sid);
    };
    return RunBatch(m, std::move(ended));
}

bool BatchCommands::BatchSetDoorSections(const DoorSection& section, std::function<void()> ended)
{
    BatchMember m = settingsMember("Msg53", "设置开门时间段...", "Msg54", "设置开门时间段完成", 10);
    // The version is read from the terminal afresh: older "X8" firmware does not take sections.
    m.gate = [](CommandSession& s, const QString& caption, qint64 sid) {
        QByteArray block;
        if (!GetFirmwareVersion(s, caption, block, sid))
            return MemberGate::Failed;
        return DoorSectionsTaken(s.machine().ModelName, s.machine().FirmwareVersion) ? MemberGate::Pass
                                                                                      : MemberGate::Refused;
    };
    m.command = [section](CommandSession& s, const QString& caption, qint64 sid) {
        return SetDoorSection(s, caption, section, sid);
    };
    return RunBatch(m, std::move(ended));
}

bool BatchCommands::BatchSetGroups(const DoorGroup& group, std::function<void()> ended)
{
    // Uses the same feature number as the door sections but sets no gate, so the firmware check
    // made there does not apply to groups.
    BatchMember m = settingsMember("Msg55", "设置组...", "Msg56", "设置组完成", 10);
    m.command = [group](CommandSession& s, const QString& caption, qint64 sid) {
        return SetDoorGroup(s, caption, group, sid);
    };
    return RunBatch(m, std::move(ended));
}

bool BatchCommands::anyChecked()
{
    if (w_.CountCheckedTerminals() > 0)
        return true;
    w_.prompter().info(w_.window(), w_.infoCaption(),
                       w_.language().message(QStringLiteral("Msg40"), QStringLiteral("尚未选择考勤机！")));
    return false;
}

// Keeps a dialog from opening when its batch would have nothing to serve. One checked face
// terminal is refused with Msg99; a face terminal checked together with a frame terminal is let
// through.
bool BatchCommands::dialogAllowed()
{
    const Language& lang = w_.language();
    if (!anyChecked())
        return false;
    // With several terminals checked the batch passes over face terminals itself.
    const QList<int> checked = w_.terminals().checkedIndexes();
    if (checked.size() == 1 && w_.terminals().row(checked.first()).isFace()) {
        w_.prompter().info(w_.window(), w_.infoCaption(),
                           lang.message(QStringLiteral("Msg99"), QStringLiteral("该机型无此功能")) + QStringLiteral(" MienTrak"));
        return false;
    }
    return true;
}

void BatchCommands::S_SetRingClick()
{
    if (!dialogAllowed())
        return;
    TFrmSetRing::Hooks hooks;
    hooks.apply = [this](const QList<BellRow>& rows, int limit, std::function<void()> ended) {
        return BatchSetRingTimes(rows, limit, std::move(ended));
    };
    TFrmSetRing dialog(std::move(hooks), MachineInfoPath(), &w_.prompter(), w_.language(), w_.fontSet(),
                       w_.infoCaption(), w_.confirmCaption(), w_.window());
    w_.runDialog(dialog);
}

void BatchCommands::S_SetGroupClick()
{
    if (!dialogAllowed())
        return;
    TFrmSetGroup::Hooks hooks;
    hooks.applySection = [this](const DoorSection& section, std::function<void()> ended) {
        return BatchSetDoorSections(section, std::move(ended));
    };
    hooks.applyGroup = [this](const DoorGroup& group, std::function<void()> ended) {
        return BatchSetGroups(group, std::move(ended));
    };
    TFrmSetGroup dialog(std::move(hooks), MachineInfoPath(), &w_.prompter(), w_.language(), w_.fontSet(),
                        w_.infoCaption(), w_.window());
    w_.runDialog(dialog);
}

// The family is the one the dialog was opened with, handed on by its apply hook, so a change of
// the setting in the meantime does not alter how these values are sent.
bool BatchCommands::BatchSetMachineParams(const TerminalParamValues& values, int family)
{
    BatchMember m = settingsMember("Msg59", "设置考勤机参数...", "Msg60", "设置考勤机高级参数完成", 0);
    // The manufacturer texts go by the version of the terminal served, never
    // by the one the dialog read first.
    m.firmwareAfterModel = family == 2 || family == 3 || family == 4;
    const QString path = MachineInfoPath();
    m.command = [values, family, path](CommandSession& s, const QString& caption, qint64 sid) {
        // The inner callback refers to the copies held by the outer lambda, so SetTerminalParams
        // must not keep it after returning. When called, it writes the values to the machine info
        // file on the operation thread.
        return SetTerminalParams(s, values, family, caption, sid, [&values, &path] {
            IniFile ini(path);
            SaveTerminalParams(ini, values);
        });
    };
    return RunBatch(m);
}

bool BatchCommands::BatchSetStatusList()
{
    // The texts are read once, before the run, so all terminals are sent the same list. If the
    // read fails, the database error is shown and no run starts.
    StatusTexts texts;
    if (!w_.dm().readStatusTexts(texts)) {
        w_.prompter().error(w_.window(), w_.infoCaption(), w_.dm().lastError());
        return false;
    }
    BatchMember m = settingsMember("Msg168", "设置终端状态列表...", "Msg169", "设置终端状态列表完成", 16);
    // The list's form follows this terminal's own version.
    m.firmwareAfterModel = true;
    m.onlineWhenLacking = true;
    m.command = [texts](CommandSession& s, const QString& caption, qint64 sid) {
        return SetStatusList(s, caption, texts, sid);
    };
    return RunBatch(m);
}

bool BatchCommands::SetStatusSwitchAll(const StatusSwitchEntry& entry, std::function<void()> ended)
{
    // One key, two texts: the start and the end of the run.
    BatchMember m = settingsMember("Msg176", "设置考勤状态切换...", "Msg176", "设置考勤状态切换完成", 6);
    m.command = [entry](CommandSession& s, const QString& caption, qint64 sid) {
        return SetStatusSwitch(s, caption, entry, sid);
    };
    return RunBatch(m, std::move(ended));
}

// Chooses how the parameter dialog gets its first values. The face family opens it at once without
// filling it; with no frame terminal checked it is filled from the stored values; otherwise the
// first checked frame terminal is read on the operation thread and the dialog opens after that.
void BatchCommands::S_SetClick()
{
    // The dialog reads a terminal when it opens; that waits for no other run.
    if (w_.operationRunning()) {
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return;
    }
    if (!anyChecked())
        return;
    const int family = w_.programSettings().BaseSet.DeviceType;
    // Family 3 adapts the form to the model served last, before the dialog's own read.
    const QString model = w_.operations().link().CurMachine.ModelName;
    if (family == kFaceFamily) {
        openParamsDialog(family, model, nullptr, false);
        return;
    }
    TerminalListModel& list = w_.terminals();
    std::optional<BatchRow> first;
    for (int i : list.checkedIndexes()) {
        if (!list.row(i).isFace()) {
            first = BatchRow{list.keyAt(i), list.row(i)};
            break;
        }
    }
    if (!first) {
        openParamsDialog(family, model, nullptr, true);
        return;
    }
    auto read = std::make_shared<TerminalParamsRead>();
    TWindowHost* host = &w_.host();
    BatchEnv env = w_.batchEnv();
    // Set to the family taken above, so that the read and the dialog opened after it work with the
    // same one.
    env.deviceFamily = family;
    const int codePage = w_.programSettings().BaseSet.PageCode;
    const BatchRow row = *first;
    // The end callback ignores its flag, so the dialog opens after a failed read too and falls
    // back on the stored values when `ok` is false. The queued call holds the shared result until
    // the dialog closes, and Qt drops the call if this object is destroyed first.
    const bool started = w_.startOperation(
        [read, host, row, env, codePage](OperationContext& ctx) {
            *read = ReadTerminalParams(ctx, *host, row, env, codePage);
        },
        [this, family, model, read](bool) {
            // Opened once the window has taken the end of the read.
            QMetaObject::invokeMethod(
                this, [this, family, model, read] { openParamsDialog(family, model, read.get(), true); },
                Qt::QueuedConnection);
        });
    if (!started)
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
}

// Goes through the window's action, so the command runs just as from the menu, and a disabled
// action does nothing. The answer is whether an operation runs afterwards, not whether the action
// was found; the dialog can use it to tell if an end is still to come.
bool BatchCommands::triggerCommand(const QString& name)
{
    if (QAction* a = w_.action(name))
        a->trigger();
    return w_.operationRunning();
}

void BatchCommands::openParamsDialog(int family, const QString& model, const TerminalParamsRead* read, bool fill)
{
    TFrmSet::Hooks hooks;
    hooks.apply = [this, family](const TerminalParamValues& values) { BatchSetMachineParams(values, family); };
    hooks.initialise = [this] { return triggerCommand(QStringLiteral("S_Init")); };
    hooks.clearRecords = [this] { return triggerCommand(QStringLiteral("S_DelRec")); };
    TFrmSet dialog(family, model, w_.language(), w_.fontSet(), &w_.prompter(), w_.infoCaption(), std::move(hooks),
                   w_.window());
    // Starts from what the dialog shows by itself, so a field that no source fills keeps that
    // value. The code page comes from the settings in every case, even when `fill` is false.
    TerminalParamValues values = dialog.shownValues();
    values.codePage = w_.programSettings().BaseSet.PageCode;
    if (fill) {
        if (read)
            FillFromTerminal(values, *read, family);
        // A good read uses the terminal's values alone. With no read only the stored values are
        // filled in, and after a failed one they are applied on top of whatever the read
        // delivered.
        if (!read || !read->ok)
            FillFromStored(values, IniFile(MachineInfoPath()), family);
    }
    dialog.setValues(values);
    // Connected before the dialog runs, so that it learns of the end of operations its own hooks
    // start. The queued connection delivers the signal in the dialog's thread and ends with the
    // dialog, which is local to this function.
    connect(&w_.operations(), &OperationThread::finished, &dialog, &TFrmSet::operationEnded, Qt::QueuedConnection);
    w_.runDialog(dialog);
}

}  // namespace quorvel
