/*
 * Sends the clock, asks for the terminal's state and issues the commands that carry no data. The
 * three plain commands share one helper that differs only in command byte and texts. Each routine
 * but the state query ends in the session's finish, which logs the outcome and passes the result
 * back.
 */
#include "ControlCommands.h"

namespace quorvel {

namespace {

constexpr MessageText kAdminsFailed{"Msg163", "清除管理员失败"};
constexpr MessageText kAdminsCleared{"Msg164", "清除管理员成功"};

bool Simple(CommandSession& s, const QString& caption, qint64 machineSid, quint8 command, const MessageText& success,
            const MessageText& failure)
{
    return s.finish(s.exchange(machineSid, command).has_value(), caption, &success, &failure);
}

}  // namespace

QByteArray ClockRequestData(const QDateTime& now)
{
    // Date and time come from one value, so they cannot straddle midnight.
    const QDate d = now.date();
    const QTime t = now.time();
    QByteArray data;
    // 2025 travels as 25.
    data.append(static_cast<char>((d.year() - 2000) & 0xFF));
    data.append(static_cast<char>(d.month()));
    data.append(static_cast<char>(d.day()));
    data.append(static_cast<char>(t.hour()));
    data.append(static_cast<char>(t.minute()));
    data.append(static_cast<char>(t.second()));
    return data;
}

bool SetTerminalTime(CommandSession& s, const QString& caption, qint64 machineSid)
{
    const QByteArray data = ClockRequestData(s.context().now());
    return s.finish(s.exchange(machineSid, 0x39, data).has_value(), caption, &kTimeSet, &kTimeFailed);
}

int QueryTerminalState(CommandSession& s, qint64 machineSid)
{
    // Asking for at least one data byte guarantees that at(0) below exists.
    const auto data = s.exchange(machineSid, 0x2F, {}, 1);
    if (!data)
        return 0;
    // A first byte of 0x03 gives 2 and 0x02 gives 1, as the other bits are ignored.
    return (static_cast<quint8>(data->at(0)) & 0x01) ? 2 : 1;
}

bool InitTerminal(CommandSession& s, const QString& caption, qint64 machineSid)
{
    return Simple(s, caption, machineSid, 0x4F, kInitDone, kInitFailed);
}

bool OpenDoor(CommandSession& s, const QString& caption, qint64 machineSid)
{
    return Simple(s, caption, machineSid, 0x5E, kDoorOpened, kDoorFailed);
}

bool ClearAdmins(CommandSession& s, const QString& caption, qint64 machineSid)
{
    return Simple(s, caption, machineSid, 0x3D, kAdminsCleared, kAdminsFailed);
}

}  // namespace quorvel
