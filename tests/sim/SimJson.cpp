/*
 * Checks and converts values of a JSON object in two layers. JsonUInt(), JsonHex() and JsonAscii()
 * return an empty optional for a value of the wrong type, form or range. The JsonTake functions
 * look up a key, check its value and report a failure through JsonFail() or the reader they are
 * given. They return true for an absent key and leave the target alone, so defaults set beforehand
 * survive and a caller can stop at the first false.
 */
#include "SimJson.h"

#include <QJsonArray>

#include <cctype>
#include <cmath>

namespace sim {

// With max 255, the numbers 3 and 3.0 both give 3, while -1, 1.5, 256 and the string "3" are
// refused. The range is checked before the cast, which needs a value that fits.
std::optional<quint64> JsonUInt(const QJsonValue& v, quint64 max)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Whole numbers beyond 2^53 are not exact in a JSON number; none of the fields need them.
    if (d < 0 || d != std::floor(d) || d > 9007199254740992.0 || d > double(max))
        return std::nullopt;
    return static_cast<quint64>(d);
}

// An empty string gives an empty byte array, which differs from the empty optional of a failure.
std::optional<QByteArray> JsonHex(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    const QByteArray text = v.toString().toLatin1();
    QByteArray digits;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') {
            // A space only between two whole bytes.
            if (digits.size() % 2 != 0)
                return std::nullopt;
            // Leading, trailing and repeated spaces pass too, as the digits so far are even in
            // number; "A 5" is refused.
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        digits.append(c);
    }
    if (digits.size() % 2 != 0)
        return std::nullopt;
    return QByteArray::fromHex(digits);
}

std::optional<QByteArray> JsonAscii(const QJsonValue& v, int maxChars)
{
    if (!v.isString())
        return std::nullopt;
    const QString text = v.toString();
    if (text.size() > maxChars)
        return std::nullopt;
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    return text.toLatin1();
}

// Returns false so that a caller can report and leave in one statement; error must not be null.
bool JsonFail(QString* error, const QString& where, const QString& what)
{
    *error = where + QStringLiteral(": ") + what;
    return false;
}

QString JsonPlace(const QString& at, const QString& key)
{
    return at.isEmpty() ? key : at + QLatin1Char('.') + key;
}

bool JsonOnlyKeys(const QJsonObject& o, const QString& at, const QStringList& keys, QString* error)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!keys.contains(it.key()))
            return JsonFail(error, JsonPlace(at, it.key()), QStringLiteral("unknown key"));
    }
    return true;
}

bool JsonTakeUInt(const QJsonObject& o, const QString& at, const QString& key, quint64 max, quint64* out,
                  QString* error)
{
    if (!o.contains(key))
        return true;
    const std::optional<quint64> v = JsonUInt(o.value(key), max);
    if (!v)
        return JsonFail(error, JsonPlace(at, key), QStringLiteral("a whole number from 0 to %1").arg(max));
    *out = *v;
    return true;
}

// The ids are gathered in a set of their own, so a bad element leaves *out unchanged. Success
// replaces its former content, and an id listed twice counts once.
bool JsonTakeUserIds(const QJsonObject& o, const QString& key, QSet<quint64>* out, QString* error)
{
    if (!o.contains(key))
        return true;
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        return JsonFail(error, key, QStringLiteral("a list of user ids"));
    QSet<quint64> ids;
    const QJsonArray list = v.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const std::optional<quint64> id = JsonUInt(list[i], (quint64(1) << 40) - 1);
        if (!id)
            return JsonFail(error, QStringLiteral("%1[%2]").arg(key).arg(i), QStringLiteral("a user id"));
        ids.insert(*id);
    }
    *out = ids;
    return true;
}

bool JsonTakeList(const QJsonObject& o, const QString& key, const QString& what,
                  const std::function<bool(const QJsonValue& v, const QString& at)>& read, QString* error)
{
    const QJsonValue v = o.value(key);
    // Only an absent key is undefined: an explicit null goes on to the array test and is refused.
    if (v.isUndefined())
        return true;
    if (!v.isArray())
        return JsonFail(error, key, what);
    const QJsonArray list = v.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The reader writes the error text itself, so its false is passed on as it is. Elements
        // read before the failing one have already taken effect.
        if (!read(list[i], QStringLiteral("%1[%2]").arg(key).arg(i)))
            return false;
    }
    return true;
}

}  // namespace sim
