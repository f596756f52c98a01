#pragma once
// The inbound server for terminals on GPRS (link mode 4): they cannot be
// reached, so they connect in. One thread of its own runs an event-driven
// QTcpServer and every connection on it; no thread per connection.
//
// On connect the server asks the terminal for its machine number (identify,
// 0x38 to machine 0). The answer (0xB8) puts the connection in the lookup by
// machine number when the number belongs to a terminal of the list, and the
// row goes online. OpenLink in mode 4 takes the connection from the lookup;
// its exchanges get the reply frames of that connection alone, checked by
// their CRC like the replies of every other link.
//
// Peers are bounded: a connection that does not identify within a minute of
// the request is closed, one that keeps identifying unasked is disconnected,
// and connections past a cap (kept below the process's descriptor limit, so
// the log and the database can still open files) are refused at once.
//
// Row updates (online, offline, a number claimed by another connection) are
// signals emitted on the server's thread, only when something changed:
// connected to an object of the GUI thread they arrive there queued.

#include "CommLog.h"
#include "TerminalLink.h"
#include "Transport.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class QTcpSocket;

namespace quorvel {

inline constexpr quint16 kInboundDefaultPort = 5010;
// Thousands of terminals reconnect at once after an outage of the PC or the
// network; a short queue loses connections their terminals take for made
// (once the queue is full the system answers with SYN cookies, and a
// handshake it then drops is never tried again). As long as the system allows:
// it cuts the queue to net.core.somaxconn.
inline constexpr int kInboundListenQueue = 65535;
// The most one frame may take; a frame announcing more ends the connection.
inline constexpr qsizetype kInboundFrameLimit = 600;
// Bytes that may come between frames without a start byte before the peer is
// taken for a source of garbage and disconnected.
inline constexpr qsizetype kInboundNoiseLimit = 4096;
// Reply frames that may wait for the command on one connection; more are dropped.
inline constexpr qsizetype kInboundMailboxFrames = 8;
// The wait between accepting a connection and the identify request.
inline constexpr int kInboundIdentifyDelayMs = 10;
// A connection that has not identified this long after the request is closed.
inline constexpr int kInboundIdentifyBoundMs = 60000;
// Identify answers a connection may send unasked within a minute; one more
// and it is taken for a flood and disconnected.
inline constexpr int kInboundUnaskedIdentifies = 20;
inline constexpr int kInboundFloodWindowMs = 60000;
// Simultaneous connections; fewer when the descriptor limit is lower.
inline constexpr int kInboundConnectionCap = 10000;
// Descriptors left to the rest of the program (log, database, serial ports, ...).
inline constexpr int kDescriptorReserve = 256;
// Refused connections are counted in the log at most this often.
inline constexpr int kInboundRefusalLogMs = 60000;

// Raises the soft limit of open descriptors to the hard one; returns the soft
// limit in force afterwards (-1 when it cannot be read).
qint64 RaiseDescriptorLimit();
// The connection cap that leaves the rest of the program its descriptors
// under the current soft limit.
int ConnectionCapUnderLimit(int requested);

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
    QString endpoint() const;                     // address:port
    QDateTime ConnectTime() const { return connectTime_; }
    QDateTime LastActivity() const;
    QString NumberText() const;    // the terminal's ClientNumber once identified, at most 10 characters
    QString DeviceIdText() const;  // its machine number, decimal, at most 10 characters; empty until identified
    qint64 machine() const;        // -1 until identified as a terminal of the list
    bool isOpen() const;

    // The command's side of the mailbox.
    // Starts a request: drops every frame that came before it, and from now
    // on takes the frames whose bytes 1 to 4 carry this machine number (or
    // alsoFrom, the number a machine-number change gives the terminal).
    void beginRequest(qint64 machine, qint64 alsoFrom = -1);
    // Sends a request (through the server's thread); the half frame the
    // connection holds, if any, is dropped first, so it cannot be completed
    // by the reply. False when the connection has ended.
    bool send(QByteArrayView bytes);
    // Part of a frame has come and waits for the rest.
    bool holdsPartialFrame() const;
    // Bytes of the waiting reply frames, in order; 0 when nothing came within
    // timeoutMs, -1 when the connection ended.
    qsizetype readReply(char* buffer, qsizetype max, int timeoutMs);
    void discardReplies();
    // The command is done with the connection (CloseLink); it stays connected.
    void endServing();

private:
    friend class ServerWorker;

    // The server's side (its thread only, apart from the locked fields).
    void setIdentity(qint64 machine, const QString& numberText);  // machine -1: none
    void setActivity(const QDateTime& at);
    void setPartial(bool partial);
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
    bool partial_ = false;
    qint64 awaited_ = -1;
    qint64 awaitedAlso_ = -1;
    std::deque<QByteArray> mailbox_;
    qsizetype readOffset_ = 0;  // into mailbox_.front()
    ServerWorker* worker_ = nullptr;  // cleared when the connection ends

    // On the server's thread only.
    QTcpSocket* socket_ = nullptr;
    QByteArray collecting_;
    QElapsedTimer collectingSince_;  // when the half frame in collecting_ began
    qsizetype noiseRun_ = 0;
    qint64 claimed_ = -1;        // the number of its last identify answer, in the list or not
    quint64 claimOrder_ = 0;     // when it gave it: the newest claim of a number wins
    bool identifyAsked_ = false;  // the identify request is out and not answered yet
    QElapsedTimer floodWindow_;
    int unasked_ = 0;            // identify answers nobody asked for, in the window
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

    // Listens on every address (listen queue kInboundListenQueue). The new
    // port is tried first: only once it listens is the previous one closed,
    // and a port that cannot be listened on leaves the previous listener as it
    // was. Open connections are left as they are. Port 0 picks a free one.
    bool listen(quint16 port, QString* error = nullptr);
    // As listen(); once the new port listens, the connections made to the
    // previous one are ended (their terminals go offline and reconnect).
    bool moveTo(quint16 port, QString* error = nullptr);
    bool isListening() const;
    quint16 port() const;
    // Ends every connection; identified terminals go offline.
    void disconnectAll();
    // Stops listening (connections stay until disconnectAll()).
    void close();

    // The terminals of the list: machine number -> ClientNumber. A terminal
    // whose number is not here stays connected but is not served; once its
    // number is added, the connection that gave it last is served.
    // Give it before listening, or a terminal that connects at once is missed.
    void setKnownTerminals(const QHash<qint64, qint32>& machineToClientNumber);
    // Where a new identification with its peer address, a number claimed by
    // another connection and refused connections are written. Null: nowhere.
    void setCommLog(CommLog* log);
    void setClock(Clock clock);
    // A half frame older than this is dropped (NET_RespTimeout).
    void setReplyTimeoutMs(int ms);
    void setIdentifyBoundMs(int ms);
    // At most this many connections at once (and fewer under a low
    // descriptor limit); more are refused.
    void setConnectionCap(int cap);
    int connectionCap() const;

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
    // A machine number held by one live connection was claimed by another
    // (from the same address too); both as address:port.
    void numberClaimed(qint64 machineNumber, const QString& heldBy, const QString& claimedBy, const QDateTime& at);

private:
    friend class ServerWorker;

    QThread* thread_ = nullptr;
    ServerWorker* worker_ = nullptr;
};

}  // namespace quorvel
