/*
 * Turns the bytes of a record reply into AttRecord values and puts finished rows into Checkinout
 * without storing one twice. The decoders check the count and the length before they touch a
 * record; small lookups then give the status entry, its text and the name of the verification
 * means. CheckinoutWriter::store first prepares its statements, then opens or reuses a transaction
 * and hands the page to one of three insert routes, chosen by whether the record index exists and
 * by the database. The routes share the prepared statements and fill the same PageStore; store
 * alone decides on commit or rollback.
 */
#include "RecordStore.h"

#include "Commands.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace quorvel {

namespace {

// Appends the low n bytes of v, highest first: v = 0x010203 with n = 3 gives 01 02 03. Higher
// bytes are dropped, and n must not exceed 8, the width of v.
void putBigEndian(QByteArray& out, quint64 v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Reads 14 bytes from p without any check, so the caller must have made sure they are there, as
// DecodeRecordData does.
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

// The inverse of DecodeAttRecord. A user id keeps its low 40 bits and a work code its low 24, so
// larger values do not come back the same.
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
    // Nine bytes precede the data and the tenth is the count, so a shorter reply has nothing to
    // slice.
    if (reply.size() < 10) {
        RecordPage page;
        page.error = QStringLiteral("the reply is too short to hold a record count");
        return page;
    }
    return DecodeRecordData(reply.sliced(9), asked);
}

RecordPage DecodeRecordData(QByteArrayView data, int asked)
{
    RecordPage page;
    if (data.size() < 1) {
        page.error = QStringLiteral("the reply is too short to hold a record count");
        return page;
    }
    // Read as unsigned, since a count byte of 128 or more could otherwise turn negative and pass
    // the check against asked.
    const int count = static_cast<uchar>(data[0]);
    // Fewer records than asked is fine, and a count of 0 gives a good page with an empty list.
    if (count > asked) {
        page.error = QStringLiteral("the reply holds %1 records, %2 were asked").arg(count).arg(asked);
        return page;
    }
    // Two records need 1 + 2 * 14 = 29 bytes. Bytes beyond the last record are ignored.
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

StatusChoice ChooseStatus(quint8 statusByte, int recStatus)
{
    StatusChoice c;
    // A status byte of 0x83 gives openDoor true and index 3; with recStatus 1 the index becomes 0,
    // while openDoor still comes from the record.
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
    // Index 16 without an entry becomes "16"; 100 has three characters and becomes empty.
    const QString number = QString::number(index);
    return number.size() <= kCheckTypeSize ? number : QString();
}

QString StatusTextOf(const StatusCache& status, int index)
{
    if (index >= 0 && index < static_cast<int>(status.size()))
        return status[static_cast<size_t>(index)].StatusText;
    return {};
}

// Flags are matched as whole values, not bit by bit: 5 is password 4 plus fingerprint 1, while a
// combination not listed, such as 3, gives an empty name.
QString VerifyModeName(int attFlag, bool faceRecord, const Language& lang)
{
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

// The insert must be prepared and bound, with a transaction already open. After Failed the caller
// should give up that transaction, because even a savepoint that could not be released ends here.
RecordInsert InsertRecordRow(const QSqlDatabase& db, DbKind kind, QSqlQuery& insert)
{
    const bool savepoint = kind == DbKind::PostgreSQL;
    // The savepoint commands have their own query, so insert keeps its error text for the caller
    // to read afterwards.
    QSqlQuery sp(db);
    if (savepoint && !sp.exec(QStringLiteral("SAVEPOINT record_row")))
        return RecordInsert::Failed;
    if (insert.exec())
        return !savepoint || sp.exec(QStringLiteral("RELEASE SAVEPOINT record_row")) ? RecordInsert::Done
                                                                                      : RecordInsert::Failed;
    const bool refused = IsUniqueViolation(insert.lastError(), kind);
    // Rolling back to a savepoint leaves it defined, so it is released as well; otherwise one
    // would pile up for each refused row.
    if (savepoint
        && (!sp.exec(QStringLiteral("ROLLBACK TO SAVEPOINT record_row")) || !sp.exec(QStringLiteral("RELEASE SAVEPOINT record_row"))))
        return RecordInsert::Failed;
    return refused ? RecordInsert::Refused : RecordInsert::Failed;
}

namespace {

constexpr char kRecordColumns[] = "Insert into Checkinout(Userid,Checktime,Checktype,Sensorid,WorkType,AttFlag,OpenDoorFlag) values";
constexpr char kRowPlaceholders[] = "(?,?,?,?,?,?,?)";
// This clause needs a unique index on exactly these columns, which is why it is added only once
// the index has been found.
constexpr char kSkipStored[] = " ON CONFLICT (Sensorid, Userid, CheckTime) DO NOTHING";
// Commits of a shared transaction come about this often.
constexpr int kSharedCommitMs = 1000;

// Binds seven values from position first on, in the order of kRecordColumns; a change to the
// columns must be made in both and in the placeholders.
void BindRow(QSqlQuery& q, int first, const CheckinoutRow& r, const QString& time)
{
    q.bindValue(first, r.Userid);
    q.bindValue(first + 1, time);
    q.bindValue(first + 2, r.CheckType);
    q.bindValue(first + 3, r.Sensorid);
    q.bindValue(first + 4, r.WorkType);
    q.bindValue(first + 5, r.AttFlag);
    q.bindValue(first + 6, r.OpenDoorFlag);
}

// The separator keeps neighbouring fields apart: without it, terminal "1" with user "23" and
// terminal "12" with user "3" would give the same key.
QString RowKey(const QString& sensorid, const QString& userid, const QString& time)
{
    return sensorid + QChar(0x1F) + userid + QChar(0x1F) + time;
}

}  // namespace

CheckinoutWriter::CheckinoutWriter(const QSqlDatabase& db, Commits commits)
    : db_(db),
      kind_(DbKindOf(db)),
      commits_(commits)
{
}

// The result is dropped here, so a caller that must know whether the last pages were kept calls
// commit() itself first.
CheckinoutWriter::~CheckinoutWriter()
{
    commit();
}

bool CheckinoutWriter::exec(const QString& sql)
{
    QSqlQuery q(db_);
    return q.exec(sql);
}

// Having nothing open counts as success. The transaction is let go whatever the outcome, so the
// next store starts a new one.
bool CheckinoutWriter::commit(QString* error)
{
    if (!transaction_)
        return true;
    const bool ok = transaction_->commit(error);
    transaction_.reset();
    return ok;
}

// Runs before the first transaction is opened, so a failure leaves nothing to undo, and the next
// store tries again. The index is looked for once, and the answer holds for the writer's lifetime.
bool CheckinoutWriter::prepare(QString* error)
{
    if (prepared_)
        return true;
    indexed_ = IndexExists(db_, kind_, QStringLiteral("UX_Checkinout_Record"));
    insert_ = std::make_unique<QSqlQuery>(db_);
    const QString row = QLatin1String(kRecordColumns) + QLatin1String(kRowPlaceholders);
    if (!insert_->prepare(indexed_ && kind_ == DbKind::SQLite ? row + QLatin1String(kSkipStored) : row)) {
        *error = insert_->lastError().text();
        return false;
    }
    if (!indexed_) {
        // A record taken before is recognised by its terminal, user and time,
        // so reading a terminal again never doubles a row.
        exists_ = std::make_unique<QSqlQuery>(db_);
        if (!exists_->prepare(QStringLiteral("Select count(*) from Checkinout where Sensorid = ? and Userid = ? and Checktime = ?"))) {
            *error = exists_->lastError().text();
            return false;
        }
    }
    prepared_ = true;
    return true;
}

PageStore CheckinoutWriter::store(const QList<CheckinoutRow>& rows)
{
    PageStore result;
    const bool shared = commits_ == Commits::Shared;
    auto fail = [&](const QString& error) {
        // Counts and rows gathered before the failure are cleared, so that a failed page reports
        // nothing as stored.
        result = PageStore();
        result.error = error.isEmpty() ? QStringLiteral("the record could not be stored") : error;
        return result;
    };
    QString error;
    if (!prepare(&error))
        return fail(error);
    // Leaves before a transaction is opened, and spares insertMany a statement with no rows in it.
    if (rows.isEmpty()) {
        result.ok = true;
        return result;
    }
    QStringList times;
    times.reserve(rows.size());
    for (const CheckinoutRow& r : rows)
        times << (r.CheckTimeText.isEmpty() ? DateTimeParam(r.CheckTime) : r.CheckTimeText);

    // In Shared mode the transaction may still be open from earlier pages; openSince_ then keeps
    // counting from the first of them.
    if (!transaction_) {
        transaction_.emplace(db_);
        if (!transaction_->isOpen()) {
            transaction_.reset();
            return fail(db_.lastError().text());
        }
        openSince_.start();
    }
    // Without the savepoint this page could not be undone alone, so the whole transaction is
    // dropped, earlier uncommitted pages included.
    if (shared && !exec(QStringLiteral("SAVEPOINT record_page"))) {
        error = db_.lastError().text();
        transaction_.reset();
        return fail(error);
    }
    bool ok;
    if (!indexed_)
        ok = lookUpEach(rows, times, result);
    else if (kind_ == DbKind::PostgreSQL)
        ok = insertMany(rows, times, result);
    else
        ok = insertEach(rows, times, result);
    if (!ok) {
        // Copied first, because fail() resets result and would empty a reference to result.error
        // before using it.
        error = result.error;
        // The pages before this one are sound: they stay and are committed.
        if (!shared || !exec(QStringLiteral("ROLLBACK TO SAVEPOINT record_page"))
            || !exec(QStringLiteral("RELEASE SAVEPOINT record_page")) || !commit()) {
            // Rolls back what is still open: the page itself with EachPage, or everything since
            // the last commit when the savepoint could not be restored.
            transaction_.reset();
        }
        return fail(error);
    }
    if (shared && !exec(QStringLiteral("RELEASE SAVEPOINT record_page"))) {
        error = db_.lastError().text();
        transaction_.reset();
        return fail(error);
    }
    // The age is tested only when a page arrives: one ending 1200 ms after the opening commits,
    // one at 300 ms stays pending although it is reported ok.
    if ((!shared || openSince_.hasExpired(kSharedCommitMs)) && !commit(&error))
        return fail(error);
    result.ok = true;
    return result;
}

bool CheckinoutWriter::insertEach(const QList<CheckinoutRow>& rows, const QStringList& times, PageStore& result)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        BindRow(*insert_, 0, rows[i], times[i]);
        if (!insert_->exec()) {
            result.error = insert_->lastError().text();
            return false;
        }
        // A row skipped by the conflict clause is no error; it shows as zero rows affected.
        if (insert_->numRowsAffected() > 0) {
            ++result.stored;
            result.rows << rows[i];
        } else {
            ++result.alreadyStored;
        }
    }
    return true;
}

bool CheckinoutWriter::insertMany(const QList<CheckinoutRow>& rows, const QStringList& times, PageStore& result)
{
    // One statement is kept per page size: 103 records in pages of 25 need two, for 25 rows and
    // for 3.
    auto found = pageInserts_.find(rows.size());
    if (found == pageInserts_.end()) {
        QString sql = QLatin1String(kRecordColumns);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (i > 0)
                sql += QLatin1Char(',');
            sql += QLatin1String(kRowPlaceholders);
        }
        sql += QLatin1String(kSkipStored)
            + QStringLiteral(" RETURNING Sensorid, Userid, to_char(CheckTime, 'YYYY-MM-DD HH24:MI:SS')");
        QSqlQuery q(db_);
        if (!q.prepare(sql)) {
            result.error = q.lastError().text();
            return false;
        }
        found = pageInserts_.emplace(rows.size(), std::move(q)).first;
    }
    QSqlQuery& q = found->second;
    // Each row takes seven placeholders, so the row at index 3 starts at position 21.
    for (qsizetype i = 0; i < rows.size(); ++i)
        BindRow(q, static_cast<int>(i * 7), rows[i], times[i]);
    if (!q.exec()) {
        result.error = q.lastError().text();
        return false;
    }
    // The rows it stored come back; the rest were stored before.
    QHash<QString, int> stored;
    // Counted rather than just noted: if a page holds the same record twice, one row comes back,
    // the first takes it and the second counts as already stored.
    while (q.next())
        ++stored[RowKey(q.value(0).toString(), q.value(1).toString(), q.value(2).toString())];
    q.finish();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto it = stored.find(RowKey(rows[i].Sensorid, rows[i].Userid, times[i]));
        if (it != stored.end() && it.value() > 0) {
            --it.value();
            ++result.stored;
            result.rows << rows[i];
        } else {
            ++result.alreadyStored;
        }
    }
    return true;
}

