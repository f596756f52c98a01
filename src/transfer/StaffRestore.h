#pragma once
// The staff sent from the database to one frame terminal, and taken off it:
//   RestoreUsers         everyone with a right on the terminal (V_UserClient);
//   UploadSelectedUsers  the members chosen in the staff grid that hold a
//                        right on it, with the values the grid shows;
//   DeleteSelectedUsers  the chosen members that hold a right on it, deleted
//                        on the terminal and then their right in UserPower.
// The restore and the upload send the departments first on the 27- and
// 30-byte layouts (SendDepartments), then pages of user records, each page
// followed by the templates of the users it took.
//
// A member whose user id, password or card cannot be carried by the record
// (not a number, or too large for its field) is left out with a log line
// that names the member; the others go on. Rights are found by staff number
// (TerminalStaffIndex), read with a bound statement.

#include "StaffTransfer.h"
#include "TerminalStaff.h"
#include "UserRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvel {

// Where a member's values come from; the two fill the verification-mode and
// privilege bytes by rules of their own.
enum class RecordSource {
    Database,  // the restore: UserFlag and MgFlag as numbers
    Grid,      // the upload: the texts the staff grid shows
};

// The verification-mode byte of a member's record on a terminal of that
// model. A UserFlag that is no whole number counts as 0 (database) or gives
// 0 (grid).
quint8 RecordVerifyMode(UserLayout layout, const QString& userFlag, const QString& model, RecordSource source);

// The bytes of one member's record; nothing, with *why set, when the user id
// is no number within 40 bits or the password or card cannot be carried.
// *userId: the user id the record carries.
std::optional<QByteArray> FillUserRecord(UserLayout layout, const StaffRecordTexts& member, const QString& model,
                                         RecordSource source, quint64* userId, RecordRefusal* why);

class StaffRestore : public StaffTransfer {
public:
    using StaffTransfer::StaffTransfer;

    // The departments of Dept, after every department on the terminal was
    // deleted; skipped without a text when the model lacks feature 6 or the
    // deletion is refused. A page is tried three times, with a pause of
    // delayMs after each failure. Done to go on; Stopped, or Disconnected
    // when a page failed for good with AutoDisconnect set.
    TransferEnd SendDepartments(const QString& caption, qint64 machineSid);

    // Done also when the database holds no staff for the terminal.
    TransferEnd RestoreUsers(UserLayout layout, const QString& caption, qint64 machineSid);
    // selection: the grid's rows in selection order.
    TransferEnd UploadSelectedUsers(UserLayout layout, const QString& caption, qint64 machineSid,
                                    const QList<StaffRecordTexts>& selection);
    // userids: the grid's Userids in selection order. A face terminal
    // (CurMachine.DeviceType 1) deletes through its SDK.
    TransferEnd DeleteSelectedUsers(const QString& caption, qint64 machineSid, const QStringList& userids);

private:
    struct Page {
        QByteArray records;
        QList<quint64> ids;
    };
    // How sendMembers serves its members.
    struct Members {
        RecordSource source;
        const MessageText* start;  // the status before the first member, or none
        const MessageText& refused;
        const MessageText& done;
        std::function<bool(const StaffRecordTexts&)> include;  // whether a member goes
    };
    // The members in pages, then the end texts.
    TransferEnd sendMembers(UserLayout layout, const QString& caption, qint64 machineSid,
                            const QList<StaffRecordTexts>& members, const Members& how);
    // Adds the member to the page; false, with its log line, when it cannot travel.
    bool addMember(Page& page, UserLayout layout, const StaffRecordTexts& member, RecordSource source,
                   const QString& caption);
    // The page written and the templates of the users it took; the page is emptied.
    TransferEnd sendPage(Page& page, UserLayout layout, qint64 machineSid, const MessageText& refused);
    bool sendTemplates(quint64 id, qint64 machineSid);
    // The departments first, where the layout takes them.
    TransferEnd departmentsFirst(UserLayout layout, const QString& caption, qint64 machineSid);
    bool sendDeptPage(const QString& caption, qint64 machineSid, const QByteArray& records);
};

}  // namespace quorvel
