#pragma once
// The one-time correction of stored record times for a terminal whose record
// times use the calendar rule: before its first download the terminal's rows
// dated inside 2011 and 2012 are moved aside into T_Checkinout; after a
// complete download of all its records they are compared with what the
// download stored and put back, one day earlier when they no longer match;
// then the terminal is entered in T_UpdateClient, repaired for good.
//
// Each half runs in one transaction, so a failure in the middle moves no row
// and loses none: the move either happens whole or not at all, and so does
// the put-back with the marking.
//
// The rows are moved once. While the side table holds rows of a terminal (a
// download or a put-back that did not complete), the next start moves nothing
// more: rows stored since then have the download's times, and putting them
// back with the old ones would shift them a day early. A terminal whose rows
// cannot be moved (or whose state cannot be read) is not read in that run,
// for what it stored then would be moved and shifted by the next one.

#include "Schema.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace quorvel {

// Both bounds exclusive, bound as full date-time texts so that a row at
// exactly midnight of either bound stays where it is on both databases.
inline constexpr char kRepairFrom[] = "2011-01-01 00:00:00";
inline constexpr char kRepairTo[] = "2013-01-01 00:00:00";

// The modes of RecordRepairFinish.
inline constexpr int kRepairNoRecords = 0;       // the terminal reported no records at all
inline constexpr int kRepairAfterDownload = 1;   // after a complete download of all records

enum class RepairStart {
    Repaired,  // nothing to repair: record times in plain seconds, or entered in T_UpdateClient
    Pending,   // rows aside (moved now or by an earlier run): the second half runs after a complete download
    Failed,    // the state could not be read or the move failed: the terminal is not read this run
};

// Decides CurMachine.Repaired for the terminal (clientNumber is its Sensorid)
// and, when it is not yet repaired and none of its rows are aside, moves its
// 2011 and 2012 rows aside.
RepairStart RecordRepairStart(const QSqlDatabase& db, DbKind kind, const QString& clientNumber, bool recTimeSeconds);

// The second half; memoLine gets the bare line "...". A failure leaves the
// moved rows aside and the terminal not repaired, for the next run.
// True when the terminal ended up repaired.
bool RecordRepairFinish(const QSqlDatabase& db, DbKind kind, const QString& clientNumber, int mode,
                        const std::function<void(const QString&)>& memoLine);

}  // namespace quorvel
