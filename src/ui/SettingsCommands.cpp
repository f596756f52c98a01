/*
 * Runs four settings commands: each slot opens a dialog, and accepted changes reach the settings
 * in memory, the ini file and the running parts of the window. The basic settings dialog is given
 * applyBaseSettings() as a callback, and the string that returns is its failure message. The
 * database connection is handled differently: the dialog only edits a string, which is compared,
 * stored and opened after runDialog() returns. Hooks are optional, so each is tested before it is
 * called.
 */
#include "SettingsCommands.h"

#include "FrmAutoDown.h"
#include "FrmBaseSet.h"
#include "FrmDBLink.h"
#include "FrmSetPwd.h"
#include "IniFile.h"
#include "Passwords.h"
#include "TextFormat.h"

#include <QDir>

namespace quorvel {

namespace {

QString NotStoredText(const IniFile& ini)
{
    return FormatTextV(QStringLiteral("无法保存设置文件 %s！"), QDir::toNativeSeparators(ini.path()));
}

}  // namespace

SettingsCommands::SettingsCommands(WindowServices& w, Hooks hooks, QObject* parent)
    : QObject(parent), w_(w), hooks_(std::move(hooks))
{
}

void SettingsCommands::addCommands(CommandTable& table)
{
    // The handlers capture this, so the object has to outlive any use of the table.
    table.add(QStringLiteral("S_BaseSet"), [this] { S_BaseSetClick(); });
    table.add(QStringLiteral("S_DB"), [this] { S_DBClick(); });
    table.add(QStringLiteral("S_OP"), [this] { S_OPClick(); });
    table.add(QStringLiteral("S_AutoDown"), [this] { S_AutoDownClick(); });
}

QString SettingsCommands::applyBaseSettings(const TBaseSet& next)
{
    TBaseSet& b = w_.programSettings().BaseSet;
    // The changes are worked out before any field is copied: b refers to the live settings, so
    // after the copy both sides would be equal and no change would be seen.
    const bool timeouts = next.COM_RespTimeout != b.COM_RespTimeout || next.NET_RespTimeout != b.NET_RespTimeout;
    const bool speech = next.EnableTTS != b.EnableTTS;
    // The new port is tried before anything is stored: one that cannot be
    // listened on leaves the server where it listens, and the old port stored.
    QString portFailure;
    bool port = next.NETPort != b.NETPort;
    // Without a listen hook the port is accepted untried. If a change from 5005 to 6000 is
    // refused, port turns false and NETPort stays 5005, while the other fields are still applied
    // and stored.
    if (port && hooks_.listen && !hooks_.listen(next.NETPort).isEmpty()) {
        port = false;
        portFailure = FormatTextV(w_.language().message(QStringLiteral("MsgNetPort"),
                                                        QStringLiteral("无法在网络通讯端口 %d 上监听，端口未更改！")),
                                  next.NETPort);
    }
    b.COM_RespTimeout = next.COM_RespTimeout;
    b.NET_RespTimeout = next.NET_RespTimeout;
    b.EnableTTS = next.EnableTTS;
    b.AutoDisconnect = next.AutoDisconnect;
    b.AutoDelRec = next.AutoDelRec;
    if (port)
        b.NETPort = next.NETPort;
    b.ntpServer = next.ntpServer;
    if (speech && hooks_.speech)
        hooks_.speech(b.EnableTTS);
    // Unchanged time-outs leave the link alone (monitoring shortens them for its passes).
    if (timeouts || port)
        w_.applyLinkSettings();
    // The settings in memory have already changed here, so a failed write does not undo them for
    // this run. Its message takes precedence over that of a refused port.
    IniFile ini(w_.settingsPath());
    if (!WriteBaseSettings(ini, b))
        return NotStoredText(ini);
    return portFailure;
}

void SettingsCommands::S_BaseSetClick()
{
    TFrmBaseSet dialog(w_.programSettings().BaseSet, [this](const TBaseSet& next) { return applyBaseSettings(next); },
                       &w_.prompter(), w_.language(), w_.fontSet(), w_.infoCaption(), w_.window());
    w_.runDialog(dialog);
}

void SettingsCommands::S_DBClick()
{
    // The change closes the connection that a run or an export reads through.
    if (w_.operationRunning()) {
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return;
    }
    ProgramSettings& settings = w_.programSettings();
    TFrmDBLink dialog(settings.DBConnection, w_.language(), w_.fontSet(), w_.window());
    w_.runDialog(dialog);
    const QString edited = dialog.connectionString();
    IniFile ini(w_.settingsPath());
    const DbSettingResult r = ChangeDatabaseConnection(settings.DBConnection, edited, ini, w_.dm(), &w_.prompter(),
                                                       w_.window(), w_.language(), w_.infoCaption());
    // The dialog's result code is not consulted; whether the edited string counts as a change is
    // decided by ChangeDatabaseConnection().
    if (r == DbSettingResult::Unchanged)
        return;
    if (r == DbSettingResult::NotStored) {
        // Nothing changed: the next start would use the old database.
        w_.prompter().error(w_.window(), w_.infoCaption(), NotStoredText(ini));
        return;
    }
    // Set before the hook runs, so that a hook reading the settings finds the new connection. The
    // hook gets false for a connection that was stored but not opened.
    settings.DBConnection = edited;
    if (hooks_.databaseChanged)
        hooks_.databaseChanged(r == DbSettingResult::Opened);
}

void SettingsCommands::S_OPClick()
{
    IniFile ini(w_.settingsPath());
    AdminPassword password(ini);
    TFrmSetPwd dialog(password, &w_.prompter(), w_.language(), w_.fontSet(), w_.infoCaption(), w_.window());
    dialog.exec();
}

void SettingsCommands::S_AutoDownClick()
{
    // The dialog works directly on the database handle, so it is not built without an open
    // connection.
    if (!w_.dm().isOpen()) {
        w_.prompter().info(w_.window(), w_.infoCaption(), DatabaseFailureText(w_.dm(), w_.language(), QString()));
        return;
    }
    TFrmAutoDown dialog(w_.dm().database(), &w_.prompter(), w_.language(), w_.fontSet(), w_.infoCaption(),
                        [this] {
                            if (hooks_.downloadTimesChanged)
                                hooks_.downloadTimesChanged();
                        },
                        w_.window());
    w_.runDialog(dialog);
}

}  // namespace quorvel
