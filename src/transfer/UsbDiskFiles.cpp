/*
 * Converts between the bytes of the exchange files and staff, template and CSV records. A binary
 * file is a header ending in a big-endian count, followed by records of one fixed size;
 * DiskFileShapeOf checks that frame, and ReadDiskFile and WriteDiskFile cut or join the records.
 * The Decode and Encode functions then handle one record each, with StaffOffsets giving the field
 * positions of the three staff layouts. Encoders return nothing for values that do not fit, so no
 * field is silently cut to its low bytes. The CSV functions work on text that is already decoded.
 */
#include "UsbDiskFiles.h"

#include "PackedCode.h"
#include "TemplateFiles.h"
#include "TerminalText.h"

#include <array>

namespace quorvel {

namespace {

constexpr qsizetype kUserIdBytes = 5;
constexpr qsizetype kPasswordAt = 5;
// The largest number that five bytes hold, 1099511627775.
constexpr quint64 kMaxDiskUserId = (quint64(1) << 40) - 1;
// On disk, all bits set means that the user has no card; in UsbStaffRecord the same is written as
// 0.
constexpr quint32 kNoCard = 0xFFFFFFFFu;
constexpr quint8 kAdminByte = 0xC0;
constexpr quint8 kUserByte = 0x40;
constexpr quint8 kCardByteFlag = 0x10;
constexpr int kAdminFlag = 3;
constexpr int kUserFlag = 1;
constexpr int kFingerAt = 5;
constexpr int kTemplateAt = 6;
constexpr int kCsvStatusField = 11;  // the twelfth field is the rest of the line

const QByteArray& YgMark()
{
    static const QByteArray mark("\xA5\x01\x25", 3);
    return mark;
}

// Where the fields of a staff record lie.
struct StaffOffsets {
    qsizetype passwordBytes;
    qsizetype card;
    qsizetype name;
    qsizetype nameBytes;
    qsizetype department;  // group, verification mode and the two further bytes follow it
    qsizetype privilege;
};

// The rows stand in the order Staff28, Staff39, Staff82, and each adds up to its record size. For
// Staff39, the 5-byte id is followed by 4 password bytes, the card at 9, the name at 13 to 32,
// five single bytes from 33 and the privilege at 38, which makes 39. A change to one number shifts
// all that follow it.
const StaffOffsets& OffsetsOf(DiskFileKind kind)
{
    static const std::array<StaffOffsets, 3> offsets = {{
        {3, 8, 12, 10, 22, 27},
        {4, 9, 13, 20, 33, 38},
        {3, 8, 12, 64, 76, 81},
    }};
    switch (kind) {
    case DiskFileKind::Staff39: return offsets[1];
    case DiskFileKind::Staff82: return offsets[2];
    default: return offsets[0];
    }
}

quint8 U8(QByteArrayView b, qsizetype i)
{
    return static_cast<quint8>(b[i]);
}

// The most significant byte comes first: 00 00 00 01 2C reads as 300. More than eight bytes would
// push the leading ones out of the result.
quint64 GetBE(QByteArrayView b, qsizetype at, qsizetype bytes)
{
    quint64 v = 0;
    for (qsizetype i = 0; i < bytes; ++i)
        v = (v << 8) | U8(b, at + i);
    return v;
}

// Fills from the last byte backwards and drops whatever does not fit in the given width, so
// callers check or cap the value beforehand. The target bytes must already exist.
void PutBE(QByteArray& out, qsizetype at, quint64 v, qsizetype bytes)
{
    for (qsizetype i = bytes - 1; i >= 0; --i, v >>= 8)
        out[at + i] = char(v & 0xFF);
}

void AppendBE(QByteArray& out, quint64 v, qsizetype bytes)
{
    const qsizetype at = out.size();
    out.append(QByteArray(bytes, char(0)));
    PutBE(out, at, v, bytes);
}

// Lets callers pass a null pointer when they do not need the reason.
bool Refuse(UsbStaffRefusal* why, UsbStaffRefusal r)
{
    if (why)
        *why = r;
    return false;
}

}  // namespace

qsizetype DiskHeaderSize(DiskFileKind kind)
{
    return kind == DiskFileKind::Staff82 ? YgMark().size() + kDiskCountSize : kDiskCountSize;
}

qsizetype DiskRecordSize(DiskFileKind kind)
{
    switch (kind) {
    case DiskFileKind::KqRecords: return 14;
    case DiskFileKind::Staff28: return 28;
    case DiskFileKind::Staff39: return 39;
    case DiskFileKind::Staff82: return 82;
    case DiskFileKind::Templates: return kDiskTemplateEntrySize;
    }
    // A size of 1 keeps the remainder and the division in DiskFileShapeOf defined for a kind not
    // listed above.
    return 1;
}

// Needs only the header bytes and the file size, so a file can be judged before it is read in
// full. A tail that is no whole record makes the shape not ok: for Staff28, 56 bytes after the
// header are two records, 60 are refused.
DiskFileShape DiskFileShapeOf(DiskFileKind kind, qint64 size, QByteArrayView head)
{
    DiskFileShape shape;
    shape.kind = kind;
    const qsizetype header = DiskHeaderSize(kind);
    const qsizetype record = DiskRecordSize(kind);
    if (size < header || head.size() < header || (size - header) % record != 0)
        return shape;
    shape.ok = true;
    // The YG mark is not checked: terminals are known to write other bytes there.
    shape.count = quint32(GetBE(head, header - kDiskCountSize, kDiskCountSize));
    // The count the header claims and the number of records really held are kept side by side, as
    // they can differ.
    shape.held = (size - header) / record;
    return shape;
}

QByteArray DiskFileHeader(DiskFileKind kind, quint32 count)
{
    QByteArray out = kind == DiskFileKind::Staff82 ? YgMark() : QByteArray();
    AppendBE(out, qMin(count, kDiskMaxCount), kDiskCountSize);
    return out;
}

DiskFile ReadDiskFile(DiskFileKind kind, QByteArrayView content)
{
    DiskFile file;
    file.shape = DiskFileShapeOf(kind, content.size(), content);
    if (!file.shape.ok)
        return file;
    const qsizetype size = DiskRecordSize(kind);
    // Each record is copied, so the result does not depend on the caller's buffer staying alive.
    for (qint64 i = 0; i < file.shape.toRead(); ++i)
        file.records << content.sliced(file.shape.recordAt(i), size).toByteArray();
    return file;
}

std::optional<QByteArray> WriteDiskFile(DiskFileKind kind, const QList<QByteArray>& records)
{
    if (records.size() > qsizetype(kDiskMaxCount))
        return std::nullopt;
    QByteArray out = DiskFileHeader(kind, quint32(records.size()));
    for (const QByteArray& r : records) {
        // One record of the wrong size rejects the whole file, because it would shift every record
        // after it.
        if (r.size() != DiskRecordSize(kind))
            return std::nullopt;
        out += r;
    }
    return out;
}

// The caller must pass a whole record; the assertion checks this in debug builds only. No field is
// refused here, and out-of-the-ordinary values are passed on as read.
UsbStaffRecord DecodeUsbStaffRecord(DiskFileKind kind, QByteArrayView r)
{
    const StaffOffsets& o = OffsetsOf(kind);
    Q_ASSERT(r.size() >= DiskRecordSize(kind));
    UsbStaffRecord s;
    s.userId = GetBE(r, 0, kUserIdBytes);
    s.password = DecodePackedCode(r.sliced(kPasswordAt, o.passwordBytes), o.passwordBytes).left(kDiskPasswordChars);
    const quint64 card = GetBE(r, o.card, 4);
    s.card = card == kNoCard ? 0 : card;
    const QByteArrayView name = r.sliced(o.name, o.nameBytes);
    // The name's encoding depends on the layout: wide characters for Staff39, UTF-8 for Staff82
    // and ANSI otherwise. The encoder has the same three cases, and the two must be changed
    // together.
    switch (kind) {
    case DiskFileKind::Staff39: s.name = DecodeWideField(name); break;
    case DiskFileKind::Staff82: s.name = DecodeTerminalText(name, TextRegime::Utf8); break;
    default: s.name = DecodeTerminalText(name, TextRegime::Ansi); break;
    }
    s.name = FitAnsiBytes(s.name, kDiskNameBytes);
    s.department = U8(r, o.department);
    s.group = U8(r, o.department + 1);
    s.verifyMode = U8(r, o.department + 2);
    s.further1 = U8(r, o.department + 3);
    s.further2 = U8(r, o.department + 4);
    // The comparison is "at least", not "equal", because the card flag may be added: 0xD0 is still
    // an administrator, 0x50 an ordinary user.
    s.mgFlag = U8(r, o.privilege) >= kAdminByte ? kAdminFlag : kUserFlag;
    return s;
}

// Checks id, password and card in that order and reports the first one that fails through why,
// which may be null. The record is built only after all three have passed.
std::optional<QByteArray> EncodeUsbStaffRecord(DiskFileKind kind, const UsbStaffRecord& s, UsbStaffRefusal* why)
{
    const StaffOffsets& o = OffsetsOf(kind);
    if (why)
        *why = UsbStaffRefusal::None;
    if (s.userId < 1 || s.userId > kMaxDiskUserId) {
        Refuse(why, UsbStaffRefusal::UserId);
        return std::nullopt;
    }
    const std::optional<QByteArray> password = EncodePackedCode(s.password, o.passwordBytes);
    if (!password) {
        Refuse(why, UsbStaffRefusal::Password);
        return std::nullopt;
    }
    // The value 0xFFFFFFFF itself is refused as a card number, since it would read back as no
    // card; 0xFFFFFFFE is the highest accepted.
    if (s.card >= kNoCard) {
        Refuse(why, UsbStaffRefusal::Card);
        return std::nullopt;
    }
    QByteArray r(DiskRecordSize(kind), char(0));
    PutBE(r, 0, s.userId, kUserIdBytes);
    r.replace(kPasswordAt, o.passwordBytes, *password);
    PutBE(r, o.card, s.card == 0 ? kNoCard : s.card, 4);
    QByteArray name;
    switch (kind) {
    case DiskFileKind::Staff39: name = EncodeWideField(s.name, int(o.nameBytes / 2)); break;
    case DiskFileKind::Staff82: name = EncodeTerminalText(s.name, TextRegime::Utf8, o.nameBytes); break;
    default: name = EncodeTerminalText(s.name, TextRegime::Ansi, o.nameBytes); break;
    }
    // Replacing exactly as many bytes as the encoded name has keeps the record's length; the rest
    // of the field stays zero.
    r.replace(o.name, name.size(), name);
    r[o.department] = char(s.department);
    r[o.department + 1] = char(s.group);
    r[o.department + 2] = char(s.verifyMode);
    quint8 privilege = s.mgFlag == kAdminFlag ? kAdminByte : kUserByte;
    // The flag marks a card number that uses its top byte: 0x00FFFFFF leaves a user at 0x40,
    // 0x01000000 makes it 0x50.
    if (s.card != 0 && (s.card >> 24) != 0)
        privilege |= kCardByteFlag;
    r[o.privilege] = char(privilege);
    return r;
}

UsbTemplateEntry DecodeUsbTemplateEntry(QByteArrayView entry)
{
    Q_ASSERT(entry.size() >= kDiskTemplateEntrySize);
    UsbTemplateEntry e;
    e.userId = GetBE(entry, 0, kUserIdBytes);
    e.finger = U8(entry, kFingerAt);
    e.data = entry.sliced(kTemplateAt, kFingerprintTemplateSize).toByteArray();
    return e;
}

std::optional<QByteArray> EncodeUsbTemplateEntry(const UsbTemplateEntry& e)
{
    // The finger takes one byte and the id five, so anything beyond those ranges, or a template of
    // another size, is refused rather than cut.
    if (e.data.size() != kFingerprintTemplateSize || e.userId > kMaxDiskUserId || e.finger < 0 || e.finger > 0xFF)
        return std::nullopt;
    QByteArray out;
    out.reserve(kDiskTemplateEntrySize);
    AppendBE(out, e.userId, kUserIdBytes);
    out.append(char(e.finger));
    out += e.data;
    return out;
}

bool CsvHeaderOk(const QString& line)
{
    return !line.isEmpty() && line.contains(u',');
}

bool CsvRecordsEnd(const QString& line)
{
    return line.isEmpty() || line.startsWith(u',');
}

CsvRecord SplitCsvRecord(const QString& line)
{
    QStringList fields;
    qsizetype from = 0;
    // At most eleven commas split the line. "1,,42,,,D,T,,,,,a,b" gives user 42, date D, time T
    // and the status "a,b".
    while (fields.size() < kCsvStatusField) {
        const qsizetype comma = line.indexOf(u',', from);
        if (comma < 0)
            break;
        fields << line.mid(from, comma - from);
        from = comma + 1;
    }
    // The last field takes the rest of the line, commas and all.
    fields << line.mid(from);
    // A line with too few fields yields empty strings instead of an index out of range.
    const auto field = [&fields](int i) { return i < fields.size() ? fields[i] : QString(); };
    CsvRecord r;
    r.userId = field(2);
    r.date = field(5);
    r.time = field(6);
    r.status = fields.size() > kCsvStatusField ? fields[kCsvStatusField] : QString();
    return r;
}

QString CsvRecordLine(const CsvRecord& r, int number)
{
    // Fields that are not set stay empty but keep their commas, so the positions match those
    // SplitCsvRecord reads. The number in front also keeps the line from starting with a comma,
    // which CsvRecordsEnd would take as the end. Nothing is quoted, so only the status, being
    // last, may contain commas.
    QStringList fields(kCsvStatusField + 1);
    fields[0] = QString::number(number);
    fields[2] = r.userId;
    fields[5] = r.date;
    fields[6] = r.time;
    fields[kCsvStatusField] = r.status;
    return fields.join(u',');
}

// No value means that the header line is not acceptable; a header without records gives an empty
// list.
std::optional<QList<CsvRecord>> ReadRecordsCsv(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    if (lines.isEmpty() || !CsvHeaderOk(lines.first()))
        return std::nullopt;
    QList<CsvRecord> records;
    // Reading stops at the first empty line or line with a leading comma, and later lines are not
    // looked at. The empty piece that split() leaves after a final newline ends the loop in the
    // same way.
    for (qsizetype i = 1; i < lines.size() && !CsvRecordsEnd(lines[i]); ++i)
        records << SplitCsvRecord(lines[i]);
    return records;
}

}  // namespace quorvel
