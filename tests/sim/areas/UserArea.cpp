/*
 * Translates between the members in StaffStore and the fixed-size user records that a terminal
 * sends and receives in pages. A command selects a layout, and the record size then decides where
 * the fields lie and how card, name and privilege are coded. Reads walk the member list with one
 * cursor and remember the last page, both shared by all read commands, so a first-page request
 * must come before the next ones for a walk from the start. Writes decode each record over the
 * member already stored and report which records were taken.
 */
#include "UserArea.h"

#include "SimJson.h"
#include "SimTerminal.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace sim {

namespace {

// Offsets of a record: the card, its size, the name, its size, the
// department (group, verification mode and the two finger-flag bytes follow
// it) and the privilege byte. User id at 0 (5 bytes), password at 5 (3).
struct Fields {
    int card, cardBytes, name, nameBytes, department, privilege;
};

Fields FieldsOf(int size)
{
    switch (size) {
    case 27: return {8, 3, 11, 10, 21, 26};
    case 30: return {8, 4, 12, 10, 22, 29};
    case 40: return {8, 4, 12, 20, 32, 39};
    default: return {8, 4, 12, 64, 76, 83};
    }
}

// The packed password: digit count in the high nibble, 20-bit value. The
// terminal keeps the digits as the count says, all leading zeros included.
QString PasswordOf(const QByteArray& r)
{
    // 0xFF in the first byte marks no password, and a digit count of 0 is read the same way. The
    // bytes 40 00 0C hold count 4 and value 12, which gives "0012".
    if (U8(r, 5) == 0xFF)
        return {};
    const int n = U8(r, 5) >> 4;
    const quint64 v = GetBE(r, 5, 3) & 0xFFFFF;
    QString t = QString::number(v);
    if (n == 0)
        return {};
    // When the value has more digits than the count says, the last n are kept.
    return t.size() >= n ? t.right(n) : QString(n - t.size(), u'0') + t;
}

void PutPassword(QByteArray& r, const QString& p)
{
    if (p.isEmpty()) {
        r.replace(5, 3, QByteArray(3, char(0xFF)));
        return;
    }
    QByteArray b;
    // The value alone would lose leading zeros, so the length goes into the bits above it. The
    // highest six-digit password, 999999, fits in the 20 bits.
    PutBE(b, (quint64(p.size()) << 20) | (p.toULongLong() & 0xFFFFF), 3);
    r.replace(5, 3, b);
}

QString NameOf(const QByteArray& field, int size, bool utf8)
{
    if (size == 40) {
        QString t;
        for (int i = 0; i + 1 < field.size(); i += 2) {
            const char16_t u = char16_t(GetBE(field, i, 2));
            if (u == 0)
                break;
            t.append(QChar(u));
        }
        return t;
    }
    const QByteArray bytes = field.left(field.indexOf('\0') < 0 ? field.size() : field.indexOf('\0'));
    if (utf8)
        return QString::fromUtf8(bytes);
    QStringDecoder gbk("GBK");
    return gbk.decode(bytes);
}

// Stops at the first character that does not fit, so none is cut in the GBK and UTF-8 forms. A
// name that fills the field has no closing zero, which NameOf allows for.
QByteArray NameBytes(const QString& name, int size, int fieldBytes, bool utf8)
{
    QByteArray out;
    if (size == 40) {
        for (qsizetype i = 0; i < name.size() && out.size() < fieldBytes; ++i)
            PutBE(out, name[i].unicode(), 2);
    } else {
        QStringEncoder gbk("GBK");
        for (qsizetype i = 0; i < name.size(); ++i) {
            const qsizetype len = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
            const QString ch = name.mid(i, len);
            const QByteArray b = utf8 ? ch.toUtf8() : QByteArray(gbk.encode(ch));
            if (out.size() + b.size() > fieldBytes)
                break;
            out += b;
            // The loop adds one itself, so only the second half of a surrogate pair is skipped
            // here.
            i += len - 1;
        }
    }
    return out.leftJustified(fieldBytes, char(0));
}

// Fields the record does not carry stay as they are in m, so the caller passes the stored member
// to keep its templates. The finger-flag bytes of the record are ignored.
StaffMember MemberOf(const QByteArray& r, int size, bool utf8, StaffMember m)
{
    const Fields f = FieldsOf(size);
    m.id = GetBE(r, 0, 5);
    m.password = PasswordOf(r);
    const quint64 card = GetBE(r, f.card, f.cardBytes);
    // In the 27-byte layout a first card byte of 0xFF is enough to mean no card; the others need
    // all four bytes to be 0xFF.
    const bool noCard = size == 27 ? U8(r, f.card) == 0xFF : card == 0xFFFFFFFFu;
    m.card = noCard ? std::nullopt : std::optional<quint32>(quint32(card));
    m.name = NameOf(r.mid(f.name, f.nameBytes), size, utf8);
    m.department = U8(r, f.department);
    m.group = U8(r, f.department + 1);
    m.verifyMode = U8(r, f.department + 2);
    const quint8 p = U8(r, f.privilege);
    // The 27-byte layout holds the level in the top two bits, so 0xC0 gives 3 and 0x40 gives 1.
    // The others tell only administrator from ordinary user, so levels 0 and 2 do not survive a
    // round trip through them.
    m.privilege = size == 27 ? p >> 6 : (p >= 0xC0 ? 3 : 1);
    return m;
}

QByteArray RecordOf(const StaffMember& m, int size, bool utf8)
{
    const Fields f = FieldsOf(size);
    QByteArray r;
    PutBE(r, m.id, 5);
    // The record gets its full size first, so the writes below stay within it and bytes no field
    // covers are 0.
    r += QByteArray(size - 5, char(0));
    PutPassword(r, m.password);
    QByteArray card;
    if (m.card)
        PutBE(card, *m.card & (size == 27 ? 0xFFFFFFu : 0xFFFFFFFFu), f.cardBytes);
    else
        card = QByteArray(f.cardBytes, char(0xFF));
    r.replace(f.card, f.cardBytes, card);
    r.replace(f.name, f.nameBytes, NameBytes(m.name, size, f.nameBytes, utf8));
    r[f.department] = char(m.department);
    r[f.department + 1] = char(m.group);
    r[f.department + 2] = char(m.verifyMode);
    const quint16 mask = m.fingerMask();
    // High byte first: fingers 8 and 9 are bits 0 and 1 of the first byte, and fingers 0 to 7 are
    // in the second.
    r[f.department + 3] = char(mask >> 8);
    r[f.department + 4] = char(mask & 0xFF);
    quint8 p = size == 27 ? quint8(m.privilege << 6) : (m.privilege == 3 ? 0xC0 : 0x40);
    // Set when the card field's first byte is not 0, as for a number above 0xFFFFFF or the 0xFF
    // fill of no card. MemberOf reads the same level with or without this bit.
    if (size != 27 && U8(r, f.card) != 0)
        p |= 0x10;
    r[f.privilege] = char(p);
    return r;
}

}  // namespace

