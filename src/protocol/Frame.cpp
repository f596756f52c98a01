/*
 * Builds the request frames sent to a terminal and reads length, data and status out of its
 * replies, without checking a reply's CRC.
 */
#include "Frame.h"

#include "Crc16.h"

namespace quorvel {

void PutU16BE(QByteArray& out, quint16 v)
{
    out.append(static_cast<char>(v >> 8));
    out.append(static_cast<char>(v & 0xFF));
}

void PutU32BE(QByteArray& out, quint32 v)
{
    PutU16BE(out, static_cast<quint16>(v >> 16));
    PutU16BE(out, static_cast<quint16>(v & 0xFFFF));
}

quint32 GetU32BE(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

QByteArray BuildRequest(qint64 machineSid, quint8 command, QByteArrayView data)
{
    if (data.size() > 0xFFFF)
        return {};
    QByteArray f;
    f.reserve(kRequestOverhead + data.size());
    f.append(static_cast<char>(kFrameStart));
    PutU32BE(f, static_cast<quint32>(machineSid & 0xFFFFFFFF));
    f.append(static_cast<char>(command));
    PutU16BE(f, static_cast<quint16>(data.size()));
    f.append(data.data(), data.size());
    // The CRC covers everything before it, start byte included, and goes out low byte first,
    // unlike the big-endian machine number and length.
    const quint16 crc = CalcCRC16(reinterpret_cast<const std::uint8_t*>(f.constData()), static_cast<std::size_t>(f.size()));
    f.append(static_cast<char>(crc & 0xFF));
    f.append(static_cast<char>(crc >> 8));
    return f;
}

int ReplyDataLength(QByteArrayView reply)
{
    if (reply.size() < qsizetype(kReplyHeaderSize))
        return 0;
    const auto* u = reinterpret_cast<const unsigned char*>(reply.data());
    // Bytes 0x01 0x2C give 256 + 44 = 300.
    return 256 * u[7] + u[8];
}

// The result points into the reply's own bytes, so the reply's buffer must outlive it.
QByteArrayView ReplyData(QByteArrayView reply)
{
    const int n = ReplyDataLength(reply);
    if (reply.size() < kReplyDataOffset + n)
        return {};
    return reply.sliced(kReplyDataOffset, n);
}

bool ReplyOk(QByteArrayView reply, quint8 command)
{
    // The sum is an int, so it is cut back to a byte before comparing: 0x38 is answered by 0xB8.
    return reply.size() >= qsizetype(kReplyOverhead)
        && static_cast<quint8>(reply[kReplyCodeOffset]) == static_cast<quint8>(command + kReplyFlag)
        && reply[kReplyStatusOffset] == 0;
}

}  // namespace quorvel
