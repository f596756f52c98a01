#pragma once
// The department list of terminals that show department names: every
// department deleted at once (0x62), and pages of department records sent
// (0x61). A record is 14 bytes:
//   0-1   Deptid, high byte first
//   2-11  DeptName in the ANSI code page, cut to 10 bytes on a character
//         boundary and padded with 0
//   12-13 SupDeptid (0: top level), high byte first
// Up to 20 records go in one request: count, then the records.

#include "Commands.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

inline constexpr int kDeptRecordSize = 14;
inline constexpr int kDeptsPerPage = 20;
inline constexpr int kDeptNameBytes = 10;
inline constexpr int kMaxDeptNumber = 0xFFFF;

// The record of one department; nothing when Deptid or SupDeptid is outside
// 0 .. 65535 (such a department cannot travel).
std::optional<QByteArray> DeptRecord(int deptId, const QString& name, int supDeptId);

// DeleteAllDepts (0x62, data FF FF): true for status 0. No log line.
bool DeleteAllDepts(CommandSession& s, qint64 machineSid);

// UploadDepts (0x61): records holds 1 to 20 whole records. The terminal's
// refusal is status 1; every other status counts as taken, and one other than
// 0 is written to the log (kDeptUnusualStatus with the status) so that it is
// not lost. Records that are not 1 to 20 whole records send nothing: false.
bool UploadDepts(CommandSession& s, const QString& caption, qint64 machineSid, const QByteArray& records);

extern const MessageText kDeptUnusualStatus;

}  // namespace quorvel
