/*
 * Turns the callbacks of a face terminal SDK into calls that wait for their result. Sink receives
 * events on the SDK's threads and queues each as a function; Run() sends a request, then takes the
 * queue on the caller's thread, where the handle methods filter events, call the caller's handlers
 * and set state_ through finish(). A disconnect skips the queue and fails the wait directly.
 * mutex_ guards the handle, state, queue and timeout, while awaited_, handlers_ and progressed_
 * are used on the waiting thread alone.
 */
#include "FaceSdk.h"

#include <chrono>

namespace quorvel {

const char* FaceEventName(FaceEvent e)
{
    switch (e) {
    case FaceEvent::SetDeviceTime: return "SetDeviceTime";
    case FaceEvent::DelAllUsers: return "DelAllUsers";
    case FaceEvent::DelUserAccess: return "DelUserAccess";
    case FaceEvent::DelSingleUser: return "DelSingleUser";
    case FaceEvent::AddUserAndFeature: return "AddUserAndFeature";
    case FaceEvent::Disconnect: return "Disconnect";
    case FaceEvent::GetAllUsersAccess: return "GetAllUsersAccess";
    case FaceEvent::GetAllUsersInfo: return "GetAllUsersInfo";
    case FaceEvent::GetSingleUserFeature: return "GetSingleUserFeature";
    case FaceEvent::GetSingleUserTmplPhotoInfo: return "GetSingleUserTmplPhotoInfo";
    case FaceEvent::GetDeviceInfo: return "GetDeviceInfo";
    }
    return "?";
}

// Takes the SDK's calls on whatever thread they come and queues them for the
// waiting thread. The disconnect is applied at once: it must end a wait and
// clear the handle even while nothing waits.
class FaceControl::Sink : public FaceSdkEvents {
public:
    explicit Sink(FaceControl& c) : c_(c) {}

    void EventCompleted(FaceEvent event, const FaceEventHead& head) override
    {
        if (event == FaceEvent::Disconnect) {
            {
                std::lock_guard<std::mutex> l(c_.mutex_);
                if (c_.handle_ == 0 || head.devHandle != c_.handle_)
                    return;  // an earlier connection's
                c_.handle_ = 0;
                c_.state_ = Failed;
            }
            c_.wake_.notify_all();
            return;
        }
        // The event data is captured by value, since the function runs after this callback has
        // returned.
        c_.post([event, head](FaceControl& c) { c.handleCompletion(event, head); });
    }
    void EventGetAllUsersAccess(const FaceEventHead& head, const FaceAccessRecord& item) override
    {
        c_.post([head, item](FaceControl& c) { c.handleAccess(head, item); });
    }
    void EventGetAllUsersInfo(const FaceEventHead& head, const FaceUserInfo& item) override
    {
        c_.post([head, item](FaceControl& c) { c.handleUser(head, item); });
    }
    void EventGetSingleUserFeature(const FaceEventHead& head, const FaceFeature& feature) override
    {
        c_.post([head, feature](FaceControl& c) { c.handleFeature(head, feature); });
    }
    void EventGetSingleUserTmplPhotoInfo(const FaceEventHead& head, const FaceTemplatePhotos& photos) override
    {
        c_.post([head, photos](FaceControl& c) { c.handlePhotos(head, photos); });
    }
    void EventGetDeviceInfo(const FaceEventHead& head, const FaceDeviceInfo& info) override
    {
        c_.post([head, info](FaceControl& c) { c.handleDeviceInfo(head, info); });
    }

private:
    FaceControl& c_;
};

// Without an SDK an UnavailableFaceSdk stands in, so sdk_ is never null. sdk_ reads none_, so
// none_ has to be initialised first, which the order of declaration in the class decides.
FaceControl::FaceControl(FaceSdk* sdk, int waitTimeoutMs)
    : none_(sdk ? nullptr : std::make_unique<UnavailableFaceSdk>()),
      sdk_(sdk ? sdk : none_.get()),
      sink_(std::make_unique<Sink>(*this)),
      waitTimeoutMs_(qMax(1, waitTimeoutMs))
{
    sdk_->setEvents(sink_.get());
}

FaceControl::~FaceControl()
{
    // Unhooked before sink_ is destroyed, as the sink holds a reference to this object.
    sdk_->setEvents(nullptr);
}

bool FaceControl::Initialize()
{
    return sdk_->Initialize() == 0;
}

void FaceControl::Release()
{
    sdk_->Release();
}

bool FaceControl::Connect(const QString& address, qint32 port, const QString& password)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        handle_ = 0;
        queue_.clear();
    }
    // Called without the lock: an event delivered during the call needs the same mutex, which is
    // not recursive. A handle of 0 means no connection.
    const qint32 h = sdk_->ConnectDevice(address, port, QStringLiteral("admin"), password, 0, 0);
    std::lock_guard<std::mutex> l(mutex_);
    handle_ = h;
    return h != 0;
}

