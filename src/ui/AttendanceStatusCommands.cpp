/*
 * Opens the two status dialogs and reads one switch entry for the second. That dialog reaches the
 * terminals only through hooks: a read goes to ReadStatusSwitch, an apply to the batch commands, a
 * log line to the window. The read picks its terminal on the calling side, fills a shared result
 * on the operation thread and hands it over in the end callback.
 */
#include "AttendanceStatusCommands.h"

#include "FrmStatus.h"
#include "WindowHost.h"

#include <memory>

namespace quorvel {

namespace {

// Must stay equal to the feature number SetStatusSwitchAll passes, so that reading and sending an
// entry ask for the same feature.
constexpr int kFeatureStatusSwitch = 6;

StatusSwitchRead ReadSwitchEntry(OperationContext& ctx, BatchRowHost& rows, const BatchRow& row, const BatchEnv& env,
                                 int number)
{
    StatusSwitchRead r;
    r.caption = row.row.caption();
    // When the terminal cannot be opened, the result goes back with only its caption filled in.
    if (!OpenSelectedTerminal(ctx, rows, row, env, kFeatureStatusSwitch, false))
        return r;
    CommandSession s(ctx, env.lang);
    r.ok = GetStatusSwitch(s, r.caption, number, r.entry, ctx.link().CurMachine.ClientID);
    ctx.link().CloseLink();
    return r;
}

}  // namespace

AttendanceStatusCommands::AttendanceStatusCommands(WindowServices& w, BatchCommands& batch, QObject* parent)
    : QObject(parent), w_(w), batch_(batch)
{
}

void AttendanceStatusCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_State"), [this] { S_StateClick(); });
    table.add(QStringLiteral("S_Status"), [this] { S_StatusClick(); });
}

void AttendanceStatusCommands::S_StateClick()
{
    // The callback carries no data: BatchSetStatusList reads the status texts through dm() itself,
    // so it sends what is stored at that moment.
    TFrmStatus dialog(w_.dm(), &w_.prompter(), w_.language(), w_.fontSet(), w_.infoCaption(),
                      [this] { batch_.BatchSetStatusList(); }, w_.window());
    w_.runDialog(dialog);
}

void AttendanceStatusCommands::S_StatusClick()
{
    if (!batch_.dialogAllowed())
        return;
    QStringList texts;
    for (const StatusEntry& e : w_.dm().Status)
        texts << e.StatusText;
    TFrmSetStatus::Hooks hooks;
    // Both hooks return false when no operation was started.
    hooks.read = [this](int number, std::function<void(const StatusSwitchRead&)> done) {
        return ReadStatusSwitch(number, std::move(done));
    };
    hooks.apply = [this](const StatusSwitchEntry& entry, std::function<void()> ended) {
        return batch_.SetStatusSwitchAll(entry, std::move(ended));
    };
    hooks.log = [this](const QString& caption, const QString& text) {
        w_.appendLog(LogLineText(QDateTime::currentDateTime(), caption, text));
    };
    TFrmSetStatus dialog(std::move(hooks), texts, w_.language(), w_.fontSet(), w_.window());
    w_.runDialog(dialog);
}

bool AttendanceStatusCommands::ReadStatusSwitch(int number, std::function<void(const StatusSwitchRead&)> done)
{
    const Language& lang = w_.language();
    TerminalListModel& list = w_.terminals();
    const QList<int> checked = list.checkedIndexes();
    int target = -1;
    // With rows 0, 2 and 5 checked and row 0 a face terminal, target becomes 2.
    for (int i : checked) {
        if (!list.row(i).isFace()) {
            target = i;
            break;
        }
    }
    if (target < 0) {
        // Only face terminals are checked (or none any more): there is no terminal to read from.
        const QString text = checked.isEmpty()
            ? lang.message(QStringLiteral("Msg40"), QStringLiteral("尚未选择考勤机！"))
            : lang.message(QStringLiteral("MsgNoSwitchTerminal"),
                           QStringLiteral("选择的终端都是人脸机，没有可以读取考勤状态切换设置的终端"));
        w_.prompter().info(w_.window(), w_.infoCaption(), text);
        return false;
    }
    if (w_.operationRunning()) {
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return false;
    }
    const BatchRow row{list.keyAt(target), list.row(target)};
    const BatchEnv env = w_.batchEnv();
    TWindowHost* host = &w_.host();
    // This function returns while the operation still runs, so both callbacks share ownership of
    // the result. The end callback ignores its flag: after a run that ended by an exception, done
    // gets the result as it was constructed.
    auto result = std::make_shared<StatusSwitchRead>();
    const bool started = w_.startOperation(
        [row, env, host, number, result](OperationContext& ctx) { *result = ReadSwitchEntry(ctx, *host, row, env, number); },
        [result, done](bool) {
            if (done)
                done(*result);
        });
    if (!started)
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
    return started;
}

}  // namespace quorvel
