#include "BatchCommands.h"

#include "ControlCommands.h"
#include "FaceCommands.h"
#include "WindowHost.h"

#include <memory>

namespace quorvel {

BatchCommands::BatchCommands(WindowServices& w, QObject* parent) : QObject(parent), w_(w) {}

void BatchCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_SyncTime"), [this] { S_SyncTimeClick(); });
    table.add(QStringLiteral("S_Init"), [this] { S_InitClick(); });
}

bool BatchCommands::RunBatch(const BatchMember& member)
{
    CheckedRun run;
    if (!TakeCheckedRun(w_, run, true, member.cancelDefault()))
        return false;

    if (member.locksWindow())
        w_.setWindowLocked(true);
    w_.setProgress(0, static_cast<int>(run.rows.size()));
    w_.setStatusText(member.startText);
    w_.appendLog(LogLineText(QDateTime::currentDateTime(), QString(), member.startText));

    auto outcome = std::make_shared<BatchOutcome>();
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    const QList<BatchRow> rows = run.rows;
    const bool started = w_.startOperation(
        [member, rows, env, outcome, host](OperationContext& ctx) { *outcome = RunBatchRows(ctx, *host, member, rows, env); },
        [this, member, outcome](bool completed) { batchEnded(member, *outcome, completed); });
    if (!started) {
        if (member.locksWindow())
            w_.setWindowLocked(false);
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return false;
    }
    w_.setStopEnabled(member.stoppable());
    return true;
}

void BatchCommands::batchEnded(const BatchMember& member, const BatchOutcome& outcome, bool completed)
{
    const Language& lang = w_.language();
    // A run that ended by an exception is reported as one that was stopped.
    const bool stopped = !completed || outcome.stopped;
    const QString end = stopped ? lang.message(QStringLiteral("Msg110"), QStringLiteral("结束当前操作")) : member.doneText;
    if (stopped)
        w_.appendLog(LogLineText(QDateTime::currentDateTime(), QString(), end));
    w_.setStatusText(end);
    w_.setStopEnabled(false);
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
    const QString ntpServer = w_.programSettings().BaseSet.ntpServer;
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

}  // namespace quorvel
