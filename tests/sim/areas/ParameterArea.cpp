/*
 * Keeps four byte blocks (advanced, restart, management, vendor) in the form in which the read
 * commands send them, and reaches the basic parameters through the info area's version block, so
 * those have no copy here. The commands 0x31 and 0x33 merge their data field by field through
 * takeGiven, while 0x15, 0x1D and 0x7B replace a whole block. Each set command of the right size
 * is also noted in written_, which writes() counts. The setters and load build the same blocks
 * from plain values, so a later read command returns what they put there.
 */
#include "ParameterArea.h"

#include "SimJson.h"
#include "SimTerminal.h"

#include <QRegularExpression>
#include <QTime>

namespace sim {

namespace {

// The basic bytes are a window into a larger block: byte 0 of a 0x31 request lands at byte 8 of
// the version block.
constexpr qsizetype kBasicAt = 8;  // in the version block's data
constexpr qsizetype kBasicSize = 8;
constexpr qsizetype kAdvancedSize = 15;
constexpr qsizetype kRestartSize = 9;
constexpr qsizetype kManagementSize = 13;
constexpr qsizetype kManagementReply = 8;
constexpr qsizetype kVendorSize = 165;
constexpr qsizetype kVendorRequest = 320;

// The fields of the basic and advanced bytes: (first byte, size).
const QList<QPair<int, int>> kBasicFields = {{0, 3}, {3, 1}, {4, 1}, {6, 1}};
// Byte 13 is in no field, so a 0x33 write leaves it alone whatever the request holds there; the
// same goes for basic bytes 5 and 7 in the list above. Bytes 8 to 10 form one number and are taken
// or kept together.
const QList<QPair<int, int>> kAdvancedFields = {{0, 1},  {1, 1},  {2, 1},  {3, 1}, {4, 1}, {5, 1},
                                                {6, 1},  {7, 1},  {8, 3},  {11, 1}, {12, 1}, {14, 1}};

// Takes each field of `given` whose bytes are not all FF.
void takeGiven(QByteArray& kept, qsizetype at, const QByteArray& given, const QList<QPair<int, int>>& fields)
{
    // The test is for the whole field: for the three bytes at 8, FF FF FF keeps the old number,
    // but 00 00 FF is stored as 255. Each replacement has the size of what it replaces, so later
    // offsets stay right.
    for (const auto& [first, size] : fields) {
        const QByteArray field = given.mid(first, size);
        if (field != QByteArray(size, char(0xFF)))
            kept.replace(at + first, size, field);
    }
}

// Writes in place, high byte first, so the buffer must already reach past the last unit. Text
// beyond `units` is cut off, and units after a shorter text keep what the buffer held, which is
// zeros in setVendor. "A" becomes 00 41.
void putUtf16(QByteArray& out, qsizetype at, qsizetype units, const QString& text)
{
    for (qsizetype i = 0; i < units && i < text.size(); ++i) {
        out[at + 2 * i] = char(text.at(i).unicode() >> 8);
        out[at + 2 * i + 1] = char(text.at(i).unicode() & 0xFF);
    }
}

}  // namespace

// The digit count keeps leading zeros apart: "123" gives 30 00 7B and "000123" gives 60 00 7B.
// With a value above 16 bits, "123456" (0x1E240) gives 61 E2 40, the 1 sharing the first byte with
// the count. Six digits fit, as 999999 is 0xF423F.
QByteArray SimPackedCode(const QString& digits)
{
    if (digits.isEmpty())
        return QByteArray(3, char(0xFF));
    const quint32 value = digits.toUInt() & 0xFFFFF;
    QByteArray out;
    out.append(char((digits.size() << 4) | (value >> 16)));
    PutBE(out, value & 0xFFFF, 2);
    return out;
}

ParameterArea::ParameterArea(Terminal& t)
    : Area(t),
      // Precision "good", the maker's Wiegand off, templates updated, lock 5 s,
      // alarm at 1000 records, verification mode 0, clock adjustment 0.
      advanced_(QByteArray::fromHex("01000000000100050003E80000FF00")),
      restart_(QByteArray::fromHex("030000030000030000")),
      management_(kManagementSize, char(0xFF)),
      vendor_(kVendorSize, 0)
{
}

QByteArray ParameterArea::basic() const
{
    return terminal().info().firmware().mid(kBasicAt, kBasicSize);
}

// Stores the bytes as given, without the "not given" rule of 0x33: an FF here replaces the old
// value. A shorter input is filled up with FF and a longer one cut, so the block keeps its 15
// bytes.
void ParameterArea::setAdvanced(const QByteArray& bytes15)
{
    lockedSet(advanced_, bytes15.left(kAdvancedSize).leftJustified(kAdvancedSize, char(0xFF)));
}

// A short input is filled with zeros, not FF, so the missing parts read as hour, minute or second
// 0.
void ParameterArea::setRestart(const QByteArray& bytes9)
{
    lockedSet(restart_, bytes9.left(kRestartSize).leftJustified(kRestartSize, 0));
}

void ParameterArea::setManagementPassword(const QString& digits)
{
    auto l = lock();
    // The password takes the first 3 bytes and FF fills the other 10, so cards set before are
    // gone. 0x1C then answers the packed code and five FF bytes.
    management_ = SimPackedCode(digits) + QByteArray(kManagementSize - 3, char(0xFF));
}

void ParameterArea::setManagementCards(quint32 add, quint32 del)
{
    auto l = lock();
    QByteArray b;
    PutBE(b, add, 4);
    PutBE(b, del, 4);
    // Both numbers together fill exactly the 8 bytes that 0x1C returns: cards 1 and 2 give 00 00
    // 00 01 00 00 00 02. The FF filling behind them is kept but not sent by 0x1C.
    management_ = b + QByteArray(kManagementSize - b.size(), char(0xFF));
}

void ParameterArea::setVendor(const QString& name, const QString& address, const QByteArray& tax)
{
    auto l = lock();
    // Starting from zeros clears the rest of a longer earlier text. The name fills bytes 0 to 49,
    // the address 50 to 149 and the tax number 150 to 164, together the 165 bytes.
    vendor_ = QByteArray(kVendorSize, 0);
    putUtf16(vendor_, 0, 25, name);
    putUtf16(vendor_, 50, 50, address);
    // The count replaced equals the count inserted, so the block does not grow and a short tax
    // number stays followed by zeros.
    vendor_.replace(150, qMin<qsizetype>(tax.size(), 15), tax.left(15));
}

int ParameterArea::writes(quint8 command) const
{
    auto l = lock();
    return static_cast<int>(written_.count(command));
}

QByteArray ParameterArea::answer(const Request& r, bool* known, quint8* status)
{
    const QByteArray& d = r.data;
    // Used by the set commands as both check and record: a request of the right size is logged
    // even if all its fields are FF and nothing changes, and one of a wrong size gets status 1 and
    // is not logged.
    const auto sized = [&](qsizetype n) {
        if (d.size() == n) {
            written_ << r.command;
            return true;
        }
        *status = 1;
        return false;
    };
    switch (r.command) {
    case 0x31:
        if (sized(kBasicSize + 2)) {
            // A copy of the version block is changed and handed back whole, so its bytes outside
            // the basic fields survive. The last two request bytes count towards the size but
            // belong to no field.
            QByteArray block = terminal().info().firmware();
            takeGiven(block, kBasicAt, d, kBasicFields);
            terminal().info().setFirmware(block);
        }
        return {};
    // The read commands take no data; anything sent along sets status 1 and gives an empty reply.
    case 0x32: return d.isEmpty() ? advanced_ : (*status = 1, QByteArray());
    case 0x33:
        if (sized(kAdvancedSize))
            takeGiven(advanced_, 0, d, kAdvancedFields);
        return {};
    case 0x14: return d.isEmpty() ? restart_ : (*status = 1, QByteArray());
    case 0x15:
        if (sized(kRestartSize))
            restart_ = d;
        return {};
    case 0x1C: return d.isEmpty() ? management_.left(kManagementReply) : (*status = 1, QByteArray());
    case 0x1D:
        if (sized(kManagementSize))
            management_ = d;
        return {};
    case 0x7A: return d.isEmpty() ? vendor_ : (*status = 1, QByteArray());
    case 0x7B:
        // The request is longer than what is kept: 320 bytes must arrive, and the 155 after the
        // vendor block are dropped.
        if (sized(kVendorRequest))
            vendor_ = d.left(kVendorSize);
        return {};
    default: *known = false; return {};
    }
}

QList<StateKey> ParameterArea::stateKeys() const
{
    return {{QStringLiteral("parameters"),
             QStringLiteral("the operating parameters (the basic ones are bytes 8..15 of \"firmware\"): "
                            "{\"advanced\": the 15 bytes of command 0x32 in hexadecimal (default \"01 00 00 00 00 01 "
                            "00 05 00 03 E8 00 00 FF 00\"), \"restart\": the restart time \"hh:mm:ss\" (default "
                            "\"03:00:00\"), \"management_password\": digits, leading zeros kept (family 8), "
                            "\"management_cards\": {\"add\": number, \"delete\": number} (family 9), \"vendor\": "
                            "{\"name\": up to 25 characters, \"address\": up to 50, \"tax\": up to 15 ASCII "
                            "characters}}")}};
}

bool ParameterArea::load(const QJsonObject& state, QString* error)
{
    if (!state.contains(QLatin1String("parameters")))
        return true;
    const QString at = QStringLiteral("parameters");
    const QJsonValue v = state.value(at);
    if (!v.isObject())
        return JsonFail(error, at, QStringLiteral("an object"));
    const QJsonObject p = v.toObject();
    if (!JsonOnlyKeys(p, at,
                      {QStringLiteral("advanced"), QStringLiteral("restart"), QStringLiteral("management_password"),
                       QStringLiteral("management_cards"), QStringLiteral("vendor")},
                      error))
        return false;
    // From here on each member is applied as soon as it has passed its own check, and members that
    // are absent leave their block alone.
    if (p.contains(QLatin1String("advanced"))) {
        const auto bytes = JsonHex(p.value(QLatin1String("advanced")));
        if (!bytes || bytes->size() != kAdvancedSize)
            return JsonFail(error, JsonPlace(at, QStringLiteral("advanced")), QStringLiteral("15 bytes in hexadecimal"));
        advanced_ = *bytes;
    }
    if (p.contains(QLatin1String("restart"))) {
        const QTime t = QTime::fromString(p.value(QLatin1String("restart")).toString(), QStringLiteral("hh:mm:ss"));
        if (!t.isValid())
            return JsonFail(error, JsonPlace(at, QStringLiteral("restart")), QStringLiteral("a time \"hh:mm:ss\""));
        // The state file gives one time, which is repeated for all three triples: "04:30:00"
        // becomes 04 1E 00 three times.
        restart_.clear();
        for (int i = 0; i < 3; ++i)
        {
            restart_.append(char(t.hour()));
            restart_.append(char(t.minute()));
            restart_.append(char(t.second()));
        }
    }
    if (p.contains(QLatin1String("management_password"))) {
        const QString digits = p.value(QLatin1String("management_password")).toString();
        // A JSON number is refused, because toString gives an empty text for it; leading zeros
        // would be lost in a number. Six digits is also the limit that fits the 20 value bits.
        static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,6}$"));
        if (!kDigits.match(digits).hasMatch())
            return JsonFail(error, JsonPlace(at, QStringLiteral("management_password")),
                            QStringLiteral("1 to 6 decimal digits as a text"));
        setManagementPassword(digits);
    }
    // Comes after the password and rewrites the same block, so the cards win when the state gives
    // both.
    if (p.contains(QLatin1String("management_cards"))) {
        const QString place = JsonPlace(at, QStringLiteral("management_cards"));
        const QJsonValue c = p.value(QLatin1String("management_cards"));
        if (!c.isObject())
            return JsonFail(error, place, QStringLiteral("an object with \"add\" and \"delete\""));
        const QJsonObject cards = c.toObject();
        if (!JsonOnlyKeys(cards, place, {QStringLiteral("add"), QStringLiteral("delete")}, error))
            return false;
        // A card that is not named is stored as FF FF FF FF; the number kept before is not
        // consulted.
        quint64 add = 0xFFFFFFFFu, del = 0xFFFFFFFFu;
        if (!JsonTakeUInt(cards, place, QStringLiteral("add"), 0xFFFFFFFFu, &add, error)
            || !JsonTakeUInt(cards, place, QStringLiteral("delete"), 0xFFFFFFFFu, &del, error))
            return false;
        setManagementCards(static_cast<quint32>(add), static_cast<quint32>(del));
    }
    if (p.contains(QLatin1String("vendor"))) {
        const QString place = JsonPlace(at, QStringLiteral("vendor"));
        const QJsonValue t = p.value(QLatin1String("vendor"));
        if (!t.isObject())
            return JsonFail(error, place, QStringLiteral("an object with \"name\", \"address\" and \"tax\""));
        const QJsonObject texts = t.toObject();
        if (!JsonOnlyKeys(texts, place, {QStringLiteral("name"), QStringLiteral("address"), QStringLiteral("tax")},
                          error))
            return false;
        const QString name = texts.value(QLatin1String("name")).toString();
        const QString address = texts.value(QLatin1String("address")).toString();
        // An absent tax number is passed on as an empty text, so that leaving it out is no error.
        // Since setVendor rebuilds the whole block, an absent name, address or tax number ends up
        // blank and does not keep its earlier value.
        const auto tax = JsonAscii(texts.value(QLatin1String("tax")).isUndefined() ? QJsonValue(QString())
                                                                                      : texts.value(QLatin1String("tax")),
                                   15);
        // size() counts UTF-16 units, the same unit as the block's fields, so a character outside
        // the basic plane counts as two. Checking here reports a long text that setVendor would
        // cut without notice.
        if (name.size() > 25)
            return JsonFail(error, JsonPlace(place, QStringLiteral("name")), QStringLiteral("up to 25 characters"));
        if (address.size() > 50)
            return JsonFail(error, JsonPlace(place, QStringLiteral("address")), QStringLiteral("up to 50 characters"));
        if (!tax)
            return JsonFail(error, JsonPlace(place, QStringLiteral("tax")), QStringLiteral("up to 15 ASCII characters"));
        setVendor(name, address, *tax);
    }
    return true;
}

}  // namespace sim
