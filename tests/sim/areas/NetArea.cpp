/*
 * Turns one Settings record into the 27-byte block of 0x3A and back again for 0x3B, and fills the
 * same record from the "network" object of the state file. Put and Take copy the address arrays at
 * their fixed lengths, so the order of appends in wireBlock and the offsets in answer describe one
 * layout and must change together. User and password are not part of that block: in this code they
 * come from load or setSettings, and a 0x3B write leaves them as they were.
 */
#include "NetArea.h"

#include "SimJson.h"

namespace sim {

namespace {

template <std::size_t N>
void Put(QByteArray& out, const std::array<quint8, N>& a)
{
    for (quint8 b : a)
        out.append(char(b));
}

// N comes from the target array, so a call takes 4 or 6 bytes without naming a length. The caller
// must first make sure that at + N bytes are there.
template <std::size_t N>
void Take(const QByteArray& in, qsizetype at, std::array<quint8, N>* a)
{
    for (std::size_t i = 0; i < N; ++i)
        (*a)[i] = U8(in, at + qsizetype(i));
}

// "a.b.c.d" or six hexadecimal pairs joined by "-" or ":".
template <std::size_t N>
bool Parse(const QJsonValue& v, std::array<quint8, N>* out)
{
    if (!v.isString())
        return false;
    const QStringList parts = v.toString().split(N == 4 ? QStringLiteral(".") : QStringLiteral("-"));
    // "00:1A:2B:3C:4D:5E" split at "-" gives one part, so it is split again at ":". A mixture of
    // both separators gives six parts in neither split and is refused.
    QStringList p = parts;
    if (N == 6 && parts.size() != 6)
        p = v.toString().split(u':');
    if (p.size() != qsizetype(N))
        return false;
    for (std::size_t i = 0; i < N; ++i) {
        bool ok = false;
        const uint n = N == 4 ? p[qsizetype(i)].toUInt(&ok, 10) : p[qsizetype(i)].toUInt(&ok, 16);
        // A MAC part needs exactly two digits ("0A", not "A"), while an address part may have
        // fewer than three.
        if (!ok || n > 255 || p[qsizetype(i)].isEmpty() || (N == 6 && p[qsizetype(i)].size() != 2))
            return false;
        (*out)[i] = quint8(n);
    }
    return true;
}

}  // namespace

QByteArray NetArea::wireBlock() const
{
    // The lock is held until the block is complete, so its fields all belong to the same settings.
    auto l = lock();
    const Settings& s = settings_;
    QByteArray d;
    Put(d, s.ip);
    Put(d, s.mask);
    Put(d, s.mac);
    Put(d, s.gateway);
    Put(d, s.server);
    d.append(char(s.further22));
    // Two bytes, high one first: the default port 5010 is 0x1392 and goes out as 13 92.
    PutBE(d, s.port, 2);
    d.append(char(s.mode));
    d.append(char(s.further26));
    return d;
}

QByteArray NetArea::answer(const Request& r, bool* known, quint8* status)
{
    switch (r.command) {
    case 0x3A: return wireBlock();
    case 0x3B: {
        // The size is checked before the first Take, so a refused request leaves no field half
        // replaced and the fixed offsets below stay inside the data.
        if (r.data.size() != 27) {
            *status = 1;
            return {};
        }
        Settings& s = settings_;
        Take(r.data, 0, &s.ip);
        Take(r.data, 4, &s.mask);
        Take(r.data, 8, &s.mac);
        Take(r.data, 14, &s.gateway);
        Take(r.data, 18, &s.server);
        s.further22 = U8(r.data, 22);
        s.port = quint16(GetBE(r.data, 23, 2));
        s.mode = U8(r.data, 25);
        s.further26 = U8(r.data, 26);
        return {};
    }
    default: *known = false; return {};
    }
}

QList<StateKey> NetArea::stateKeys() const
{
    return {{QStringLiteral("network"),
             QStringLiteral("network settings of commands 0x3A/0x3B and the LAN search: {\"ip\", \"mask\", \"gateway\", "
                            "\"server\": \"a.b.c.d\" (defaults 192.168.0.218, 255.255.255.0, 192.168.0.1, "
                            "192.168.0.10), \"mac\": six hexadecimal pairs (default \"00-1A-2B-3C-4D-5E\"), \"port\" "
                            "(default 5010), \"mode\" 0 server or 1 client, \"byte22\" and \"byte26\": the two further "
                            "bytes (default 0), \"user\", \"password\": what a LAN set must carry, up to 12 "
                            "characters (default empty)}")}};
}

bool NetArea::load(const QJsonObject& state, QString* error)
{
    const QString key = QStringLiteral("network");
    if (!state.contains(key))
        return true;
    if (!state.value(key).isObject())
        return JsonFail(error, key, QStringLiteral("an object"));
    const QJsonObject o = state.value(key).toObject();
    if (!JsonOnlyKeys(o, key,
                      QStringList{QStringLiteral("ip"), QStringLiteral("mask"), QStringLiteral("gateway"), QStringLiteral("server"), QStringLiteral("mac"), QStringLiteral("port"), QStringLiteral("mode"), QStringLiteral("byte22"), QStringLiteral("byte26"), QStringLiteral("user"), QStringLiteral("password")},
                      error))
        return false;
    // All changes go to this copy, which starts from the current settings: absent addresses and
    // texts keep their values, and an error at a later key leaves settings_ as it was. The copy is
    // stored only at the very end.
    Settings s = settings_;
    const std::pair<const char*, std::array<quint8, 4>*> addresses[] = {
        {"ip", &s.ip}, {"mask", &s.mask}, {"gateway", &s.gateway}, {"server", &s.server}};
    for (const auto& [name, field] : addresses) {
        if (o.contains(QLatin1String(name)) && !Parse(o.value(QLatin1String(name)), field))
            return JsonFail(error, JsonPlace(key, QLatin1String(name)), QStringLiteral("an address \"a.b.c.d\""));
    }
    if (o.contains(QLatin1String("mac")) && !Parse(o.value(QLatin1String("mac")), &s.mac))
        return JsonFail(error, JsonPlace(key, QStringLiteral("mac")), QStringLiteral("six hexadecimal pairs"));
    quint64 n = s.port;
    if (!JsonTakeUInt(o, key, QStringLiteral("port"), 65535, &n, error))
        return false;
    s.port = quint16(n);
    const std::pair<const char*, quint8*> bytes[] = {{"mode", &s.mode}, {"byte22", &s.further22}, {"byte26", &s.further26}};
    for (const auto& [name, field] : bytes) {
        // n is seeded with the present value because it is written back to the field after every
        // successful call.
        n = *field;
        if (!JsonTakeUInt(o, key, QLatin1String(name), 255, &n, error))
            return false;
        *field = quint8(n);
    }
    const std::pair<const char*, QByteArray*> texts[] = {{"user", &s.user}, {"password", &s.password}};
    for (const auto& [name, field] : texts) {
        if (!o.contains(QLatin1String(name)))
            continue;
        const std::optional<QByteArray> t = JsonAscii(o.value(QLatin1String(name)), 12);
        if (!t)
            return JsonFail(error, JsonPlace(key, QLatin1String(name)), QStringLiteral("up to 12 ASCII characters"));
        *field = *t;
    }
    settings_ = s;
    return true;
}

}  // namespace sim
