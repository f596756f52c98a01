#pragma once
// One staff member's Userinfo row as the staff editor reads and writes it,
// with the checks it makes first (staff number taken, card taken) and the
// card-number reversal of card readers that give the bytes the other way
// round. Every statement takes its values as bound parameters.

#include <QByteArray>
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct StaffRecord {
    QString Userid;
    int Deptid = 0;
    QString Cardnum;
    QString IDCard;
    QString Name;
    QString Sex;
    QString Nation;
    QString Polity;
    int Groupid = 0;
    QString Pwd;
    int MgFlag = 1;
    // Nothing: the column is left as it is (a new row gets none).
    std::optional<int> UserFlag;
    // Nothing: no date.
    std::optional<QDate> Brithday;
    std::optional<QDate> EmployDate;
    QString Duty;
    QString Educated;
    QString Specialty;
    QString Telephone;
    QString Mobile;
    QString NativePlace;
    QString Address;
    // The photo as stored (a JPEG); empty for none.
    QByteArray Picture;
};

// The row of a Userid; nothing when there is none or the query failed (error set then).
std::optional<StaffRecord> LoadStaffRecord(const QSqlDatabase& db, const QString& userid, QString* error);

// Whether a stored staff member has this staff number. The number is compared
// as a number ("007" is 7), since template files are named by the number and
// two rows of one number would share them. False for a text that is not a number.
bool StaffNumberTaken(const QSqlDatabase& db, const QString& userid, QString* error = nullptr);

// Whether another staff member than `userid` holds the card.
bool CardTakenByOther(const QSqlDatabase& db, const QString& userid, const QString& cardnum);

struct StaffInsertResult {
    bool ok = false;
    QString error;          // why the row was refused
    QStringList skipped;    // the terminals whose right could not be stored, with the reason
};
// Inserts the row, then one UserPower row (PowerFlag 1) per terminal number,
// in one transaction. A right the database refuses is left out and named in
// `skipped`; the staff row and the other rights still go in. Nothing is
// written when the staff row is refused.
StaffInsertResult InsertStaffRecord(const QSqlDatabase& db, const StaffRecord& record, const QStringList& clientNumbers);

// Writes every column but Userid (and UserFlag only when it is given) to the row of record.Userid.
bool UpdateStaffRecord(const QSqlDatabase& db, const StaffRecord& record, QString* error);

// The card number with its four bytes in the reverse order (12 34 56 78 ->
// 78 56 34 12), as decimal text. A text that is not a number, or a number
// that does not fit in four bytes, comes back as it is.
QString ReverseCardNumber(const QString& cardnum);

}  // namespace quorvel
