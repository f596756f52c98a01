#pragma once
// The inbound server for terminals on GPRS (link mode 4): they cannot be
// reached, so they connect in. One thread of its own runs an event-driven
// QTcpServer and every connection on it; no thread per connection.
//
// On connect the server asks the terminal for its machine number (identify,
// 0x38 to machine 0). The answer (0xB8) puts the connection in the lookup by
// machine number when the number belongs to a terminal of the list, and the
// row goes online. OpenLink in mode 4 takes the connection from the lookup;
// its exchanges get the reply frames of that connection alone.
//
// Row updates (online, offline, a number claimed from a second address) are
// signals emitted on the server's thread: connected to an object of the GUI
// thread they arrive there queued.

#include "CommLog.h"
#include "TerminalLink.h"
#include "Transport.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class QTcpSocket;

namespace quorvel {

inline constexpr quint16 kInboundDefaultPort = 5010;
inline constexpr int kInboundListenQueue = 20;
// The most one frame may take; a frame announcing more ends the connection.
inline constexpr qsizetype kInboundFrameLimit = 600;
// Bytes that may come between frames without a start byte before the peer is
// taken for a source of garbage and disconnected.
inline constexpr qsizetype kInboundNoiseLimit = 4096;
// Reply frames that may wait for the command on one connection; more are dropped.
inline constexpr qsizetype kInboundMailboxFrames = 8;
// The wait between accepting a connection and the identify request.
inline constexpr int kInboundIdentifyDelayMs = 10;

class ServerWorker;

// One connection of a terminal. Shared by the server's thread, which fills it,
// and the command serving the terminal, which waits on its mailbox; it lives
// as long as either holds it.
class GprsConnection : public std::enable_shared_from_this<GprsConnection> {
public:
    GprsConnection(quint64 serial, QString peerIp, quint16 peerPort, QDateTime connectTime);

    quint64 serial() const { return serial_; }
    QString PeerIP() const { return peerIp_; }  // at most 20 characters
    quint16 peerPort() const { return peerPort_; }
    QDateTime ConnectTime() const { return connectTime_; }
    QDateTime LastActivity() const;
    QString NumberText() const;    // the terminal's ClientNumber once identified, at most 10 characters
    QString DeviceIdText() const;  // its machine number, decimal, at most 10 characters; empty until identified
    qint64 machine() const;        // -1 until identified as a terminal of the list
    bool isOpen() const;

    // The command's side of the mailbox.
    // Starts a request: drops every frame that came before it, and from now
    // on takes the frames whose bytes 1 to 4 carry this machine number.
    void beginRequest(qint64 machine);
    // Sends on the connection (through the server's thread). False when it has ended.
    bool send(QByteArrayView bytes);
    // Bytes of the waiting reply frames, in order; 0 when nothing came within
    // timeoutMs, -1 when the connection ended.
    qsizetype readReply(char* buffer, qsizetype max, int timeoutMs);
    void discardReplies();
    // The command is done with the connection (CloseLink); it stays connected.
    void endServing();

private:
    friend class ServerWorker;

    // The server's side (its thread only, apart from the locked fields).
    void setIdentity(qint64 machine, const QString& numberText);
    void setActivity(const QDateTime& at);
    // Hands a reply frame to the command when one serves this connection and
    // waits for the frame's machine number. True when it was taken.
    bool deliver(const QByteArray& frame);
    void markClosed();

    const quint64 serial_;
    const QString peerIp_;
    const quint16 peerPort_;
    const QDateTime connectTime_;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    QDateTime lastActivity_;
    QString numberText_;
    QString deviceIdText_;
    qint64 machine_ = -1;
    bool open_ = true;
    bool serving_ = false;
    qint64 awaited_ = -1;
    std::deque<QByteArray> mailbox_;
    qsizetype readOffset_ = 0;  // into mailbox_.front()
    ServerWorker* worker_ = nullptr;  // cleared when the connection ends

    // Frame collection, on the server's thread only.
    QTcpSocket* socket_ = nullptr;
    QByteArray collecting_;
    qsizetype noiseRun_ = 0;
};

// A snapshot of one connection, for tests and diagnostics.
struct GprsConnectionInfo {
    quint64 serial = 0;
    QString PeerIP;
    quint16 peerPort = 0;
    QDateTime ConnectTime;
    QDateTime LastActivity;
    QString NumberText;
    QString DeviceIdText;
    bool inLookup = false;  // OpenLink finds the terminal through this connection
};

class Server : public QObject, public InboundLinks {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit Server(QObject* parent = nullptr);
    ~Server() override;  // disconnects everything and ends its thread

    // Listens on every address (listen queue 20). Stops listening on the
    // previous port first; open connections are left as they are (call
    // disconnectAll() before, to move them to the new port). Port 0 picks a
    // free one. False when the port cannot be listened on.
    bool listen(quint16 port, QString* error = nullptr);
    bool isListening() const;
    quint16 port() const;
    // Ends every connection; identified terminals go offline.
    void disconnectAll();
    // Stops listening (connections stay until disconnectAll()).
    void close();

    // The terminals of the list: machine number -> ClientNumber. A terminal
    // whose number is not here stays connected but is never served.
    void setKnownTerminals(const QHash<qint64, qint32>& machineToClientNumber);
    // Where an identify with its peer address, and a number claimed from a
    // second address, are written. Null: nowhere.
    void setCommLog(CommLog* log);
    void setClock(Clock clock);

    // InboundLinks: mode 4's transport for a connected, identified terminal.
    std::unique_ptr<Transport> take(qint64 clientId, int replyTimeoutMs) override;
    // The connection a terminal is found through; null when none.
    std::shared_ptr<GprsConnection> connectionOf(qint64 machine) const;

    int connectionCount() const;
    int identifiedCount() const;
    QList<GprsConnectionInfo> connections() const;

signals:
    void terminalOnline(qint64 machineNumber, const QString& address, const QDateTime& at);
    void terminalOffline(qint64 machineNumber, const QDateTime& at);
    // A machine number that is connected from one address was claimed from another.
    void addressConflict(qint64 machineNumber, const QString& connectedAddress, const QString& claimingAddress,
                         const QDateTime& at);

private:
    friend class ServerWorker;

    QThread* thread_ = nullptr;
    ServerWorker* worker_ = nullptr;
};

}  // namespace quorvel
