#pragma once
// A scripted face terminal behind the face SDK interface. By default it acts
// like a terminal that answers: every accepted request is followed, on the
// simulator's own thread and after a short delay, by its completion event with
// data from the simulator's state (records, users, features, photos, device
// information), and the state changes as the requests say. A script per
// method overrides that: a refusal, a failing event, silence, other delays.
// Every call is recorded with its arguments. Thread-safe.

#include "FaceSdk.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <mutex>
#include <optional>

class QThread;
class QObject;

namespace sim {

class ScriptedFaceSdk : public quorvel::FaceSdk {
public:
    struct Call {
        QString method;
        QVariantList args;
    };

    // How one method answers from now on.
    struct Answer {
        qint32 result = 0;           // non-zero: refused, no event
        bool silent = false;         // accepted, but no event ever comes
        std::optional<qint32> opCode;  // the events' operation code (default 0, success)
        std::optional<int> delayMs;    // before the first event
        std::optional<int> gapMs;      // between the items of a bulk read
    };

    ScriptedFaceSdk();
    ~ScriptedFaceSdk() override;
    ScriptedFaceSdk(const ScriptedFaceSdk&) = delete;
    ScriptedFaceSdk& operator=(const ScriptedFaceSdk&) = delete;

    // The simulated terminal.
    void setAvailable(bool available);
    void setConnectHandle(qint32 handle);  // what a connect returns; 0 fails it (default 1)
    void setDelayMs(int ms);               // before every first event (default 5)
    void setGapMs(int ms);                 // between bulk items (default 1)
    void setDeviceInfo(const quorvel::FaceDeviceInfo& info);
    void setRecords(const QList<quorvel::FaceAccessRecord>& records);  // item numbers are filled in
    void setUsers(const QList<quorvel::FaceUserInfo>& users);
    void setFeature(qint32 userId, const QString& base64, qint32 length);
    void setTemplatePhotos(qint32 userId, const QList<quorvel::FaceTemplatePhoto>& photos);
    // What GetLastError answers from now on (a read of access records sets it too).
    void setLastError(qint32 code);
    QList<quorvel::FaceAccessRecord> records() const;
    QList<quorvel::FaceUserInfo> users() const;
    QList<quorvel::FaceUserToAdd> addedUsers() const;
    QString deviceTime() const;  // the time text of the last set-time request

    // Method names as in FaceSdk ("SetDeviceTime", "GetAllUsersAccess", ...).
    void script(const QString& method, const Answer& answer);
    void clearScripts();

    // The terminal drops the connection: the disconnect event for the open handle.
    void dropConnection(int delayMs = 0);

    QList<Call> calls() const;
    int callCount(const QString& method) const;

    // FaceSdk
    void setEvents(quorvel::FaceSdkEvents* events) override;
    bool available() const override;
    qint32 Initialize() override;
    qint32 Release() override;
    qint32 GetLastError() override;
    qint32 ConnectDevice(const QString& address, qint32 port, const QString& user, const QString& password,
                         qint32 reserved1, qint32 reserved2) override;
    qint32 DisconnectDevice(qint32 handle) override;
    qint32 GetAllUsersInfo(qint32 handle) override;
    qint32 GetSingleUserFeature(qint32 handle, qint32 userId) override;
    qint32 GetSingleUserTmplPhotos(qint32 handle, qint32 userId) override;
    qint32 GetAllUsersAccess(qint32 handle, const QString& start, const QString& end, bool flag) override;
    qint32 SetDeviceTime(qint32 handle, qint32 zoneHours, const QString& now, qint32 mode,
                         const QString& timeServer) override;
    qint32 DelSingleUser(qint32 handle, qint32 userId) override;
    qint32 DelAllUsers(qint32 handle) override;
    qint32 OpenDoor(qint32 handle, qint32 door) override;
    qint32 DelUserAccess(qint32 handle, const QString& before) override;
    qint32 AddUserAndFeature(qint32 handle, const quorvel::FaceUserToAdd& user) override;
    qint32 GetDeviceInfo(qint32 handle) override;

private:
    using Event = std::function<void(quorvel::FaceSdkEvents&)>;

    // Records the call; returns the answer that applies (locked by the caller).
    Answer begin(const QString& method, const QVariantList& args);
    // Sends the events in order: the first after delayMs, the others gapMs apart.
    void deliver(const QList<Event>& events, int delayMs, int gapMs);
    quorvel::FaceEventHead head(qint32 handle, const Answer& a) const;
    int delayOf(const Answer& a) const;
    int gapOf(const Answer& a) const;

    mutable std::mutex mutex_;
    std::mutex eventsMutex_;  // held while an event is delivered
    quorvel::FaceSdkEvents* events_ = nullptr;
    QThread* thread_ = nullptr;
    QObject* timers_ = nullptr;

    bool available_ = true;
    qint32 connectHandle_ = 1;
    qint32 openHandle_ = 0;
    qint32 lastError_ = 0;
    int delayMs_ = 5;
    int gapMs_ = 1;
    QHash<QString, Answer> scripts_;
    QList<Call> calls_;
    quorvel::FaceDeviceInfo info_;
    QList<quorvel::FaceAccessRecord> records_;
    QList<quorvel::FaceUserInfo> users_;
    QHash<qint32, quorvel::FaceFeature> features_;
    QHash<qint32, QList<quorvel::FaceTemplatePhoto>> photos_;
    QList<quorvel::FaceUserToAdd> added_;
    QString deviceTime_;
};

}  // namespace sim
