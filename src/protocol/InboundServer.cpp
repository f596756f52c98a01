#include "InboundServer.h"

#include "Crc16.h"
#include "EpollDispatcher.h"
#include "Frame.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <climits>
#include <cstring>
#include <map>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace quorvel {

namespace {

constexpr quint8 kIdentifyAnswer = kIdentifyCommand + kReplyFlag;  // 0xB8
constexpr quint8 kIgnoredCode = 0xFF;
constexpr qsizetype kReadChunk = 4096;
// The two requests that give the terminal a new machine number; it answers
// from the new one.
constexpr quint8 kSetMachineSid = 0x47;
constexpr quint8 kSetMachineSidWide = 0x75;
// A peer that vanished without closing (a GPRS link that dropped) is found by
// the system's keep-alive probes: after a minute of silence, 6 probes 10 s apart.
constexpr int kKeepAliveIdleS = 60;
constexpr int kKeepAliveIntervalS = 10;
constexpr int kKeepAliveProbes = 6;

// An IPv4 peer can arrive as an IPv6-mapped address, because the listener takes both families; it
// is shown in plain dotted form.
QString PeerText(const QHostAddress& a)
{
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    return (v4 ? QHostAddress(ip4).toString() : a.toString()).left(20);
}

quint32 FrameMachine(const QByteArray& frame)
{
    return GetU32BE(frame.constData() + 1);
}

// The CRC covers all but the last two bytes, which hold it low byte first. The frame must be
// whole.
bool CrcMatches(const QByteArray& frame)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(frame.constData());
    const std::uint16_t crc = CalcCRC16(b, static_cast<std::size_t>(frame.size() - 2));
    return b[frame.size() - 2] == (crc & 0xFFu) && b[frame.size() - 1] == (crc >> 8);
}

// The number a machine-number change gives the terminal; -1 for any other request.
qint64 NewMachineNumber(QByteArrayView request)
{
    // Both requests carry exactly four data bytes. They start at offset 8, behind start byte (1),
    // machine number (4), command (1) and length (2).
    if (request.size() != qsizetype(kRequestOverhead) + 4)
        return -1;
    const quint8 command = static_cast<quint8>(request[5]);
    if (command != kSetMachineSid && command != kSetMachineSidWide)
        return -1;
    return GetU32BE(request.data() + 8);
}

// With these settings a vanished peer is noticed after about 60 + 6 * 10 = 120 s. The system then
// fails the socket, and its error signal leads to end().
void KeepAlive(QTcpSocket* s)
{
    s->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = static_cast<int>(s->socketDescriptor());
    if (fd < 0)
        return;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof kKeepAliveIdleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof kKeepAliveIntervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

// Mode 4: the exchange over the connection an inbound terminal made. The
// server collects whole frames; the exchange checks their CRC (a bad one is
// written as an "E:" entry) as on TCP. Replies are not written to the log.
class InboundTransport : public Transport {
public:
    InboundTransport(std::shared_ptr<GprsConnection> c, qint64 machine, int replyTimeoutMs)
        : conn_(std::move(c)), machine_(machine), timeoutMs_(replyTimeoutMs)
    {
    }
    ~InboundTransport() override { close(); }

    bool open() override { return conn_->isOpen(); }
    bool write(QByteArrayView data) override
    {
        // The mailbox is emptied and the awaited numbers are set before the bytes leave, so a fast
        // reply finds the connection serving.
        conn_->beginRequest(machine_, NewMachineNumber(data));
        return conn_->send(data);
    }
    qsizetype read(char* buffer, qsizetype max, int timeoutMs) override
    {
        return conn_->readReply(buffer, max, timeoutMs);
    }
    void discardInput() override { conn_->discardReplies(); }
    bool holdsPartialReply() const override { return conn_->holdsPartialFrame(); }
    // Gives back the connection without closing the socket: the terminal stays connected for the
    // next command.
    void close() override { conn_->endServing(); }
    ExchangeRules rules() const override
    {
        ExchangeRules r;
        r.reading = ExchangeRules::Reading::Stream;
        r.chunk = kInboundFrameLimit;
        r.silenceMs = timeoutMs_;
        r.checkCrc = true;
        r.logReply = false;
        r.logCrcError = true;
        return r;
    }
    LinkError openError() const override { return LinkError::NoTerminal; }

private:
    std::shared_ptr<GprsConnection> conn_;
    qint64 machine_;
    int timeoutMs_;
};

}  // namespace

