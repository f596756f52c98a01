#pragma once
// An event dispatcher for a thread that holds thousands of sockets. Qt's own
// dispatchers on Linux (glib and plain Unix alike) hand every socket to poll()
// on each pass of the event loop, so each event costs more the more sockets
// the thread holds. This one keeps the sockets in an epoll set and its timers
// ordered by deadline: a pass costs what is ready, not what is held.
//
// Install it on a thread before the thread starts
// (QThread::setEventDispatcher), or on the main thread before the application
// object is made (QCoreApplication::setEventDispatcher). Everything but
// wakeUp() and interrupt() runs on that thread, as Qt calls it.

#include <QAbstractEventDispatcher>

#include <atomic>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace quorvel {

class EpollDispatcher : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit EpollDispatcher(QObject* parent = nullptr);
    ~EpollDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    struct Notifiers {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        QSocketNotifier* exception = nullptr;
        quint32 events = 0;  // what the epoll set watches for
    };
    struct Timer {
        qint64 intervalMs = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject* object = nullptr;
        qint64 deadlineMs = 0;  // on the monotonic clock
        bool running = false;   // its handler is under way (an event loop of its own may run)
    };

    void updateInterest(int fd, Notifiers& n);
    bool activateSockets(int waitMs, bool sockets);
    bool activateTimers();
    int msToNextTimer() const;
    static qint64 nowMs();

    int epoll_ = -1;
    int wake_ = -1;  // an eventfd: written by wakeUp()
    std::atomic_bool interrupted_{false};
    std::map<int, Notifiers> sockets_;
    std::vector<QSocketNotifier*> pending_;  // activations of this pass; nulled when unregistered meanwhile
    std::map<int, Timer> timers_;
    std::set<std::pair<qint64, int>> deadlines_;  // (deadline, timer id)
};

}  // namespace quorvel
