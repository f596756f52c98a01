#include "TerminalCommands.h"

#include "FrmMessage.h"
#include "HeldTerminal.h"
#include "MessageCommands.h"
#include "Staff.h"
#include "WindowHost.h"

#include <memory>

namespace quorvel {

namespace {

constexpr int kMessageFeature = 9;

// The caption of the dialog's lines: the terminal's number, then its name in brackets.
QString HeldCaption(CommandSession& s)
{
    const TMachineInfo& m = s.machine();
    return QString::number(m.ClientNumber) + u'[' + m.ClientName + u']';
}

// One request to the held terminal: the routine's result and what it read
// come back to done on this thread (false when the terminal is no longer held).
template <typename Result>
void Ask(HeldTerminal* held, std::function<bool(CommandSession&, Result&)> job,
         std::function<void(bool, const Result&)> done)
{
    auto ok = std::make_shared<bool>(false);
    auto result = std::make_shared<Result>();
    held->post([ok, result, job](CommandSession& s) { *ok = job(s, *result); },
               [ok, result, done](bool ran) { done(ran && *ok, *result); });
}

}  // namespace

TerminalCommands::TerminalCommands(WindowServices& w, QObject* parent)
    : QObject(parent), w_(w), held_(new HeldTerminal(this))
{
}

void TerminalCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_Message"), [this] { S_MessageClick(); });
}

bool TerminalCommands::takeSelected(BatchRow& row)
{
    const int i = w_.selectedRow();
    if (i < 0)
        return false;
    TerminalListModel& rows = w_.terminals();
    if (rows.row(i).isFace()) {
        w_.prompter().info(w_.window(), w_.infoCaption(),
                           w_.language().message(QStringLiteral("Msg99"), QStringLiteral("该机型无此功能")) +
                               QStringLiteral(" MienTrak"));
        return false;
    }
    if (w_.operationRunning()) {
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return false;
    }
    row = {rows.keyAt(i), rows.row(i)};
    return true;
}

void TerminalCommands::S_MessageClick()
{
    BatchRow row;
    if (!takeSelected(row))
        return;
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    // Read on the operation thread, taken on this one once `ready` runs.
    auto model = std::make_shared<QString>();
    const bool started = held_->start(
        w_,
        [row, env, host, model](OperationContext& ctx) {
            // The version read picks the message form of this terminal.
            if (!OpenSelectedTerminal(ctx, *host, row, env, kMessageFeature, true))
                return false;
            *model = ctx.link().CurMachine.ModelName;
            return true;
        },
        [this, model] { showMessages(*model); });
    if (!started)
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
}

void TerminalCommands::showMessages(const QString& model)
{
    HeldTerminal* held = held_;
    TFrmMessage::Hooks hooks;
    hooks.readIndex = [held](std::function<void(bool, const QList<MemMessageRow>&)> done) {
        Ask<QList<MemMessageRow>>(held, [](CommandSession& s, QList<MemMessageRow>& rows) {
            return ReadMessageIndex(s, HeldCaption(s), rows, s.machine().ClientID);
        }, std::move(done));
    };
    hooks.readText = [held](int slot, std::function<void(bool, const QString&)> done) {
        Ask<QString>(held, [slot](CommandSession& s, QString& text) {
            return ReadMessage(s, HeldCaption(s), static_cast<quint8>(slot), text, s.machine().ClientID);
        }, std::move(done));
    };
    hooks.add = [held](const ShortMessage& m, std::function<void(bool)> done) {
        Ask<bool>(held, [m](CommandSession& s, bool&) { return AddMessage(s, HeldCaption(s), m, s.machine().ClientID); },
                  [done](bool ok, const bool&) { done(ok); });
    };
    hooks.remove = [held](int slot, std::function<void(bool)> done) {
        Ask<bool>(held, [slot](CommandSession& s, bool&) {
            return DeleteMessage(s, HeldCaption(s), static_cast<quint8>(slot), s.machine().ClientID);
        }, [done](bool ok, const bool&) { done(ok); });
    };
    hooks.staffExists = [this](const QString& userid) { return StaffExists(w_.dm().database(), userid); };
    hooks.staffNames = [this](const QString& userid) {
        const StaffNames n = StaffNamesOf(w_.dm().database(), userid);
        return qMakePair(n.dept, n.name);
    };
    {
        TFrmMessage dialog(std::move(hooks), w_.dm().MemMessage, model, &w_.prompter(), w_.language(), w_.fontSet(),
                           w_.infoCaption(), w_.confirmCaption(), w_.window());
        w_.runDialog(dialog);
    }
    held_->release();
}

}  // namespace quorvel
