/*
 * Reads one Userinfo row into a StaffRecord and writes such a record back as an insert or an
 * update. Both writers take their column names from kColumns and the values from ValuesOf, which
 * turns empty texts, dates and pictures into NULL. UserFlag stands outside that list because it is
 * written only when the record has one. The insert also adds terminal rights and so runs in a
 * SqlTransaction, while the load, the checks and the update are single statements run by
 * ExecBound. The writers do not call the checks; that is left to the caller.
 */
#include "StaffEdit.h"

#include "Database.h"
#include "DateTimeText.h"
#include "DecimalText.h"
#include "SqlTransaction.h"
#include "Staff.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace quorvel {

namespace {

// Empty texts are stored as NULL, the way a cleared field is.
QVariant TextOrNull(const QString& text)
{
    // The null still carries the string type, so the driver has a type for the parameter.
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// The date is written as text, at midnight in kDateTimeFormat, hence a null of string type here
// too. A date that is set but not valid also becomes NULL.
QVariant DateOrNull(const std::optional<QDate>& date)
{
    if (!date || !date->isValid())
        return QVariant(QMetaType(QMetaType::QString));
    return QDateTime(*date, QTime(0, 0)).toString(QLatin1String(kDateTimeFormat));
}

QVariant BytesOrNull(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(bytes);
}

// A stored date; the day count 0 (1899-12-30) stands for none, as an empty one does.
std::optional<QDate> DateOf(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    const QDateTime t = DateTimeValue(v);
    if (!t.isValid() || t.date() == QDate(1899, 12, 30))
        return std::nullopt;
    return t.date();
}

// The columns both paths write, in this order, after Userid.
const char* const kColumns[] = {"Deptid", "Cardnum",  "IDCard",    "Name",      "Sex",       "Nation",
                                "Polity", "Groupid",  "Pwd",       "MgFlag",    "Brithday",  "EmployDate",
                                "Duty",   "Educated", "Specialty", "Telephone", "Mobile",    "NativePlace",
                                "Address", "Picture"};

// Follows kColumns entry for entry, twenty in each. Changing one without the other shifts values
// into the wrong columns or makes the numbers of placeholders and values differ.
QVariantList ValuesOf(const StaffRecord& r)
{
    return {r.Deptid,
            TextOrNull(r.Cardnum),
            TextOrNull(r.IDCard),
            TextOrNull(r.Name),
            TextOrNull(r.Sex),
            TextOrNull(r.Nation),
            TextOrNull(r.Polity),
            r.Groupid,
            TextOrNull(r.Pwd),
            r.MgFlag,
            DateOrNull(r.Brithday),
            DateOrNull(r.EmployDate),
            TextOrNull(r.Duty),
            TextOrNull(r.Educated),
            TextOrNull(r.Specialty),
            TextOrNull(r.Telephone),
            TextOrNull(r.Mobile),
            TextOrNull(r.NativePlace),
            TextOrNull(r.Address),
            BytesOrNull(r.Picture)};
}

}  // namespace

// The error text stays untouched when the query works but finds no row, so a caller that passes in
// an empty one can tell a missing row from a failed query.
std::optional<StaffRecord> LoadStaffRecord(const QSqlDatabase& db, const QString& userid, QString* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!ExecBound(q, {QStringLiteral("Select * from Userinfo where Userid=?"), {userid}}, error) || !q.next())
        return std::nullopt;
    const QSqlRecord rec = q.record();
    // Columns are looked up by name because "Select *" promises no order. A column the table lacks
    // gives an invalid QVariant, which reads as an empty text, 0 or no date.
    const auto value = [&](const char* name) {
        const int i = rec.indexOf(QLatin1String(name));
        return i < 0 ? QVariant() : q.value(i);
    };
    const auto text = [&](const char* name) { return value(name).toString(); };
    StaffRecord r;
    r.Userid = text("Userid");
    r.Deptid = value("Deptid").toInt();
    r.Cardnum = text("Cardnum");
    r.IDCard = text("IDCard");
    r.Name = text("Name");
    r.Sex = text("Sex");
    r.Nation = text("Nation");
    r.Polity = text("Polity");
    r.Groupid = value("Groupid").toInt();
    r.Pwd = text("Pwd");
    r.MgFlag = value("MgFlag").toInt();
    // NULL is tested apart from ok, since a NULL integer can convert to 0 with ok set. Without a
    // number UserFlag stays unset, and a later UpdateStaffRecord leaves the column alone.
    const QVariant flag = value("UserFlag");
    bool ok = false;
    const int code = flag.toInt(&ok);
    if (!flag.isNull() && ok)
        r.UserFlag = code;
    r.Brithday = DateOf(value("Brithday"));
    r.EmployDate = DateOf(value("EmployDate"));
    r.Duty = text("Duty");
    r.Educated = text("Educated");
    r.Specialty = text("Specialty");
    r.Telephone = text("Telephone");
    r.Mobile = text("Mobile");
    r.NativePlace = text("NativePlace");
    r.Address = text("Address");
    r.Picture = value("Picture").toByteArray();
    return r;
}

