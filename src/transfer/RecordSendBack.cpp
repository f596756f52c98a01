/*
 * Copies attendance rows from the database to the terminal being served, and fetches a single page
 * of new records the other way. The sending half reads the whole table into memory, turns each row
 * into a numeric user id and a wall-clock time, and hands it to the session, whose last failure
 * decides between skipping the row and stopping. The fetching half keeps a fixed order of counts,
 * page request, storing and acknowledgement, so records are reported taken only after they were
 * stored.
 */
#include "RecordSendBack.h"

#include "CountCommands.h"
#include "DateTimeText.h"
#include "RecordDownload.h"
#include "RecordSendCommands.h"
#include "TextFormat.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>
#include <QVariant>

namespace quorvel {

namespace {

constexpr MessageText kReadFailed{"Msg15", "读取考勤记录失败"};
constexpr MessageText kNoNewRecords{"Msg47", "没有新记录"};
constexpr MessageText kCannotSend{"MsgRecSend", "考勤记录无法发送，用户：%s，时间：%s"};

constexpr char kAllRecords[] = "Select * from Checkinout order by logid";
constexpr quint8 kReadRecords = 0x40;
constexpr char kNewRecordsMode = 0x02;

// A stored check time as its wall-clock date and time (seconds may carry a
// fraction), never moved by a daylight-saving rule of the PC's zone. Invalid
// for anything else.
QDateTime StoredCheckTime(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime t = v.toDateTime();
        // The date and time fields are relabelled as UTC, not converted: 08:30 stays 08:30
        // whatever zone the value carried.
        return QDateTime(t.date(), t.time(), QTimeZone::utc());
    }
    const QString text = v.toString().trimmed();
    const QDate date = QDate::fromString(text.left(10), QLatin1String(kDateFormat));
    QTime time(0, 0);
    // Ten characters are a date alone and keep midnight. Anything longer needs a blank or a T at
    // position 10, and its time is read from position 11 on.
    if (text.size() > 10) {
        if (text.at(10) != u' ' && text.at(10) != u'T')
            return {};
        time = QTime::fromString(text.mid(11), Qt::ISODateWithMs);
    }
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, QTimeZone::utc());
}

// Userid read as a whole number; nothing when it is not one.
std::optional<quint64> StoredUserId(const QVariant& v)
{
    bool ok = false;
    const qint64 id = v.toString().trimmed().toLongLong(&ok);
    // A negative id is turned away because the cast below would make -1 the largest 64-bit number.
    // Empty text and numbers beyond 64 bits already leave ok false.
    if (!ok || id < 0)
        return std::nullopt;
    return static_cast<quint64>(id);
}

struct StoredRow {
    QString userid;
    QVariant checkTime;
};

}  // namespace

bool WriteAllRecordsToTerminal(CommandSession& s, const QSqlDatabase& db, const QString& caption, qint64 machineSid,
                               SendBackCount* count)
{
    OperationContext& ctx = s.context();
    SendBackCount own;
    // Without a caller's count the numbers go to a local, so the loop needs no null test.
    SendBackCount& n = count ? *count : own;
    n = SendBackCount{};
    // The rows are read first, so that the table is not held while the terminal takes them.
    QList<StoredRow> rows;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QString::fromLatin1(kAllRecords))) {
            ctx.log(caption, q.lastError().text());
            return false;
        }
        const int userid = q.record().indexOf(QStringLiteral("Userid"));
        const int checkTime = q.record().indexOf(QStringLiteral("CheckTime"));
        while (q.next())
            rows.append({q.value(userid).toString(), q.value(checkTime)});
    }
    n.rows = static_cast<int>(rows.size());
    if (rows.isEmpty())
        return true;
    ctx.progress(0, n.rows);
    for (int i = 0; i < n.rows; ++i) {
        const StoredRow& row = rows[i];
        SentRecord record;
        const std::optional<quint64> id = StoredUserId(row.userid);
        record.UserId = id.value_or(0);
        record.CheckTime = StoredCheckTime(row.checkTime);
        // The id is tested first, so a row without one never reaches the session. The next branch
        // tests it before lastFailure() too, which could still describe an earlier row.
        if (id && WriteRecordToTerminal(s, record, machineSid)) {
            ++n.sent;
        } else if (!id || s.lastFailure() == CommandFailure::BadInput) {
            // One row that cannot travel does not keep the others from the terminal.
            const QString time = record.CheckTime.isValid()
                ? record.CheckTime.toString(QLatin1String(kDateTimeFormat)) : row.checkTime.toString();
            ctx.log(caption, FormatTextV(s.text(kCannotSend), row.userid, time));
            ++n.skipped;
        } else {
            // The counts stay as they are: when the third of five rows stops here after two were
            // taken, rows is 5 and sent is 2.
            return false;
        }
        ctx.progress(i + 1, n.rows);
    }
    return true;
}

bool TestReadNewRecords(CommandSession& s, RecordDownload& download, const QString& caption, qint64 machineSid)
{
    const bool quiet = s.monitoring();
    TerminalCounts counts;
    if (!GetRecordCounts(s, caption, counts, machineSid))
        return false;
    if (counts[TerminalCounts::NewRecords] == 0) {
        if (!quiet)
            s.log(caption, kNoNewRecords);
        return true;
    }
    CommandSession::Request r;
    r.command = kReadRecords;
    r.data = QByteArray(1, kNewRecordsMode) + QByteArray(1, static_cast<char>(kRecordPageMost));
    r.minReplyData = 1;
    const std::optional<QByteArray> data = s.exchange(machineSid, r);
    // No reply becomes a page with ok false, so it takes the same failure path as a malformed one.
    const RecordPage page = data ? DecodeRecordData(*data, kRecordPageMost) : RecordPage{};
    const int got = static_cast<int>(page.records.size());
    // Nothing is reported taken unless the page is stored.
    if (!page.ok || !download.StoreRecords(caption, page.records, got)) {
        if (!quiet)
            s.log(caption, kReadFailed);
        return false;
    }
    // The acknowledgement carries the number of records decoded, not the 25 asked for: a reply
    // with 7 records reports 7.
    return ClearReadRecords(s, caption, got, machineSid);
}

}  // namespace quorvel
