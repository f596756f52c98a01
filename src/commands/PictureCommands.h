#pragma once
// The comparison pictures a terminal takes at each verification: one page of
// their list (command 0x2B) and one packet of a picture file (command 0x2C).
// Their count and deletion are record-count commands (CountCommands.h).

#include "Commands.h"

#include <QList>

#include <optional>

namespace quorvel {

// A picture's key: user id (5 bytes) and time (4 bytes, day-count seconds),
// big-endian; as text 18 upper-case hexadecimal digits.
inline constexpr int kCompareImageKeySize = 9;
// Entries asked for per list page at most.
inline constexpr int kCompareImagePageMost = 50;

struct CompareImageKey {
    quint64 UserId = 0;
    quint32 Seconds = 0;
};

QString CompareImageKeyText(const CompareImageKey& key);

// The entries of one list page's reply data: byte 0 their count n, entry i
// from byte 1 + 9 i. Nothing when n is above the number asked or the data is
// too short for n entries.
std::optional<QList<CompareImageKey>> DecodeCompareImageData(QByteArrayView data, int asked);

// One 0x2B page (the first or the next, `count` entries asked, 1..50), with its
// repeats. No log line.
std::optional<QList<CompareImageKey>> ReadCompareImagePage(CommandSession& s, qint64 machineSid, bool first,
                                                           int count);

// One packet of a picture: its bytes, and whether it is the last one.
struct CompareImagePacket {
    bool last = false;
    QByteArray bytes;
};

// One 0x2C packet (the first or the next) of the picture with the key (18
// hexadecimal digits), with its repeats. The reply's data is the last-packet
// flag followed by the packet's bytes; data without the flag fails. A key
// that is not 18 hexadecimal digits is refused without sending. No log line.
std::optional<CompareImagePacket> ReadCompareImagePacket(CommandSession& s, qint64 machineSid, bool first,
                                                         const QString& key);

}  // namespace quorvel
