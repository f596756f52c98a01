/*
 * Runs posted jobs one after another inside a single long operation, over a connection opened
 * once. start() launches serve(), post() feeds its queue, and each job's end is reported as a
 * queued call in the thread of this object. Both sides share a Channel, whose mutex guards the
 * queue and the released flag.
 */
#include "HeldTerminal.h"

#include <chrono>

namespace quorvel {

HeldTerminal::HeldTerminal(QObject* parent) : QObject(parent) {}

HeldTerminal::~HeldTerminal()
{
    release();
}

bool HeldTerminal::start(WindowServices& w, Open open, std::function<void()> ready)
{
    if (held_)
        return false;
    auto channel = std::make_shared<Channel>();
    const Language lang = w.language();
    const bool started = w.startOperation(
        [this, channel, lang, open, ready](OperationContext& ctx) { serve(this, ctx, *channel, lang, open, ready); },
        [this, channel](bool) {
            // An ending that belongs to another channel than the current one must not reset the
            // state.
            if (channel_ != channel)
                return;
            // Cleared before dropPending(), so a callback that posts again is refused at once. The
            // channel goes last because dropPending() needs it.
            held_ = false;
            dropPending();
            channel_.reset();
        });
    if (!started)
        return false;
    channel_ = channel;
    held_ = true;
    return true;
}

void HeldTerminal::serve(QObject* context, OperationContext& ctx, Channel& channel, const Language& lang,
                         const Open& open, const std::function<void()>& ready)
{
    if (!open(ctx))
        return;
    CommandSession s(ctx, lang);
    QMetaObject::invokeMethod(context, ready, Qt::QueuedConnection);
    for (;;) {
        Request r;
        {
            std::unique_lock l(channel.mutex);
            // The program's end asks every operation to stop; the wait looks at that too.
            while (!channel.released && channel.queue.empty() && !ctx.stopRequested())
                channel.wake.wait_for(l, std::chrono::milliseconds(50));
            if (channel.released || ctx.stopRequested())
                break;
            // Taken out under the lock but run after it is freed, so post() does not wait for a
            // running job.
            r = std::move(channel.queue.front());
            channel.queue.pop_front();
        }
        r.job(s);
        QMetaObject::invokeMethod(
            context,
            [done = std::move(r.done)] {
                if (done)
                    done(true);
            },
            Qt::QueuedConnection);
    }
    ctx.link().CloseLink();
}

void HeldTerminal::post(Job job, std::function<void(bool)> done)
{
    if (!held_ || !channel_) {
        if (done)
            done(false);
        return;
    }
    {
        std::lock_guard l(channel_->mutex);
        channel_->queue.push_back({std::move(job), std::move(done)});
    }
    channel_->wake.notify_one();
}

void HeldTerminal::dropPending()
{
    if (!channel_)
        return;
    // Swapped out so that the callbacks run without the lock; one that calls post() would
    // otherwise lock the same mutex again.
    std::deque<Request> dropped;
    {
        std::lock_guard l(channel_->mutex);
        dropped.swap(channel_->queue);
    }
    for (Request& r : dropped) {
        if (r.done)
            r.done(false);
    }
}

// Does not interrupt a job already running; those still waiting are answered with false.
void HeldTerminal::release()
{
    if (!channel_)
        return;
    {
        std::lock_guard l(channel_->mutex);
        channel_->released = true;
    }
    channel_->wake.notify_one();
    dropPending();
}

}  // namespace quorvel
