/*
 * Runs one operation at a time on a dedicated thread with its own event loop. start() claims the
 * running flag and queues run() to a worker object living on that thread; run() calls the
 * operation, closes its link, clears the flag and emits finished. The atomic stop flag is shared
 * with the operation's context, so stopping works only as far as the operation tests it.
 */
#include "Operation.h"

#include "DateTimeText.h"

#include <QThread>

#include <chrono>

namespace quorvel {

QString LogLineText(const QDateTime& now, const QString& caption, const QString& text)
{
    return QLatin1Char('[') + now.toString(QLatin1String(kDateTimeFormat)) + QLatin1Char(']') + caption + text;
}

OperationContext::OperationContext(TerminalLink& link, OperationHost& host, const std::atomic_bool& stop, Clock clock)
    : link_(link), host_(host), stop_(stop), clock_(std::move(clock))
{
}

void OperationContext::log(const QString& caption, const QString& text)
{
    host_.logLine(LogLineText(now(), caption, text));
}

OperationThread::OperationThread(OperationHost& host, Clock clock, QObject* parent)
    : QObject(parent),
      host_(host),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      link_(std::make_unique<TerminalLink>())
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("operation"));
    worker_ = new QObject;
    worker_->moveToThread(thread_);
    // The worker belongs to the other thread, so it is deleted there as that thread finishes, not
    // by the destructor.
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

OperationThread::~OperationThread()
{
    // The thread must have ended before it is deleted, hence the unbounded wait once the 5 seconds
    // are over.
    if (!shutdown(5000))
        thread_->wait();
    delete thread_;
}

bool OperationThread::start(Operation op)
{
    bool expected = false;
    // Testing and claiming the flag in one atomic step lets just one of two simultaneous callers
    // through.
    if (!thread_->isRunning() || !running_.compare_exchange_strong(expected, true))
        return false;
    // Cleared only after the claim, so a refused start cannot cancel a stop request meant for the
    // running operation.
    stop_.store(false);
    QMetaObject::invokeMethod(worker_, [this, op = std::move(op)] { run(op); }, Qt::QueuedConnection);
    return true;
}

void OperationThread::run(const Operation& op)
{
    bool completed = true;
    OperationContext ctx(*link_, host_, stop_, clock_);
    try {
        op(ctx);
    } catch (...) {
        completed = false;
    }
    // Whatever the operation left open is closed here, on the thread that owns it.
    if (link_->LinkBusy())
        link_->CloseLink();
    {
        // Changing the flag under the mutex keeps waitIdle from missing the wake-up between its
        // test and its sleep.
        std::lock_guard<std::mutex> lock(idleMutex_);
        running_.store(false);
    }
    idle_.notify_all();
    // Emitted after the flag is cleared, so a receiver can start the next operation straight away.
    emit finished(completed);
}

bool OperationThread::waitIdle(int ms)
{
    std::unique_lock<std::mutex> lock(idleMutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !running_.load(); });
}

bool OperationThread::shutdown(int boundMs)
{
    requestStop();
    // Quitting ends the event loop only after a running operation has returned, so the stop
    // request goes first.
    thread_->quit();
    return thread_->wait(QDeadlineTimer(boundMs));
}

}  // namespace quorvel
