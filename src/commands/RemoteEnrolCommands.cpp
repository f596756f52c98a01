#include "RemoteEnrolCommands.h"

#include "Crc16.h"

namespace quorvel {

namespace {

constexpr quint8 kRemoteEnrol = 0x5C;
constexpr qsizetype kBareReplySize = 11;  // header, status, length, CRC

// A reply without data whose CRC stands where the data would start.
bool BareReplyChecked(const QByteArray& reply)
{
    if (reply.size() < kBareReplySize)
        return false;
    const auto* b = reinterpret_cast<const std::uint8_t*>(reply.constData());
    const std::uint16_t crc = CalcCRC16(b, kReplyDataOffset);
    return b[9] == (crc & 0xFF) && b[10] == (crc >> 8);
}

bool Step(CommandSession& s, qint64 machineSid, quint8 step)
{
    // User 1 as a 5-byte id, then 0x01 and the step.
    QByteArray data = QByteArray::fromHex("000000000101");
    data.append(char(step));
    return s.exchange(machineSid, kRemoteEnrol, data).has_value() && BareReplyChecked(s.lastReply());
}

}  // namespace

bool RemoteEnrollFinger(CommandSession& s, qint64 machineSid)
{
    return Step(s, machineSid, 0x00) && Step(s, machineSid, 0x01);
}

}  // namespace quorvel
