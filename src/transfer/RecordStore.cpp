/*
 * Turns the terminal's record bytes into values and writes such records to the database. A page
 * reply has its count and length checked before its fixed-size records are decoded, and separate
 * helpers derive status, check type and verification name from the raw fields. StoreCheckinoutRows
 * keeps a page in one transaction: it probes for each row, then inserts through InsertRecordRow,
 * which tells a duplicate from a real failure so that a duplicate does not cost the whole page.
 */
#include "RecordStore.h"

#include "Commands.h"

#include <QSqlError>
#include <QSqlQuery>

namespace quorvel {

namespace {

// Appends the n low bytes of v, highest first: 0x0102 with n = 3 gives 00 01 02.
void putBigEndian(QByteArray& out, quint64 v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// The user is in bytes 0 to 4, the time in 5 to 8, the work code in 11 to 13. The length is not
// checked here: the caller must guarantee 14 readable bytes.
AttRecord DecodeAttRecord(const uchar* p)
{
    AttRecord r;
    r.UserId = GetUBE(p, 5);
    r.Seconds = static_cast<quint32>(GetUBE(p + 5, 4));
    r.VerifyFlags = p[9];
    r.StatusByte = p[10];
    r.WorkCode = static_cast<quint32>(GetUBE(p + 11, 3));
    return r;
}

QByteArray EncodeAttRecord(const AttRecord& r)
{
    QByteArray out;
    out.reserve(kAttRecordSize);
    putBigEndian(out, r.UserId & 0xFFFFFFFFFFULL, 5);
    putBigEndian(out, r.Seconds, 4);
    out.append(static_cast<char>(r.VerifyFlags));
    out.append(static_cast<char>(r.StatusByte));
    putBigEndian(out, r.WorkCode & 0xFFFFFF, 3);
    return out;
}

RecordPage DecodeRecordPage(QByteArrayView reply, int asked)
{
    if (reply.size() < 10) {
        RecordPage page;
        page.error = QStringLiteral("the reply is too short to hold a record count");
        return page;
    }
    // Skips the nine bytes ahead of the count. The size test above also keeps this slice inside
    // the reply.
    return DecodeRecordData(reply.sliced(9), asked);
}

RecordPage DecodeRecordData(QByteArrayView data, int asked)
{
    RecordPage page;
    if (data.size() < 1) {
        page.error = QStringLiteral("the reply is too short to hold a record count");
        return page;
    }
    // The cast matters where char is signed: a count byte of 200 would read as -56, pass both
    // checks below and yield an empty page marked ok.
    const int count = static_cast<uchar>(data[0]);
    if (count > asked) {
        page.error = QStringLiteral("the reply holds %1 records, %2 were asked").arg(count).arg(asked);
        return page;
    }
    // Three records need 1 + 3 * 14 = 43 bytes. A longer reply is accepted and its surplus
    // ignored.
    if (data.size() < 1 + qsizetype(count) * kAttRecordSize) {
        page.error = QStringLiteral("the reply is shorter than its %1 records").arg(count);
        return page;
    }
    const auto* base = reinterpret_cast<const uchar*>(data.data()) + 1;
    for (int i = 0; i < count; ++i)
        page.records << DecodeAttRecord(base + i * kAttRecordSize);
    page.ok = true;
    return page;
}

// A status byte of 0x83 gives openDoor true and index 3; with recStatus 2 the index becomes 1,
// while the door flag is still taken from the byte.
StatusChoice ChooseStatus(quint8 statusByte, int recStatus)
{
    StatusChoice c;
    c.openDoor = statusByte & 0x80;
    c.index = statusByte & 0x7F;
    if (recStatus == 1)
        c.index = 0;
    else if (recStatus == 2)
        c.index = 1;
    return c;
}

QString StatusCharOf(const StatusCache& status, int index)
{
    if (index >= 0 && index < static_cast<int>(status.size()))
        return status[static_cast<size_t>(index)].StatusChar;
    const QString number = QString::number(index);
    return number.size() <= kCheckTypeSize ? number : QString();
}

QString StatusTextOf(const StatusCache& status, int index)
{
    if (index >= 0 && index < static_cast<int>(status.size()))
        return status[static_cast<size_t>(index)].StatusText;
    return {};
}

QString VerifyModeName(int attFlag, bool faceRecord, const Language& lang)
{
    // n numbers the language resource, not the flag: flag 4 is named by AttFlag3 and flag 8 by
    // AttFlag4.
    auto text = [&](int n, const char* def) {
        return lang.resource(QStringLiteral("AttFlag%1").arg(n), QString::fromUtf8(def));
    };
    const QString fp1 = text(1, "指纹1");
    const QString fp2 = text(2, "指纹2");
    const QString pwd = text(3, "密码");
    const QString card = text(4, "卡");
    switch (attFlag) {
    case 1: return fp1;
    case 2: return fp2;
    case 4: return pwd;
    case 8: return card;
    // Combined flags are sums of the single ones: 5 is password 4 plus fingerprint 1. Sums not
    // listed, such as 3, get no name.
    case 5: return pwd + u'+' + fp1;
    case 6: return pwd + u'+' + fp2;
    case 9: return card + u'+' + fp1;
    case 10: return card + u'+' + fp2;
    case 12: return card + u'+' + pwd;
    case 16: return faceRecord ? text(5, "人脸") : QString();
    case 32: return faceRecord ? QString() : text(6, "虹膜");
    default: return {};
    }
}

RecordInsert InsertRecordRow(const QSqlDatabase& db, DbKind kind, QSqlQuery& insert)
{
    const bool savepoint = kind == DbKind::PostgreSQL;
    // The savepoint commands use their own query so that the insert's lastError() survives for the
    // test below and for the caller's message.
    QSqlQuery sp(db);
    if (savepoint && !sp.exec(QStringLiteral("SAVEPOINT record_row")))
        return RecordInsert::Failed;
    if (insert.exec())
        return !savepoint || sp.exec(QStringLiteral("RELEASE SAVEPOINT record_row")) ? RecordInsert::Done
                                                                                      : RecordInsert::Failed;
    const bool refused = IsUniqueViolation(insert.lastError(), kind);
    // ROLLBACK TO undoes the failed insert but keeps the savepoint defined, so it is released as
    // well; otherwise one more would pile up with each refused row.
    if (savepoint
        && (!sp.exec(QStringLiteral("ROLLBACK TO SAVEPOINT record_row")) || !sp.exec(QStringLiteral("RELEASE SAVEPOINT record_row"))))
        return RecordInsert::Failed;
    return refused ? RecordInsert::Refused : RecordInsert::Failed;
}

PageStore StoreCheckinoutRows(const QSqlDatabase& db, const QList<CheckinoutRow>& rows)
{
    PageStore result;
    QSqlDatabase d = db;
    // Any driver other than QPSQL is handled as SQLite, that is, without savepoints.
    const DbKind kind = d.driverName() == QLatin1String("QPSQL") ? DbKind::PostgreSQL : DbKind::SQLite;
    if (!d.transaction()) {
        result.error = d.lastError().text();
        return result;
    }
    // A record taken before is recognised by its terminal, user and time, so
    // reading a terminal again never doubles a row.
    QSqlQuery exists(d);
    exists.prepare(QStringLiteral("Select count(*) from Checkinout where Sensorid = ? and Userid = ? and Checktime = ?"));
    QSqlQuery insert(d);
    insert.prepare(QStringLiteral(
        "Insert into Checkinout(Userid,Checktime,Checktype,Sensorid,WorkType,AttFlag,OpenDoorFlag) "
        "values(:Userid,:Checktime,:Checktype,:Sensorid,:WorkType,:AttFlag,:OpenDoorFlag)"));
    // Resetting the result drops the counts and rows gathered so far, since the rollback takes
    // those rows out of the table too.
    auto fail = [&](const QSqlQuery& q) {
        result = PageStore();
        result.error = q.lastError().text();
        d.rollback();
        return result;
    };
    for (const CheckinoutRow& r : rows) {
        // Probe and insert bind the same text, so a row stored here is found again by an equal
        // comparison on the next reading.
        const QString time = r.CheckTimeText.isEmpty() ? DateTimeParam(r.CheckTime) : r.CheckTimeText;
        exists.bindValue(0, r.Sensorid);
        exists.bindValue(1, r.Userid);
        exists.bindValue(2, time);
        if (!exists.exec() || !exists.next())
            return fail(exists);
        const bool before = exists.value(0).toInt() > 0;
        exists.finish();
        // The probe runs inside the transaction and sees rows inserted earlier in this page: the
        // same record twice in one page gives stored 1 and alreadyStored 1.
        if (before) {
            ++result.alreadyStored;
            continue;
        }
        insert.bindValue(QStringLiteral(":Userid"), r.Userid);
        insert.bindValue(QStringLiteral(":Checktime"), time);
        insert.bindValue(QStringLiteral(":Checktype"), r.CheckType);
        insert.bindValue(QStringLiteral(":Sensorid"), r.Sensorid);
        insert.bindValue(QStringLiteral(":WorkType"), r.WorkType);
        insert.bindValue(QStringLiteral(":AttFlag"), r.AttFlag);
        insert.bindValue(QStringLiteral(":OpenDoorFlag"), r.OpenDoorFlag);
        const RecordInsert inserted = InsertRecordRow(d, kind, insert);
        if (inserted == RecordInsert::Failed)
            return fail(insert);
        // Reached when the probe found nothing but the unique index still refused the row; it is
        // left out of result.rows, as it is not new.
        if (inserted == RecordInsert::Refused) {
            ++result.alreadyStored;
            continue;
        }
        ++result.stored;
        result.rows << r;
    }
    if (!d.commit()) {
        // The error text is taken before the rollback, which may replace the connection's last
        // error.
        const QString error = d.lastError().text();
        d.rollback();
        result = PageStore();
        result.error = error;
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace quorvel
