#pragma once
// The control commands of frame terminals: the clock, the state query,
// initialise, open the door, clear the administrators.

#include "Commands.h"

#include <QDateTime>

namespace quorvel {

// Texts the frame commands and their face twins share.
inline constexpr MessageText kTimeFailed{"Msg1", "同步时间失败"};
inline constexpr MessageText kTimeSet{"Msg2", "同步时间成功"};
inline constexpr MessageText kInitFailed{"Msg3", "初始化失败"};
inline constexpr MessageText kInitDone{"Msg4", "初始化成功"};
inline constexpr MessageText kDoorFailed{"Msg5", "软件开门失败"};
inline constexpr MessageText kDoorOpened{"Msg6", "软件开门成功"};

// The clock request's data: year - 2000 (low 8 bits), month, day, hour, minute, second.
QByteArray ClockRequestData(const QDateTime& now);

// 0x39 with the PC's local time (the session's clock), read once.
bool SetTerminalTime(CommandSession& s, const QString& caption, qint64 machineSid);
// 0x2F: 2 when bit 0 of the reply's first data byte is set, 1 when it is
// clear, 0 without a valid reply. Writes no log line.
int QueryTerminalState(CommandSession& s, qint64 machineSid);
bool InitTerminal(CommandSession& s, const QString& caption, qint64 machineSid);  // 0x4F
bool OpenDoor(CommandSession& s, const QString& caption, qint64 machineSid);      // 0x5E
bool ClearAdmins(CommandSession& s, const QString& caption, qint64 machineSid);   // 0x3D

}  // namespace quorvel
