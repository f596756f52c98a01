/*
 * Holds a terminal's GPRS settings as one block of wire bytes, which a read returns and a write
 * replaces whole. The block is not taken apart again: its length alone tells which of the two
 * forms it has. Named fields exist only on the way in, when the constructor or a state file fills
 * a Fields and Wire lays it out.
 */
#include "GprsArea.h"

#include "SimJson.h"

namespace sim {

namespace {

// Appends exactly size bytes. The cut comes first because leftJustified alone pads a short text
// but leaves a long one long, which would shift the fields after it.
void Field(QByteArray& out, const QByteArray& text, int size)
{
    out.append(text.left(size).leftJustified(size, char(0)));
}

bool Address(const QJsonValue& v, QByteArray* out)
{
    const QStringList p = v.toString().split(u'.');
    if (!v.isString() || p.size() != 4)
        return false;
    out->clear();
    for (const QString& s : p) {
        bool ok = false;
        const uint n = s.toUInt(&ok);
        if (!ok || n > 255)
            return false;
        out->append(char(n));
    }
    return true;
}

}  // namespace

GprsArea::GprsArea(Terminal& t) : Area(t), block_(Wire(Fields{})) {}

QByteArray GprsArea::Wire(const Fields& f)
{
    // The widths make up the two block lengths: 16 + 4 + 2 + 4 + 40 + 40 + 2 = 108 for version 1,
    // and 32 + 4 + 2 + 4 + 18 + 18 + 2 = 80 otherwise.
    const int apn = f.version == 1 ? 16 : 32;
    const int credential = f.version == 1 ? 40 : 18;
    QByteArray d;
    Field(d, f.apn, apn);
    Field(d, f.serverIp, 4);
    PutBE(d, f.port, 2);
    Field(d, f.ownIp, 4);
    Field(d, f.user, credential);
    Field(d, f.password, credential);
    d.append(char(f.enabled));
    d.append(char(f.further));
    return d;
}

QByteArray GprsArea::answer(const Request& r, bool* known, quint8* status)
{
    switch (r.command) {
    case 0x16: return block_;
    case 0x17:
        // Only the length is checked; the content is kept as sent, so the next 0x16 gives back the
        // same bytes.
        if (r.data.size() != 108 && r.data.size() != 80) {
            *status = 1;
            return {};
        }
        block_ = r.data;
        return {};
    default: *known = false; return {};
    }
}

QList<StateKey> GprsArea::stateKeys() const
{
    return {{QStringLiteral("gprs"),
             QStringLiteral("GPRS settings of commands 0x16/0x17: {\"version\": 1 (the 108-byte form) or 2 (the 80-byte "
                            "form, default), \"apn\", \"user\", \"password\": texts (cut to 16/32, 40/18 and 40/18 "
                            "characters), \"server\", \"ip\": \"a.b.c.d\" (defaults 192.168.0.10, 192.168.0.11), "
                            "\"port\" (default 5010), \"enabled\" (default 0), \"further\" (default 255)}")}};
}

bool GprsArea::load(const QJsonObject& state, QString* error)
{
    const QString key = QStringLiteral("gprs");
    if (!state.contains(key))
        return true;
    if (!state.value(key).isObject())
        return JsonFail(error, key, QStringLiteral("an object"));
    const QJsonObject o = state.value(key).toObject();
    if (!JsonOnlyKeys(o, key,
                      {QStringLiteral("version"), QStringLiteral("apn"), QStringLiteral("user"),
                       QStringLiteral("password"), QStringLiteral("server"), QStringLiteral("ip"),
                       QStringLiteral("port"), QStringLiteral("enabled"), QStringLiteral("further")},
                      error))
        return false;
    // Starts from the defaults, not from the present block: a key left out of the file goes back
    // to its default.
    Fields f;
    quint64 n = 2;
    if (!JsonTakeUInt(o, key, QStringLiteral("version"), 2, &n, error))
        return false;
    // The upper bound above still lets 0 through, so it is refused here.
    if (n != 1 && n != 2)
        return JsonFail(error, JsonPlace(key, QStringLiteral("version")), QStringLiteral("1 or 2"));
    f.version = int(n);
    const std::pair<const char*, QByteArray*> texts[] = {{"apn", &f.apn}, {"user", &f.user}, {"password", &f.password}};
    for (const auto& [name, field] : texts) {
        if (!o.contains(QLatin1String(name)))
            continue;
        // 40 is the widest text field of either form. Wire cuts further where the form is
        // narrower: a 40-character user name keeps 18 characters in version 2.
        const std::optional<QByteArray> t = JsonAscii(o.value(QLatin1String(name)), 40);
        if (!t)
            return JsonFail(error, JsonPlace(key, QLatin1String(name)), QStringLiteral("up to 40 ASCII characters"));
        *field = *t;
    }
    const std::pair<const char*, QByteArray*> addresses[] = {{"server", &f.serverIp}, {"ip", &f.ownIp}};
    for (const auto& [name, field] : addresses) {
        if (o.contains(QLatin1String(name)) && !Address(o.value(QLatin1String(name)), field))
            return JsonFail(error, JsonPlace(key, QLatin1String(name)), QStringLiteral("an address \"a.b.c.d\""));
    }
    // n is loaded with the field's value before each call, so an absent key leaves the field as it
    // is.
    n = f.port;
    if (!JsonTakeUInt(o, key, QStringLiteral("port"), 65535, &n, error))
        return false;
    f.port = quint16(n);
    n = f.enabled;
    if (!JsonTakeUInt(o, key, QStringLiteral("enabled"), 255, &n, error))
        return false;
    f.enabled = quint8(n);
    n = f.further;
    if (!JsonTakeUInt(o, key, QStringLiteral("further"), 255, &n, error))
        return false;
    f.further = quint8(n);
    // Reached only when every key was valid; a failed load leaves the old block in place.
    block_ = Wire(f);
    return true;
}

}  // namespace sim
