#include "TerminalStaff.h"

#include "DecimalText.h"
#include "Staff.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace quorvel {

namespace {

// Empty texts are stored as NULL, the way a cleared field is.
QVariant TextOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

bool Run(const QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error,
         QSqlQuery* out = nullptr)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!ExecBound(q, {sql, values}, error))
        return false;
    if (out)
        *out = std::move(q);
    return true;
}

bool ReadIds(const QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error,
             const std::function<void(quint64, const QString&)>& take)
{
    QSqlQuery q;
    if (!Run(db, sql, values, error, &q))
        return false;
    // The stored text is handed on with the number, since later statements find the row by its
    // exact Userid, such as "007" for 7. Texts without a number are skipped.
    while (q.next()) {
        const QString userid = q.value(0).toString();
        if (const std::optional<quint64> n = StaffNumber(userid))
            take(*n, userid);
    }
    return true;
}

// Reads by position, so both statements that feed it must select Userid, Name, Cardnum, IDCard and
// Picture in this order.
StaffSendRow SendRowOf(const QSqlQuery& q)
{
    StaffSendRow r;
    r.userid = q.value(0).toString();
    r.name = q.value(1).toString();
    r.cardnum = q.value(2).toString();
    r.idCard = q.value(3).toString();
    r.picture = q.value(4).toByteArray();
    return r;
}

bool WriteStaff(const QSqlDatabase& db, TerminalStaffIndex& index, quint64 number, const MemUserRow& u,
                StaffSource source, const std::function<QByteArray()>& photo, QString* error)
{
    const QString existing = index.staff(number);
    if (existing.isEmpty()) {
        const QString userid = QString::number(number);
        QString sql = QStringLiteral("Insert into Userinfo(Userid,Name,Cardnum,Pwd,Groupid,MgFlag,UserFlag");
        QVariantList values{userid, u.Uname, TextOrNull(u.UCardNo), TextOrNull(u.Upwd), u.Ugroup, u.UAuth, u.Uattmode};
        const QByteArray picture = source == StaffSource::Face && photo ? photo() : QByteArray();
        if (!picture.isEmpty()) {
            sql += QStringLiteral(",Picture) values(?,?,?,?,?,?,?,?)");
            values << picture;
        } else {
            sql += QStringLiteral(") values(?,?,?,?,?,?,?)");
        }
        if (!Run(db, sql, values, error))
            return false;
        index.addStaff(number, userid);
        return true;
    }
    QStringList sets;
    QVariantList values;
    // An empty password from the terminal clears the stored one, whereas an empty card further
    // down leaves the stored card alone.
    if (source == StaffSource::Frame) {
        sets << QStringLiteral("Pwd=?") << QStringLiteral("Groupid=?") << QStringLiteral("MgFlag=?")
             << QStringLiteral("UserFlag=?");
        values << TextOrNull(u.Upwd) << u.Ugroup << u.UAuth << u.Uattmode;
    } else {
        // The stored row is read first because a face user only fills gaps; NULL and an empty
        // value both count as a gap.
        QSqlQuery q;
        if (!Run(db, QStringLiteral("Select Name, Picture from Userinfo where Userid=?"), {existing}, error, &q))
            return false;
        const bool found = q.next();
        if (found && q.value(0).toString().isEmpty()) {
            sets << QStringLiteral("Name=?");
            values << u.Uname;
        }
        if (found && q.value(1).toByteArray().isEmpty() && photo) {
            const QByteArray picture = photo();
            if (!picture.isEmpty()) {
                sets << QStringLiteral("Picture=?");
                values << picture;
            }
        }
    }
    if (!u.UCardNo.isEmpty()) {
        sets << QStringLiteral("Cardnum=?");
        values << u.UCardNo;
    }
    // A face user without a card whose row has a name and photo leaves nothing to set, and an
    // Update with an empty set list is not valid SQL.
    if (sets.isEmpty())
        return true;
    values << existing;
    return Run(db, QStringLiteral("Update Userinfo set ") + sets.join(u',') + QStringLiteral(" where Userid=?"), values,
               error);
}

bool WriteRight(const QSqlDatabase& db, TerminalStaffIndex& index, quint64 number, const MemUserRow& u,
                const QString& clientNumber, QString* error)
{
    // The right is found by its own spelling, which may differ from the staff row's: a right
    // stored as "7" is updated as "7" even when the staff row says "007".
    const QString existing = index.right(number);
    if (!existing.isEmpty())
        return Run(db, QStringLiteral("Update UserPower set PowerFlag=? where Userid=? and ClientNumber=?"),
                   {u.UAuth, existing, clientNumber}, error);
    // A new right copies the staff row's spelling, because TerminalStaffRows joins both tables on
    // the Userid text.
    const QString userid = index.staff(number);
    if (!Run(db, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
             {userid, clientNumber, u.UAuth}, error))
        return false;
    index.addRight(number, userid);
    return true;
}

}  // namespace

