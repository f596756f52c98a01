#include "UserRecords.h"

#include "CommLog.h"
#include "DecimalText.h"
#include "ModelFeatures.h"
#include "PackedCode.h"

#include <array>

namespace quorvel {

namespace {

// Where the fields of one layout lie.
struct Offsets {
    int card;
    int cardBytes;
    int name;
    // Counted in bytes for every layout; the 20 bytes of the 40-byte record hold 10 code units.
    int nameBytes;
    int department;  // group, verification mode and the finger flags follow it
    int privilege;
};

constexpr int kUserIdBytes = 5;
constexpr int kPasswordOffset = 5;
constexpr int kCardOffset = 8;

const Offsets& OffsetsOf(UserLayout layout)
{
    // Picked by the enum value, so a new layout needs its row at the matching place. Department to
    // privilege is 5 bytes in the first row and 7 in the others, which have two reserved bytes
    // between.
    static const std::array<Offsets, 4> offsets = {{
        {kCardOffset, 3, 11, 10, 21, 26},
        {kCardOffset, 4, 12, 10, 22, 29},
        {kCardOffset, 4, 12, 20, 32, 39},
        {kCardOffset, 4, 12, 64, 76, 83},
    }};
    return offsets[size_t(layout)];
}

quint8 U8(QByteArrayView b, qsizetype i)
{
    // Without the cast a byte such as 0xFF could be read as -1 where char is signed.
    return static_cast<quint8>(b[i]);
}

quint64 GetBE(QByteArrayView b, qsizetype at, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | U8(b, at + i);
    return v;
}

// Fills from the last byte back, so 300 in 3 bytes becomes 00 01 2C. Bits above the field are
// dropped silently; callers must check the range first.
void PutBE(QByteArray& out, qsizetype at, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        out[at + i] = char(v & 0xFF);
}

QString CardText(UserLayout layout, QByteArrayView r)
{
    const Offsets& o = OffsetsOf(layout);
    // In the 27-byte layout the first card byte alone decides: FF 00 01 is no card. The other
    // layouts need all four bytes to be 0xFF, so FF 00 00 01 is a card there.
    if (layout == UserLayout::Bytes27) {
        if (U8(r, o.card) == 0xFF)
            return {};
    } else if (GetBE(r, o.card, 4) == 0xFFFFFFFFu) {
        return {};
    }
    return QString::number(GetBE(r, o.card, o.cardBytes));
}

// A card number typed in the staff editor: decimal digits, blanks around
// them allowed; nothing for anything else or more than ten digits.
std::optional<quint64> CardNumber(const QString& text)
{
    return ParseDigits(text.trimmed(), 10);
}

// The card field's value, or nothing for a text that cannot be a card there.
std::optional<quint64> CardValue(UserLayout layout, const QString& text)
{
    const std::optional<quint64> v = CardNumber(text);
    // A value that reads back as "no card" is no card number.
    const quint64 limit = layout == UserLayout::Bytes27 ? 0xFF0000u : 0xFFFFFFFFu;
    if (!v || *v >= limit)
        return std::nullopt;
    return v;
}

bool Refuse(RecordRefusal* why, RecordRefusal r)
{
    if (why)
        *why = r;
    return false;
}

}  // namespace

namespace {

constexpr int kFeatureVersionedRecords = 2;   // 27-byte records below version 1.53
constexpr int kFeatureRevisionedRecords = 7;  // 84-byte records from revision 01
constexpr int kFeatureShortWideRecords = 17;  // 30-byte records on 0x72/0x73

QString BlockText(QByteArrayView block, qsizetype from, qsizetype n)
{
    if (from >= block.size())
        return {};
    return QString::fromLatin1(block.sliced(from, qMin(n, block.size() - from)));
}

}  // namespace

UserLayout ChooseUserLayout(const QString& model, QByteArrayView block, LayoutUse use)
{
    const bool shortWide =
        HasModelFeature(model, kFeatureShortWideRecords) || BlockText(block, 1, 1) == QLatin1String("1");
    const UserLayout wide = shortWide ? UserLayout::Bytes30 : UserLayout::Bytes40;
    if (HasModelFeature(model, kFeatureVersionedRecords)) {
        const bool early = BlockText(block, 1, 4) < QLatin1String("1.53");
        if (shortWide || use == LayoutUse::Read)
            return early ? UserLayout::Bytes27 : wide;
        return UserLayout::Bytes40;
    }
    if (HasModelFeature(model, kFeatureRevisionedRecords) && BlockText(block, 8, 2) >= QLatin1String("01"))
        return UserLayout::Bytes84;
    return wide;
}

const QList<UserLayoutInfo>& UserLayouts()
{
    // LayoutInfo indexes this list by the enum value, so the order of the rows is fixed.
    static const QList<UserLayoutInfo> layouts = {
        {UserLayout::Bytes27, 27, 0x42, 0x43, 12},
        {UserLayout::Bytes30, 30, 0x72, 0x73, 12},
        {UserLayout::Bytes40, 40, 0x72, 0x73, 8},
        {UserLayout::Bytes84, 84, 0x22, 0x23, 6},
    };
    return layouts;
}

const UserLayoutInfo& LayoutInfo(UserLayout layout)
{
    return UserLayouts()[qsizetype(layout)];
}

TerminalUserRecord DecodeUserRecord(UserLayout layout, QByteArrayView r, TextRegime regime)
{
    const Offsets& o = OffsetsOf(layout);
    // Active only in builds with assertions; callers must guarantee the size, as DecodeUserRecords
    // does with its length check.
    Q_ASSERT(r.size() >= LayoutInfo(layout).size);
    TerminalUserRecord u;
    u.userId = GetBE(r, 0, kUserIdBytes);
    u.password = DecodePackedCode(r.sliced(kPasswordOffset, kPackedCodeSize));
    u.card = CardText(layout, r);
    const QByteArrayView name = r.sliced(o.name, o.nameBytes);
    u.name = layout == UserLayout::Bytes40 ? DecodeWideField(name) : DecodeTerminalText(name, regime);
    u.department = U8(r, o.department);
    u.group = U8(r, o.department + 1);
    u.verifyMode = U8(r, o.department + 2);
    u.fingerFlags1 = U8(r, o.department + 3);
    u.fingerFlags2 = U8(r, o.department + 4);
    const quint8 p = U8(r, o.privilege);
    // The 27-byte layout keeps the two top bits as the level: 0xC0 gives 3, 0x80 gives 2.
    // Elsewhere only a threshold counts, so 0xD0 (administrator with the card flag) gives 3, while
    // 0x50 and 0x80 give 1.
    if (layout == UserLayout::Bytes27)
        u.privilege = (p & 0xC0) >> 6;
    else
        u.privilege = p >= kPrivilegeAdmin ? kAdminLevel : kUserLevel;
    return u;
}

std::optional<QByteArray> EncodeUserRecord(UserLayout layout, const TerminalUserRecord& u, TextRegime regime,
                                           RecordRefusal* why)
{
    const Offsets& o = OffsetsOf(layout);
    // Cleared first, so a caller reusing the variable does not see the refusal of an earlier
    // record.
    if (why)
        *why = RecordRefusal::None;
    if (u.userId > kMaxUserId) {
        Refuse(why, RecordRefusal::UserId);
        return std::nullopt;
    }
    const std::optional<QByteArray> password = EncodePackedCode(u.password);
    if (!password) {
        Refuse(why, RecordRefusal::Password);
        return std::nullopt;
    }
    // Starts as zeros, so finger flags, reserved bytes and the unused end of the name need no
    // writing of their own.
    QByteArray r(LayoutInfo(layout).size, char(0));
    PutBE(r, 0, u.userId, kUserIdBytes);
    r.replace(kPasswordOffset, kPackedCodeSize, *password);
    if (u.card.trimmed().isEmpty()) {
        // All bytes 0xFF is the pattern CardText reads back as no card, in every layout.
        r.replace(o.card, o.cardBytes, QByteArray(o.cardBytes, char(0xFF)));
    } else {
        const std::optional<quint64> card = CardValue(layout, u.card);
        if (!card) {
            Refuse(why, RecordRefusal::Card);
            return std::nullopt;
        }
        PutBE(r, o.card, *card, o.cardBytes);
    }
    const QByteArray name = layout == UserLayout::Bytes40 ? EncodeWideField(u.name, o.nameBytes / 2)
                                                          : EncodeTerminalText(u.name, regime, o.nameBytes);
    // Replaces exactly as many bytes as the name has, which keeps the record's length. A name that
    // fills the field has no 0 byte after it, and the decoder accepts that.
    r.replace(o.name, name.size(), name);
    r[o.department] = char(u.department);
    r[o.department + 1] = char(u.group);
    r[o.department + 2] = char(u.verifyMode);
    quint8 privilege = u.privilege == kAdminLevel ? kPrivilegeAdmin : kPrivilegeUser;
    // Reads the card bytes packed above, so it must come after them. Card 16777216 (01 00 00 00)
    // sets the flag, 16777215 (00 FF FF FF) does not.
    if (layout != UserLayout::Bytes27 && r[o.card] != 0)
        privilege |= kPrivilegeCardFlag;
    r[o.privilege] = char(privilege);
    return r;
}

std::optional<QList<TerminalUserRecord>> DecodeUserRecords(UserLayout layout, QByteArrayView data, TextRegime regime)
{
    const UserLayoutInfo& info = LayoutInfo(layout);
    if (data.isEmpty())
        return std::nullopt;
    const int count = U8(data, 0);
    // A page of 6 records of 84 bytes needs 1 + 504 = 505 bytes. This check is what makes each
    // slice below stay inside the data.
    if (count > info.perPage || 1 + qsizetype(count) * info.size > data.size())
        return std::nullopt;
    QList<TerminalUserRecord> users;
    users.reserve(count);
    for (int i = 0; i < count; ++i)
        users << DecodeUserRecord(layout, data.sliced(1 + qsizetype(i) * info.size, info.size), regime);
    return users;
}

MemUserRow MemUserOf(const TerminalUserRecord& u)
{
    MemUserRow row;
    row.Ucode = QString::number(u.userId);
    row.Uname = u.name;
    row.Upwd = u.password;
    row.UAuth = u.privilege;
    row.UCardNo = u.card;
    row.Udept = u.department;
    row.Ugroup = u.group;
    row.Uattmode = u.verifyMode;
    row.UFP1 = u.fingerFlags1;
    row.UFP2 = u.fingerFlags2;
    return row;
}

bool ParseUserRecords(UserLayout layout, QByteArrayView replyData, TextRegime regime, TMemUser& into)
{
    // The whole reply is decoded before the first append, so a refusal leaves the table as it was;
    // accepted rows go after those already there.
    const auto users = DecodeUserRecords(layout, replyData, regime);
    if (!users)
        return false;
    for (const TerminalUserRecord& u : *users)
        into.append(MemUserOf(u));
    return true;
}

QString FaceCardNumber(const QString& cardText)
{
    // The length test also makes the split into two halves of five valid.
    if (cardText.size() != 10 || cardText == QLatin1String(kFaceNoCard))
        return {};
    const std::optional<quint64> high = ParseDigits(QStringView(cardText).first(5));
    const std::optional<quint64> low = ParseDigits(QStringView(cardText).sliced(5));
    if (!high || !low)
        return {};
    // "0012345678" splits into 123 and 45678 and gives 123 * 65536 + 45678 = 8106606.
    return QString::number(*high * 65536 + *low);
}

std::optional<QString> FaceCardText(const QString& cardNumber)
{
    if (cardNumber.trimmed().isEmpty())
        return QString::fromLatin1(kFaceNoCard);
    const std::optional<quint64> v = CardNumber(cardNumber);
    // The 32-bit limit keeps both halves at 65535 or less, so each fits its five digits.
    if (!v || *v > 0xFFFFFFFFu)
        return std::nullopt;
    // The reverse of FaceCardNumber: 8106606 gives 123 and 45678, padded to "0012345678".
    return QStringLiteral("%1%2").arg(*v / 65536, 5, 10, QLatin1Char('0')).arg(*v % 65536, 5, 10, QLatin1Char('0'));
}

void StoreFaceUser(TMemUser& into, const FaceUserInfo& user)
{
    MemUserRow row;
    row.Ucode = QString::number(user.userId);
    row.Uname = user.userName;
    // Every face user is stored with the ordinary level; nothing in the delivered data is
    // consulted for it.
    row.UAuth = kUserLevel;
    row.UCardNo = FaceCardNumber(user.cardNo);
    row.lRegStatus = user.regStatus;
    row.lPhotoType = user.photoType;
    row.lPhotoLen = user.photoLen;
    row.lPhotoData = user.base64Photo;
    into.append(row);
}

namespace {

// The password bytes of the records in a frame whose data start at dataAt
// (count byte first). Every record slot that starts inside the frame is
// masked, whatever the count byte says, so that a frame that lies about its
// count still shows no password. sizes: the record sizes the command may
// carry; with two, the announced length and the count pick one when they
// agree, else both are masked.
QList<MaskedBytes> RecordPasswords(QByteArrayView frame, qsizetype lengthAt, qsizetype dataAt, QList<int> sizes)
{
    // The frame must reach past dataAt before the length and count are read; both lie at or before
    // that position.
    if (sizes.size() > 1 && frame.size() > dataAt) {
        const qsizetype n = qsizetype(GetBE(frame, lengthAt, 2));
        const int count = U8(frame, dataAt);
        for (int s : sizes) {
            // With count 2, length 61 means 30-byte records and 81 means 40-byte ones. Count 0 is
            // left out because length 1 would match either size, and picking one would leave slots
            // of the other unmasked.
            if (count > 0 && n == 1 + qsizetype(count) * s) {
                // The assignment replaces the list being iterated, so the loop must end at once.
                sizes = {s};
                break;
            }
        }
    }
    QList<MaskedBytes> out;
    for (int s : sizes) {
        // The first record follows the count byte. A slot counts as soon as its first password
        // byte is in the frame, so in a cut-off frame the last range may reach past the end.
        for (qsizetype at = dataAt + 1; at + kPasswordOffset < frame.size(); at += s)
            out.append({at + kPasswordOffset, kPackedCodeSize});
    }
    return out;
}

// In both directions the two-byte length stands directly before the data; reply positions are one
// byte later than request positions.
constexpr qsizetype kRequestLengthAt = 6;
constexpr qsizetype kRequestDataAt = 8;
constexpr qsizetype kReplyLengthAt = 7;
constexpr qsizetype kReplyDataAt = 9;

}  // namespace

void RegisterStaffRecordMasks(PasswordMasks& masks)
{
    // Written records carry passwords in the request, read ones in the reply, so each command is
    // masked in just that direction. The 30- and 40-byte entries share their commands and register
    // the same pair of sizes.
    for (const UserLayoutInfo& info : UserLayouts()) {
        // 0x73 and 0x72 carry 30- or 40-byte records.
        const QList<int> sizes = info.readCommand == 0x72 ? QList<int>{30, 40} : QList<int>{info.size};
        // The sizes are captured by value, because the list is gone once this pass of the loop
        // ends.
        masks.add(info.writeCommand, FrameDirection::Request, [sizes](QByteArrayView f) {
            return RecordPasswords(f, kRequestLengthAt, kRequestDataAt, sizes);
        });
        masks.add(info.readCommand, FrameDirection::Reply, [sizes](QByteArrayView f) {
            return RecordPasswords(f, kReplyLengthAt, kReplyDataAt, sizes);
        });
    }
}

}  // namespace quorvel
