/*
 * Performs control and clearing commands through the link's face control instead of frames.
 * Requests that wait for an event go through one helper, which succeeds only on the outcome Done;
 * opening the door uses a direct call. The machine number is accepted but unused. Since no
 * exchange takes place, the session's lastFailure() and lastStatus() say nothing about these
 * commands.
 */
#include "FaceCommands.h"

#include "ControlCommands.h"

#include "DateTimeText.h"

#include <QThread>
#include <QTimeZone>

namespace quorvel {

namespace {

constexpr MessageText kRecordsCleared{"Msg116", "清除考勤记录成功"};
constexpr MessageText kClearFailed{"Msg117", "清除考勤记录失败"};

constexpr int kBetweenInitStepsMs = 200;
constexpr qint32 kFaceTimeMode = 3;

bool Completed(CommandSession& s, FaceEvent event, const FaceControl::Request& request,
               const FaceControl::Handlers& handlers = {})
{
    // A link without a face control yields null, which counts as a plain failure.
    FaceControl* face = s.link().faceControl();
    return face && face->Run(event, request, handlers) == FaceControl::Outcome::Done;
}

bool DeleteAccessRecords(CommandSession& s)
{
    return Completed(s, FaceEvent::DelUserAccess, [](FaceSdk& sdk, qint32 h) {
        return sdk.DelUserAccess(h, QString::fromLatin1(kFaceNoTime));
    });
}

}  // namespace

qint32 FaceZoneHours(const QDateTime& now)
{
    const QTimeZone zone = now.timeZone();
    // The standard offset leaves out daylight saving: Berlin gives 1 in summer too. Only an
    // invalid zone falls back to the current offset.
    const int seconds = zone.isValid() ? zone.standardTimeOffset(now) : now.offsetFromUtc();
    return seconds / 3600;
}

bool SetTerminalTimeFace(CommandSession& s, const QString& caption, qint64, const QString& ntpServer)
{
    // Read once, so that the zone and the time text describe the same moment.
    const QDateTime now = s.context().now();
    const qint32 zone = FaceZoneHours(now);
    const QString text = now.toString(QLatin1String(kDateTimeFormat));
    const bool ok = Completed(s, FaceEvent::SetDeviceTime, [&](FaceSdk& sdk, qint32 h) {
        return sdk.SetDeviceTime(h, zone, text, kFaceTimeMode, ntpServer);
    });
    return s.finish(ok, caption, &kTimeSet, &kTimeFailed);
}

bool GetDeviceInfoFace(CommandSession& s, qint64, FaceDeviceInfo& info)
{
    // The handler fills a local copy, so info changes only if data arrived and the request also
    // completed.
    FaceDeviceInfo got = info;
    bool filled = false;
    FaceControl::Handlers handlers;
    handlers.deviceInfo = [&](const FaceDeviceInfo& i) {
        got = i;
        filled = true;
    };
    const bool ok = Completed(
        s, FaceEvent::GetDeviceInfo, [](FaceSdk& sdk, qint32 h) { return sdk.GetDeviceInfo(h); }, handlers);
    if (ok && filled)
        info = got;
    return ok;
}

bool InitTerminalFace(CommandSession& s, const QString& caption, qint64)
{
    // Users are deleted only if the access records went first; a failure here leaves them in
    // place.
    bool ok = DeleteAccessRecords(s);
    if (ok) {
        // Blocks the calling thread between the two deletions.
        QThread::msleep(kBetweenInitStepsMs);
        ok = Completed(s, FaceEvent::DelAllUsers, [](FaceSdk& sdk, qint32 h) { return sdk.DelAllUsers(h); });
    }
    return s.finish(ok, caption, &kInitDone, &kInitFailed);
}

bool OpenDoorFace(CommandSession& s, const QString& caption, qint64)
{
    FaceControl* face = s.link().faceControl();
    const bool ok = face && face->Call([](FaceSdk& sdk, qint32 h) { return sdk.OpenDoor(h, 0); });
    return s.finish(ok, caption, &kDoorOpened, &kDoorFailed);
}

bool ClearRecordsFace(CommandSession& s, const QString& caption, qint64)
{
    // The same deletion as the first step of InitTerminalFace, with its own texts.
    return s.finish(DeleteAccessRecords(s), caption, &kRecordsCleared, &kClearFailed);
}

}  // namespace quorvel
