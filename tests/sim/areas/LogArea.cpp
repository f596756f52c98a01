/*
 * Serves the operation log page by page. A cursor remembers where the next page starts, and the
 * last page is kept whole so that it can be asked for again without moving the cursor. Whatever
 * replaces or clears the entries must reset both, or paging would go on in the middle of the new
 * log and a repeat would give old entries.
 */
#include "LogArea.h"

#include "RecordArea.h"
#include "SimJson.h"

namespace sim {

namespace {

constexpr int kTextBytes = 64;

// The text may be missing, which gives an entry of 64 zero bytes, but a value that is no text is
// refused.
bool ReadEntry(const QJsonValue& v, const QString& at, QByteArray* out, QString* error)
{
    QJsonObject o;
    quint64 user = 0;
    quint32 seconds = 0;
    if (!JsonTimedEntry(v, at, {QStringLiteral("text")}, &o, &user, &seconds, error))
        return false;
    const QJsonValue text = o.value(QLatin1String("text"));
    if (!text.isUndefined() && !text.isString())
        return JsonFail(error, JsonPlace(at, QStringLiteral("text")), QStringLiteral("a text"));
    *out = LogEntryBytes(user, seconds, text.toString().toUtf8());
    return true;
}

}  // namespace

// 5 + 4 + 64 = 73 bytes. The cut counts bytes, not characters: of 30 characters of 3 bytes each,
// 21 stay whole and one byte of the next is kept.
QByteArray LogEntryBytes(quint64 user, quint32 seconds, const QByteArray& utf8)
{
    QByteArray e;
    PutBE(e, user, 5);
    PutBE(e, seconds, 4);
    e += utf8.left(kTextBytes).leftJustified(kTextBytes, char(0));
    return e;
}

void LogArea::setLogEntries(const QList<QByteArray>& entries73)
{
    auto l = lock();
    entries_ = entries73;
    cursor_ = 0;
    lastPage_.clear();
}

void LogArea::initialise()
{
    entries_.clear();
    cursor_ = 0;
    lastPage_.clear();
}

quint8 LogArea::replyCode(const Request& r) const
{
    return r.command == 0x13 ? 0xC0 : Area::replyCode(r);
}

QByteArray LogArea::answer(const Request& r, bool* known, quint8* status)
{
    if (r.command != 0x13) {
        *known = false;
        return {};
    }
    const QByteArray& d = r.data;
    if (d.size() != 2) {
        *status = 1;
        return {};
    }
    const quint8 mode = U8(d, 0);
    // A page has at least its count byte, so an empty lastPage_ means that none was sent since the
    // log was set; the answer is then a count of 0.
    if (mode == 0x10)
        return lastPage_.isEmpty() ? QByteArray(1, char(0)) : lastPage_;
    if (mode != 0x00 && mode != 0x01) {
        *status = 1;
        return {};
    }
    if (mode == 0x01)
        cursor_ = 0;
    QByteArray entries;
    int n = 0;
    // With 5 entries and 2 asked each time, the pages hold 2, 2 and 1. After that the cursor stays
    // at 5 and each next page is the single byte 0.
    for (; cursor_ < entries_.size() && n < U8(d, 1); ++cursor_, ++n)
        entries += entries_[cursor_];
    // A test's count byte replaces only the claimed number; the entries and the cursor follow the
    // real one.
    lastPage_ = QByteArray(1, char(countByte_ >= 0 ? countByte_ : n)) + entries;
    return lastPage_;
}

QList<StateKey> LogArea::stateKeys() const
{
    return {{QStringLiteral("logs"),
             QStringLiteral("the log of operations done at the terminal: a list of {\"user\": user id (0 the "
                            "administrator, 1099511627774 the communication link), \"time\": \"yyyy-MM-dd HH:mm:ss\" "
                            "(counted from 2000-01-02; a number gives the 4-byte count as it is), \"text\": the "
                            "operation (UTF-8, at most 64 bytes are kept)}")}};
}

bool LogArea::load(const QJsonObject& state, QString* error)
{
    if (!state.contains(QLatin1String("logs")))
        return true;
    QList<QByteArray> entries;
    const bool ok = JsonTakeList(state, QStringLiteral("logs"), QStringLiteral("a list of log entries"),
                                 [&](const QJsonValue& v, const QString& at) {
                                     QByteArray e;
                                     if (!ReadEntry(v, at, &e, error))
                                         return false;
                                     entries << e;
                                     return true;
                                 },
                                 error);
    // Goes through the setter so that paging starts over with the new log; a bad entry leaves the
    // old log and its cursor untouched.
    if (ok)
        setLogEntries(entries);
    return ok;
}

}  // namespace sim
