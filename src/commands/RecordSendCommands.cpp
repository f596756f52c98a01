/*
 * Turns a user and a time into the fixed data of a write-record command and sends it; a record
 * that cannot be encoded is refused before anything goes out.
 */
#include "RecordSendCommands.h"

#include "TerminalTime.h"

namespace quorvel {

namespace {

constexpr quint64 kMostUserId = (quint64(1) << 40) - 1;
constexpr char kFirstFingerprint = 1;

}  // namespace

std::optional<QByteArray> WriteRecordData(const SentRecord& record)
{
    const std::optional<quint32> seconds = EncodeTerminalTime(record.CheckTime);
    if (record.UserId > kMostUserId || !seconds)
        return std::nullopt;
    QByteArray d;
    d.reserve(14);
    // The top byte goes first and the low 32 bits follow, so user 0x0123456789 is sent as 01 23 45
    // 67 89.
    d.append(static_cast<char>((record.UserId >> 32) & 0xFF));
    PutU32BE(d, static_cast<quint32>(record.UserId & 0xFFFFFFFFu));
    PutU32BE(d, *seconds);
    d.append(kFirstFingerprint);
    d.append(QByteArray(4, '\0'));  // status, then the 3-byte work code
    return d;
}

bool WriteRecordToTerminal(CommandSession& s, const SentRecord& record, qint64 machineSid)
{
    const std::optional<QByteArray> data = WriteRecordData(record);
    if (!data) {
        s.refuse();
        return false;
    }
    return s.exchange(machineSid, kWriteRecordCommand, *data).has_value();
}

}  // namespace quorvel
