#pragma once
// The records of the database written back to the terminal being served, and
// the one-page read of new records behind the main window's hidden test
// buttons. Both run on the operation thread over a link the caller opened.

#include "Commands.h"

#include <QSqlDatabase>
#include <QString>

namespace quorvel {

class RecordDownload;

struct SendBackCount {
    int rows = 0;     // rows of Checkinout
    int sent = 0;     // taken by the terminal
    int skipped = 0;  // rows that cannot be sent (user id not a number, no usable time)
};

// Every row of Checkinout, of every terminal, in Logid order, each with 0x41;
// progress 0 to the number of rows. A row that cannot be sent is logged and
// passed over; the first record the terminal does not take ends the sending
// (false). No rows: true, nothing sent. A table that cannot be read: its
// error logged, false.
bool WriteAllRecordsToTerminal(CommandSession& s, const QSqlDatabase& db, const QString& caption, qint64 machineSid,
                               SendBackCount* count = nullptr);

// One page of new records: the counts (false when they cannot be read; they
// log), none new gives Msg47 and true, otherwise one 0x40 request for 25 new
// records, whose records are stored through `download` and then reported
// taken, the result being that of the report. A page that fails or cannot be
// stored gives Msg15 and false, with nothing reported. Msg47 and Msg15 stay
// unwritten while monitoring is on.
bool TestReadNewRecords(CommandSession& s, RecordDownload& download, const QString& caption, qint64 machineSid);

}  // namespace quorvel
