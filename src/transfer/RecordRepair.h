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

// Decides CurMachine.Repaired for the terminal (clientNumber is its Sensorid)
// and, when it is not yet repaired, moves its 2011 and 2012 rows aside.
// True (no repair to finish) for record times in plain seconds, for a
// terminal already entered in T_UpdateClient, and also when the database
// cannot tell or the move fails: then this run goes without the repair and
// the next one tries again. False when the second half must run after the
// download.
bool RecordRepairStart(const QSqlDatabase& db, DbKind kind, const QString& clientNumber, bool recTimeSeconds);

// The second half; memoLine gets the bare line "...". A failure leaves the
// moved rows aside and the terminal not repaired, for the next run.
// True when the terminal ended up repaired.
bool RecordRepairFinish(const QSqlDatabase& db, DbKind kind, const QString& clientNumber, int mode,
                        const std::function<void(const QString&)>& memoLine);

}  // namespace quorvel
