#pragma once
// The face-terminal twins of the control and clearing commands. Face
// terminals take no frames: each twin makes its request through the link's
// face control and waits for the completion event (every wait has a time-out,
// see FaceControl). A link without a face control fails them all.

#include "Commands.h"
#include "FaceSdk.h"

namespace quorvel {

// The time-zone offset the face clock takes: whole hours east of UTC of the
// zone's standard time, truncated toward zero (+08:00 gives 8, +05:30 gives 5).
qint32 FaceZoneHours(const QDateTime& now);

// Sets the clock: the zone offset, the session's local time as
// "yyyy-MM-dd HH:mm:ss", mode 3 and the time server (the ntpServer setting).
bool SetTerminalTimeFace(CommandSession& s, const QString& caption, qint64 machineSid, const QString& ntpServer);
// Reads the device information into info (left as it was on failure). No log line.
bool GetDeviceInfoFace(CommandSession& s, qint64 machineSid, FaceDeviceInfo& info);
// Deletes the access records, then, 200 ms after that has completed, all users.
bool InitTerminalFace(CommandSession& s, const QString& caption, qint64 machineSid);
// Opens the door; no event is awaited: success when the request is accepted.
bool OpenDoorFace(CommandSession& s, const QString& caption, qint64 machineSid);
// Deletes every access record.
bool ClearRecordsFace(CommandSession& s, const QString& caption, qint64 machineSid);

}  // namespace quorvel