// Size 0 means the command is not one of this area's, which answer turns into known = false.
UserArea::Layout UserArea::layoutOf(quint8 command) const
{
    switch (command) {
    case 0x42:
    case 0x43: return {27, 12};
    case 0x72:
    case 0x73: return size72_ == 40 ? Layout{40, 8} : Layout{30, 12};
    case 0x22:
    case 0x23: return {84, 6};
    default: return {0, 0};
    }
}

bool UserArea::utf8Names() const
{
    auto l = lock();
    if (names_ != Names::ByModel)
        return names_ == Names::Utf8;
    const QByteArray model = terminal().info().model();
    return model.startsWith('J') && !model.contains("J744");
}

QByteArray UserArea::answer(const Request& r, bool* known, quint8* status)
{
    const Layout l = layoutOf(r.command);
    if (l.size == 0) {
        *known = false;
        return {};
    }
    const bool isRead = r.command == 0x42 || r.command == 0x72 || r.command == 0x22;
    return isRead ? read(r, l, status) : write(r, l, status);
}

QByteArray UserArea::read(const Request& r, const Layout& l, quint8* status)
{
    if (r.data.size() != 2) {
        *status = 1;
        return {};
    }
    const quint8 mode = U8(r.data, 0);
    // Repeats the page without moving the cursor, in whatever layout it was sent. Before the first
    // page it is a single count byte of 0.
    if (mode == 0x10)
        return lastPage_.isEmpty() ? QByteArray(1, char(0)) : lastPage_;
    if (mode == 0x01)
        cursor_ = 0;
    else if (mode != 0x00) {
        *status = 1;
        return {};
    }
    const QList<StaffMember> members = terminal().staff().members();
    const bool utf8 = utf8Names();
    // The overfill is added after the page limit, so a page may exceed it: 12 asked with an
    // overfill of 1 gives up to 13 records.
    const int asked = qMin<int>(U8(r.data, 1), l.perPage) + overfill_;
    QByteArray out(1, char(0));
    int n = 0;
    // The cursor is a position in the list, not a user id. Once it reaches the end, further reads
    // give a count of 0 until mode 1 rewinds it.
    for (; cursor_ < members.size() && n < asked; ++cursor_, ++n)
        out += RecordOf(members[cursor_], l.size, utf8);
    out[0] = char(n);
    lastPage_ = out;
    return out;
}

