#include "NetworkCommands.h"

namespace quorvel {

namespace {

constexpr quint8 kGetNet = 0x3A;
constexpr quint8 kSetNet = 0x3B;

constexpr MessageText kNetReadFailed{"Msg123", "获取网络参数失败"};
constexpr MessageText kNetSetFailed{"Msg36", "设置网络参数失败"};
constexpr MessageText kNetSet{"Msg37", "设置网络参数成功"};

// One piece of the reordering: count bytes from `from` of one order to `to` of the other.
struct Move {
    int program;
    int wire;
    int count;
};
constexpr Move kMoves[] = {{0, 0, 4}, {8, 4, 10}, {4, 14, 4}, {18, 18, 9}};

bool Digits(QStringView s, int most)
{
    if (s.isEmpty() || s.size() > most)
        return false;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

int HexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

}  // namespace

quint16 NetParamBlock::port() const
{
    return static_cast<quint16>((quint8(bytes[Port]) << 8) | quint8(bytes[Port + 1]));
}

void NetParamBlock::setPort(quint16 port)
{
    bytes[Port] = static_cast<char>(port >> 8);
    bytes[Port + 1] = static_cast<char>(port & 0xFF);
}

QString NetParamBlock::address(int at) const
{
    return DottedAddress(bytes, at);
}

QString NetParamBlock::mac() const
{
    return QString::fromLatin1(bytes.mid(Mac, 6).toHex('-').toUpper());
}

void NetParamBlock::setAddress(int at, const std::array<quint8, 4>& address)
{
    PutAddress(bytes, at, address);
}

void NetParamBlock::setMac(const std::array<quint8, 6>& mac)
{
    for (int i = 0; i < 6; ++i)
        bytes[Mac + i] = static_cast<char>(mac[std::size_t(i)]);
}

QByteArray NetBlockToWire(const QByteArray& block)
{
    QByteArray wire(kNetBlockSize, '\0');
    for (const Move& m : kMoves)
        wire.replace(m.wire, m.count, block.mid(m.program, m.count));
    return wire;
}

QByteArray NetBlockFromWire(const QByteArray& wire)
{
    QByteArray block(kNetBlockSize, '\0');
    for (const Move& m : kMoves)
        block.replace(m.program, m.count, wire.mid(m.wire, m.count));
    return block;
}

bool GetNetParams(CommandSession& s, const QString& caption, NetParamBlock& block, qint64 machineSid)
{
    const auto data = s.exchange(machineSid, kGetNet, {}, kNetBlockSize);
    if (data)
        block.bytes = NetBlockFromWire(data->left(kNetBlockSize));
    return s.finish(data.has_value(), caption, nullptr, &kNetReadFailed);
}

bool SetNetParams(CommandSession& s, const QString& caption, NetParamBlock block, qint64 machineSid)
{
    if (block.bytes.size() != kNetBlockSize) {
        s.refuse();
        return s.finish(false, caption, &kNetSet, &kNetSetFailed);
    }
    const auto reply = s.exchange(machineSid, kSetNet, NetBlockToWire(block.bytes));
    return s.finish(reply.has_value(), caption, &kNetSet, &kNetSetFailed);
}

std::optional<std::array<quint8, 4>> ParseIPv4(const QString& text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<quint8, 4> out{};
    for (int i = 0; i < 4; ++i) {
        if (!Digits(parts[i], 3))
            return std::nullopt;
        const int v = parts[i].toInt();
        if (v > 255)
            return std::nullopt;
        out[std::size_t(i)] = static_cast<quint8>(v);
    }
    return out;
}

QString DottedAddress(QByteArrayView bytes, qsizetype at)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(quint8(bytes[at]))
        .arg(quint8(bytes[at + 1]))
        .arg(quint8(bytes[at + 2]))
        .arg(quint8(bytes[at + 3]));
}

void PutAddress(QByteArray& bytes, qsizetype at, const std::array<quint8, 4>& address)
{
    for (qsizetype i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(address[std::size_t(i)]);
}

std::optional<std::array<quint8, 6>> ParseMac(const QString& text)
{
    if (text.size() != 17)
        return std::nullopt;
    std::array<quint8, 6> out{};
    for (int i = 0; i < 6; ++i) {
        const int at = 3 * i;
        const int hi = HexDigit(text[at]);
        const int lo = HexDigit(text[at + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && HexDigit(text[at + 2]) >= 0))
            return std::nullopt;
        out[std::size_t(i)] = static_cast<quint8>(hi * 16 + lo);
    }
    return out;
}

std::optional<quint16> ParsePort(const QString& text)
{
    if (!Digits(text, 5))
        return std::nullopt;
    const int v = text.toInt();
    if (v < 1 || v > 65535)
        return std::nullopt;
    return static_cast<quint16>(v);
}

}  // namespace quorvel
