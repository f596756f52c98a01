/*
 * Holds the users in a list guarded by a lock and gives out copies, so callers can work on a
 * result without holding anything. It answers no command itself; it provides lookup, change and
 * counting, and reads the users from a state file. User ids are unique: setMembers() and load()
 * refuse duplicates, and put() replaces a user who is already there. Empty values carry meaning
 * throughout, as an empty template or password, or card number 0, counts as not set.
 */
#include "StaffStore.h"

#include "SimJson.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace sim {

namespace {

bool ValidPassword(const QString& p)
{
    // What the packed form carries: up to 15 digits of a value below 2^20.
    if (p.size() > 15 || !std::all_of(p.begin(), p.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    return p.isEmpty() || p.toULongLong() < (1u << 20);
}

bool ReadFingers(const QJsonValue& v, const QString& at, StaffMember* m, QString* error)
{
    if (!v.isObject())
        return JsonFail(error, at, QStringLiteral("an object from finger (\"0\" to \"9\") to template bytes in hexadecimal"));
    const QJsonObject o = v.toObject();
    // Fingers the object does not name are left untouched.
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool ok = false;
        const int finger = it.key().toInt(&ok);
        const QString place = JsonPlace(at, it.key());
        // Comparing with the number written back refuses forms such as "01", which converts to 1.
        // So two different keys cannot mean the same finger.
        if (!ok || finger < 0 || finger > 9 || it.key() != QString::number(finger))
            return JsonFail(error, place, QStringLiteral("a finger is \"0\" to \"9\""));
        const std::optional<QByteArray> bytes = JsonHex(it.value());
        if (!bytes || bytes->isEmpty())
            return JsonFail(error, place, QStringLiteral("template bytes in hexadecimal"));
        m->fingers[size_t(finger)] = *bytes;
    }
    return true;
}

// Fills *m step by step, so after a failure it may be half written; load() then drops it.
bool ReadMember(const QJsonValue& v, const QString& at, StaffMember* m, QString* error)
{
    if (!v.isObject())
        return JsonFail(error, at, QStringLiteral("an object with at least \"id\""));
    const QJsonObject o = v.toObject();
    if (!JsonOnlyKeys(o, at,
                      {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("card"), QStringLiteral("password"),
                       QStringLiteral("privilege"), QStringLiteral("department"), QStringLiteral("group"),
                       QStringLiteral("verify_mode"), QStringLiteral("fingers")},
                      error))
        return false;
    if (!o.contains(QLatin1String("id")))
        return JsonFail(error, at, QStringLiteral("\"id\" is needed"));
    // The start values serve as defaults for keys left out. The id has none and is tested for
    // above, since 0 would otherwise pass for a given id.
    quint64 id = 0;
    quint64 privilege = 1;
    quint64 department = 0;
    quint64 group = 0;
    quint64 verifyMode = 0;
    // Each limit is what the field's later cast can hold, or less, so the casts below lose
    // nothing. The id may use 40 bits.
    if (!JsonTakeUInt(o, at, QStringLiteral("id"), (quint64(1) << 40) - 1, &id, error)
        || !JsonTakeUInt(o, at, QStringLiteral("privilege"), 3, &privilege, error)
        || !JsonTakeUInt(o, at, QStringLiteral("department"), 0xFF, &department, error)
        || !JsonTakeUInt(o, at, QStringLiteral("group"), 0xFF, &group, error)
        || !JsonTakeUInt(o, at, QStringLiteral("verify_mode"), 0xFF, &verifyMode, error))
        return false;
    m->id = id;
    m->privilege = int(privilege);
    m->department = quint8(department);
    m->group = quint8(group);
    m->verifyMode = quint8(verifyMode);
    if (o.contains(QLatin1String("name"))) {
        if (!o.value(QLatin1String("name")).isString())
            return JsonFail(error, JsonPlace(at, QStringLiteral("name")), QStringLiteral("a text"));
        m->name = o.value(QLatin1String("name")).toString();
    }
    if (o.contains(QLatin1String("card"))) {
        // Four 0xFF bytes mean no card on the wire, so that value is no card number.
        const std::optional<quint64> card = JsonUInt(o.value(QLatin1String("card")), 0xFFFFFFFEu);
        if (!card)
            return JsonFail(error, JsonPlace(at, QStringLiteral("card")), QStringLiteral("a whole number from 0 to 4294967294"));
        m->card = quint32(*card);
    }
    if (o.contains(QLatin1String("password"))) {
        const QJsonValue p = o.value(QLatin1String("password"));
        if (!p.isString() || !ValidPassword(p.toString()))
            return JsonFail(error, JsonPlace(at, QStringLiteral("password")),
                            QStringLiteral("a text of decimal digits, up to 15 of them, worth less than 1048576"));
        m->password = p.toString();
    }
    // Done last because its result is the result of the whole entry.
    if (o.contains(QLatin1String("fingers")))
        return ReadFingers(o.value(QLatin1String("fingers")), JsonPlace(at, QStringLiteral("fingers")), m, error);
    return true;
}

}  // namespace

int StaffMember::fingerprintCount() const
{
    // An empty entry in fingers means no template, the same test fingerMask() uses, so the count
    // equals the number of bits set there.
    return int(std::count_if(fingers.begin(), fingers.end(), [](const QByteArray& t) { return !t.isEmpty(); }));
}

quint16 StaffMember::fingerMask() const
{
    quint16 mask = 0;
    for (size_t f = 0; f < fingers.size(); ++f) {
        // Finger f is bit f: templates for fingers 0 and 3 give 1 + 8 = 9.
        if (!fingers[f].isEmpty())
            mask |= quint16(1u << f);
    }
    return mask;
}

// Takes no lock; the methods that call it hold one. The index is good only while that lock is
// held, since remove() shifts the users behind the removed one. Returns -1 for an unknown id.
qsizetype StaffStore::indexOf(quint64 id) const
{
    for (qsizetype i = 0; i < members_.size(); ++i) {
        if (members_[i].id == id)
            return i;
    }
    return -1;
}

QList<StaffMember> StaffStore::members() const
{
    auto l = lock();
    return members_;
}

std::optional<StaffMember> StaffStore::member(quint64 id) const
{
    auto l = lock();
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return members_[i];
}

bool StaffStore::setMembers(const QList<StaffMember>& members)
{
    // A set drops repeats, so ids 5, 7, 5 leave two entries against three users and the call is
    // refused. This comes before the assignment, so the old list survives a refusal.
    QSet<quint64> ids;
    for (const StaffMember& m : members)
        ids.insert(m.id);
    if (ids.size() != members.size())
        return false;
    auto l = lock();
    members_ = members;
    return true;
}

void StaffStore::put(const StaffMember& m)
{
    auto l = lock();
    // A known user is replaced whole, templates included, and keeps the place in the list; a new
    // one goes to the end. To change one field, fetch the user with member(), edit the copy and
    // put it back.
    const qsizetype i = indexOf(m.id);
    if (i < 0)
        members_ << m;
    else
        members_[i] = m;
}

bool StaffStore::remove(quint64 id)
{
    auto l = lock();
    const qsizetype i = indexOf(id);
    if (i < 0)
        return false;
    members_.removeAt(i);
    return true;
}

void StaffStore::clear()
{
    auto l = lock();
    members_.clear();
}

bool StaffStore::setTemplate(quint64 id, int finger, const QByteArray& bytes)
{
    auto l = lock();
    const qsizetype i = indexOf(id);
    // The finger is tested before it is used as an index, so -1 or 10 gives false and changes
    // nothing.
    if (i < 0 || finger < 0 || finger > 9)
        return false;
    // Empty bytes take the template away, as the counts and the mask go by emptiness.
    members_[i].fingers[size_t(finger)] = bytes;
    return true;
}

QByteArray StaffStore::templateOf(quint64 id, int finger) const
{
    auto l = lock();
    const qsizetype i = indexOf(id);
    // An unknown user, a finger out of range and a finger without a template all give the same
    // empty result.
    if (i < 0 || finger < 0 || finger > 9)
        return {};
    return members_[i].fingers[size_t(finger)];
}

StaffStore::Counts StaffStore::counts() const
{
    auto l = lock();
    Counts c;
    // One pass under one lock, so the four numbers describe the same moment. A user with two
    // templates, a password and card 0 adds 1 to staff, 2 to fingerprints, 1 to passwords and
    // nothing to cards.
    for (const StaffMember& m : members_) {
        ++c.staff;
        c.fingerprints += quint32(m.fingerprintCount());
        c.passwords += m.password.isEmpty() ? 0 : 1;
        c.cards += m.card ? 1 : 0;
    }
    return c;
}

void StaffStore::initialise()
{
    members_.clear();
}

// Refuses every command as unknown and leaves the status alone.
QByteArray StaffStore::answer(const Request&, bool* known, quint8*)
{
    *known = false;
    return {};
}

QList<StateKey> StaffStore::stateKeys() const
{
    // The ranges and defaults in this text are those ReadMember() applies; change them together.
    return {
        {QStringLiteral("staff"),
         QStringLiteral("the users: a list of {\"id\": user id (needed), \"name\": text, \"card\": card number, "
                        "\"password\": decimal digits as a text, \"privilege\": 0 to 3 (3 administrator, default 1), "
                        "\"department\", \"group\", \"verify_mode\": bytes (default 0), \"fingers\": {\"0\" to \"9\": "
                        "template bytes in hexadecimal}}")},
    };
}

bool StaffStore::load(const QJsonObject& state, QString* error)
{
    // Without the key the present users stay, whereas an empty list removes them all.
    if (!state.contains(QLatin1String("staff")))
        return true;
    const QJsonValue v = state.value(QLatin1String("staff"));
    if (!v.isArray())
        return JsonFail(error, QStringLiteral("staff"), QStringLiteral("a list of users"));
    const QJsonArray list = v.toArray();
    // Gathered apart from members_, so one bad entry leaves the store as it was.
    QList<StaffMember> members;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = QStringLiteral("staff[%1]").arg(i);
        StaffMember m;
        if (!ReadMember(list[i], at, &m, error))
            return false;
        // Compares with the users read so far, so the error names the later of two equal ids: if
        // the first and third entry share one, it points at staff[2].
        if (std::any_of(members.begin(), members.end(), [&](const StaffMember& o) { return o.id == m.id; }))
            return JsonFail(error, JsonPlace(at, QStringLiteral("id")), QStringLiteral("%1 is there twice").arg(m.id));
        members << m;
    }
    members_ = members;
    return true;
}

}  // namespace sim
