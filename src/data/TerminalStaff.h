#pragma once
// What the staff transfers read and write of the database for the users of
// one terminal: the staff rows (Userinfo) and rights on the terminal
// (UserPower) that a backup creates or updates, and the staff rows that are
// sent to a terminal.
//
// Staff numbers are compared as numbers, never as texts: a Userid kept with
// leading zeros ("007") and the terminal's user 7 are one person, so a backup
// updates that row (and that right) and never adds a second one. A Userid
// that is not plain decimal digits matches no terminal user. Every statement
// takes its values as bound parameters.

#include "MemTables.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// The number of a Userid: 1 to 19 decimal digits, leading zeros allowed.
std::optional<quint64> StaffNumber(const QString& userid);

// The staff and the rights on one terminal, by staff number.
class TerminalStaffIndex {
public:
    // Reads every Userid of Userinfo and those of UserPower for the terminal.
    bool load(const QSqlDatabase& db, const QString& clientNumber, QString* error);

    // The Userid of the staff row with that number; empty when there is none.
    // Of several rows with one number, the one written without leading zeros
    // counts, else the lowest text.
    QString staff(quint64 number) const { return staff_.value(number); }
    // The Userid of the terminal's right for that number; empty when there is none.
    QString right(quint64 number) const { return rights_.value(number); }
    bool hasRight(quint64 number) const { return rights_.contains(number); }

    void addStaff(quint64 number, const QString& userid) { take(staff_, number, userid); }
    void addRight(quint64 number, const QString& userid) { take(rights_, number, userid); }

private:
    static void take(QHash<quint64, QString>& into, quint64 number, const QString& userid);

    QHash<quint64, QString> staff_;
    QHash<quint64, QString> rights_;
};

enum class StaffSource {
    Frame,  // a user record: password, group, privilege and verification mode replace the stored ones
    Face,   // a face SDK user: fills only the name, card and photo a row lacks
};

// Writes one backed-up user (a MemUser row) and its right on the terminal, in
// one transaction:
//   no staff row: Userid (the number without leading zeros), Name, Cardnum,
//     Pwd, Groupid, MgFlag, UserFlag, and for a face user the photo;
//   a frame user's row: Pwd, Groupid, MgFlag, UserFlag, and Cardnum when the
//     terminal has a card;
//   a face user's row: Name when it is empty, Cardnum when the terminal has a
//     card, Picture when it is empty;
//   the right: PowerFlag := UAuth, inserted when the terminal has none.
// photo gives the face user's picture bytes (empty for none); it is asked only
// when they are written. An empty card or password is stored as NULL. False,
// with nothing written, for an id that is no staff number or a refused
// statement.
bool StoreTerminalUser(const QSqlDatabase& db, TerminalStaffIndex& index, const MemUserRow& user,
                       const QString& clientNumber, StaffSource source, const std::function<QByteArray()>& photo,
                       QString* error);

// What is sent of one staff member.
struct StaffSendRow {
    QString userid;
    QString name;
    QString cardnum;
    QString idCard;
    QByteArray picture;
};

// A staff member's values as a user record is filled from them, each as
// its text (null: empty): a V_UserClient row for the restore, the staff
// grid's row for the upload.
struct StaffRecordTexts {
    QString userid;
    QString pwd;
    QString cardnum;
    QString name;
    QString deptid;
    QString groupid;
    QString userFlag;
    QString mgFlag;
};

// The staff with a right on the terminal, as V_UserClient gives them, in the order of Userid.
bool TerminalRecordRows(const QSqlDatabase& db, const QString& clientNumber, QList<StaffRecordTexts>& rows,
                        QString* error);

// Removes the one right of a staff member on a terminal; userid as UserPower keeps it.
bool DeleteStaffRight(const QSqlDatabase& db, const QString& userid, const QString& clientNumber, QString* error);

// The staff that hold a right on the terminal, joined by Userid, in the order of UserPower.Userid.
bool TerminalStaffRows(const QSqlDatabase& db, const QString& clientNumber, QList<StaffSendRow>& rows,
                       QString* error);
// The staff row of a Userid; nothing when there is none (or the query failed, *error set).
std::optional<StaffSendRow> StaffRowOf(const QSqlDatabase& db, const QString& userid, QString* error);

}  // namespace quorvel