// Raises the soft descriptor limit to the hard one, which needs no privilege, and returns the soft
// limit now in force. If raising fails, that is the old value; -1 means the limit could not be
// read, and "no limit" is reported as INT_MAX.
qint64 RaiseDescriptorLimit()
{
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0)
        return -1;
    if (l.rlim_cur < l.rlim_max) {
        rlimit raised = l;
        raised.rlim_cur = l.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            l = raised;
    }
    return l.rlim_cur == RLIM_INFINITY ? qint64(INT_MAX) : qint64(l.rlim_cur);
}

int ConnectionCapUnderLimit(int requested)
{
    requested = qMax(1, requested);
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur == RLIM_INFINITY)
        return requested;
    const qint64 soft = qint64(l.rlim_cur);
    // At most a quarter of the limit is held back for other files, so a small limit still leaves
    // room: with 100 descriptors at least 75 go to connections, and a request for 1000 is cut
    // accordingly.
    const qint64 reserve = qMin<qint64>(kDescriptorReserve, soft / 4);
    return static_cast<int>(qBound<qint64>(1, soft - reserve, qint64(requested)));
}

// ---- GprsConnection ----

GprsConnection::GprsConnection(quint64 serial, QString peerIp, quint16 peerPort, QDateTime connectTime)
    : serial_(serial),
      peerIp_(std::move(peerIp)),
      peerPort_(peerPort),
      connectTime_(connectTime),
      lastActivity_(connectTime)
{
}

QString GprsConnection::endpoint() const
{
    return peerIp_ + QLatin1Char(':') + QString::number(peerPort_);
}

QDateTime GprsConnection::LastActivity() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return lastActivity_;
}

QString GprsConnection::NumberText() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return numberText_;
}

QString GprsConnection::DeviceIdText() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return deviceIdText_;
}

qint64 GprsConnection::machine() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return machine_;
}

bool GprsConnection::isOpen() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return open_;
}

// A negative machine clears both texts. numberText is the client number from the terminal list,
// while the device text is the machine number itself.
void GprsConnection::setIdentity(qint64 machine, const QString& numberText)
{
    std::lock_guard<std::mutex> l(mutex_);
    machine_ = machine;
    numberText_ = machine >= 0 ? numberText.left(10) : QString();
    deviceIdText_ = machine >= 0 ? QString::number(machine).left(10) : QString();
}

void GprsConnection::setPartial(bool partial)
{
    std::lock_guard<std::mutex> l(mutex_);
    partial_ = partial;
}

bool GprsConnection::holdsPartialFrame() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return partial_;
}

void GprsConnection::setActivity(const QDateTime& at)
{
    std::lock_guard<std::mutex> l(mutex_);
    lastActivity_ = at;
}

// Starts a new exchange: replies left from the last one are dropped, and from here deliver() takes
// frames from the given machine. alsoFrom is the number a machine-number change hands out. The -1
// for "none" can match no frame, because frame numbers are unsigned 32-bit values.
void GprsConnection::beginRequest(qint64 machine, qint64 alsoFrom)
{
    std::lock_guard<std::mutex> l(mutex_);
    mailbox_.clear();
    readOffset_ = 0;
    serving_ = true;
    partial_ = false;
    awaited_ = machine & 0xFFFFFFFF;  // frames carry the low 32 bits
    awaitedAlso_ = alsoFrom >= 0 ? (alsoFrom & 0xFFFFFFFF) : -1;
}

// Waits for a frame and copies out at most max bytes of it; 0 means the time-out passed. A call
// never crosses into the next frame: with max 100, a 250-byte frame comes out as 100, 100 and 50
// bytes, and readOffset_ keeps the place between calls.
qsizetype GprsConnection::readReply(char* buffer, qsizetype max, int timeoutMs)
{
    std::unique_lock<std::mutex> l(mutex_);
    const auto ready = [this] { return !mailbox_.empty() || !open_; };
    if (!arrived_.wait_for(l, std::chrono::milliseconds(qMax(0, timeoutMs)), ready))
        return 0;
    // Frames that arrived before the connection ended are still handed out first.
    if (mailbox_.empty())
        return -1;  // the connection ended
    const QByteArray& f = mailbox_.front();
    const qsizetype n = qMin(max, f.size() - readOffset_);
    std::memcpy(buffer, f.constData() + readOffset_, static_cast<size_t>(n));
    readOffset_ += n;
    if (readOffset_ >= f.size()) {
        mailbox_.pop_front();
        readOffset_ = 0;
    }
    return n;
}

