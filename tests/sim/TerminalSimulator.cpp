#include "TerminalSimulator.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// The B constants are codes, not rates, hence the table; a speed not listed gives 0.
int BaudOf(speed_t s)
{
    switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

// Plays the writes of one answer in order, each after its delay; `write`
// hands the bytes to the system.
template <typename WriteFn, typename CloseFn>
void Play(QObject* context, Terminal& terminal, const QList<Write>& writes, WriteFn write, CloseFn close)
{
    int at = 0;
    for (const Write& w : writes) {
        at += w.delayMs;
        auto step = [&terminal, w, write, close] {
            write(w.bytes);
            terminal.noteWritten();
            if (w.closeAfter)
                close();
        };
        if (at == 0)
            step();
        else
            QTimer::singleShot(at, context, step);
    }
}

class PtyEndpoint : public QObject {
public:
    PtyEndpoint(Terminal& t, int master, int slave, QObject* parent)
        : QObject(parent), terminal_(t), master_(master), slave_(slave)
    {
        notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    }
    ~PtyEndpoint() override
    {
        // The notifier goes first, so that it never watches a closed descriptor; left to the
        // parent's clean-up it would outlive both closes.
        delete notifier_;
        ::close(master_);
        ::close(slave_);
    }

private:
    void onReadable()
    {
        char buf[1024];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            return;
        struct termios tio {};
        if (::tcgetattr(master_, &tio) == 0)
            terminal_.noteBaud(BaudOf(cfgetospeed(&tio)));
        for (const Request& r : parser_.feed(QByteArray(buf, static_cast<qsizetype>(n)))) {
            Play(this, terminal_, terminal_.respond(r), [this](const QByteArray& b) { writeAll(b); }, [] {});
        }
    }
    void writeAll(const QByteArray& b)
    {
        qsizetype done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(master_, b.constData() + done, static_cast<size_t>(b.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += n;
        }
    }

    Terminal& terminal_;
    int master_;
    int slave_;  // kept open so the master never sees a hang-up between the program's opens
    QSocketNotifier* notifier_ = nullptr;
    RequestParser parser_;
};

}  // namespace

class Endpoints : public QObject {
public:
    explicit Endpoints(Terminal& t) : terminal_(t) {}

    quint16 listen(quint16 port)
    {
        // Made at the first call and not in the constructor, which runs on the caller's thread,
        // while a socket object must belong to the thread that uses it.
        if (!server_) {
            server_ = new QTcpServer(this);
            connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
        }
        // While the server listens, port is ignored and the current port returned; after
        // stopListening() it listens afresh.
        if (!server_->isListening() && !server_->listen(QHostAddress::LocalHost, port))
            return 0;
        return server_->serverPort();
    }
    void stopListening()
    {
        if (server_)
            server_->close();
    }
    QString openPty()
    {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return {};
        // Raw mode turns off echo, line editing and newline translation, so binary frames pass
        // unchanged. The master is made non-blocking to keep its reads and writes from stalling
        // the thread.
        struct termios tio {};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        new PtyEndpoint(terminal_, master, slave, this);
        return QString::fromLocal8Bit(name);
    }
    // Connections accepted so far, not lowered when one ends; atomic because tcpConnections()
    // reads it from the caller's thread.
    std::atomic_int connections{0};

    int connectInbound(const QString& host, quint16 port, int timeoutMs, const QString& from)
    {
        auto* s = new QTcpSocket(this);
        if (!from.isEmpty() && !s->bind(QHostAddress(from))) {
            delete s;
            return 0;
        }
        s->connectToHost(host, port);
        // Blocks the simulator thread without running its event loop, so other connections get no
        // answers until this one is made or the time is up.
        if (!s->waitForConnected(timeoutMs)) {
            delete s;
            return 0;
        }
        serve(s, false);
        inbound_.push_back(s);
        // The id is the position plus one. Entries are not removed, so an id keeps its meaning
        // after its connection has ended.
        return static_cast<int>(inbound_.size());
    }
    QList<int> connectInboundMany(const QString& host, quint16 port, int n)
    {
        QList<int> ids;
        for (int i = 0; i < n; ++i) {
            auto* s = new QTcpSocket(this);
            s->connectToHost(host, port);
            // Served before the connection is up, so no early request is missed. The id is given
            // even if the connection fails later.
            serve(s, false);
            inbound_.push_back(s);
            ids << static_cast<int>(inbound_.size());
        }
        return ids;
    }
    QTcpSocket* inbound(int id) const
    {
        return id >= 1 && id <= static_cast<int>(inbound_.size()) ? inbound_[static_cast<size_t>(id - 1)].data() : nullptr;
    }

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* s = server_->nextPendingConnection()) {
            ++connections;
            serve(s, true);
        }
    }

    // Answers the requests that come on a connection, on that connection.
    void serve(QTcpSocket* s, bool deleteOnDisconnect)
    {
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto parser = std::make_shared<RequestParser>();
        if (deleteOnDisconnect)
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s, parser] {
            const QByteArray in = s->readAll();
            for (const Request& r : parser->feed(in)) {
                QPointer<QTcpSocket> p(s);
                Play(
                    s, terminal_, terminal_.respond(r),
                    [p](const QByteArray& b) {
                        if (p) {
                            p->write(b);
                            p->flush();
                        }
                    },
                    [p] {
                        if (p) {
                            p->flush();
                            p->disconnectFromHost();
                        }
                    });
            }
        });
    }

    Terminal& terminal_;
    QTcpServer* server_ = nullptr;
    std::vector<QPointer<QTcpSocket>> inbound_;
};

