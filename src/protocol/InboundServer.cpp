#include "InboundServer.h"

#include "Frame.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <map>

namespace quorvel {

namespace {

constexpr quint8 kIdentifyAnswer = kIdentifyCommand + kReplyFlag;  // 0xB8
constexpr quint8 kIgnoredCode = 0xFF;
constexpr qsizetype kReadChunk = 4096;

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

// Mode 4: the exchange over the connection an inbound terminal made. The
// server collects whole frames, so no CRC is checked here; replies are not
// written to the exchange log.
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
        conn_->beginRequest(machine_);
        return conn_->send(data);
    }
    qsizetype read(char* buffer, qsizetype max, int timeoutMs) override
    {
        return conn_->readReply(buffer, max, timeoutMs);
    }
    void discardInput() override { conn_->discardReplies(); }
    void close() override { conn_->endServing(); }
    ExchangeRules rules() const override
    {
        ExchangeRules r;
        r.reading = ExchangeRules::Reading::Stream;
        r.chunk = kInboundFrameLimit;
        r.silenceMs = timeoutMs_;
        r.checkCrc = false;
        r.logReply = false;
        r.logCrcError = false;
        return r;
    }
    LinkError openError() const override { return LinkError::NoTerminal; }

private:
    std::shared_ptr<GprsConnection> conn_;
    qint64 machine_;
    int timeoutMs_;
};

}  // namespace

// ---- GprsConnection ----

GprsConnection::GprsConnection(quint64 serial, QString peerIp, quint16 peerPort, QDateTime connectTime)
    : serial_(serial),
      peerIp_(std::move(peerIp)),
      peerPort_(peerPort),
      connectTime_(connectTime),
      lastActivity_(connectTime)
{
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

void GprsConnection::setIdentity(qint64 machine, const QString& numberText)
{
    std::lock_guard<std::mutex> l(mutex_);
    machine_ = machine;
    numberText_ = numberText.left(10);
    deviceIdText_ = QString::number(machine).left(10);
}

void GprsConnection::setActivity(const QDateTime& at)
{
    std::lock_guard<std::mutex> l(mutex_);
    lastActivity_ = at;
}

void GprsConnection::beginRequest(qint64 machine)
{
    std::lock_guard<std::mutex> l(mutex_);
    mailbox_.clear();
    readOffset_ = 0;
    serving_ = true;
    awaited_ = machine & 0xFFFFFFFF;  // frames carry the low 32 bits
}

qsizetype GprsConnection::readReply(char* buffer, qsizetype max, int timeoutMs)
{
    std::unique_lock<std::mutex> l(mutex_);
    const auto ready = [this] { return !mailbox_.empty() || !open_; };
    if (!arrived_.wait_for(l, std::chrono::milliseconds(qMax(0, timeoutMs)), ready))
        return 0;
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

void GprsConnection::endServing()
{
    std::lock_guard<std::mutex> l(mutex_);
    serving_ = false;
    awaited_ = -1;
    mailbox_.clear();
    readOffset_ = 0;
}

bool GprsConnection::deliver(const QByteArray& frame)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!serving_ || awaited_ < 0 || qint64(FrameMachine(frame)) != awaited_)
            return false;
        if (static_cast<qsizetype>(mailbox_.size()) >= kInboundMailboxFrames)
            return false;
        mailbox_.push_back(frame);
    }
    arrived_.notify_all();
    return true;
}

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
        if (!tcp_) {
            tcp_ = new QTcpServer(this);
            tcp_->setListenBacklogSize(kInboundListenQueue);
            connect(tcp_, &QTcpServer::newConnection, this, [this] { accept(); });
        }
        tcp_->close();
        const bool ok = tcp_->listen(QHostAddress::Any, port);
        if (!ok && error)
            *error = tcp_->errorString();
        return ok;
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
        const auto all = sockets_;
        for (auto it = all.begin(); it != all.end(); ++it)
            end(it.key());
    }

    // Shared with the other threads.
    mutable std::mutex mutex_;
    std::map<quint64, std::shared_ptr<GprsConnection>> connections_;
    QHash<qint64, std::shared_ptr<GprsConnection>> lookup_;
    QHash<qint64, qint32> known_;
    CommLog* log_ = nullptr;
    Server::Clock clock_;

    QDateTime now() const
    {
        std::lock_guard<std::mutex> l(mutex_);
        return clock_ ? clock_() : QDateTime::currentDateTime();
    }