bool CheckinoutWriter::lookUpEach(const QList<CheckinoutRow>& rows, const QStringList& times, PageStore& result)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const CheckinoutRow& r = rows[i];
        exists_->bindValue(0, r.Sensorid);
        exists_->bindValue(1, r.Userid);
        exists_->bindValue(2, times[i]);
        if (!exists_->exec() || !exists_->next()) {
            result.error = exists_->lastError().text();
            return false;
        }
        // The query sees the rows this transaction has inserted, so a repeat within the page is
        // found too.
        const bool before = exists_->value(0).toInt() > 0;
        exists_->finish();
        if (before) {
            ++result.alreadyStored;
            continue;
        }
        BindRow(*insert_, 0, r, times[i]);
        const RecordInsert inserted = InsertRecordRow(db_, kind_, *insert_);
        if (inserted == RecordInsert::Failed) {
            result.error = insert_->lastError().text();
            return false;
        }
        if (inserted == RecordInsert::Refused) {
            ++result.alreadyStored;
            continue;
        }
        ++result.stored;
        result.rows << r;
    }
    return true;
}

// The writer commits each page by itself, so the result already includes the commit and its
// destructor has nothing left to do.
PageStore StoreCheckinoutRows(const QSqlDatabase& db, const QList<CheckinoutRow>& rows)
{
    CheckinoutWriter writer(db);
    return writer.store(rows);
}

}  // namespace quorvel