void FaceControl::Disconnect()
{
    qint32 h;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Copied under the lock, then used outside it, so an event raised by the disconnect itself
        // can take the mutex.
        h = handle_;
    }
    if (h != 0)
        sdk_->DisconnectDevice(h);
    std::lock_guard<std::mutex> l(mutex_);
    handle_ = 0;
    queue_.clear();
}

qint32 FaceControl::FaceHandle() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return handle_;
}

int FaceControl::FaceState() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return state_;
}

void FaceControl::setWaitTimeoutMs(int ms)
{
    std::lock_guard<std::mutex> l(mutex_);
    // At least 1 ms. Run() copies the value when it starts, so a change applies from the next
    // request on.
    waitTimeoutMs_ = qMax(1, ms);
}

int FaceControl::waitTimeoutMs() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return waitTimeoutMs_;
}

void FaceControl::post(std::function<void(FaceControl&)> handle)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        queue_.push_back(std::move(handle));
    }
    wake_.notify_all();
}

// Sends a request without waiting; true means only that the SDK accepted it. Its events stay in
// the queue unhandled until a later Run(), Call(), Connect() or Disconnect() clears them.
bool FaceControl::Call(const Request& request)
{
    qint32 h;
    {
        std::lock_guard<std::mutex> l(mutex_);
        queue_.clear();
        state_ = Pending;
        h = handle_;
    }
    return request(*sdk_, h) == 0;
}

// Handlers run on the calling thread with the mutex released, so they may call methods such as
// FaceState(). The result is Refused when the SDK does not accept the request, otherwise Done,
// Failed or TimedOut.
FaceControl::Outcome FaceControl::Run(FaceEvent completion, const Request& request, const Handlers& handlers)
{
    using Clock = std::chrono::steady_clock;
    qint32 h;
    int timeoutMs;
    {
        // Whatever an earlier request left behind must not complete this one.
        std::lock_guard<std::mutex> l(mutex_);
        queue_.clear();
        state_ = Pending;
        h = handle_;
        timeoutMs = waitTimeoutMs_;
    }
    // Set before the request goes out, since its events may arrive before the call returns.
    awaited_ = completion;
    handlers_ = &handlers;
    waiting_ = true;
    progressed_ = false;
    // Ends the wait on every way out, the refused request and an exception from a handler
    // included, so handlers_ does not keep pointing at the caller's object.
    struct Reset {
        FaceControl& c;
        ~Reset()
        {
            c.waiting_ = false;
            c.handlers_ = nullptr;
        }
    } reset{*this};

    if (request(*sdk_, h) != 0)
        return Outcome::Refused;

    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> l(mutex_);
    for (;;) {
        // Tested before the queue, so after a disconnect the events still waiting are not handled.
        if (state_ != Pending)
            break;
        if (!queue_.empty()) {
            std::deque<std::function<void(FaceControl&)>> batch;
            // The whole queue is taken at once and handled unlocked, because the handle methods
            // lock the mutex themselves and the SDK must be able to post meanwhile.
            batch.swap(queue_);
            l.unlock();
            for (auto& e : batch) {
                e(*this);
                // Once the request is settled, the rest of the batch is dropped.
                if (FaceState() != Pending)
                    break;
            }
            // Each batch with list items starts the time limit anew. With 5000 ms, a long user
            // list may take minutes as long as no gap between items reaches 5 seconds.
            if (progressed_) {
                progressed_ = false;
                deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            }
            l.lock();
            continue;
        }
        // An event that came in just as the time ran out is still handled: the loop gives up only
        // with an empty queue and a pending state.
        if (wake_.wait_until(l, deadline) == std::cv_status::timeout && queue_.empty() && state_ == Pending)
            break;
    }
    const int s = state_;
    queue_.clear();
    l.unlock();
    if (s == Done)
        return Outcome::Done;
    if (s == Failed)
        return Outcome::Failed;
    return Outcome::TimedOut;
}

