#pragma once
// The control commands of frame terminals: the clock, the state query,
// initialise, open the door, clear the administrators.

#include "Commands.h"

#include <QDateTime>

namespace quorvel {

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
