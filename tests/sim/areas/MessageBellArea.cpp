/*
 * Keeps a terminal's short messages, bells, door time sections and door groups in maps keyed by
 * slot or number, and answers the requests that write them. Messages can also be listed, read and
 * deleted over the link. Each request is checked for length and number before anything is stored,
 * and a refusal gives status 1 with no data. A state file fills the same maps with the same byte
 * layouts, each map being replaced only when its whole list was valid. The message form decides
 * the length of the text field, both for uploads and for loading.
 */
#include "MessageBellArea.h"

#include "SimJson.h"

#include <QDate>
#include <QJsonArray>
#include <QTime>

namespace sim {

namespace {

// Slots run from 0 to 49. An entry is the user id (5 bytes) and the start and end dates (3 bytes
// each), 11 in all. The text field is 48 units: bytes in the narrow form, UTF-16 units in the wide
// one.
constexpr int kSlots = 50;
constexpr int kEntry = 11;
constexpr int kTextField = 48;

// 48 bytes for narrow, 96 for wide; uploads must have this length exactly.
int textBytes(MessageBellArea::Form f)
{
    return f == MessageBellArea::Form::Narrow ? kTextField : 2 * kTextField;
}

// Year without its century, then month and day: 2024-03-05 gives the values 24, 3, 5.
QByteArray dateBytes(const QDate& d)
{
    QByteArray out;
    out.append(char(d.year() % 100));
    out.append(char(d.month()));
    out.append(char(d.day()));
    return out;
}

// The text field as a terminal of the form keeps it.
QByteArray textField(const QString& text, MessageBellArea::Form f)
{
    QByteArray out;
    if (f == MessageBellArea::Form::Narrow) {
        // Cut after encoding, so 48 is a limit in bytes; a text with characters of several bytes
        // holds fewer characters.
        out = text.toUtf8().left(kTextField);
    } else {
        // High byte first: "A" becomes 00 41. A character outside the basic plane takes two of the
        // 48 units.
        for (QChar c : text.left(kTextField))
            PutBE(out, c.unicode(), 2);
    }
    return out.leftJustified(textBytes(f), char(0));
}

// Leaves the output alone when the key does not hold a list. Callers check that the key is present
// first, since an absent one would fail here too.
bool takeList(const QJsonObject& state, const QString& key, QJsonArray* out, QString* error)
{
    const QJsonValue v = state.value(key);
    if (!v.isArray())
        return JsonFail(error, key, QStringLiteral("a list"));
    *out = v.toArray();
    return true;
}

}  // namespace

MessageBellArea::MessageBellArea(Terminal& t) : Area(t) {}

// All 50 slots in order, 50 * 11 = 550 bytes. The entries carry no slot number, so a free slot
// must be filled with FF to keep the others in place: slot 3 starts at byte 33.
QByteArray MessageBellArea::index() const
{
    QByteArray out;
    for (int slot = 0; slot < kSlots; ++slot)
        out += messages_.contains(slot) ? messages_.value(slot).entry : QByteArray(kEntry, char(0xFF));
    return out;
}

QByteArray MessageBellArea::answer(const Request& r, bool* known, quint8* status)
{
    const QByteArray& d = r.data;
    auto refuse = [status] {
        *status = 1;
        return QByteArray();
    };
    switch (r.command) {
    case 0x58:
        return d.isEmpty() ? index() : refuse();
    case 0x56: {
        // An empty slot is refused, not answered with blank data.
        if (d.size() != 1 || !messages_.contains(U8(d, 0)))
            return refuse();
        const Message& m = messages_.value(U8(d, 0));
        return m.entry + m.text;
    }
    case 0x57: {
        // 11 + 48 = 59 bytes in the narrow form, 11 + 96 = 107 in the wide one. A message of the
        // other form is refused by its length alone.
        if (d.size() != kEntry + textBytes(form_))
            return refuse();
        // The terminal chooses the lowest free slot, so one freed by a delete is used again first:
        // with 0, 1 and 3 taken, the message goes to 2. The reply does not name the slot; a full
        // store refuses.
        for (int slot = 0; slot < kSlots; ++slot) {
            if (!messages_.contains(slot)) {
                messages_.insert(slot, {d.left(kEntry), d.mid(kEntry)});
                return {};
            }
        }
        return refuse();
    }
    case 0x59:
        // 255 stands for all messages, and 50 to 254 are refused. Deleting a slot that is already
        // empty succeeds.
        if (d.size() != 1 || (U8(d, 0) >= kSlots && U8(d, 0) != 255))
            return refuse();
        if (U8(d, 0) == 255)
            messages_.clear();
        else
            messages_.remove(U8(d, 0));
        return {};
    case 0x55:
        if (d.size() != 4 || U8(d, 0) < 1 || U8(d, 0) > 30)
            return refuse();
        // Hour, minute and weekday mask, in the order load fills them. An earlier bell of the same
        // number is replaced.
        bells_.insert(U8(d, 0), {U8(d, 1), U8(d, 2), U8(d, 3)});
        return {};
    case 0x51:
        // The section number and 28 bytes: start and end for 7 days, each an hour and a minute.
        if (d.size() != 29 || U8(d, 0) < 1 || U8(d, 0) > 32)
            return refuse();
        sections_.insert(U8(d, 0), d.mid(1));
        return {};
    case 0x53:
        // Groups start at 2, so a request for group 1 is refused.
        if (d.size() != 5 || U8(d, 0) < 2 || U8(d, 0) > 16)
            return refuse();
        // All four section numbers are checked before the insert, so a refused request leaves the
        // old group as it was. 0 is accepted as a section number.
        for (int i = 1; i < 5; ++i) {
            if (U8(d, i) > 32)
                return refuse();
        }
        groups_.insert(U8(d, 0), d.mid(1));
        return {};
    default:
        *known = false;
        return {};
    }
}

QList<StateKey> MessageBellArea::stateKeys() const
{
    return {
        {QStringLiteral("messageForm"),
         QStringLiteral("\"narrow\" (48 text bytes) or \"wide\" (48 UTF-16 characters), the only form of message it "
                        "takes and gives (default \"wide\")")},
        {QStringLiteral("messages"),
         QStringLiteral("short messages: a list of {\"slot\": 0 to 49, \"user\": staff number (0 for a public "
                        "message), \"start\" and \"end\": \"yyyy-MM-dd\", \"text\": kept as UTF-8 (narrow) or "
                        "UTF-16 (wide), or \"bytes\": the text field as kept, in hexadecimal}")},
        {QStringLiteral("bells"),
         QStringLiteral("bells: a list of {\"number\": 1 to 30, \"time\": \"HH:MM\", \"weekdays\": mask 0 to 127, "
                        "bit 0 Sunday .. bit 6 Saturday}")},
        {QStringLiteral("doorSections"),
         QStringLiteral("door time sections: a list of {\"number\": 1 to 32, \"times\": 14 texts \"HH:MM\", Monday "
                        "start, Monday end, .. Sunday end}")},
        {QStringLiteral("doorGroups"),
         QStringLiteral("door groups: a list of {\"number\": 2 to 16, \"sections\": 4 section numbers 0 to 32}")},
    };
}

bool MessageBellArea::load(const QJsonObject& state, QString* error)
{
    // Must come before the messages: their text fields are built and measured by form_, so a file
    // that sets both needs the new form in place first.
    if (state.contains(QLatin1String("messageForm"))) {
        const QString f = state.value(QLatin1String("messageForm")).toString();
        if (f != QLatin1String("narrow") && f != QLatin1String("wide"))
            return JsonFail(error, QStringLiteral("messageForm"), QStringLiteral("\"narrow\" or \"wide\""));
        form_ = f == QLatin1String("narrow") ? Form::Narrow : Form::Wide;
    }
    if (state.contains(QLatin1String("messages"))) {
        QJsonArray list;
        if (!takeList(state, QStringLiteral("messages"), &list, error))
            return false;
        // Collected apart and taken over at the end, so a bad entry leaves the stored messages
        // alone. If a slot is named twice, the later entry wins.
        QMap<int, Message> messages;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString at = QStringLiteral("messages[%1]").arg(i);
            // A list element that is no object turns into an empty one here and fails at the
            // missing slot below.
            const QJsonObject o = list.at(i).toObject();
            if (!JsonOnlyKeys(o, at, {"slot", "user", "start", "end", "text", "bytes"}, error))
                return false;
            quint64 slot = 0, user = 0;
            // The slot has to be asked for by name: left out, it would stay 0, which is a valid
            // slot.
            if (!o.contains(QLatin1String("slot")))
                return JsonFail(error, JsonPlace(at, QStringLiteral("slot")), QStringLiteral("a slot 0 to 49"));
            if (!JsonTakeUInt(o, at, QStringLiteral("slot"), kSlots - 1, &slot, error) ||
                !JsonTakeUInt(o, at, QStringLiteral("user"), 0xFFFFFFFFFFULL, &user, error))
                return false;
            QByteArray entry;
            PutBE(entry, user, 5);
            // The order of this list is the order in the entry, start before end. A missing date
            // reads as an empty text and is refused as invalid.
            for (const char* key : {"start", "end"}) {
                const QDate d = QDate::fromString(o.value(QLatin1String(key)).toString(), QStringLiteral("yyyy-MM-dd"));
                if (!d.isValid())
                    return JsonFail(error, JsonPlace(at, QLatin1String(key)), QStringLiteral("a date \"yyyy-MM-dd\""));
                entry += dateBytes(d);
            }
            QByteArray text = textField(o.value(QLatin1String("text")).toString(), form_);
            // "bytes" wins over "text" when both are given. It may be shorter than the field and
            // is then filled with 0 bytes.
            if (o.contains(QLatin1String("bytes"))) {
                const std::optional<QByteArray> b = JsonHex(o.value(QLatin1String("bytes")));
                if (!b || b->size() > textBytes(form_))
                    return JsonFail(error, JsonPlace(at, QStringLiteral("bytes")),
                                    QStringLiteral("at most %1 bytes in hexadecimal").arg(textBytes(form_)));
                text = b->leftJustified(textBytes(form_), char(0));
            }
            messages.insert(static_cast<int>(slot), {entry, text});
        }
        messages_ = messages;
    }
    if (state.contains(QLatin1String("bells"))) {
        QJsonArray list;
        if (!takeList(state, QStringLiteral("bells"), &list, error))
            return false;
        QMap<int, Bell> bells;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString at = QStringLiteral("bells[%1]").arg(i);
            const QJsonObject o = list.at(i).toObject();
            if (!JsonOnlyKeys(o, at, {"number", "time", "weekdays"}, error))
                return false;
            quint64 number = 0, mask = 0;
            if (!JsonTakeUInt(o, at, QStringLiteral("number"), 30, &number, error) ||
                !JsonTakeUInt(o, at, QStringLiteral("weekdays"), 127, &mask, error))
                return false;
            const QTime t = QTime::fromString(o.value(QLatin1String("time")).toString(), QStringLiteral("HH:mm"));
            // The helper only sets the upper limit, so 0 is caught here, and with it a missing
            // number or an element that is no object.
            if (number < 1 || !t.isValid())
                return JsonFail(error, at, QStringLiteral("a number 1 to 30 and a time \"HH:MM\""));
            // "08:30" with weekdays 62 is stored as 8, 30, 62; bits 1 to 5 of the mask are Monday
            // to Friday.
            bells.insert(static_cast<int>(number), {t.hour(), t.minute(), static_cast<int>(mask)});
        }
        bells_ = bells;
    }
    if (state.contains(QLatin1String("doorSections"))) {
        QJsonArray list;
        if (!takeList(state, QStringLiteral("doorSections"), &list, error))
            return false;
        QMap<int, QByteArray> sections;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString at = QStringLiteral("doorSections[%1]").arg(i);
            const QJsonObject o = list.at(i).toObject();
            if (!JsonOnlyKeys(o, at, {"number", "times"}, error))
                return false;
            quint64 number = 0;
            if (!JsonTakeUInt(o, at, QStringLiteral("number"), 32, &number, error))
                return false;
            const QJsonArray times = o.value(QLatin1String("times")).toArray();
            QByteArray bytes;
            for (const QJsonValue& v : times) {
                const QTime t = QTime::fromString(v.toString(), QStringLiteral("HH:mm"));
                // Stopping early leaves fewer bytes than the check below wants, so a bad time is
                // reported there.
                if (!t.isValid())
                    break;
                bytes.append(char(t.hour()));
                bytes.append(char(t.minute()));
            }
            // Both sizes are needed: 15 times with a bad last one would also give 28 bytes, and
            // only the count of the list shows that it is too long.
            if (number < 1 || times.size() != 14 || bytes.size() != 28)
                return JsonFail(error, at, QStringLiteral("a number 1 to 32 and 14 times \"HH:MM\""));
            sections.insert(static_cast<int>(number), bytes);
        }
        sections_ = sections;
    }
    if (state.contains(QLatin1String("doorGroups"))) {
        QJsonArray list;
        if (!takeList(state, QStringLiteral("doorGroups"), &list, error))
            return false;
        QMap<int, QByteArray> groups;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString at = QStringLiteral("doorGroups[%1]").arg(i);
            const QJsonObject o = list.at(i).toObject();
            if (!JsonOnlyKeys(o, at, {"number", "sections"}, error))
                return false;
            quint64 number = 0;
            if (!JsonTakeUInt(o, at, QStringLiteral("number"), 16, &number, error))
                return false;
            const QJsonArray places = o.value(QLatin1String("sections")).toArray();
            QByteArray bytes;
            for (const QJsonValue& v : places) {
                // Same pattern as the times above: a value that is no number from 0 to 32 ends the
                // loop and leaves the group short of its 4 bytes.
                const std::optional<quint64> n = JsonUInt(v, 32);
                if (!n)
                    break;
                bytes.append(char(*n));
            }
            // Keeps the limits of command 0x53, so a file cannot set a group that the link would
            // refuse.
            if (number < 2 || places.size() != 4 || bytes.size() != 4)
                return JsonFail(error, at, QStringLiteral("a number 2 to 16 and 4 section numbers 0 to 32"));
            groups.insert(static_cast<int>(number), bytes);
        }
        groups_ = groups;
    }
    return true;
}

}  // namespace sim
