/*
 * Keeps 14-byte attendance records with a taken mark for each, and answers the commands that page
 * through them, mark them, delete them or add one. records_ and taken_ run in parallel: whatever
 * adds to or empties one must do the same to the other. Reading new records does not mark them; a
 * client reads a page with 0x40 and then reports the number with 0x4E, which moves the start of
 * the new ones. Reading all records uses a cursor of its own and ignores the marks. State files
 * and test setters both end in setRecordBytes(), which replaces the records and resets the
 * cursors.
 */
#include "RecordArea.h"

#include "SimJson.h"

#include <QJsonArray>

namespace sim {

namespace {

// 2000-01-02, the day the seconds of a record count from.
QDate BaseDay()
{
    return QDate(2000, 1, 2);
}

QList<QByteArray> MadeUpRecords(int total)
{
    QList<QByteArray> records;
    records.reserve(total);
    // 2012-06-01 00:00:00, a minute apart.
    const quint32 base = quint32(BaseDay().daysTo(QDate(2012, 6, 1))) * 86400u;
    for (int i = 0; i < total; ++i)
        records << RecordBytes(quint64(i) + 1, base + 60u * quint32(i), 1 /* first fingerprint */, quint8(i % 2) /* in, out */);
    return records;
}

bool ReadRecord(const QJsonValue& v, const QString& at, QByteArray* out, QString* error)
{
    QJsonObject o;
    quint64 user = 0;
    quint32 seconds = 0;
    // These start values are the defaults for keys the entry leaves out.
    quint64 verify = 1;
    quint64 status = 0;
    if (!JsonTimedEntry(v, at, {QStringLiteral("verify"), QStringLiteral("status")}, &o, &user, &seconds, error)
        || !JsonTakeUInt(o, at, QStringLiteral("verify"), 0xFF, &verify, error)
        || !JsonTakeUInt(o, at, QStringLiteral("status"), 0xFF, &status, error))
        return false;
    *out = RecordBytes(user, seconds, quint8(verify), quint8(status));
    return true;
}

}  // namespace

bool JsonTimedEntry(const QJsonValue& v, const QString& at, const QStringList& more, QJsonObject* o, quint64* user,
                    quint32* seconds, QString* error)
{
    if (!v.isObject())
        return JsonFail(error, at, QStringLiteral("an object with \"user\" and \"time\""));
    *o = v.toObject();
    // The caller's extra keys are allowed here but not read; the caller takes them from *o
    // afterwards.
    if (!JsonOnlyKeys(*o, at, QStringList{QStringLiteral("user"), QStringLiteral("time")} + more, error))
        return false;
    if (!o->contains(QLatin1String("user")) || !o->contains(QLatin1String("time")))
        return JsonFail(error, at, QStringLiteral("\"user\" and \"time\" are needed"));
    // 2^40 - 1 is the largest id that fits the five bytes of a record or picture key.
    if (!JsonTakeUInt(*o, at, QStringLiteral("user"), (quint64(1) << 40) - 1, user, error))
        return false;
    const QJsonValue time = o->value(QLatin1String("time"));
    // A text that does not parse, a date out of range and a value of the wrong kind all leave t
    // empty, so one error message covers them. *o and *user are already written by then; use them
    // only when the result is true.
    std::optional<quint32> t;
    if (time.isString())
        t = RecordSeconds(QDateTime::fromString(time.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    else if (const std::optional<quint64> raw = JsonUInt(time, 0xFFFFFFFFu))
        t = static_cast<quint32>(*raw);
    if (!t)
        return JsonFail(error, JsonPlace(at, QStringLiteral("time")),
                        QStringLiteral("\"yyyy-MM-dd HH:mm:ss\" from 2000-01-02 on, or the 4-byte count as a number"));
    *seconds = *t;
    return true;
}

QByteArray RecordBytes(quint64 user, quint32 seconds, quint8 verify, quint8 status)
{
    // 5 + 4 + 1 + 1 + 3 = 14 bytes, the size command 0x41 demands too. User 1 at second 86460,
    // verify 1, status 0 gives 00 00 00 00 01 00 01 51 BC 01 00 00 00 00; the last three are a
    // zero work code.
    QByteArray r;
    PutBE(r, user, 5);
    PutBE(r, seconds, 4);
    r.append(char(verify));
    r.append(char(status));
    PutBE(r, 0, 3);
    return r;
}

std::optional<quint32> RecordSeconds(const QDateTime& at)
{
    if (!at.isValid())
        return std::nullopt;
    const qint64 days = BaseDay().daysTo(at.date());
    // Computed in 64 bits so that the range test sees the true value before the cast. 2000-01-03
    // 00:01:00 is one day and one minute, 86460; parts of a second are dropped.
    const qint64 seconds = days * 86400 + at.time().msecsSinceStartOfDay() / 1000;
    if (days < 0 || seconds > 0xFFFFFFFFll)
        return std::nullopt;
    return static_cast<quint32>(seconds);
}

void RecordArea::setRecords(int total, int taken)
{
    setRecordBytes(MadeUpRecords(total), taken);
}

void RecordArea::setRecordBytes(const QList<QByteArray>& records, int taken)
{
    auto l = lock();
    // Also resets both cursors and the stored page, which would otherwise point into the old
    // records.
    clear();
    records_ = records;
    taken_.reserve(records.size());
    // A taken larger than the list marks every record, and zero or less marks none. Taken records
    // thus form a run at the start, and the other methods keep it so.
    for (qsizetype i = 0; i < records.size(); ++i)
        taken_ << (i < taken);
}

void RecordArea::appendRecords(const QList<QByteArray>& records)
{
    auto l = lock();
    // The cursors stay where they are, so a read already going on reaches the added records as
    // well.
    for (const QByteArray& r : records) {
        records_ << r;
        taken_ << false;
    }
}

QList<QByteArray> RecordArea::newRecords() const
{
    auto l = lock();
    QList<QByteArray> out;
    for (qsizetype i = 0; i < records_.size(); ++i) {
        if (!taken_[i])
            out << records_[i];
    }
    return out;
}

int RecordArea::recordCount() const
{
    auto l = lock();
    return static_cast<int>(taken_.size());
}

int RecordArea::newRecordCount() const
{
    auto l = lock();
    return static_cast<int>(taken_.count(false));
}

void RecordArea::clear()
{
    // Takes no lock itself; setRecordBytes() calls it while holding one. pageRecords_ is a setting
    // and survives.
    taken_.clear();
    records_.clear();
    firstNew_ = allCursor_ = 0;
    lastPage_.clear();
}

void RecordArea::initialise()
{
    clear();
}

QByteArray RecordArea::answer(const Request& r, bool* known, quint8* status)
{
    const QByteArray& d = r.data;
    switch (r.command) {
    case 0x4E: {  // records taken, or all deleted
        if (d.size() != 4) {
            *status = 1;
            return {};
        }
        const quint32 n = static_cast<quint32>(GetBE(d, 1, 3));
        switch (U8(d, 0)) {
        case 0x00:
            // Deleting everything needs a count of 0; with any other count the records stay and
            // the status is 1.
            if (n == 0)
                clear();
            else
                *status = 1;
            break;
        case 0x01: break;
        case 0x02:
            // Marks the n oldest new records. With five records, two of them taken and n = 2, it
            // passes 0 and 1 and marks 2 and 3. A count above what is left marks the rest without
            // an error.
            for (qsizetype i = firstNew_, left = n; i < taken_.size() && left > 0; ++i) {
                if (!taken_[i]) {
                    taken_[i] = true;
                    --left;
                }
            }
            // Restores the rule that no new record lies before firstNew_; in that example it ends
            // at 4.
            while (firstNew_ < taken_.size() && taken_[firstNew_])
                ++firstNew_;
            break;
        default: *status = 1;
        }
        return {};
    }
    case 0x41: {  // one record written onto the terminal: kept as a new one
        if (d.size() != 14) {
            *status = 1;
            return {};
        }
        // The size test above matters here, as pages join records without separators and rely on
        // 14 bytes each.
        records_ << d;
        taken_ << false;
        return {};
    }
    case 0x40: {  // a page of records: mode, count
        if (d.size() != 2) {
            *status = 1;
            return {};
        }
        const quint8 mode = U8(d, 0);
        const int asked = pageRecords_ > 0 ? pageRecords_ : U8(d, 1);
        // Answered before any cursor is touched, so repeating a page does not skip records.
        if (mode == 0x10)
            return lastPage_.isEmpty() ? QByteArray(1, char(0)) : lastPage_;
        QList<qsizetype> page;
        if (mode == 0x01 || mode == 0x00) {
            // Mode 1 rewinds and then shares the loop with mode 0, which carries on from the
            // cursor.
            if (mode == 0x01)
                allCursor_ = 0;
            for (; allCursor_ < records_.size() && page.size() < asked; ++allCursor_)
                page << allCursor_;
        } else if (mode == 0x02) {
            // The oldest records not yet reported taken: a page that is not
            // reported is offered again.
            for (qsizetype i = firstNew_; i < records_.size() && page.size() < asked; ++i) {
                if (!taken_[i])
                    page << i;
            }
        } else {
            *status = 1;
            return {};
        }
        QByteArray out(1, char(page.size()));
        for (qsizetype i : page)
            out += records_[i];
        // Stored for modes 0, 1 and 2 alike, so 0x10 repeats whichever kind of page came last. A
        // refused mode leaves the stored page alone.
        lastPage_ = out;
        return out;
    }
    default: *known = false; return {};
    }
}

QList<StateKey> RecordArea::stateKeys() const
{
    return {
        {QStringLiteral("records"),
         QStringLiteral("the attendance records: a number of made-up ones (user 1, 2, ..., a minute apart from "
                        "2012-06-01 00:00:00), or a list of {\"user\": user id, \"time\": \"yyyy-MM-dd HH:mm:ss\" "
                        "(counted from 2000-01-02; a number gives the 4-byte count as it is), \"verify\": verification "
                        "byte (default 1), \"status\": status byte (default 0)}")},
        {QStringLiteral("records_taken"),
         QStringLiteral("how many of the first records were read before: they count as records, not as new ones (default 0)")},
    };
}

bool RecordArea::load(const QJsonObject& state, QString* error)
{
    if (!state.contains(QLatin1String("records")) && !state.contains(QLatin1String("records_taken")))
        return true;
    // Starting from the present records lets a state with "records_taken" alone mark them afresh.
    QList<QByteArray> records = records_;
    const QJsonValue v = state.value(QLatin1String("records"));
    if (v.isArray()) {
        const QJsonArray list = v.toArray();
        records.clear();
        for (qsizetype i = 0; i < list.size(); ++i) {
            QByteArray r;
            if (!ReadRecord(list[i], QStringLiteral("records[%1]").arg(i), &r, error))
                return false;
            records << r;
        }
    } else if (!v.isUndefined()) {
        const std::optional<quint64> n = JsonUInt(v, 1000000);
        if (!n)
            return JsonFail(error, QStringLiteral("records"), QStringLiteral("a number up to 1000000 or a list of records"));
        records = MadeUpRecords(int(*n));
    }
    quint64 taken = 0;
    // The limit is the final number of records, so this must follow the reading of "records": five
    // records accept 0 to 5.
    if (!JsonTakeUInt(state, {}, QStringLiteral("records_taken"), quint64(records.size()), &taken, error))
        return false;
    // Reached only when both keys have passed, so a refused state changes nothing.
    setRecordBytes(records, int(taken));
    return true;
}

}  // namespace sim
