/*
 * Answers face SDK requests from state held here and reports results through events. Each request
 * locks mutex_, notes itself with begin() and gets the scripted answer. Requests that end in an
 * event stop there if refused or silent; otherwise they change or copy the state at once and hand
 * the events to deliver(), which fires them later on the simulator's thread under eventsMutex_.
 * The two locks are separate so that an event handler may make further requests. Events carry
 * copies, so later state changes do not alter an answer already queued.
 */
#include "SimFace.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace sim {

using namespace quorvel;

namespace {

// A failing event's code when a script asks for failure without naming one.
constexpr qint32 kNoRecordsOp = 1;

}  // namespace

ScriptedFaceSdk::ScriptedFaceSdk()
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("face-simulator"));
    // No parent, as a QObject with one cannot be moved to another thread. Living in the new thread
    // is what makes the timers started for it fire there.
    timers_ = new QObject;
    timers_->moveToThread(thread_);
    // Deletes timers_ in its own thread as that thread ends, so the destructor must not delete it.
    QObject::connect(thread_, &QThread::finished, timers_, &QObject::deleteLater);
    thread_->start();
    info_.softwareVersion = QStringLiteral("V1.0.0");
    info_.serialNumber = QStringLiteral("SIM0000001");
}

// Order matters: clearing events_ first waits for a running handler and turns timers that fire
// later into no-ops. The thread must then have stopped before it is deleted, as destroying a
// running QThread aborts the program.
ScriptedFaceSdk::~ScriptedFaceSdk()
{
    {
        std::lock_guard<std::mutex> l(eventsMutex_);
        events_ = nullptr;
    }
    thread_->quit();
    thread_->wait();
    delete thread_;
}

// Waits for a running handler, so after setEvents(nullptr) the old receiver may be destroyed. A
// handler must not call this itself: eventsMutex_ is held around it and is not recursive.
void ScriptedFaceSdk::setEvents(FaceSdkEvents* events)
{
    std::lock_guard<std::mutex> l(eventsMutex_);
    events_ = events;
}

void ScriptedFaceSdk::setAvailable(bool available)
{
    std::lock_guard<std::mutex> l(mutex_);
    available_ = available;
}

bool ScriptedFaceSdk::available() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return available_;
}

void ScriptedFaceSdk::setConnectHandle(qint32 handle)
{
    std::lock_guard<std::mutex> l(mutex_);
    connectHandle_ = handle;
}

void ScriptedFaceSdk::setDelayMs(int ms)
{
    std::lock_guard<std::mutex> l(mutex_);
    delayMs_ = qMax(0, ms);
}

void ScriptedFaceSdk::setGapMs(int ms)
{
    std::lock_guard<std::mutex> l(mutex_);
    gapMs_ = qMax(0, ms);
}

void ScriptedFaceSdk::setDeviceInfo(const FaceDeviceInfo& info)
{
    std::lock_guard<std::mutex> l(mutex_);
    info_ = info;
}

void ScriptedFaceSdk::setRecords(const QList<FaceAccessRecord>& records)
{
    std::lock_guard<std::mutex> l(mutex_);
    records_ = records;
}

void ScriptedFaceSdk::setUsers(const QList<FaceUserInfo>& users)
{
    std::lock_guard<std::mutex> l(mutex_);
    users_ = users;
}

void ScriptedFaceSdk::setFeature(qint32 userId, const QString& base64, qint32 length)
{
    std::lock_guard<std::mutex> l(mutex_);
    features_.insert(userId, FaceFeature{userId, length, base64});
}

void ScriptedFaceSdk::setTemplatePhotos(qint32 userId, const QList<FaceTemplatePhoto>& photos)
{
    std::lock_guard<std::mutex> l(mutex_);
    photos_.insert(userId, photos);
}

QList<FaceAccessRecord> ScriptedFaceSdk::records() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return records_;
}

QList<FaceUserInfo> ScriptedFaceSdk::users() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return users_;
}

QList<FaceUserToAdd> ScriptedFaceSdk::addedUsers() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return added_;
}

QString ScriptedFaceSdk::deviceTime() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return deviceTime_;
}

// Replaces the method's earlier answer as a whole. The name is not checked: one that no request
// passes to begin() has no effect.
void ScriptedFaceSdk::script(const QString& method, const Answer& answer)
{
    std::lock_guard<std::mutex> l(mutex_);
    scripts_.insert(method, answer);
}