void GprsConnection::discardReplies()
{
    std::lock_guard<std::mutex> l(mutex_);
    mailbox_.clear();
    readOffset_ = 0;
}

// After this, deliver() drops a late reply to the finished command, so it cannot reach the next
// one.
void GprsConnection::endServing()
{
    std::lock_guard<std::mutex> l(mutex_);
    serving_ = false;
    awaited_ = -1;
    awaitedAlso_ = -1;
    mailbox_.clear();
    readOffset_ = 0;
}

// Puts a frame into the mailbox if a command awaits its machine number; false means it was
// dropped. A full mailbox turns new frames away and keeps the older ones, which bounds the memory
// a slow reader can cost.
bool GprsConnection::deliver(const QByteArray& frame)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        const qint64 from = qint64(FrameMachine(frame));
        if (!serving_ || awaited_ < 0 || (from != awaited_ && from != awaitedAlso_))
            return false;
        if (static_cast<qsizetype>(mailbox_.size()) >= kInboundMailboxFrames)
            return false;
        mailbox_.push_back(frame);
    }
    // Notified after the lock is released, so the woken reader does not run into it at once.
    arrived_.notify_all();
    return true;
}

// Clearing worker_ makes send() refuse from now on, and the wake-up lets a waiting readReply()
// return without sitting out its time-out.
void GprsConnection::markClosed()
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        open_ = false;
        worker_ = nullptr;
    }
    arrived_.notify_all();
}

// ---- the server's thread ----

class ServerWorker : public QObject {
public:
    explicit ServerWorker(Server& owner) : owner_(owner) {}

    // Everything below runs on the server's thread, except the locked state.
    bool listen(quint16 port, QString* error)
    {
        // Port 0 asks the system for a free port, so it always opens a new listener.
        if (port != 0 && tcp_ && tcp_->isListening() && tcp_->serverPort() == port)
            return true;
        // The new port first: a port that cannot be had leaves the old listener.
        auto* next = new QTcpServer(this);
        next->setListenBacklogSize(kInboundListenQueue);
        if (!next->listen(QHostAddress::Any, port)) {
            if (error)
                *error = next->errorString();
            delete next;
            return false;
        }
        connect(next, &QTcpServer::newConnection, this, [this] { accept(); });
        // A failed accept (a peer that reset first, no descriptor left) pauses
        // the server; it would never accept again.
        connect(next, &QTcpServer::acceptError, this, [this, next] {
            QPointer<QTcpServer> p(next);
            QTimer::singleShot(1000, this, [p] {
                if (p)
                    p->resumeAccepting();
            });
        });
        delete tcp_;
        tcp_ = next;
        // The descriptor limit may have changed since the cap was last worked out.
        cap_ = ConnectionCapUnderLimit(requestedCap_.load());
        return true;
    }
    void closeListening()
    {
        if (tcp_)
            tcp_->close();
    }
    bool isListening() const { return tcp_ && tcp_->isListening(); }
    quint16 port() const { return tcp_ && tcp_->isListening() ? tcp_->serverPort() : 0; }

