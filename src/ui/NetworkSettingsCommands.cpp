#include "NetworkSettingsCommands.h"

#include "FrmGPRS.h"
#include "FrmNetinfo.h"
#include "FrmSearchDevice.h"
#include "GprsCommands.h"
#include "HeldTerminal.h"
#include "ModelFeatures.h"
#include "WindowHost.h"

#include <memory>

namespace quorvel {

namespace {

constexpr int kNoNetworkFeature = 4;  // models with it keep no network block
constexpr int kGprsFeature = 15;
constexpr MessageText kNoFeature{"Msg99", "该机型无此功能"};

// The opening of the network dialog: the link, the model through the row's
// cache and the block. The row is marked by the model and block reads only
// (a model without a network block leaves it as it was); the link is closed
// again, since the dialog opens it once more to write.
bool ReadNetBlock(OperationContext& ctx, BatchRowHost& rows, const BatchRow& row, const BatchEnv& env,
                  NetParamBlock& block)
{
    if (!OpenRowLink(ctx, rows, row, env))
        return false;
    CommandSession s(ctx, env.lang);
    const QString caption = row.row.caption();
    const qint64 sid = s.machine().ClientID;
    QString model = row.row.ModelName;
    bool ok = ReadRowCache(s, rows, row, ColModelName, env.readModel, caption, sid, model);
    if (ok && HasModelFeature(s.machine().ModelName, kNoNetworkFeature)) {
        ctx.log(caption, s.text(kNoFeature) + s.machine().ModelName);
        ctx.link().CloseLink();
        return false;
    }
    ok = ok && GetNetParams(s, caption, block, sid);
    rows.markRow(row.key, ok);
    ctx.link().CloseLink();
    return ok;
}

// The dialog's OK: the link opened again, the block sent, the link closed.
NetSetResult WriteNetBlock(CommandSession& s, BatchRowHost& rows, const BatchRow& row, const NetParamBlock& block)
{
    TerminalLink& link = s.link();
    const QString caption = row.row.caption();
    if (!link.OpenLink()) {
        s.context().log(caption, s.text(OpenFailureText(link.lastError())));
        rows.markRow(row.key, false);
        link.ClearLinkBusy();
        return NetSetResult::NoLink;
    }
    const bool ok = SetNetParams(s, caption, block, s.machine().ClientID);
    if (!ok)
        rows.markRow(row.key, false);
    link.CloseLink();
    return ok ? NetSetResult::Set : NetSetResult::Failed;
}

}  // namespace

NetworkSettingsCommands::NetworkSettingsCommands(WindowServices& w, QObject* parent)
    : QObject(parent), w_(w), held_(new HeldTerminal(this))
{
}

void NetworkSettingsCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_Setlan"), [this] { S_SetlanClick(); });
    table.add(QStringLiteral("Set_GPRS"), [this] { Set_GPRSClick(); });
    table.add(QStringLiteral("S_SearchDevice"), [this] { S_SearchDeviceClick(); });
}

void NetworkSettingsCommands::busy()
{
    w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
}

void NetworkSettingsCommands::S_SetlanClick()
{
    BatchRow row;
    if (!TakeSelectedRow(w_, row))
        return;
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    auto block = std::make_shared<NetParamBlock>();
    const bool started = held_->start(
        w_, [row, env, host, block](OperationContext& ctx) { return ReadNetBlock(ctx, *host, row, env, *block); },
        [this, row, block] { showNetinfo(row, *block); });
    if (!started)
        busy();
}

void NetworkSettingsCommands::showNetinfo(const BatchRow& row, const NetParamBlock& block)
{
    HeldTerminal* held = held_;
    TWindowHost* host = &w_.host();
    TFrmNetinfo::Hooks hooks;
    hooks.set = [this, held, host, row](const NetParamBlock& b, const QString& ip, std::function<void(NetSetResult)> done) {
        auto result = std::make_shared<NetSetResult>(NetSetResult::Failed);
        held->post([host, row, b, result](CommandSession& s) { *result = WriteNetBlock(s, *host, row, b); },
                   [this, row, ip, result, done](bool ran) {
                       const NetSetResult r = ran ? *result : NetSetResult::Failed;
                       // An RS-485 terminal's address column holds its serial port.
                       if (r == NetSetResult::Set && row.row.Linkmode.trimmed() != QString::number(LinkSerialFixed)) {
                           QString error;
                           if (!StoreNetworkAddress(w_.dm(), row.row.ClientID.trimmed().toLongLong(), ip, &error))
                               w_.prompter().error(w_.window(), w_.infoCaption(), error);
                       }
                       done(r);
                   });
    };
    {
        TFrmNetinfo dialog(std::move(hooks), block, &w_.prompter(), w_.language(), w_.fontSet(), w_.infoCaption(),
                           w_.window());
        w_.runDialog(dialog);
    }
    held_->release();
}

void NetworkSettingsCommands::Set_GPRSClick()
{
    BatchRow row;
    if (!TakeSelectedRow(w_, row))
        return;
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    const bool started = held_->start(
        w_,
        [row, env, host](OperationContext& ctx) {
            return OpenSelectedTerminal(ctx, *host, row, env, kGprsFeature, false);
        },
        [this, row] { showGprs(row); });
    if (!started)
        busy();
}

void NetworkSettingsCommands::showGprs(const BatchRow& row)
{
    HeldTerminal* held = held_;
    TWindowHost* host = &w_.host();
    const quint64 key = row.key;
    const QString caption = row.row.caption();
    TFrmGPRS::Hooks hooks;
    hooks.read = [held, host, key, caption](std::function<void(bool, const GprsSettingsBlock&)> done) {
        auto ok = std::make_shared<bool>(false);
        auto block = std::make_shared<GprsSettingsBlock>();
        held->post(
            [host, key, caption, ok, block](CommandSession& s) {
                *ok = GetGprsInfoCmd(s, caption, *block, s.machine().ClientID);
                host->markRow(key, *ok);
            },
            [ok, block, done](bool ran) { done(ran && *ok, *block); });
    };
    hooks.write = [held, host, key, caption](const GprsSettingsBlock& b, std::function<void(bool)> done) {
        auto ok = std::make_shared<bool>(false);
        held->post(
            [host, key, caption, b, ok](CommandSession& s) {
                *ok = SetGprsInfoCmd(s, caption, b, s.machine().ClientID);
                host->markRow(key, *ok);
            },
            [ok, done](bool ran) { done(ran && *ok); });
    };
    {
        TFrmGPRS dialog(std::move(hooks), w_.language(), w_.fontSet(), w_.window());
        w_.runDialog(dialog);
    }
    held_->release();
}

void NetworkSettingsCommands::S_SearchDeviceClick()
{
    TFrmSearchDevice dialog(
        lanEndpoints_, [this](QDialog& d) { return w_.runDialog(d); }, &w_.prompter(), w_.language(), w_.fontSet(),
        w_.infoCaption(), w_.window());
    QString error;
    if (!dialog.bound(&error)) {
        w_.prompter().error(w_.window(), w_.infoCaption(), error);
        return;
    }
    w_.runDialog(dialog);
}

}  // namespace quorvel