// Accepts only the awaited kind of event from the current connection. After a disconnect handle_
// is 0 and nothing matches.
bool FaceControl::ours(FaceEvent event, const FaceEventHead& head) const
{
    if (!waiting_ || event != awaited_)
        return false;
    std::lock_guard<std::mutex> l(mutex_);
    return handle_ != 0 && head.devHandle == handle_;
}

void FaceControl::finish(const FaceEventHead& head)
{
    std::lock_guard<std::mutex> l(mutex_);
    state_ = head.opCode == 0 ? Done : Failed;
}

void FaceControl::handleCompletion(FaceEvent event, const FaceEventHead& head)
{
    if (ours(event, head))
        finish(head);
}

void FaceControl::handleAccess(const FaceEventHead& head, const FaceAccessRecord& item)
{
    if (!ours(FaceEvent::GetAllUsersAccess, head))
        return;
    if (head.opCode != 0) {
        finish(head);
        return;
    }
    progressed_ = true;
    if (handlers_->progress)
        handlers_->progress(item.currentItem, item.totalItems);
    // An item with a non-zero status counts as progress but is not passed on.
    if (item.status == 0 && item.totalItems > 0 && handlers_->accessRecord)
        handlers_->accessRecord(item);
    // The last item completes the request: item 3 of 3 ends it. An empty list, 0 of 0, ends here
    // too, with no record delivered.
    if (item.currentItem >= item.totalItems)
        finish(head);
}

void FaceControl::handleUser(const FaceEventHead& head, const FaceUserInfo& item)
{
    if (!ours(FaceEvent::GetAllUsersInfo, head))
        return;
    if (head.opCode != 0) {
        finish(head);
        return;
    }
    // Returns before the handlers, so an empty list reports neither progress nor a user.
    if (item.totalItems <= 0) {
        finish(head);  // no users at all
        return;
    }
    progressed_ = true;
    if (handlers_->progress)
        handlers_->progress(item.currentItem, item.totalItems);
    if (handlers_->user)
        handlers_->user(item);
    if (item.currentItem >= item.totalItems)
        finish(head);
}

void FaceControl::handleFeature(const FaceEventHead& head, const FaceFeature& f)
{
    if (!ours(FaceEvent::GetSingleUserFeature, head))
        return;
    // A successful event without feature data still ends as Done, so the caller learns of the lack
    // only by its handler not being called.
    if (head.opCode == 0 && f.featureLen > 0 && !f.base64Feature.isEmpty() && handlers_->feature)
        handlers_->feature(f);
    finish(head);
}

void FaceControl::handlePhotos(const FaceEventHead& head, const FaceTemplatePhotos& p)
{
    if (!ours(FaceEvent::GetSingleUserTmplPhotoInfo, head))
        return;
    if (head.opCode == 0 && handlers_->templatePhoto) {
        // At most ten photos are passed on. The index is the position in the list, so with slot 1
        // empty the handler gets 0 and 2.
        const int n = qMin<int>(static_cast<int>(p.photos.size()), 10);
        for (int i = 0; i < n; ++i) {
            if (p.photos[i].length > 0 && !p.photos[i].base64Photo.isEmpty())
                handlers_->templatePhoto(p.userId, i, p.photos[i]);
        }
    }
    finish(head);
}

void FaceControl::handleDeviceInfo(const FaceEventHead& head, const FaceDeviceInfo& info)
{
    if (!ours(FaceEvent::GetDeviceInfo, head))
        return;
    if (head.opCode == 0 && handlers_->deviceInfo)
        handlers_->deviceInfo(info);
    // Called after the handler, so the data has been delivered by the time Run() sees the request
    // as settled.
    finish(head);
}

}  // namespace quorvel