QByteArray UserArea::write(const Request& r, const Layout& l, quint8* status)
{
    const int count = r.data.isEmpty() ? 0 : U8(r.data, 0);
    // The length must match exactly: two 30-byte records need 61 bytes. Nothing is stored from a
    // page that fails here.
    if (count < 1 || count > l.perPage || r.data.size() != 1 + count * l.size) {
        *status = 1;
        return {};
    }
    // Kept before the users are looked at, so pages with refused records are listed too.
    written_ << r.data;
    StaffStore& staff = terminal().staff();
    const bool utf8 = utf8Names();
    quint16 taken = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray rec = r.data.mid(1 + i * l.size, l.size);
        const quint64 id = GetBE(rec, 0, 5);
        if (refused_.contains(id))
            continue;
        // A known user is decoded over his stored data, a new one over an empty member. An id that
        // occurs twice in a page ends with the later record, and both count as taken.
        staff.put(MemberOf(rec, l.size, utf8, staff.member(id).value_or(StaffMember{})));
        taken |= quint16(1u << i);
    }
    // A page has at most 12 records, so the bits fit in 16. If the second of three is refused,
    // taken is 5 instead of 7 and the reply is status 2 with the bytes 00 05.
    if (taken == quint16((1u << count) - 1))
        return {};
    *status = 2;
    QByteArray word;
    PutBE(word, taken, 2);
    return word;
}

// Only the paging starts again; the record size, the text form, the refused users and the list of
// written pages stay.
void UserArea::initialise()
{
    cursor_ = 0;
    lastPage_.clear();
}

QList<StateKey> UserArea::stateKeys() const
{
    return {
        {QStringLiteral("user_record_size"),
         QStringLiteral("30 or 40: the user records of commands 0x72 and 0x73 (default 30)")},
        {QStringLiteral("names"),
         QStringLiteral("\"utf-8\" or \"gbk\": how the terminal keeps names (default: by its model)")},
        {QStringLiteral("refused_users"), QStringLiteral("user ids the terminal refuses to take in a user write")},
    };
}

bool UserArea::load(const QJsonObject& state, QString* error)
{
    if (state.contains(QLatin1String("user_record_size"))) {
        const auto size = JsonUInt(state.value(QLatin1String("user_record_size")), 40);
        if (!size || (*size != 30 && *size != 40))
            return JsonFail(error, QStringLiteral("user_record_size"), QStringLiteral("30 or 40"));
        size72_ = int(*size);
    }
    if (state.contains(QLatin1String("names"))) {
        // A value that is not a string becomes an empty text here and so ends in the error below.
        const QString n = state.value(QLatin1String("names")).toString();
        if (n == QLatin1String("utf-8"))
            names_ = Names::Utf8;
        else if (n == QLatin1String("gbk"))
            names_ = Names::Gbk;
        else
            return JsonFail(error, QStringLiteral("names"), QStringLiteral("\"utf-8\" or \"gbk\""));
    }
    return JsonTakeUserIds(state, QStringLiteral("refused_users"), &refused_, error);
}

}  // namespace sim
