#pragma once
// The terminal's log of operations done at the terminal: one page of it
// (command 0x13), whose reply answers with the command byte 0xC0.

#include "Commands.h"

#include <QList>

#include <optional>

namespace quorvel {

// One entry: user id (5 bytes), time (4 bytes, day-count seconds), operation
// text (64 bytes of UTF-8 up to the first 0 byte); big-endian numbers.
inline constexpr int kMachineLogEntrySize = 73;
inline constexpr int kMachineLogTextSize = 64;
// Entries asked for per page; a page holds no more.
inline constexpr int kMachineLogPageEntries = 8;
inline constexpr quint8 kMachineLogReplyCode = 0xC0;

struct MachineLogEntry {
    quint64 UserId = 0;
    quint32 Seconds = 0;
    QString Text;
};

// The entries of one page's reply data: byte 0 their count n, entry i from
// byte 1 + 73 i. Nothing when n is above 8 or the data is too short for n
// entries; the count is checked before anything is decoded.
std::optional<QList<MachineLogEntry>> DecodeMachineLogData(QByteArrayView data);

// One 0x13 page (the first or the next, 8 entries asked), with its repeats. The
// entries on success; nothing when the exchange failed or the reply does not
// hold what it counts. No log line: the download writes its own.
std::optional<QList<MachineLogEntry>> ReadMachineLogPage(CommandSession& s, qint64 machineSid, bool first);

}  // namespace quorvel