private:
    void accept()
    {
        while (QTcpSocket* s = tcp_->nextPendingConnection()) {
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
            connect(s, &QTcpSocket::errorOccurred, this, [this, s] {
                if (s->state() != QAbstractSocket::ConnectedState)
                    end(s);
            });
            QPointer<QTcpSocket> p(s);
            QTimer::singleShot(kInboundIdentifyDelayMs, s, [p] {
                if (p && p->state() == QAbstractSocket::ConnectedState) {
                    p->write(BuildRequest(0, kIdentifyCommand));
                    p->flush();
                }
            });
        }
    }

    void readable(QTcpSocket* s)
    {
        const auto found = sockets_.constFind(s);
        if (found == sockets_.constEnd())
            return;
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
    }

    // Collects whole frames; false when the peer had to be disconnected.
    bool collect(GprsConnection& c, QTcpSocket* s, const char* data, qsizetype n)
    {
        qsizetype pos = 0;
        while (pos < n) {
            if (c.collecting_.isEmpty()) {
                const char* start = static_cast<const char*>(std::memchr(data + pos, kFrameStart, static_cast<size_t>(n - pos)));
                const qsizetype at = start ? start - data : n;
                c.noiseRun_ += at - pos;
                if (c.noiseRun_ > kInboundNoiseLimit) {
                    end(s);
                    return false;
                }
                pos = at;
                if (pos >= n)
                    break;
            }
            qsizetype want;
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
            if (total > kInboundFrameLimit) {
                end(s);
                return false;
            }
            if (c.collecting_.size() == total) {
                const QByteArray frame = c.collecting_;
                c.collecting_.clear();
                c.noiseRun_ = 0;
                handleFrame(c, frame);
                if (!sockets_.contains(s))
                    return false;
            }
        }
        return true;
    }

    void handleFrame(GprsConnection& c, const QByteArray& frame)
    {
        const quint8 code = static_cast<quint8>(frame[kReplyCodeOffset]);
        if (code == kBusyReplyCode || code == kIgnoredCode)
            return;
        if (code == kIdentifyAnswer) {
            identified(c, FrameMachine(frame));
            return;
        }
        c.deliver(frame);  // dropped unless a command waits on this connection for this number
    }

    void identified(GprsConnection& c, qint64 machine)
    {
        const QDateTime at = now();
        const QString from = c.PeerIP() + QLatin1Char(':') + QString::number(c.peerPort());
        bool known = false;
        qint64 droppedIdentity = -1;
        QString conflictWith;
        CommLog* log = nullptr;
        {
            std::lock_guard<std::mutex> l(mutex_);
            log = log_;
            const auto k = known_.constFind(machine);
            known = k != known_.constEnd();
            // A connection that now gives another number no longer stands for the old one.
            const qint64 old = c.machine();
            if (old >= 0 && old != machine && lookup_.value(old).get() == &c) {
                lookup_.remove(old);
                droppedIdentity = old;
            }
            if (known) {
                const std::shared_ptr<GprsConnection> prev = lookup_.value(machine);
                if (prev && prev.get() != &c && prev->isOpen() && prev->PeerIP() != c.PeerIP())
                    conflictWith = prev->PeerIP();
                // The newest connection of a terminal is the one it is served through.
                lookup_.insert(machine, c.shared_from_this());
                c.setIdentity(machine, QString::number(k.value()));
            }
        }
        if (log) {
            log->WriteCommLog(at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" inbound terminal ")
                              + QString::number(machine) + QStringLiteral(" identified from ") + from
                              + (known ? QString() : QStringLiteral(" (not in the terminal list)")));
            if (!conflictWith.isEmpty())
                log->WriteCommLog(at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" inbound terminal ")
                                  + QString::number(machine) + QStringLiteral(" connected from ") + conflictWith
                                  + QStringLiteral(" was claimed from ") + c.PeerIP());
        }
        if (droppedIdentity >= 0)
            emit owner_.terminalOffline(droppedIdentity, at);
        if (!conflictWith.isEmpty())
            emit owner_.addressConflict(machine, conflictWith, c.PeerIP(), at);
        if (known)
            emit owner_.terminalOnline(machine, c.PeerIP(), at);
    }

    // Ends a connection once, however it ended.
    void end(QTcpSocket* s)
    {
        const auto found = sockets_.find(s);
        if (found == sockets_.end())
            return;
        const std::shared_ptr<GprsConnection> c = found.value();
        sockets_.erase(found);
        c->socket_ = nullptr;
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
};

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
            if (auto c = weak.lock()) {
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
    worker_ = new ServerWorker(*this);
    worker_->moveToThread(thread_);
    thread_->start();
}

Server::~Server()
{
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

bool Server::listen(quint16 port, QString* error)
{
    bool ok = false;
    QString e;
    QMetaObject::invokeMethod(worker_, [&] { ok = worker_->listen(port, &e); }, Qt::BlockingQueuedConnection);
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

void Server::close()
{
    QMetaObject::invokeMethod(worker_, [this] { worker_->closeListening(); }, Qt::BlockingQueuedConnection);
}

void Server::setKnownTerminals(const QHash<qint64, qint32>& machineToClientNumber)
{
    std::lock_guard<std::mutex> l(worker_->mutex_);
    worker_->known_ = machineToClientNumber;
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

std::shared_ptr<GprsConnection> Server::connectionOf(qint64 machine) const
{
    std::lock_guard<std::mutex> l(worker_->mutex_);
    const std::shared_ptr<GprsConnection> c = worker_->lookup_.value(machine);
    return c && c->isOpen() ? c : nullptr;
}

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
        i.inLookup = m >= 0 && worker_->lookup_.value(m) == c;
        out << i;
    }
    return out;
}

}  // namespace quorvel