TerminalSimulator::TerminalSimulator()
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("terminal-simulator"));
    endpoints_ = new Endpoints(terminal_);
    // Moved before the thread starts, while the object still belongs to the caller's thread, which
    // alone may give it away.
    endpoints_->moveToThread(thread_);
    thread_->start();
}

TerminalSimulator::~TerminalSimulator()
{
    // Deleted on its own thread, where its sockets, notifiers and timers belong, while the event
    // loop still runs. Only then may the thread end, and it must have ended before its object is
    // deleted.
    QMetaObject::invokeMethod(endpoints_, [this] { delete endpoints_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

quint16 TerminalSimulator::listenTcp(quint16 port)
{
    quint16 result = 0;
    // The lambda may write to a local by reference because the caller waits until it has run; the
    // calls below rely on the same.
    QMetaObject::invokeMethod(endpoints_, [&] { result = endpoints_->listen(port); }, Qt::BlockingQueuedConnection);
    return result;
}

void TerminalSimulator::stopListening()
{
    QMetaObject::invokeMethod(endpoints_, [&] { endpoints_->stopListening(); }, Qt::BlockingQueuedConnection);
}

QString TerminalSimulator::openPty()
{
    QString result;
    QMetaObject::invokeMethod(endpoints_, [&] { result = endpoints_->openPty(); }, Qt::BlockingQueuedConnection);
    return result;
}

int TerminalSimulator::tcpConnections() const
{
    return endpoints_->connections.load();
}

int TerminalSimulator::connectInbound(quint16 port, const QString& host, int timeoutMs, const QString& from)
{
    int id = 0;
    QMetaObject::invokeMethod(
        endpoints_, [&] { id = endpoints_->connectInbound(host, port, timeoutMs, from); },
        Qt::BlockingQueuedConnection);
    return id;
}

QList<int> TerminalSimulator::connectInboundMany(quint16 port, int n, const QString& host)
{
    QList<int> ids;
    QMetaObject::invokeMethod(
        endpoints_, [&] { ids = endpoints_->connectInboundMany(host, port, n); }, Qt::BlockingQueuedConnection);
    return ids;
}

bool TerminalSimulator::sendInbound(int id, const QByteArray& bytes)
{
    bool ok = false;
    QMetaObject::invokeMethod(
        endpoints_,
        [&] {
            QTcpSocket* s = endpoints_->inbound(id);
            // True means the socket took all the bytes for sending, not that the other side has
            // read them. An unknown id or an unconnected socket gives false.
            ok = s && s->state() == QAbstractSocket::ConnectedState && s->write(bytes) == bytes.size();
            if (ok)
                s->flush();
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

void TerminalSimulator::closeInbound(int id)
{
    QMetaObject::invokeMethod(
        endpoints_,
        [&] {
            if (QTcpSocket* s = endpoints_->inbound(id)) {
                s->flush();
                s->disconnectFromHost();
            }
        },
        Qt::BlockingQueuedConnection);
}

bool TerminalSimulator::inboundConnected(int id) const
{
    bool up = false;
    QMetaObject::invokeMethod(
        endpoints_,
        [&] {
            QTcpSocket* s = endpoints_->inbound(id);
            // A connection that connectInboundMany() is still making counts as not connected.
            up = s && s->state() == QAbstractSocket::ConnectedState;
        },
        Qt::BlockingQueuedConnection);
    return up;
}

}  // namespace sim
