#include "EpollDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <cerrno>
#include <climits>
#include <ctime>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr int kEventsPerPass = 256;

}  // namespace

EpollDispatcher::EpollDispatcher(QObject* parent) : QAbstractEventDispatcher(parent)
{
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0)
        qFatal("epoll: %s", strerror(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
}

EpollDispatcher::~EpollDispatcher()
{
    ::close(wake_);
    ::close(epoll_);
}

qint64 EpollDispatcher::nowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void EpollDispatcher::updateInterest(int fd, Notifiers& n)
{
    quint32 events = 0;
    if (n.read)
        events |= EPOLLIN;
    if (n.write)
        events |= EPOLLOUT;
    if (n.exception)
        events |= EPOLLPRI;
    if (events == n.events)
        return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    // A descriptor nobody waits on leaves the set: a hang-up on it would
    // otherwise be reported at every pass.
    if (events == 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    } else if (::epoll_ctl(epoll_, n.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev) != 0) {
        // A descriptor closed while watched leaves the set by itself, and its
        // number may come back for another socket: the other operation then holds.
        if ((errno != ENOENT && errno != EEXIST)
            || ::epoll_ctl(epoll_, errno == ENOENT ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev) != 0)
            qWarning("epoll: descriptor %d: %s", fd, strerror(errno));
    }
    n.events = events;
}

void EpollDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = static_cast<int>(notifier->socket());
    Notifiers& n = sockets_[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read: n.read = notifier; break;
    case QSocketNotifier::Write: n.write = notifier; break;
    case QSocketNotifier::Exception: n.exception = notifier; break;
    }
    updateInterest(fd, n);
}

void EpollDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    for (QSocketNotifier*& p : pending_) {
        if (p == notifier)
            p = nullptr;
    }
    const int fd = static_cast<int>(notifier->socket());
    const auto it = sockets_.find(fd);
    if (it == sockets_.end())
        return;
    Notifiers& n = it->second;
    if (n.read == notifier)
        n.read = nullptr;
    if (n.write == notifier)
        n.write = nullptr;
    if (n.exception == notifier)
        n.exception = nullptr;
    updateInterest(fd, n);
    if (!n.read && !n.write && !n.exception)
        sockets_.erase(it);
}

void EpollDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    Timer t;
    t.intervalMs = qMax<qint64>(0, interval);
    t.type = timerType;
    t.object = object;
    t.deadlineMs = nowMs() + t.intervalMs;
    unregisterTimer(timerId);
    timers_[timerId] = t;
    deadlines_.emplace(t.deadlineMs, timerId);
}

bool EpollDispatcher::unregisterTimer(int timerId)
{
    const auto it = timers_.find(timerId);
    if (it == timers_.end())
        return false;
    deadlines_.erase({it->second.deadlineMs, timerId});
    timers_.erase(it);
    return true;
}

bool EpollDispatcher::unregisterTimers(QObject* object)
{
    bool any = false;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.object == object) {
            deadlines_.erase({it->second.deadlineMs, it->first});
            it = timers_.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> out;
    for (const auto& [id, t] : timers_) {
        if (t.object == object)
            out.append(TimerInfo(id, int(qMin<qint64>(t.intervalMs, INT_MAX)), t.type));
    }
    return out;
}

int EpollDispatcher::remainingTime(int timerId)
{
    const auto it = timers_.find(timerId);
    if (it == timers_.end())
        return -1;
    return int(qBound(qint64(0), it->second.deadlineMs - nowMs(), qint64(INT_MAX)));
}

void EpollDispatcher::wakeUp()
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void EpollDispatcher::interrupt()
{
    interrupted_ = true;
    wakeUp();
}

int EpollDispatcher::msToNextTimer() const
{
    for (const auto& [deadline, id] : deadlines_) {
        const auto it = timers_.find(id);
        if (it != timers_.end() && it->second.running)
            continue;
        return int(qBound(qint64(0), deadline - nowMs(), qint64(INT_MAX)));
    }
    return -1;
}

bool EpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    interrupted_ = false;
    emit awake();
    // Events posted to this thread; posting one also wakes the wait below.
    QCoreApplication::sendPostedEvents();
    if (interrupted_.exchange(false))
        return false;
    int waitMs = 0;
    if (flags & QEventLoop::WaitForMoreEvents) {
        waitMs = msToNextTimer();
        emit aboutToBlock();
    }
    bool any = activateSockets(waitMs, !(flags & QEventLoop::ExcludeSocketNotifiers));
    any = activateTimers() || any;
    return any;
}

bool EpollDispatcher::activateSockets(int waitMs, bool sockets)
{
    epoll_event events[kEventsPerPass];
    // A signal cuts the wait short: the wait goes on for what is left of it,
    // or every signal would put the next timer off by its whole wait.
    const qint64 until = waitMs > 0 ? nowMs() + waitMs : 0;
    int left = waitMs;
    int n;
    for (;;) {
        n = ::epoll_wait(epoll_, events, kEventsPerPass, left);
        if (n >= 0 || errno != EINTR)
            break;
        if (waitMs > 0)
            left = int(qMax<qint64>(0, until - nowMs()));
    }
    if (n <= 0)
        return false;
    if (waitMs != 0)
        emit awake();
    bool any = false;
    pending_.clear();
    for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
            any = true;
            continue;
        }
        if (!sockets)
            continue;
        const auto it = sockets_.find(fd);
        if (it == sockets_.end())
            continue;
        const quint32 e = events[i].events;
        const Notifiers& s = it->second;
        // A hang-up or an error is news to whoever waits on the descriptor.
        const bool broken = e & (EPOLLHUP | EPOLLERR);
        if (s.read && (e & EPOLLIN || broken))
            pending_.push_back(s.read);
        if (s.write && (e & EPOLLOUT || broken))
            pending_.push_back(s.write);
        if (s.exception && e & EPOLLPRI)
            pending_.push_back(s.exception);
    }
    // A handler may end another socket of this pass: its notifier is then
    // taken off the list before its turn.
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (QSocketNotifier* notifier = pending_[i]) {
            pending_[i] = nullptr;
            QEvent activation(QEvent::SockAct);
            QCoreApplication::sendEvent(notifier, &activation);
            any = true;
        }
    }
    pending_.clear();
    return any;
}

bool EpollDispatcher::activateTimers()
{
    if (deadlines_.empty())
        return false;
    const qint64 now = nowMs();
    std::vector<int> due;
    for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= now; ++it)
        due.push_back(it->second);
    for (const int id : due) {
        const auto it = timers_.find(id);
        // Stopped by a timer before it, or started again (perhaps a new timer
        // under the same number): its time has not come. One whose handler
        // runs an event loop is not entered again from that loop.
        if (it == timers_.end() || it->second.deadlineMs > now || it->second.running)
            continue;
        Timer& t = it->second;
        deadlines_.erase({t.deadlineMs, id});
        t.deadlineMs = now + t.intervalMs;
        deadlines_.emplace(t.deadlineMs, id);
        t.running = true;
        QObject* object = t.object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        if (const auto after = timers_.find(id); after != timers_.end())
            after->second.running = false;
    }
    return !due.empty();
}

}  // namespace quorvel
