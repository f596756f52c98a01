#pragma once
// What a terminal holds (staff, templates, records), the report of records
// taken, the deletion of every record, and the count and deletion of its
// comparison pictures.

#include "Commands.h"

#include <array>

namespace quorvel {

// The six counters of the 0x3C reply, 3 bytes each, most significant first.
struct TerminalCounts {
    enum Index { Staff, Fingerprints, Passwords, Cards, AllRecords, NewRecords };
    std::array<qint32, 6> value{};

    qint32 operator[](Index i) const { return value[static_cast<std::size_t>(i)]; }
};

// The largest number of taken records one 0x4E request can carry.
inline constexpr qint32 kMaxClearCount = 0xFFFFFF;

// The 9-byte key of one comparison picture: user id (5 bytes) and time (4
// bytes), as 18 hexadecimal digits; this one stands for every picture.
inline constexpr char kAllCompareImages[] = "FFFFFFFFFFFFFFFFFF";

// 0x3C. On failure counts are left as they were and, while monitoring is off,
// the failure text is written.
bool GetRecordCounts(CommandSession& s, const QString& caption, TerminalCounts& counts, qint64 machineSid);
// 0x4E after a page of new records: mode 02 with the count, mode 01 for none.
// A count outside 0..kMaxClearCount is refused without sending. No log line.
bool ClearReadRecords(CommandSession& s, const QString& caption, qint32 count, qint64 machineSid);
// 0x4E mode 00: every record. The success text only while monitoring is off.
bool ClearAllRecords(CommandSession& s, const QString& caption, qint64 machineSid);
// 0x2A: the number of comparison pictures; left as it was on failure.
bool GetCompareImageCount(CommandSession& s, const QString& caption, qint32& count, qint64 machineSid);
// 0x2D with the key's 9 bytes. A key that is not 18 hexadecimal digits is
// refused without sending. No log line.
bool DeleteCompareImages(CommandSession& s, const QString& caption, const QString& key, qint64 machineSid);

// The 9 data bytes of a key; nothing when it is not 18 hexadecimal digits.
std::optional<QByteArray> CompareImageKeyBytes(const QString& key);

}  // namespace quorvel