    void disconnectAll()
    {
        // end() erases from sockets_, so the loop walks a copy.
        const auto all = sockets_;
        for (auto it = all.begin(); it != all.end(); ++it)
            end(it.key());
    }
    // Ends the connections that were not made to the port listened on now.
    void endOtherPorts()
    {
        const quint16 now = port();
        const auto all = sockets_;
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (it.key()->localPort() != now)
                end(it.key());
        }
    }

    // Keeps the wish as well as the result, so listen() can work out the cap again. Lowering it
    // ends no connection; accept() refuses new ones until the count has fallen below it.
    void setCap(int cap)
    {
        requestedCap_ = cap;
        cap_ = ConnectionCapUnderLimit(cap);
    }
    int cap() const { return cap_; }

    // The list changed: a connection that gave a number not in the list
    // before is served once the number is added, when its claim is the newest.
    void recheck()
    {
        // Hash order says nothing about age, so the highest claimOrder_ decides. If two
        // connections claimed the same number with orders 3 and 5, the one with 5 is served.
        QHash<qint64, std::shared_ptr<GprsConnection>> newest;
        for (auto it = sockets_.cbegin(); it != sockets_.cend(); ++it) {
            const std::shared_ptr<GprsConnection>& c = it.value();
            if (c->claimed_ < 0)
                continue;
            const auto prev = newest.constFind(c->claimed_);
            if (prev == newest.constEnd() || prev.value()->claimOrder_ < c->claimOrder_)
                newest.insert(c->claimed_, c);
        }
        for (auto it = newest.cbegin(); it != newest.cend(); ++it) {
            // A listed terminal already served through this connection is passed over, so saving
            // the list again neither logs nor signals for it.
            if (changes(*it.value(), it.key()))
                claim(*it.value(), it.key());
        }
    }

    // Shared with the other threads.
    mutable std::mutex mutex_;
    // Keyed by serial, so walking it gives the connections in order of arrival.
    std::map<quint64, std::shared_ptr<GprsConnection>> connections_;
    // Machine number to the connection its terminal is served through. claim() fills it; end() and
    // a change of number remove entries.
    QHash<qint64, std::shared_ptr<GprsConnection>> lookup_;
    // The terminal list: machine number to client number.
    QHash<qint64, qint32> known_;
    CommLog* log_ = nullptr;
    Server::Clock clock_;
    std::atomic_int replyTimeoutMs_{5000};
    std::atomic_int identifyBoundMs_{kInboundIdentifyBoundMs};
    std::atomic_int requestedCap_{kInboundConnectionCap};
    // Atomic, so connectionCap() can read it from any thread without the lock.
    std::atomic_int cap_{ConnectionCapUnderLimit(kInboundConnectionCap)};

    QDateTime now() const
    {
        std::lock_guard<std::mutex> l(mutex_);
        // The clock runs under the lock, so it must not call back into the server.
        return clock_ ? clock_() : QDateTime::currentDateTime();
    }

