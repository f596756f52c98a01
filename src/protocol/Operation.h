#pragma once
// Terminal operations run on one operation thread, one at a time, with
// blocking I/O and time-outs; the GUI thread never waits on a terminal. An
// operation gets its inputs as values when it starts and reports through a
// host: log lines, status text, progress. The stop button sets a flag that the
// operation's loops test.

#include "TerminalLink.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace quorvel {

// What command routines report through. Called on the operation thread.
class OperationHost {
public:
    virtual ~OperationHost() = default;
    virtual void logLine(const QString& line) = 0;
    virtual void statusText(const QString& text) = 0;
    virtual void progress(int position, int maximum) = 0;
};

// "[yyyy-mm-dd hh:mm:ss]" + caption + text, with no separators.
QString LogLineText(const QDateTime& now, const QString& caption, const QString& text);

// A host that hands every report to the thread of its receivers as a queued signal.
class QueuedHost : public QObject, public OperationHost {
    Q_OBJECT
public:
    using QObject::QObject;
    void logLine(const QString& line) override { emit logLineReady(line); }
    void statusText(const QString& text) override { emit statusReady(text); }
    void progress(int position, int maximum) override { emit progressReady(position, maximum); }

signals:
    void logLineReady(const QString& line);
    void statusReady(const QString& text);
    void progressReady(int position, int maximum);
};

class OperationContext {
public:
    using Clock = std::function<QDateTime()>;
    OperationContext(TerminalLink& link, OperationHost& host, const std::atomic_bool& stop, Clock clock);

    TerminalLink& link() { return link_; }
    OperationHost& host() { return host_; }
    bool stopRequested() const { return stop_.load(); }
    // The operation's clock: the PC's local time (a fixed one in tests).
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    // The log line of the command routines and batch loops.
    void log(const QString& caption, const QString& text);
    void status(const QString& text) { host_.statusText(text); }
    void progress(int position, int maximum) { host_.progress(position, maximum); }

private:
    TerminalLink& link_;
    OperationHost& host_;
    const std::atomic_bool& stop_;
    Clock clock_;
};

class OperationThread : public QObject {
    Q_OBJECT
public:
    using Operation = std::function<void(OperationContext&)>;
    using Clock = OperationContext::Clock;

    explicit OperationThread(OperationHost& host, Clock clock = {}, QObject* parent = nullptr);
    ~OperationThread() override;

    // The link the operations use. Set it up only while no operation runs.
    TerminalLink& link() { return *link_; }

    // Starts the operation; false while another one runs.
    bool start(Operation op);
    bool OperationRunning() const { return running_.load(); }
    void requestStop() { stop_.store(true); }
    // Waits at most ms for the running operation to end; true when none runs.
    bool waitIdle(int ms);
    // Asks the running operation to stop and ends the thread; true when it
    // ended within the bound (otherwise the destructor waits for it).
    bool shutdown(int boundMs);

signals:
    // Emitted on the operation thread; completed is false when the operation
    // ended by an exception (its link was closed).
    void finished(bool completed);

private:
    void run(const Operation& op);

    OperationHost& host_;
    Clock clock_;
    std::unique_ptr<TerminalLink> link_;
    QThread* thread_ = nullptr;
    QObject* worker_ = nullptr;
    std::atomic_bool running_{false};
    std::atomic_bool stop_{false};
    std::mutex idleMutex_;
    std::condition_variable idle_;
};

}  // namespace quorvel