std::optional<quint64> StaffNumber(const QString& userid)
{
    return ParseDigits(userid);
}

// The choice does not depend on the order in which rows arrive, which the Selects leave open. "07"
// gives way to "007" as the lower text, either gives way to "7", and "7" is then kept.
void TerminalStaffIndex::take(QHash<quint64, QString>& into, quint64 number, const QString& userid)
{
    auto it = into.find(number);
    if (it == into.end()) {
        into.insert(number, userid);
        return;
    }
    const QString plain = QString::number(number);
    if (*it == plain)
        return;
    if (userid == plain || userid < *it)
        *it = userid;
}

bool TerminalStaffIndex::load(const QSqlDatabase& db, const QString& clientNumber, QString* error)
{
    staff_.clear();
    rights_.clear();
    return ReadIds(db, QStringLiteral("Select Userid from Userinfo"), {}, error,
                   [this](quint64 n, const QString& id) { addStaff(n, id); })
        && ReadIds(db, QStringLiteral("Select Userid from UserPower where ClientNumber=?"), {clientNumber}, error,
                   [this](quint64 n, const QString& id) { addRight(n, id); });
}

bool StoreTerminalUser(const QSqlDatabase& db, TerminalStaffIndex& index, const MemUserRow& user,
                       const QString& clientNumber, StaffSource source, const std::function<QByteArray()>& photo,
                       QString* error)
{
    const std::optional<quint64> number = StaffNumber(user.Ucode);
    if (!number) {
        if (error)
            *error = QStringLiteral("not a staff number: ") + user.Ucode;
        return false;
    }
    // The index learns of rows as they are written; a refused user must not
    // leave it believing in rows that were rolled back.
    const TerminalStaffIndex before = index;
    QSqlDatabase conn = db;
    // transaction() gives false when none can be started, for instance on SQLite with one already
    // open; commit and rollback are then left to whoever opened it. conn is a copy because db is
    // const, and both mean the same connection.
    const bool own = conn.transaction();
    bool ok = WriteStaff(db, index, *number, user, source, photo, error)
        && WriteRight(db, index, *number, user, clientNumber, error);
    if (ok && own && !conn.commit()) {
        ok = false;
        if (error)
            *error = conn.lastError().text();
    }
    if (ok)
        return true;
    if (own)
        conn.rollback();
    index = before;
    return false;
}

bool TerminalStaffRows(const QSqlDatabase& db, const QString& clientNumber, QList<StaffSendRow>& rows, QString* error)
{
    rows.clear();
    QSqlQuery q;
    // The join compares texts, so a right whose Userid matches no staff row exactly is left out.
    if (!Run(db,
             QStringLiteral("SELECT UserPower.Userid, Userinfo.Name, Userinfo.Cardnum, Userinfo.IDCard, Userinfo.Picture "
                            "FROM UserPower INNER JOIN Userinfo ON UserPower.Userid = Userinfo.Userid "
                            "Where UserPower.ClientNumber=? order by UserPower.Userid"),
             {clientNumber}, error, &q))
        return false;
    while (q.next())
        rows << SendRowOf(q);
    return true;
}

bool TerminalRecordRows(const QSqlDatabase& db, const QString& clientNumber, QList<StaffRecordTexts>& rows,
                        QString* error)
{
    rows.clear();
    QSqlQuery q;
    if (!Run(db,
             QStringLiteral("Select Userid, Pwd, Cardnum, Name, Deptid, Groupid, UserFlag, MgFlag from V_UserClient "
                            "where ClientNumber=? order by Userid"),
             {clientNumber}, error, &q))
        return false;
    while (q.next()) {
        StaffRecordTexts r;
        r.userid = q.value(0).toString();
        r.pwd = q.value(1).toString();
        r.cardnum = q.value(2).toString();
        r.name = q.value(3).toString();
        r.deptid = q.value(4).toString();
        r.groupid = q.value(5).toString();
        r.userFlag = q.value(6).toString();
        r.mgFlag = q.value(7).toString();
        rows << r;
    }
    return true;
}

bool DeleteStaffRight(const QSqlDatabase& db, const QString& userid, const QString& clientNumber, QString* error)
{
    return Run(db, QStringLiteral("Delete from UserPower where Userid=? and ClientNumber=?"), {userid, clientNumber},
               error, nullptr);
}

// Searches by exact text, so "7" does not find "007". A missing row sets no text here; a caller
// that must tell it from a failed query has to clear *error beforehand.
std::optional<StaffSendRow> StaffRowOf(const QSqlDatabase& db, const QString& userid, QString* error)
{
    QSqlQuery q;
    if (!Run(db, QStringLiteral("Select Userid, Name, Cardnum, IDCard, Picture from Userinfo where Userid=?"), {userid},
             error, &q)
        || !q.next())
        return std::nullopt;
    return SendRowOf(q);
}

}  // namespace quorvel
