#pragma once
// Writing an attendance record onto a terminal (command 0x41), so that a
// terminal can be filled again with records the database holds. The terminal
// keeps it as a new record.

#include "Commands.h"

#include <QDateTime>

namespace quorvel {

// A record as it is sent back: who and when. It always goes as a first-fingerprint
// check-in without door flag or work code.
struct SentRecord {
    quint64 UserId = 0;  // 40 bits on the terminal
    QDateTime CheckTime;
};

inline constexpr quint8 kWriteRecordCommand = 0x41;

// The 14 data bytes of 0x41: user id (5 bytes), the time as seconds after
// 2000-01-02 00:00:00 rounded to the nearest second (4 bytes), verification
// flags 1, status 0, work code 0 (3 bytes), every field big-endian. Nothing
// for a user id beyond 40 bits or a time before the base day or beyond 32 bits:
// those would land on the terminal as another user or another time.
std::optional<QByteArray> WriteRecordData(const SentRecord& record);

// 0x41 with one record; reply 0xC1, status 0, no data. A record that cannot
// be written is refused without sending (BadInput). Writes no log line.
bool WriteRecordToTerminal(CommandSession& s, const SentRecord& record, qint64 machineSid);

}  // namespace quorvel
