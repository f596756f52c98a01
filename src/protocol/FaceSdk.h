#pragma once
// Face terminals are not driven by frames but through their maker's SDK: a
// request is answered at once with 0 when it was accepted (anything else is a
// refusal), and its outcome arrives later as an event.
//
// FaceSdk is that SDK as an interface. This build has no SDK on Linux:
// UnavailableFaceSdk refuses everything, so face terminals fail to connect and
// their commands report their usual failure texts. Tests use the scripted
// simulator in tests/sim.
//
// FaceControl is the program's side: the connection handle (FaceHandle), the
// completion state (FaceState: 0 pending, 1 done, 9 failed) that the events
// set, and the wait for it. Events may come from any thread, even from inside
// a request call; they are queued and handled on the thread that waits, so
// what a command stores (records, users, features) is stored on its own
// thread. Every wait ends within a time-out of our own; each progress event of
// a bulk read starts that time-out again.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvel {

inline constexpr qint32 kFaceDefaultPort = 33302;
// The last-error code that says a terminal has no records.
inline constexpr qint32 kFaceNoRecords = 0x20000004;
// The time text that selects "new records only" and "every record".
inline constexpr const char* kFaceNoTime = "0000-00-00 00:00:00";

// The first four arguments of every event. opCode 0 is success.
struct FaceEventHead {
    qint32 devHandle = 0;
    qint32 opCode = 0;
    qint32 userData = 0;
    qint32 extendParam = 0;
};

// One item of the access-record read.
struct FaceAccessRecord {
    qint32 currentItem = 0;
    qint32 totalItems = 0;
    qint32 userId = 0;
    QString recTime;  // the SDK's own time text
    qint32 status = 0;  // 0: a record to store
    qint32 reason = 0;
};

// One item of the user read.
struct FaceUserInfo {
    qint32 currentItem = 0;
    qint32 totalItems = 0;
    qint32 userId = 0;
    QString cardNo;  // 10 digits: high and low 16 bits as 5 decimal digits each
    QString userName;
    qint32 regStatus = 0;
    qint32 photoType = 0;
    qint32 photoLen = 0;
    QString base64Photo;
};

struct FaceFeature {
    qint32 userId = 0;
    qint32 featureLen = 0;
    QString base64Feature;
};

struct FaceTemplatePhoto {
    qint32 length = 0;
    QString base64Photo;
};

// Up to ten template photos of one user.
struct FaceTemplatePhotos {
    qint32 userId = 0;
    QList<FaceTemplatePhoto> photos;
};

struct FaceDeviceInfo {
    qint32 userCount = 0;
    qint32 pwdCount = 0;
    qint32 recordCount = 0;
    qint32 newRecordCount = 0;
    QString softwareVersion;
    QString serialNumber;
};

// The add-user request's arguments after the handle, in the SDK's order.
struct FaceUserToAdd {
    qint32 userType = 0;
    qint32 userId = 0;
    QString cardText;
    qint32 power = 0;
    QString name;
    qint32 department = 0;
    qint32 userStatus = 0;
    qint32 regStatus = 0;
    qint32 photoType = 1;
    qint32 photoLen = 0;
    QString photo;  // Base64
    qint32 featureLen = 0;
    QString feature;  // Base64
    QString personNumber;
};

// The events, by the request they complete.
enum class FaceEvent {
    SetDeviceTime,
    DelAllUsers,
    DelUserAccess,
    DelSingleUser,
    AddUserAndFeature,
    Disconnect,
    GetAllUsersAccess,
    GetAllUsersInfo,
    GetSingleUserFeature,
    GetSingleUserTmplPhotoInfo,
    GetDeviceInfo,
};

const char* FaceEventName(FaceEvent e);

