#pragma once
// The staff backup of one terminal: its users read page by page into
// MemUser, written into Userinfo and UserPower (TerminalStaff.h), and the
// templates of their enrolled fingers downloaded into the template files; a
// face terminal delivers its users through the face SDK and its features
// instead. Also the face terminal's restore, which sends the terminal's staff
// from the database back to it.
//
// Counts come from the terminal and are trusted only as far as the replies
// bear them out: TransferOk counts the users that really arrived, and a page
// reply that holds more records than were asked for, or than its length
// carries, fails the terminal's backup. Nothing of a terminal is written to
// the database before all its pages have been read.

#include "MemTables.h"
#include "StaffTransfer.h"
#include "TerminalStaff.h"
#include "UserRecords.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace quorvel {


// The attempts a page of users gets when replies come back spoiled: the
// request, then up to three repeats with mode 0x10.
inline constexpr int kUserPageSendings = 4;

class StaffBackup : public StaffTransfer {
public:
    using StaffTransfer::StaffTransfer;

    // BackupUsers: one frame terminal, in the layout ChooseUserLayout chose for reading.
    // Failed when the counters or a page could not be read (nothing is then
    // written); Done when it ran to its end, also for a terminal without users.
    TransferEnd BackupUsers(UserLayout layout, const QString& caption, qint64 machineSid);
    // BackupUsersFace: one face terminal (the machine number is not used).
    TransferEnd BackupUsersFace(const QString& caption, qint64 machineSid);
    // RestoreUsersFace: the staff with a right on the terminal (UserPower of
    // its client number), each written to the face terminal with photo and
    // face feature. Done also when the database holds no staff for it.
    TransferEnd RestoreUsersFace(const QString& caption, qint64 machineSid);

    TMemUser MemUser;     // the users of this terminal
    int TransferTotal = 0;  // the users the terminal reports
    int TransferOk = 0;     // the users that arrived

private:
    TransferEnd readPages(UserLayout layout, const QString& caption, qint64 machineSid, int total);
    // The users of MemUser one by one: the stop test, the user's rows (a row
    // the database refuses is reported and the user's templates are still
    // fetched), then `templates`, which returns false when a failed send ends
    // the transfer. start: the text that opens the step, or none.
    TransferEnd eachUser(const QString& caption, StaffSource source, const MessageText* start,
                         const std::function<bool(const MemUserRow&)>& templates);
};

}  // namespace quorvel
