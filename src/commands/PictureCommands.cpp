/*
 * Fetches the comparison pictures of a terminal step by step. A list page yields binary keys,
 * CompareImageKeyText turns a key into text, and ReadCompareImagePacket takes such a text back to
 * fetch the picture in packets. No position is kept here: the caller asks for the first page or
 * packet, then for the next ones, and joins the packet bytes itself.
 */
#include "PictureCommands.h"

#include "CountCommands.h"

namespace quorvel {

QString CompareImageKeyText(const CompareImageKey& key)
{
    // The mask and the zero padding fix the text at 10 + 8 digits: user 1 at 16 seconds gives
    // "000000000100000010".
    return QStringLiteral("%1%2")
        .arg(key.UserId & 0xFFFFFFFFFFULL, 10, 16, QLatin1Char('0'))
        .arg(key.Seconds, 8, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<QList<CompareImageKey>> DecodeCompareImageData(QByteArrayView data, int asked)
{
    const auto page = PageEntries(data, kCompareImageKeySize, asked);
    if (!page)
        return std::nullopt;
    QList<CompareImageKey> keys;
    for (QByteArrayView bytes : *page) {
        const auto* e = reinterpret_cast<const uchar*>(bytes.data());
        CompareImageKey key;
        key.UserId = GetUBE(e, 5);
        key.Seconds = static_cast<quint32>(GetUBE(e + 5, 4));
        keys << key;
    }
    return keys;
}

std::optional<QList<CompareImageKey>> ReadCompareImagePage(CommandSession& s, qint64 machineSid, bool first,
                                                           int count)
{
    if (count < 1 || count > kCompareImagePageMost) {
        s.refuse();
        return std::nullopt;
    }
    CommandSession::Request r;
    r.command = 0x2B;
    r.data = QByteArray(2, char(0));
    r.data[0] = static_cast<char>(first ? kPageFirst : kPageNext);
    r.data[1] = static_cast<char>(count);
    r.minReplyData = 1;
    const auto data = s.exchangePage(machineSid, r);
    if (!data)
        return std::nullopt;
    auto keys = DecodeCompareImageData(*data, count);
    // The exchange itself succeeded here, so the session has to be told separately that the data
    // did not hold the entries it announced.
    if (!keys)
        s.refuse(CommandFailure::ShortReply);
    return keys;
}

std::optional<CompareImagePacket> ReadCompareImagePacket(CommandSession& s, qint64 machineSid, bool first,
                                                         const QString& key)
{
    const auto bytes = CompareImageKeyBytes(key);
    if (!bytes) {
        s.refuse();
        return std::nullopt;
    }
    CommandSession::Request r;
    r.command = 0x2C;
    r.data.append(static_cast<char>(first ? kPageFirst : kPageNext));
    r.data.append(*bytes);
    r.minReplyData = 1;
    const auto data = s.exchangePage(machineSid, r);
    if (!data)
        return std::nullopt;
    CompareImagePacket packet;
    // minReplyData of 1 makes the flag byte certain to exist. A reply of the flag alone is still a
    // success, with empty bytes.
    packet.last = static_cast<quint8>(data->at(0)) == 1;
    packet.bytes = data->sliced(1);
    return packet;
}

}  // namespace quorvel