// What the SDK calls back. Any thread; also from inside a request call.
class FaceSdkEvents {
public:
    virtual ~FaceSdkEvents() = default;
    // The plain completions: SetDeviceTime, DelAllUsers, DelUserAccess,
    // DelSingleUser, AddUserAndFeature, Disconnect.
    virtual void EventCompleted(FaceEvent event, const FaceEventHead& head) = 0;
    virtual void EventGetAllUsersAccess(const FaceEventHead& head, const FaceAccessRecord& item) = 0;
    virtual void EventGetAllUsersInfo(const FaceEventHead& head, const FaceUserInfo& item) = 0;
    virtual void EventGetSingleUserFeature(const FaceEventHead& head, const FaceFeature& feature) = 0;
    virtual void EventGetSingleUserTmplPhotoInfo(const FaceEventHead& head, const FaceTemplatePhotos& photos) = 0;
    virtual void EventGetDeviceInfo(const FaceEventHead& head, const FaceDeviceInfo& info) = 0;
};

// The SDK's methods. Requests answer 0 when accepted; the comment gives the
// SDK's dispatch number and what completes the request.
class FaceSdk {
public:
    virtual ~FaceSdk() = default;

    virtual void setEvents(FaceSdkEvents* events) = 0;
    // False for a build or machine without the SDK.
    virtual bool available() const = 0;

    virtual qint32 Initialize() = 0;  // 1
    virtual qint32 Release() = 0;     // 2
    virtual qint32 GetLastError() = 0;  // 6
    // 7: the connection handle, 0 on failure.
    virtual qint32 ConnectDevice(const QString& address, qint32 port, const QString& user, const QString& password,
                                 qint32 reserved1, qint32 reserved2) = 0;
    virtual qint32 DisconnectDevice(qint32 handle) = 0;                             // 36
    virtual qint32 GetAllUsersInfo(qint32 handle) = 0;                              // 16, EventGetAllUsersInfo
    virtual qint32 GetSingleUserFeature(qint32 handle, qint32 userId) = 0;          // 17, EventGetSingleUserFeature
    virtual qint32 GetSingleUserTmplPhotos(qint32 handle, qint32 userId) = 0;       // 46, EventGetSingleUserTmplPhotoInfo
    // 19, EventGetAllUsersAccess; both times kFaceNoTime: new records only.
    virtual qint32 GetAllUsersAccess(qint32 handle, const QString& start, const QString& end, bool flag) = 0;
    virtual qint32 SetDeviceTime(qint32 handle, qint32 zoneHours, const QString& now, qint32 mode,
                                 const QString& timeServer) = 0;                   // 21, SetDeviceTime
    virtual qint32 DelSingleUser(qint32 handle, qint32 userId) = 0;                 // 24, DelSingleUser
    virtual qint32 DelAllUsers(qint32 handle) = 0;                                  // 25, DelAllUsers
    virtual qint32 OpenDoor(qint32 handle, qint32 door) = 0;                        // 32, no event
    virtual qint32 DelUserAccess(qint32 handle, const QString& before) = 0;        // 34, DelUserAccess
    virtual qint32 AddUserAndFeature(qint32 handle, const FaceUserToAdd& user) = 0;  // 44, AddUserAndFeature
    virtual qint32 GetDeviceInfo(qint32 handle) = 0;                                // 70, EventGetDeviceInfo
};

// No SDK: every request is refused and no terminal connects.
class UnavailableFaceSdk : public FaceSdk {
public:
    void setEvents(FaceSdkEvents*) override {}
    bool available() const override { return false; }
    qint32 Initialize() override { return kRefused; }
    qint32 Release() override { return 0; }
    qint32 GetLastError() override { return kRefused; }
    qint32 ConnectDevice(const QString&, qint32, const QString&, const QString&, qint32, qint32) override { return 0; }
    qint32 DisconnectDevice(qint32) override { return kRefused; }
    qint32 GetAllUsersInfo(qint32) override { return kRefused; }
    qint32 GetSingleUserFeature(qint32, qint32) override { return kRefused; }
    qint32 GetSingleUserTmplPhotos(qint32, qint32) override { return kRefused; }
    qint32 GetAllUsersAccess(qint32, const QString&, const QString&, bool) override { return kRefused; }
    qint32 SetDeviceTime(qint32, qint32, const QString&, qint32, const QString&) override { return kRefused; }
    qint32 DelSingleUser(qint32, qint32) override { return kRefused; }
    qint32 DelAllUsers(qint32) override { return kRefused; }
    qint32 OpenDoor(qint32, qint32) override { return kRefused; }
    qint32 DelUserAccess(qint32, const QString&) override { return kRefused; }
    qint32 AddUserAndFeature(qint32, const FaceUserToAdd&) override { return kRefused; }
    qint32 GetDeviceInfo(qint32) override { return kRefused; }