void ScriptedFaceSdk::clearScripts()
{
    std::lock_guard<std::mutex> l(mutex_);
    scripts_.clear();
}

QList<ScriptedFaceSdk::Call> ScriptedFaceSdk::calls() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return calls_;
}

int ScriptedFaceSdk::callCount(const QString& method) const
{
    std::lock_guard<std::mutex> l(mutex_);
    int n = 0;
    for (const Call& c : calls_)
        n += c.method == method ? 1 : 0;
    return n;
}

ScriptedFaceSdk::Answer ScriptedFaceSdk::begin(const QString& method, const QVariantList& args)
{
    calls_ << Call{method, args};
    return scripts_.value(method, Answer{});
}

// The handle is echoed as given and not compared with the open one, so requests are answered
// without a connection too.
FaceEventHead ScriptedFaceSdk::head(qint32 handle, const Answer& a) const
{
    FaceEventHead h;
    h.devHandle = handle;
    h.opCode = a.opCode.value_or(0);
    return h;
}

int ScriptedFaceSdk::delayOf(const Answer& a) const
{
    return a.delayMs.value_or(delayMs_);
}

int ScriptedFaceSdk::gapOf(const Answer& a) const
{
    return a.gapMs.value_or(gapMs_);
}

// Each event gets its own timer, set from the start: delay 5 and gap 1 put three events at 5, 6
// and 7 ms.
void ScriptedFaceSdk::deliver(const QList<Event>& events, int delayMs, int gapMs)
{
    int at = delayMs;
    for (const Event& e : events) {
        // A timer needs a thread with an event loop, which the caller's may lack, so the start is
        // queued to timers_. The event is captured by value, as the list may be gone by then.
        QMetaObject::invokeMethod(
            timers_,
            [this, e, at] {
                QTimer::singleShot(at, timers_, [this, e] {
                    // events_ is read when the timer fires, so the receiver set at that moment
                    // gets the event, not the one set when the request was made.
                    std::lock_guard<std::mutex> l(eventsMutex_);
                    if (events_)
                        e(*events_);
                });
            },
            Qt::QueuedConnection);
        at += gapMs;
    }
}

// Not a request, so it is neither recorded nor scripted. With no connection open the event carries
// handle 0.
void ScriptedFaceSdk::dropConnection(int delayMs)
{
    qint32 h;
    {
        std::lock_guard<std::mutex> l(mutex_);
        h = openHandle_;
        openHandle_ = 0;
    }
    FaceEventHead head;
    head.devHandle = h;
    deliver({[head](FaceSdkEvents& ev) { ev.EventCompleted(FaceEvent::Disconnect, head); }}, delayMs, 0);
}

qint32 ScriptedFaceSdk::Initialize()
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("Initialize"), {});
    return available_ ? a.result : -1;
}

qint32 ScriptedFaceSdk::Release()
{
    std::lock_guard<std::mutex> l(mutex_);
    return begin(QStringLiteral("Release"), {}).result;
}

void ScriptedFaceSdk::setLastError(qint32 code)
{
    std::lock_guard<std::mutex> l(mutex_);
    lastError_ = code;
}

qint32 ScriptedFaceSdk::GetLastError()
{
    std::lock_guard<std::mutex> l(mutex_);
    // Called only to record the call: a scripted result is ignored. Reading the error does not
    // reset it.
    begin(QStringLiteral("GetLastError"), {});
    return lastError_;
}

qint32 ScriptedFaceSdk::ConnectDevice(const QString& address, qint32 port, const QString& user,
                                      const QString& password, qint32 reserved1, qint32 reserved2)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("ConnectDevice"), {address, port, user, password, reserved1, reserved2});
    // A connect returns a handle, so a scripted refusal is not passed through: a result of 5 comes
    // back as 0, the failure value.
    if (!available_ || a.result != 0)
        return 0;
    openHandle_ = connectHandle_;
    return openHandle_;
}

qint32 ScriptedFaceSdk::DisconnectDevice(qint32 handle)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("DisconnectDevice"), {handle});
    // Done whatever the scripted result is; a handle other than the open one leaves the connection
    // alone.
    if (handle == openHandle_)
        openHandle_ = 0;
    return a.result;
}