private:
    CommLog* log() const
    {
        std::lock_guard<std::mutex> l(mutex_);
        return log_;
    }

    void writeLog(const QDateTime& at, const QString& text)
    {
        // log() has released the lock by now, so a slow log does not hold up other threads. A log
        // that is replaced must outlive a write already begun.
        if (CommLog* l = log())
            l->WriteCommLog(at.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + text);
    }

    void accept()
    {
        // One signal may stand for several connections, so the loop takes all that are pending.
        while (QTcpSocket* s = tcp_->nextPendingConnection()) {
            // A listener replaced on a port change must not take its connections along.
            s->setParent(this);
            if (sockets_.size() >= cap_.load()) {
                refuse(s);
                continue;
            }
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            KeepAlive(s);
            auto c = std::make_shared<GprsConnection>(++serial_, PeerText(s->peerAddress()), s->peerPort(), now());
            c->socket_ = s;
            c->worker_ = this;
            sockets_.insert(s, c);
            {
                std::lock_guard<std::mutex> l(mutex_);
                connections_.emplace(c->serial(), c);
            }
            connect(s, &QTcpSocket::readyRead, this, [this, s] { readable(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] { end(s); });
            // An error that leaves the socket connected does not end it. Other errors may come
            // together with disconnected; the second call of end() then finds nothing to do.
            connect(s, &QTcpSocket::errorOccurred, this, [this, s] {
                if (s->state() != QAbstractSocket::ConnectedState)
                    end(s);
            });
            QPointer<QTcpSocket> p(s);
            QTimer::singleShot(kInboundIdentifyDelayMs, s, [this, p] { askIdentity(p); });
        }
    }

    void askIdentity(const QPointer<QTcpSocket>& p)
    {
        const auto found = sockets_.constFind(p.data());
        // The socket may have ended during the delay before the question.
        if (!p || found == sockets_.constEnd() || p->state() != QAbstractSocket::ConnectedState)
            return;
        // Marks the next identify answer as asked for, so identified() leaves it out of the flood
        // count.
        found.value()->identifyAsked_ = true;
        // The terminal's number is not known yet, so the request carries 0.
        p->write(BuildRequest(0, kIdentifyCommand));
        p->flush();
        // A peer that never says who it is only holds a descriptor.
        QTimer::singleShot(identifyBoundMs_.load(), p.data(), [this, p] {
            // claimed_ is also set for a number outside the list, so such a terminal stays
            // connected and recheck() can take it up later.
            const auto c = sockets_.constFind(p.data());
            if (p && c != sockets_.constEnd() && c.value()->claimed_ < 0)
                end(p.data());
        });
    }

    // Counts refusals and logs the total at most once per kInboundRefusalLogMs. The first is
    // logged at once as 1; if five more fall within the interval and another comes after it, that
    // one's line says 6.
    void refuse(QTcpSocket* s)
    {
        s->abort();
        s->deleteLater();
        ++refused_;
        if (refusalLogged_.isValid() && !refusalLogged_.hasExpired(kInboundRefusalLogMs))
            return;
        refusalLogged_.start();
        writeLog(now(), QStringLiteral("inbound connections refused: %1 (at most %2 at a time)").arg(refused_).arg(cap_));
        refused_ = 0;
    }

    void readable(QTcpSocket* s)
    {
        const auto found = sockets_.constFind(s);
        if (found == sockets_.constEnd())
            return;
        // This copy keeps the connection alive when end() erases it from sockets_ while one of its
        // frames is being handled.
        const std::shared_ptr<GprsConnection> c = found.value();
        c->setActivity(now());
        char buf[kReadChunk];
        while (sockets_.contains(s) && s->bytesAvailable() > 0) {
            const qint64 n = s->read(buf, sizeof buf);
            if (n <= 0)
                break;
            if (!collect(*c, s, buf, static_cast<qsizetype>(n)))
                return;  // the peer was disconnected
        }
        // Published under the lock for the command's thread; collecting_ itself belongs to the
        // server's thread.
        c->setPartial(!c->collecting_.isEmpty());
    }

    // Collects whole frames; false when the peer had to be disconnected.
    bool collect(GprsConnection& c, QTcpSocket* s, const char* data, qsizetype n)
    {
        // A half frame nothing has completed within the reply time-out belongs
        // to no reply still awaited: what comes now starts afresh.
        if (!c.collecting_.isEmpty() && c.collectingSince_.hasExpired(replyTimeoutMs_.load()))
            c.collecting_.clear();
        qsizetype pos = 0;
        // Each pass takes no more than the current frame still lacks, so several frames in one
        // read and one frame spread over several reads come out alike.
        while (pos < n) {
            if (c.collecting_.isEmpty()) {
                const char* start = static_cast<const char*>(std::memchr(data + pos, kFrameStart, static_cast<size_t>(n - pos)));
                const qsizetype at = start ? start - data : n;
                // Bytes in front of a start byte are noise. The run adds up across reads and a
                // whole frame resets it, so a peer that sends nothing but noise is dropped once it
                // passes the limit.
                c.noiseRun_ += at - pos;
                if (c.noiseRun_ > kInboundNoiseLimit) {
                    end(s);
                    return false;
                }
                pos = at;
                if (pos >= n)
                    break;
                c.collectingSince_.start();
            }
            qsizetype want;
            // The length is unknown until the header is in. So first only the header's missing
            // bytes are taken, then just enough to complete the announced frame, and no byte of
            // the next one is swallowed.
            if (c.collecting_.size() < qsizetype(kReplyHeaderSize)) {
                want = qsizetype(kReplyHeaderSize) - c.collecting_.size();
            } else {
                want = qsizetype(AnnouncedReplyLength(reinterpret_cast<const std::uint8_t*>(c.collecting_.constData())))
                    - c.collecting_.size();
            }
            const qsizetype take = qMin(want, n - pos);
            c.collecting_.append(data + pos, take);
            pos += take;
            if (c.collecting_.size() < qsizetype(kReplyHeaderSize))
                continue;
            const qsizetype total =
                qsizetype(AnnouncedReplyLength(reinterpret_cast<const std::uint8_t*>(c.collecting_.constData())));
            // Checked as soon as the header is complete, before the data of an oversized frame is
            // buffered.
            if (total > kInboundFrameLimit) {
                end(s);
                return false;
            }
            if (c.collecting_.size() == total) {
                // Taken out and cleared before it is handled, so the next byte starts a new frame.
                const QByteArray frame = c.collecting_;
                c.collecting_.clear();
                c.noiseRun_ = 0;
                handleFrame(c, frame);
                // handleFrame() can end the connection, after which s must not be used for more
                // frames.
                if (!sockets_.contains(s))
                    return false;
            }
        }
        return true;
    }

    void handleFrame(GprsConnection& c, const QByteArray& frame)
    {
        // Busy replies and code 0xFF are skipped without waking a waiting command, which goes on
        // waiting for its real reply.
        const quint8 code = static_cast<quint8>(frame[kReplyCodeOffset]);
        if (code == kBusyReplyCode || code == kIgnoredCode)
            return;
        if (code == kIdentifyAnswer) {
            // A garbled answer could name another terminal.
            if (CrcMatches(frame))
                identified(c, FrameMachine(frame));
            return;
        }
        c.deliver(frame);  // dropped unless a command waits on this connection for this number
    }

    // True when c identifying as machine changes anything: a first or another
    // number, or a number of the list that another connection holds now.
    bool changes(const GprsConnection& c, qint64 machine) const
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!known_.contains(machine))
            return c.machine() >= 0 || c.claimed_ != machine;
        // A listed number counts as changed until the lookup points to c, so a connection that was
        // displaced gets its terminal back by identifying again.
        return lookup_.value(machine).get() != &c;
    }

    void identified(GprsConnection& c, qint64 machine)
    {
        // One question excuses one answer. Further answers count towards the flood limit until
        // their window runs out.
        const bool asked = std::exchange(c.identifyAsked_, false);
        if (!asked) {
            if (!c.floodWindow_.isValid() || c.floodWindow_.hasExpired(kInboundFloodWindowMs)) {
                c.floodWindow_.start();
                c.unasked_ = 0;
            }
            if (++c.unasked_ > kInboundUnaskedIdentifies) {
                end(c.socket_);
                return;
            }
        }
        // Compared before the new claim is stored, because afterwards the old number is gone. A
        // repeat still renews claimOrder_, so recheck() prefers the connection that identified
        // itself last.
        const bool first = c.claimed_ != machine;
        c.claimed_ = machine;
        c.claimOrder_ = ++claimOrder_;
        // Repeats are the flood's whole cost: each would be a log line and a
        // row update for the GUI.
        if (first || changes(c, machine))
            claim(c, machine);
    }

    // Makes c the connection its terminal is served through if the number is listed, then reports
    // it. The tables change under the lock, but log lines and signals wait until it is released:
    // writeLog() takes the same lock, and a directly connected slot may call a Server getter that
    // does.
    void claim(GprsConnection& c, qint64 machine)
    {
        const QDateTime at = now();
        bool known = false;
        qint64 droppedIdentity = -1;
        QString heldBy;
        {
            std::lock_guard<std::mutex> l(mutex_);
            const auto k = known_.constFind(machine);
            known = k != known_.constEnd();
            // A connection that now gives another number no longer stands for the old one.
            const qint64 old = c.machine();
            if (old >= 0 && old != machine) {
                // A newer connection may hold the old number by now; its entry must stay.
                if (lookup_.value(old).get() == &c) {
                    lookup_.remove(old);
                    droppedIdentity = old;
                }
                c.setIdentity(-1, {});
            }
            if (known) {
                // Only another connection that is still open counts as the previous holder; a
                // repeat by c or a dead connection does not. The displaced connection is not ended
                // here, it is just no longer looked up.
                const std::shared_ptr<GprsConnection> prev = lookup_.value(machine);
                if (prev && prev.get() != &c && prev->isOpen())
                    heldBy = prev->endpoint();
                // The newest connection of a terminal is the one it is served through.
                lookup_.insert(machine, c.shared_from_this());
                c.setIdentity(machine, QString::number(k.value()));
            }
        }
        const QString number = QString::number(machine);
        writeLog(at, QStringLiteral("inbound terminal ") + number + QStringLiteral(" identified from ") + c.endpoint()
                         + (known ? QString() : QStringLiteral(" (not in the terminal list)")));
        // A second claim is shown whatever its address: behind one NAT address
        // a peer that spoofs a number looks like the terminal itself.
        if (!heldBy.isEmpty())
            writeLog(at, QStringLiteral("inbound terminal ") + number + QStringLiteral(" connected from ") + heldBy
                             + QStringLiteral(" was claimed from ") + c.endpoint());
        // Directly connected slots run on the server's thread, where blocking Server calls such as
        // port() must not be made.
        if (droppedIdentity >= 0)
            emit owner_.terminalOffline(droppedIdentity, at);
        if (!heldBy.isEmpty())
            emit owner_.numberClaimed(machine, heldBy, c.endpoint(), at);
        if (known)
            emit owner_.terminalOnline(machine, c.PeerIP(), at);
    }

    // Ends a connection once, however it ended.
    void end(QTcpSocket* s)
    {
        // Taking the entry out first makes this run once per socket: a later signal or timer finds
        // nothing.
        const auto found = sockets_.find(s);
        if (found == sockets_.end())
            return;
        const std::shared_ptr<GprsConnection> c = found.value();
        sockets_.erase(found);
        c->socket_ = nullptr;
        // Done before the lookup entry goes, so connectionOf() already turns this connection down.
        c->markClosed();
        bool offline = false;
        const qint64 machine = c->machine();
        {
            std::lock_guard<std::mutex> l(mutex_);
            connections_.erase(c->serial());
            // A stale connection of a terminal that has reconnected leaves its row alone.
            if (machine >= 0 && lookup_.value(machine) == c) {
                lookup_.remove(machine);
                offline = true;
            }
        }
        // The handlers are cut off before abort(), which can emit disconnected. Deletion is
        // deferred because end() may be running inside one of the socket's own signals.
        s->disconnect(this);
        s->abort();
        s->deleteLater();
        if (offline)
            emit owner_.terminalOffline(machine, now());
    }

    Server& owner_;
    QTcpServer* tcp_ = nullptr;
    QHash<QTcpSocket*, std::shared_ptr<GprsConnection>> sockets_;
    quint64 serial_ = 0;
    quint64 claimOrder_ = 0;
    int refused_ = 0;
    QElapsedTimer refusalLogged_;
};

