#pragma once
// Finding terminals on the LAN and giving one new network settings, over UDP
// in the terminal frame with machine number 0: the search (0x02) and the set
// (0x03) go out from one socket (port 5060, broadcasting allowed) to the
// broadcast address, port 5050, and every answer comes back to that socket.
//
//   search request  A5 00 00 00 00 02 00 00 47 23
//   search reply    74 bytes (command 0x82, 63 data bytes):
//                   1-4 machine number, 9-18 device type, 19-34 serial number,
//                   35-38 IP, 39-42 mask, 43-46 gateway, 47-52 MAC,
//                   53-56 server IP, 57-58 server port, 59 mode (0 server),
//                   60-67 firmware version; texts end at their first 0 byte
//   set request     67 bytes, data length 57: 8-11 IP, 12-15 mask,
//                   16-19 gateway, 20-25 the MAC of the terminal meant,
//                   26-29 server IP, 30-31 server port, 32 mode,
//                   33-36 machine number, 37-40 zero, 41-52 user name,
//                   53-64 password (zero-padded), 65-66 CRC
//   set reply       11 bytes (command 0x83, no data)
//
// The set request names its terminal only by its MAC; the user name and the
// password are the terminal's own credentials and never reach the exchange log.

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <optional>

class QUdpSocket;

namespace quorvel {

inline constexpr qsizetype kLanSearchReplySize = 74;
inline constexpr qsizetype kLanSetRequestSize = 67;
inline constexpr qsizetype kLanSetReplySize = 11;
inline constexpr qsizetype kLanCredentialBytes = 12;

// The 10 bytes of the search request.
QByteArray LanSearchRequest();

// One terminal's answer to the search, as the list shows it.
struct LanSearchReply {
    quint32 machine = 0;
    QString deviceType;
    QString serial;
    QString ip;
    QString mask;
    QString gateway;
    QString mac;  // six upper-case pairs joined by "-"
    QString serverIp;
    quint16 port = 0;
    quint8 mode = 0;  // 0 server, any other value client
    QString firmware;
};

// A 74-byte datagram whose byte 5 is 0x82; nothing for any other.
std::optional<LanSearchReply> ParseLanSearchReply(QByteArrayView datagram);

enum class LanSetOutcome {
    NotASetReply,  // not 11 bytes, or byte 5 is not 0x83
    Done,          // a set reply with a good CRC and status 0
    Refused,       // a set reply with a bad CRC or another status
};
LanSetOutcome ParseLanSetReply(QByteArrayView datagram);

// The set request before it is encoded. Texts as the operator typed them.
struct TDeviceInfo {
    QString UserName;
    QString Password;
    QString MacAddress;
    QString MachineNumber;  // decimal, 0 to 4294967295
    QString IPAddress;
    QString Mask;
    QString Gateway;
    QString ServerIP;
    QString Port;  // decimal, 1 to 65535
    quint8 Mode = 0;  // 0 server, 1 client
};

// The field of a TDeviceInfo that cannot travel.
enum class LanSetField { None, MachineNumber, IPAddress, Mask, Gateway, ServerIP, Port, MacAddress };

// The 67 bytes of the set request; nothing, with *bad naming the first field
// that cannot be sent (an address is exactly four decimal numbers 0..255).
// User name and password go in the ANSI code page, each cut to 12 bytes.
std::optional<QByteArray> LanSetRequest(const TDeviceInfo& info, LanSetField* bad = nullptr);

// Where the search socket is bound and where its requests go.
struct LanEndpoints {
    QHostAddress local{QHostAddress::AnyIPv4};
    quint16 localPort = 5060;
    QHostAddress target{QHostAddress::Broadcast};
    quint16 targetPort = 5050;
};

// The search dialog's socket: bound for the dialog's life, it sends both
// requests and reports each answer on the thread that owns it; an answer is
// not matched to the request that caused it.
class LanSearchSocket : public QObject {
    Q_OBJECT

public:
    explicit LanSearchSocket(LanEndpoints endpoints, QObject* parent = nullptr);
    ~LanSearchSocket() override;

    // False with *error set when the local port cannot be bound.
    bool bind(QString* error);
    // False with *error set when the datagram could not be sent whole.
    bool send(const QByteArray& datagram, QString* error);
    const LanEndpoints& endpoints() const { return endpoints_; }

signals:
    void searchReply(const quorvel::LanSearchReply& reply);
    void setReply(bool done);

private:
    void readPending();

    LanEndpoints endpoints_;
    QUdpSocket* socket_ = nullptr;
};

}  // namespace quorvel

Q_DECLARE_METATYPE(quorvel::LanSearchReply)