qint32 ScriptedFaceSdk::GetAllUsersInfo(qint32 handle)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("GetAllUsersInfo"), {handle});
    if (a.result != 0 || a.silent)
        return a.result;
    const FaceEventHead h = head(handle, a);
    QList<Event> events;
    const int total = static_cast<int>(users_.size());
    // An empty list and a failure both send one event with an empty user, so the receiver is not
    // left waiting.
    if (total == 0 || h.opCode != 0) {
        FaceUserInfo none;
        events << [h, none](FaceSdkEvents& ev) { ev.EventGetAllUsersInfo(h, none); };
    }
    for (int i = 0; i < total && h.opCode == 0; ++i) {
        FaceUserInfo u = users_[i];
        // Items are numbered from 1 in a copy: of three users the last event carries 3 of 3, and
        // users_ keeps the numbers it was given.
        u.currentItem = i + 1;
        u.totalItems = total;
        events << [h, u](FaceSdkEvents& ev) { ev.EventGetAllUsersInfo(h, u); };
    }
    deliver(events, delayOf(a), gapOf(a));
    return 0;
}

qint32 ScriptedFaceSdk::GetSingleUserFeature(qint32 handle, qint32 userId)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("GetSingleUserFeature"), {handle, userId});
    if (a.result != 0 || a.silent)
        return a.result;
    const FaceEventHead h = head(handle, a);
    // A user without a feature is no failure: the event has length 0 and empty text.
    const FaceFeature f = features_.value(userId, FaceFeature{userId, 0, {}});
    deliver({[h, f](FaceSdkEvents& ev) { ev.EventGetSingleUserFeature(h, f); }}, delayOf(a), 0);
    return 0;
}

qint32 ScriptedFaceSdk::GetSingleUserTmplPhotos(qint32 handle, qint32 userId)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("GetSingleUserTmplPhotos"), {handle, userId});
    if (a.result != 0 || a.silent)
        return a.result;
    const FaceEventHead h = head(handle, a);
    const FaceTemplatePhotos p{userId, photos_.value(userId)};
    deliver({[h, p](FaceSdkEvents& ev) { ev.EventGetSingleUserTmplPhotoInfo(h, p); }}, delayOf(a), 0);
    return 0;
}

// start, end and flag are only recorded: the answer holds all records, whatever their time.
qint32 ScriptedFaceSdk::GetAllUsersAccess(qint32 handle, const QString& start, const QString& end, bool flag)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("GetAllUsersAccess"), {handle, start, end, flag});
    if (a.result != 0 || a.silent)
        return a.result;
    FaceEventHead h = head(handle, a);
    QList<Event> events;
    const int total = static_cast<int>(records_.size());
    if (total == 0 && h.opCode == 0) {
        // A terminal without records fails the read and says why.
        lastError_ = kFaceNoRecords;
        h.opCode = kNoRecordsOp;
    } else {
        // A scripted failure comes here as well, so it too overwrites what setLastError put there.
        lastError_ = 0;
    }
    if (h.opCode != 0) {
        FaceAccessRecord none;
        events << [h, none](FaceSdkEvents& ev) { ev.EventGetAllUsersAccess(h, none); };
    }
    for (int i = 0; i < total && h.opCode == 0; ++i) {
        FaceAccessRecord r = records_[i];
        r.currentItem = i + 1;
        r.totalItems = total;
        events << [h, r](FaceSdkEvents& ev) { ev.EventGetAllUsersAccess(h, r); };
    }
    deliver(events, delayOf(a), gapOf(a));
    return 0;
}

qint32 ScriptedFaceSdk::SetDeviceTime(qint32 handle, qint32 zoneHours, const QString& now, qint32 mode,
                                      const QString& timeServer)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("SetDeviceTime"), {handle, zoneHours, now, mode, timeServer});
    if (a.result != 0 || a.silent)
        return a.result;
    const FaceEventHead h = head(handle, a);
    if (h.opCode == 0)
        deviceTime_ = now;
    deliver({[h](FaceSdkEvents& ev) { ev.EventCompleted(FaceEvent::SetDeviceTime, h); }}, delayOf(a), 0);
    return 0;
}

