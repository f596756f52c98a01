#include "LanSearch.h"

#include "Crc16.h"
#include "Frame.h"
#include "NetworkCommands.h"
#include "TerminalText.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace quorvel {

namespace {

constexpr quint8 kSearch = 0x02;
constexpr quint8 kSet = 0x03;
constexpr quint8 kSearchReply = 0x82;
constexpr quint8 kSetReply = 0x83;
constexpr int kSetDataLength = 57;

quint16 CrcOf(QByteArrayView bytes)
{
    return CalcCRC16(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size()));
}

QString Text(QByteArrayView d, int at, int size)
{
    return DecodeTerminalText(d.sliced(at, size), TextRegime::Ansi);
}

void PutCredential(QByteArray& out, int at, const QString& text)
{
    const QByteArray bytes = EncodeTerminalText(text, TextRegime::Ansi, kLanCredentialBytes);
    out.replace(at, bytes.size(), bytes);
}

}  // namespace

// Both requests are ordinary frames to machine number 0.
QByteArray LanSearchRequest()
{
    return BuildRequest(0, kSearch);
}

std::optional<LanSearchReply> ParseLanSearchReply(QByteArrayView d)
{
    if (d.size() != kLanSearchReplySize || quint8(d[5]) != kSearchReply)
        return std::nullopt;
    LanSearchReply r;
    r.machine = (quint32(quint8(d[1])) << 24) | (quint32(quint8(d[2])) << 16) | (quint32(quint8(d[3])) << 8) |
                quint32(quint8(d[4]));
    r.deviceType = Text(d, 9, 10);
    r.serial = Text(d, 19, 16);
    r.ip = DottedAddress(d, 35);
    r.mask = DottedAddress(d, 39);
    r.gateway = DottedAddress(d, 43);
    r.mac = QString::fromLatin1(d.sliced(47, 6).toByteArray().toHex('-').toUpper());
    r.serverIp = DottedAddress(d, 53);
    r.port = static_cast<quint16>((quint8(d[57]) << 8) | quint8(d[58]));
    r.mode = quint8(d[59]);
    r.firmware = Text(d, 60, 8);
    return r;
}

LanSetOutcome ParseLanSetReply(QByteArrayView d)
{
    if (d.size() != kLanSetReplySize || quint8(d[5]) != kSetReply)
        return LanSetOutcome::NotASetReply;
    const quint16 crc = CrcOf(d.first(9));
    const bool crcGood = quint8(d[9]) == (crc & 0xFF) && quint8(d[10]) == (crc >> 8);
    return crcGood && d[6] == 0 ? LanSetOutcome::Done : LanSetOutcome::Refused;
}

std::optional<QByteArray> LanSetRequest(const TDeviceInfo& info, LanSetField* bad)
{
    const auto fail = [bad](LanSetField f) -> std::optional<QByteArray> {
        if (bad)
            *bad = f;
        return std::nullopt;
    };
    bool numberOk = false;
    const qulonglong machine = info.MachineNumber.toULongLong(&numberOk);
    if (!numberOk || info.MachineNumber.trimmed() != info.MachineNumber || info.MachineNumber.startsWith(u'+') ||
        machine > 0xFFFFFFFFull)
        return fail(LanSetField::MachineNumber);
    const auto ip = ParseIPv4(info.IPAddress);
    if (!ip)
        return fail(LanSetField::IPAddress);
    const auto mask = ParseIPv4(info.Mask);
    if (!mask)
        return fail(LanSetField::Mask);
    const auto gateway = ParseIPv4(info.Gateway);
    if (!gateway)
        return fail(LanSetField::Gateway);
    const auto server = ParseIPv4(info.ServerIP);
    if (!server)
        return fail(LanSetField::ServerIP);
    const auto port = ParsePort(info.Port);
    if (!port)
        return fail(LanSetField::Port);
    const auto mac = ParseMac(info.MacAddress);
    if (!mac)
        return fail(LanSetField::MacAddress);

    QByteArray data(kSetDataLength, '\0');
    PutAddress(data, 0, *ip);
    PutAddress(data, 4, *mask);
    PutAddress(data, 8, *gateway);
    for (int i = 0; i < 6; ++i)
        data[12 + i] = static_cast<char>((*mac)[std::size_t(i)]);
    PutAddress(data, 18, *server);
    data[22] = static_cast<char>(*port >> 8);
    data[23] = static_cast<char>(*port & 0xFF);
    data[24] = static_cast<char>(info.Mode);
    for (int i = 0; i < 4; ++i)
        data[25 + i] = static_cast<char>((machine >> (8 * (3 - i))) & 0xFF);
    PutCredential(data, 33, info.UserName);
    PutCredential(data, 45, info.Password);
    const QByteArray frame = BuildRequest(0, kSet, data);
    if (bad)
        *bad = LanSetField::None;
    return frame;
}

LanSearchSocket::LanSearchSocket(LanEndpoints endpoints, QObject* parent)
    : QObject(parent), endpoints_(std::move(endpoints)), socket_(new QUdpSocket(this))
{
    qRegisterMetaType<LanSearchReply>();
    connect(socket_, &QUdpSocket::readyRead, this, &LanSearchSocket::readPending);
}

LanSearchSocket::~LanSearchSocket() = default;

bool LanSearchSocket::bind(QString* error)
{
    if (socket_->bind(endpoints_.local, endpoints_.localPort))
        return true;
    if (error)
        *error = socket_->errorString();
    return false;
}

bool LanSearchSocket::send(const QByteArray& datagram, QString* error)
{
    const qint64 sent = socket_->writeDatagram(datagram, endpoints_.target, endpoints_.targetPort);
    if (sent == datagram.size())
        return true;
    if (error)
        *error = socket_->errorString();
    return false;
}

void LanSearchSocket::readPending()
{
    while (socket_->hasPendingDatagrams()) {
        const QByteArray d = socket_->receiveDatagram().data();
        if (const auto reply = ParseLanSearchReply(d)) {
            emit searchReply(*reply);
            continue;
        }
        const LanSetOutcome set = ParseLanSetReply(d);
        if (set != LanSetOutcome::NotASetReply)
            emit setReply(set == LanSetOutcome::Done);
    }
}

}  // namespace quorvel