// Hands a copy of the bytes to the server's thread, so the caller's buffer may go at once. True
// means the write was queued, not that it was sent.
bool GprsConnection::send(QByteArrayView bytes)
{
    std::lock_guard<std::mutex> l(mutex_);
    if (!open_ || !worker_)
        return false;
    // The socket belongs to the server's thread: the write is queued there.
    // Once the connection ends no more writes are queued (worker_ is cleared
    // under this lock before the worker goes).
    std::weak_ptr<GprsConnection> weak = weak_from_this();
    QByteArray copy = bytes.toByteArray();
    return QMetaObject::invokeMethod(
        static_cast<QObject*>(worker_),
        [weak, copy] {
            // The weak pointer lets a queued write lapse when its connection is gone by the time
            // it runs.
            if (auto c = weak.lock()) {
                // A half frame left by an earlier reply would take the start of this one's.
                c->collecting_.clear();
                c->setPartial(false);
                // Flushed at once: a buffered write would wait for another pass of the event loop.
                if (c->socket_ && c->socket_->write(copy) == copy.size())
                    c->socket_->flush();
            }
        },
        Qt::QueuedConnection);
}

// ---- Server ----

Server::Server(QObject* parent) : QObject(parent)
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("inbound-server"));
    // Thousands of connections on one thread: an epoll set, not a poll of
    // every socket at each event.
    thread_->setEventDispatcher(new EpollDispatcher);
    worker_ = new ServerWorker(*this);
    worker_->moveToThread(thread_);
    thread_->start();
}