qint32 ScriptedFaceSdk::DelSingleUser(qint32 handle, qint32 userId)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("DelSingleUser"), {handle, userId});
    if (a.result != 0 || a.silent)
        return a.result;
    const FaceEventHead h = head(handle, a);
    // The state changes now, before the event arrives, so users() may already lack the user while
    // the caller still waits. An unknown id also succeeds.
    if (h.opCode == 0) {
        users_.removeIf([userId](const FaceUserInfo& u) { return u.userId == userId; });
        features_.remove(userId);
        photos_.remove(userId);
    }
    deliver({[h](FaceSdkEvents& ev) { ev.EventCompleted(FaceEvent::DelSingleUser, h); }}, delayOf(a), 0);
    return 0;
}

qint32 ScriptedFaceSdk::DelAllUsers(qint32 handle)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("DelAllUsers"), {handle});
    if (a.result != 0 || a.silent)
        return a.result;
    const FaceEventHead h = head(handle, a);
    if (h.opCode == 0) {
        users_.clear();
        features_.clear();
        photos_.clear();
    }
    deliver({[h](FaceSdkEvents& ev) { ev.EventCompleted(FaceEvent::DelAllUsers, h); }}, delayOf(a), 0);
    return 0;
}

// Sends no event, so only result matters in a script for it.
qint32 ScriptedFaceSdk::OpenDoor(qint32 handle, qint32 door)
{
    std::lock_guard<std::mutex> l(mutex_);
    return begin(QStringLiteral("OpenDoor"), {handle, door}).result;
}

qint32 ScriptedFaceSdk::DelUserAccess(qint32 handle, const QString& before)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("DelUserAccess"), {handle, before});
    if (a.result != 0 || a.silent)
        return a.result;
    const FaceEventHead h = head(handle, a);
    // The before text is only recorded: a success deletes all records, not just the older ones.
    if (h.opCode == 0)
        records_.clear();
    deliver({[h](FaceSdkEvents& ev) { ev.EventCompleted(FaceEvent::DelUserAccess, h); }}, delayOf(a), 0);
    return 0;
}

qint32 ScriptedFaceSdk::AddUserAndFeature(qint32 handle, const FaceUserToAdd& user)
{
    std::lock_guard<std::mutex> l(mutex_);
    // This order is what tests see in Call::args: the handle is entry 0, userId 2 and personNumber
    // 14.
    const Answer a = begin(QStringLiteral("AddUserAndFeature"),
                           {handle, user.userType, user.userId, user.cardText, user.power, user.name, user.department,
                            user.userStatus, user.regStatus, user.photoType, user.photoLen, user.photo,
                            user.featureLen, user.feature, user.personNumber});
    if (a.result != 0 || a.silent)
        return a.result;
    const FaceEventHead h = head(handle, a);
    if (h.opCode == 0) {
        // added_ keeps each successful request whole, repeats included, while users_ gets just the
        // fields copied below.
        added_ << user;
        FaceUserInfo u;
        u.userId = user.userId;
        u.cardNo = user.cardText;
        u.userName = user.name;
        u.regStatus = user.regStatus;
        u.photoType = user.photoType;
        u.photoLen = user.photoLen;
        u.base64Photo = user.photo;
        // An id that exists is replaced, not doubled, and moves to the end of the list.
        users_.removeIf([&](const FaceUserInfo& o) { return o.userId == user.userId; });
        users_ << u;
        // With featureLen 0 a feature stored earlier for this id stays.
        if (user.featureLen > 0)
            features_.insert(user.userId, FaceFeature{user.userId, user.featureLen, user.feature});
    }
    deliver({[h](FaceSdkEvents& ev) { ev.EventCompleted(FaceEvent::AddUserAndFeature, h); }}, delayOf(a), 0);
    return 0;
}

qint32 ScriptedFaceSdk::GetDeviceInfo(qint32 handle)
{
    std::lock_guard<std::mutex> l(mutex_);
    const Answer a = begin(QStringLiteral("GetDeviceInfo"), {handle});
    if (a.result != 0 || a.silent)
        return a.result;
    const FaceEventHead h = head(handle, a);
    // The counts come from the live lists, so those passed to setDeviceInfo are not reported.
    FaceDeviceInfo info = info_;
    info.userCount = static_cast<qint32>(users_.size());
    info.recordCount = static_cast<qint32>(records_.size());
    deliver({[h, info](FaceSdkEvents& ev) { ev.EventGetDeviceInfo(h, info); }}, delayOf(a), 0);
    return 0;
}

}  // namespace sim