    static constexpr qint32 kRefused = -1;
};

// The face SDK's state for the program: the handle, FaceState, the events.
// Thread-safe; a request and its wait run on one thread at a time (the
// operation thread).
class FaceControl {
public:
    enum : int { Pending = 0, Done = 1, Failed = 9 };

    enum class Outcome {
        Done,      // the completion event reported success (FaceState 1)
        Failed,    // it reported failure, or the terminal disconnected (FaceState 9)
        Refused,   // the request answered non-zero; nothing was awaited
        TimedOut,  // no completion within the time-out (FaceState stays 0)
    };

    // What a command does with the items its request brings. Each runs on the
    // waiting thread. Only the items the command must keep are handed on:
    // access records of status 0, features and photos longer than 0.
    struct Handlers {
        std::function<void(const FaceAccessRecord&)> accessRecord;
        std::function<void(const FaceUserInfo&)> user;
        std::function<void(const FaceFeature&)> feature;
        std::function<void(qint32 userId, int index, const FaceTemplatePhoto&)> templatePhoto;
        std::function<void(const FaceDeviceInfo&)> deviceInfo;
        // Every item of a bulk read: (current item, total items).
        std::function<void(int current, int total)> progress;
    };

    using Request = std::function<qint32(FaceSdk& sdk, qint32 handle)>;

    // sdk null: UnavailableFaceSdk. The SDK must outlive the control.
    explicit FaceControl(FaceSdk* sdk = nullptr, int waitTimeoutMs = kDefaultWaitTimeoutMs);
    ~FaceControl();
    FaceControl(const FaceControl&) = delete;
    FaceControl& operator=(const FaceControl&) = delete;

    FaceSdk& sdk() { return *sdk_; }
    bool available() const { return sdk_->available(); }

    // The main window's initialise and release of the control.
    bool Initialize();
    void Release();

    // The link's open and close: FaceHandle := 0, then connect; true when the
    // handle is not 0. Disconnect sends the disconnect request for an open
    // handle and forgets it.
    bool Connect(const QString& address, qint32 port, const QString& password);
    void Disconnect();
    qint32 FaceHandle() const;

    // One request and its wait: FaceState := 0, the call, and when it is
    // accepted, the wait for the completion event. A request without an event
    // (the door) is made with Call().
    Outcome Run(FaceEvent completion, const Request& request, const Handlers& handlers = {});
    // A request that has no completion event: true when it was accepted.
    bool Call(const Request& request);

    int FaceState() const;
    void setWaitTimeoutMs(int ms);
    int waitTimeoutMs() const;

    static constexpr int kDefaultWaitTimeoutMs = 30000;

private:
    class Sink;

    void post(std::function<void(FaceControl&)> handle);
    void handleCompletion(FaceEvent event, const FaceEventHead& head);
    void handleAccess(const FaceEventHead& head, const FaceAccessRecord& item);
    void handleUser(const FaceEventHead& head, const FaceUserInfo& item);
    void handleFeature(const FaceEventHead& head, const FaceFeature& f);
    void handlePhotos(const FaceEventHead& head, const FaceTemplatePhotos& p);
    void handleDeviceInfo(const FaceEventHead& head, const FaceDeviceInfo& info);
    bool ours(FaceEvent event, const FaceEventHead& head) const;
    void finish(const FaceEventHead& head);

    std::unique_ptr<UnavailableFaceSdk> none_;
    FaceSdk* sdk_;
    std::unique_ptr<Sink> sink_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(FaceControl&)>> queue_;
    qint32 handle_ = 0;
    int state_ = Pending;
    int waitTimeoutMs_;

    // Only touched on the waiting thread.
    FaceEvent awaited_ = FaceEvent::Disconnect;
    bool waiting_ = false;
    bool progressed_ = false;
    const Handlers* handlers_ = nullptr;
};

}  // namespace quorvel