Server::~Server()
{
    // The worker is emptied and deleted on its own thread, where its sockets and timers live, and
    // the call blocks until that is done; only then may the thread stop. terminalOffline is still
    // emitted for terminals being served.
    QMetaObject::invokeMethod(
        worker_,
        [this] {
            worker_->closeListening();
            worker_->disconnectAll();
            delete worker_;
        },
        Qt::BlockingQueuedConnection);
    worker_ = nullptr;
    thread_->quit();
    thread_->wait();
    delete thread_;
}

// Blocks until the worker has tried, which keeps the variables captured by reference alive. Like
// the other blocking calls here, it must come from another thread: on the server's own it would
// wait for itself.
bool Server::listen(quint16 port, QString* error)
{
    bool ok = false;
    QString e;
    QMetaObject::invokeMethod(worker_, [&] { ok = worker_->listen(port, &e); }, Qt::BlockingQueuedConnection);
    if (error)
        *error = e;
    return ok;
}

// Connections to other ports are ended only once the new port is open; if it cannot be had, the
// old listener and its connections carry on.
bool Server::moveTo(quint16 port, QString* error)
{
    bool ok = false;
    QString e;
    QMetaObject::invokeMethod(
        worker_,
        [&] {
            ok = worker_->listen(port, &e);
            if (ok)
                worker_->endOtherPorts();
        },
        Qt::BlockingQueuedConnection);
    if (error)
        *error = e;
    return ok;
}