// For "007" the statement is given "007" and "7", so it finds a row stored as "007", "07" or "7".
// A failed query returns false as well; only the error text tells that from a free number.
bool StaffNumberTaken(const QSqlDatabase& db, const QString& userid, QString* error)
{
    const std::optional<quint64> number = ParseDigits(userid);
    if (!number)
        return false;
    // Leading zeros stripped in the statement itself, so "007" answers for 7.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    return ExecBound(q, {QStringLiteral("Select Userid from Userinfo where Userid=? or ltrim(Userid,'0')=?"),
                         {userid, QString::number(*number)}},
                     error)
        && q.next();
}

// Leaving out the userid lets a staff member keep their own card when edited. A failed query reads
// as not taken.
bool CardTakenByOther(const QSqlDatabase& db, const QString& userid, const QString& cardnum)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    return ExecBound(q, {QStringLiteral("Select * from Userinfo where Userid<>? and Cardnum=?"), {userid, cardnum}},
                     nullptr)
        && q.next();
}

StaffInsertResult InsertStaffRecord(const QSqlDatabase& db, const StaffRecord& record, const QStringList& clientNumbers)
{
    StaffInsertResult result;
    QStringList columns{QStringLiteral("Userid")};
    QVariantList values{record.Userid};
    for (const char* c : kColumns)
        columns << QLatin1String(c);
    values << ValuesOf(record);
    // Added to both lists or to neither, so columns and values still match. The placeholders below
    // are counted from the columns: 21, or 22 with UserFlag.
    if (record.UserFlag) {
        columns << QStringLiteral("UserFlag");
        values << *record.UserFlag;
    }
    const QString sql = QStringLiteral("Insert into Userinfo(") + columns.join(u',') + QStringLiteral(") values(")
                      + QStringList(columns.size(), QStringLiteral("?")).join(u',') + u')';

    SqlTransaction t(db);
    if (!t.run(sql, values, &result.error)) {
        t.rollback();
        return result;
    }
    // Each right behind a savepoint of its own: a refused one must not take
    // the staff row or the other rights with it (PostgreSQL drops the whole
    // transaction after any failed statement otherwise).
    const QString mark = QStringLiteral("staff_right");
    for (const QString& client : clientNumbers) {
        // A failure here is not fatal: the insert is still tried, and only a refusal then has
        // nothing to go back to.
        const bool saved = t.savepoint(mark);
        QString why;
        if (t.run(QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                  {record.Userid, client, 1}, &why)) {
            // Released because the next terminal uses the same name again.
            if (saved)
                t.release(mark);
            continue;
        }
        result.skipped << client + QStringLiteral(": ") + why;
        // Going on is possible only when the refused insert was undone back to the mark. Otherwise
        // the staff row is given up too, and the reason for this right becomes the error of the
        // whole insert.
        if (!saved || !t.rollbackTo(mark) || !t.release(mark)) {
            result.error = why;
            t.rollback();
            return result;
        }
    }
    if (!t.commit(&result.error))
        return result;
    // Set only after the commit has worked. Skipped rights do not clear it, so a caller has to
    // look at them separately.
    result.ok = true;
    return result;
}

bool UpdateStaffRecord(const QSqlDatabase& db, const StaffRecord& record, QString* error)
{
    QStringList sets;
    for (const char* c : kColumns)
        sets << QLatin1String(c) + QStringLiteral("=?");
    QVariantList values = ValuesOf(record);
    if (record.UserFlag) {
        sets << QStringLiteral("UserFlag=?");
        values << *record.UserFlag;
    }
    // Comes last because the where clause holds the last placeholder.
    values << record.Userid;
    QSqlQuery q(db);
    if (!ExecBound(q, {QStringLiteral("Update Userinfo set ") + sets.join(u',') + QStringLiteral(" where Userid=?"), values},
                   error))
        return false;
    // Only a plain 0 is taken as no matching row. A driver that cannot tell reports -1, which
    // passes as success.
    if (q.numRowsAffected() == 0) {
        if (error)
            *error = QStringLiteral("no staff member ") + record.Userid;
        return false;
    }
    return true;
}

QString ReverseCardNumber(const QString& cardnum)
{
    const std::optional<quint64> n = ParseDigits(cardnum);
    // A larger number would lose its upper bytes in the cast to quint32.
    if (!n || *n > 0xFFFFFFFFu)
        return cardnum;
    const quint32 v = quint32(*n);
    // 305419896 is 0x12345678 and becomes 0x78563412, which is 2018915346. Short numbers count as
    // having zero bytes in front: 1 becomes 0x01000000, or 16777216. Reversing twice gives the
    // first number back, though without leading zeros.
    const quint32 r = ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
    return QString::number(r);
}

}  // namespace quorvel
