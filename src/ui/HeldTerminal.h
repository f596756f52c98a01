#pragma once
// The terminal selected in the list, held for a dialog's life: one operation
// on the operation thread opens its link once, runs the opener's checks, then
// serves the dialog's requests one after the other until the dialog is done,
// and closes the link. While it is held an operation runs, so the monitor and
// the scheduled download keep away and no other command opens a link. The GUI
// thread never waits on the terminal: each request's end comes back to it.

#include "BatchRunner.h"
#include "WindowServices.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvel {

class HeldTerminal : public QObject {
    Q_OBJECT

public:
    using Open = std::function<bool(OperationContext& ctx)>;
    using Job = std::function<void(CommandSession& s)>;

    explicit HeldTerminal(QObject* parent = nullptr);
    ~HeldTerminal() override;

    // Starts the operation. `open` runs on the operation thread and leaves the
    // link open when it returns true; then `ready` runs on this thread (the
    // dialog is shown from there). False when another operation runs.
    bool start(WindowServices& w, Open open, std::function<void()> ready);
    bool held() const { return held_; }

    // Runs job on the operation thread, then done(true) on this thread;
    // done(false) at once when the terminal is not held.
    void post(Job job, std::function<void(bool ran)> done);

    // Requests not yet begun are dropped; the link is closed and the operation ends.
    void release();

private:
    struct Request {
        Job job;
        std::function<void(bool)> done;
    };
    struct Channel {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Request> queue;
        bool released = false;
    };
    static void serve(QObject* context, OperationContext& ctx, Channel& channel, const Language& lang, const Open& open,
                      const std::function<void()>& ready);
    void dropPending();

    std::shared_ptr<Channel> channel_;
    bool held_ = false;
};

}  // namespace quorvel