bool Server::isListening() const
{
    bool ok = false;
    QMetaObject::invokeMethod(worker_, [&] { ok = worker_->isListening(); }, Qt::BlockingQueuedConnection);
    return ok;
}

quint16 Server::port() const
{
    quint16 p = 0;
    QMetaObject::invokeMethod(worker_, [&] { p = worker_->port(); }, Qt::BlockingQueuedConnection);
    return p;
}

void Server::disconnectAll()
{
    QMetaObject::invokeMethod(worker_, [this] { worker_->disconnectAll(); }, Qt::BlockingQueuedConnection);
}

// Stops accepting but leaves existing connections open, unlike disconnectAll().
void Server::close()
{
    QMetaObject::invokeMethod(worker_, [this] { worker_->closeListening(); }, Qt::BlockingQueuedConnection);
}

// New claims see the list at once. The check of existing connections is only queued, so it may
// still be pending when this returns.
void Server::setKnownTerminals(const QHash<qint64, qint32>& machineToClientNumber)
{
    {
        std::lock_guard<std::mutex> l(worker_->mutex_);
        worker_->known_ = machineToClientNumber;
    }
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->recheck(); }, Qt::QueuedConnection);
}

// Sets how long collect() keeps a half frame; a command's own wait is given to take().
void Server::setReplyTimeoutMs(int ms)
{
    worker_->replyTimeoutMs_ = qMax(1, ms);
}

// Read when the question is sent, so connections already asked keep the earlier bound.
void Server::setIdentifyBoundMs(int ms)
{
    worker_->identifyBoundMs_ = qMax(1, ms);
}

void Server::setConnectionCap(int cap)
{
    QMetaObject::invokeMethod(worker_, [this, cap] { worker_->setCap(cap); }, Qt::BlockingQueuedConnection);
}

// The cap in force, which the descriptor limit can make lower than the one requested.
int Server::connectionCap() const
{
    return worker_->cap();
}

void Server::setCommLog(CommLog* log)
{
    std::lock_guard<std::mutex> l(worker_->mutex_);
    worker_->log_ = log;
}

void Server::setClock(Clock clock)
{
    std::lock_guard<std::mutex> l(worker_->mutex_);
    worker_->clock_ = std::move(clock);
}

// end() marks a connection closed before removing it, so a closed one can be found here for a
// moment. The returned pointer stays valid after the connection ends, but sending then fails.
std::shared_ptr<GprsConnection> Server::connectionOf(qint64 machine) const
{
    std::lock_guard<std::mutex> l(worker_->mutex_);
    const std::shared_ptr<GprsConnection> c = worker_->lookup_.value(machine);
    return c && c->isOpen() ? c : nullptr;
}

// Null when the terminal has no open connection. Nothing is reserved: transports for one terminal
// share a mailbox that each write clears, so its commands must run one after another.
std::unique_ptr<Transport> Server::take(qint64 clientId, int replyTimeoutMs)
{
    std::shared_ptr<GprsConnection> c = connectionOf(clientId);
    if (!c)
        return nullptr;
    return std::make_unique<InboundTransport>(std::move(c), clientId, qMax(1, replyTimeoutMs));
}

int Server::connectionCount() const
{
    std::lock_guard<std::mutex> l(worker_->mutex_);
    return static_cast<int>(worker_->connections_.size());
}

// Counts machine numbers being served, so several connections claiming one number add only 1.
int Server::identifiedCount() const
{
    std::lock_guard<std::mutex> l(worker_->mutex_);
    return static_cast<int>(worker_->lookup_.size());
}

QList<GprsConnectionInfo> Server::connections() const
{
    std::lock_guard<std::mutex> l(worker_->mutex_);
    QList<GprsConnectionInfo> out;
    for (const auto& [serial, c] : worker_->connections_) {
        GprsConnectionInfo i;
        i.serial = serial;
        i.PeerIP = c->PeerIP();
        i.peerPort = c->peerPort();
        i.ConnectTime = c->ConnectTime();
        i.LastActivity = c->LastActivity();
        i.NumberText = c->NumberText();
        i.DeviceIdText = c->DeviceIdText();
        const qint64 m = c->machine();
        // False for a connection whose number another one has taken over.
        i.inLookup = m >= 0 && worker_->lookup_.value(m) == c;
        out << i;
    }
    return out;
}

}  // namespace quorvel
