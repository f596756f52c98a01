/*
 * Names, reads and writes the template files kept per user under the program folder. A fingerprint
 * template is written as two frames, one for each half, with delimiters, escaped bytes and a sum;
 * an iris template is plain bytes of a fixed size. The path builders return an empty text for
 * numbers out of range, and the functions that read or save refuse an empty path, so a path can be
 * handed on without a check between. DecodeTemplateFile undoes EncodeTemplateFile, and saving ends
 * in SaveFileAtomically.
 */
#include "TemplateFiles.h"

#include "DecimalText.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace quorvel {

namespace {

// The delimiter and the escaping are those of SLIP: inside a frame 0xC0 is written as 0xDB 0xDC
// and 0xDB as 0xDB 0xDD. In an encoded file a bare 0xC0 is therefore a frame end.
constexpr quint8 kEnd = 0xC0;
constexpr quint8 kEsc = 0xDB;
constexpr quint8 kEscEnd = 0xDC;
constexpr quint8 kEscEsc = 0xDD;
constexpr quint8 kFirstType = 2;
constexpr quint8 kSecondType = 8;
// 0xA9 is 169, the size of one half, so it has to agree with kTemplateHalfSize.
constexpr quint8 kHalfLength = 0xA9;
// Counted without escapes: delimiter 1, type 1, zeros 5, length 1, data 169, sum 2, delimiter 1.
constexpr qsizetype kFrameSize = kFramedFileSize / 2;  // 180
constexpr qsizetype kDataAt = 8;                       // in a frame
constexpr qsizetype kSumAt = kDataAt + kTemplateHalfSize;  // 177
constexpr int kFileIndexes = 10;

const char* const kTemplateFolder = "Template";
const char* const kPhotoFolder = "TemplatePhoto";

void PutEscaped(QByteArray& out, quint8 b)
{
    if (b == kEnd) {
        out.append(char(kEsc));
        out.append(char(kEscEnd));
    } else if (b == kEsc) {
        out.append(char(kEsc));
        out.append(char(kEscEsc));
    } else {
        out.append(char(b));
    }
}

QString InFolder(const QString& programDir, const char* folder, const QString& name)
{
    return QDir(programDir).filePath(QLatin1String(folder) + QLatin1Char('/') + name);
}

// char may be signed, in which case a plain b[i] would be negative for 0xC0 and never equal it.
quint8 At(const QByteArray& b, qsizetype i)
{
    return static_cast<quint8>(b[i]);
}

// One unescaped frame at `at` of u: delimiters, type, length byte and sum.
bool FrameOk(const QByteArray& u, qsizetype at, quint8 type)
{
    if (At(u, at) != kEnd || At(u, at + kFrameSize - 1) != kEnd || At(u, at + 1) != type
        || At(u, at + kDataAt - 1) != kHalfLength)
        return false;
    // The sum runs from the type byte to the last data byte and is stored high byte first. The
    // five filler bytes are not compared with zero, but they do count.
    quint32 sum = 0;
    for (qsizetype i = at + 1; i < at + kSumAt; ++i)
        sum += At(u, i);
    return (sum & 0xFFFF) == ((quint32(At(u, at + kSumAt)) << 8) | At(u, at + kSumAt + 1));
}

}  // namespace

// The comparison is exact; any other text, an empty one included, means fingerprint.
TemplateKind TemplateKindOf(const QString& model)
{
    return model == QLatin1String("NDNG7444") ? TemplateKind::Iris : TemplateKind::Fingerprint;
}

qsizetype TemplateSize(TemplateKind kind)
{
    return kind == TemplateKind::Iris ? kIrisTemplateSize : kFingerprintTemplateSize;
}

// The range is the one the path builders accept, so an id that passes here is not refused there. 0
// is no user.
std::optional<quint64> ParseUserId(const QString& text)
{
    const std::optional<quint64> v = ParseDigits(text, 13);
    if (!v || *v < 1 || *v > kMaxFileUserId)
        return std::nullopt;
    return v;
}

// User 7 with finger 3 gives Template/7_3.kor, or Template/7_3.irs for an iris.
QString TemplateFilePath(const QString& programDir, quint64 userId, int fingerIndex, TemplateKind kind)
{
    if (userId < 1 || userId > kMaxFileUserId || fingerIndex < 0 || fingerIndex >= kFileIndexes)
        return {};
    const QString ext = kind == TemplateKind::Iris ? QStringLiteral(".irs") : QStringLiteral(".kor");
    return InFolder(programDir, kTemplateFolder, QStringLiteral("%1_%2").arg(userId).arg(fingerIndex) + ext);
}

QString FaceFeaturePath(const QString& programDir, quint64 userId)
{
    if (userId < 1 || userId > kMaxFileUserId)
        return {};
    return InFolder(programDir, kTemplateFolder, QString::number(userId) + QStringLiteral(".dat"));
}

QString TemplatePhotoPath(const QString& programDir, quint64 userId, int photoIndex)
{
    if (userId < 1 || userId > kMaxFileUserId || photoIndex < 0 || photoIndex >= kFileIndexes)
        return {};
    return InFolder(programDir, kPhotoFolder, QStringLiteral("%1_%2.bmp").arg(userId).arg(photoIndex));
}

// Input longer than a template is allowed, and only its first two halves are used.
std::optional<QByteArray> EncodeTemplateFile(QByteArrayView t)
{
    if (t.size() < kFingerprintTemplateSize)
        return std::nullopt;
    QByteArray out;
    out.reserve(kMaxFramedFileSize);
    for (int k = 0; k < 2; ++k) {
        const quint8 type = k == 0 ? kFirstType : kSecondType;
        // The sum starts with the type and length bytes, as FrameOk counts them too; the five
        // zeros add nothing. A first half of zeros gives 2 + 169 = 171, stored as 00 AB. The
        // largest possible sum, 8 + 169 + 169 * 255 = 43272, fits in the two bytes.
        quint32 sum = type + kHalfLength;
        out.append(char(kEnd));
        PutEscaped(out, type);
        out.append(QByteArray(5, char(0)));
        PutEscaped(out, kHalfLength);
        for (qsizetype i = 0; i < kTemplateHalfSize; ++i) {
            const quint8 b = static_cast<quint8>(t[k * kTemplateHalfSize + i]);
            sum += b;
            PutEscaped(out, b);
        }
        // The sum bytes are escaped like the data, since either may happen to be 0xC0 or 0xDB.
        PutEscaped(out, quint8((sum >> 8) & 0xFF));
        PutEscaped(out, quint8(sum & 0xFF));
        out.append(char(kEnd));
    }
    return out;
}

std::optional<QByteArray> DecodeTemplateFile(QByteArrayView content)
{
    // Content of exactly the template size is taken as a plain template without frames and
    // returned unchecked.
    if (content.size() == kFingerprintTemplateSize)
        return content.toByteArray();
    // Escaping only adds bytes, so anything shorter than two bare frames cannot be complete.
    if (content.size() < kFramedFileSize || content.size() > kMaxFramedFileSize)
        return std::nullopt;
    // An escape byte produces nothing and stays pending until the next
    // 0xDC or 0xDD; any other byte is copied and leaves it pending.
    QByteArray u;
    u.reserve(kFramedFileSize);
    bool escaped = false;
    for (char c : content) {
        const quint8 b = static_cast<quint8>(c);
        quint8 out = b;
        if (b == kEsc) {
            escaped = true;
            continue;
        }
        if (escaped && b == kEscEnd) {
            out = kEnd;
            escaped = false;
        } else if (escaped && b == kEscEsc) {
            out = kEsc;
            escaped = false;
        }
        if (u.size() == kFramedFileSize)
            return std::nullopt;  // more than two frames hold
        u.append(char(out));
    }
    // The size is tested first because FrameOk indexes u without checking bounds.
    if (u.size() != kFramedFileSize || !FrameOk(u, 0, kFirstType) || !FrameOk(u, kFrameSize, kSecondType))
        return std::nullopt;
    // Joins bytes 8 to 176 and 188 to 356, the data of the two frames.
    return u.mid(kDataAt, kTemplateHalfSize) + u.mid(kFrameSize + kDataAt, kTemplateHalfSize);
}

std::optional<QByteArray> ReadTemplateFile(const QString& path, TemplateKind kind)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Checked before reading, so an oversized file is not loaded into memory.
    const qint64 size = f.size();
    const qint64 limit = kind == TemplateKind::Iris ? kIrisTemplateSize : kMaxFramedFileSize;
    if (size > limit)
        return std::nullopt;
    // One byte more than allowed tells a file that grew since its size was taken.
    const QByteArray content = f.read(limit + 1);
    if (kind == TemplateKind::Iris) {
        if (content.size() != kIrisTemplateSize)
            return std::nullopt;
        return content;
    }
    return DecodeTemplateFile(content);
}

// QSaveFile writes to a temporary file and replaces the target only in commit, so a failure leaves
// an existing file as it was. It does not create a missing folder.
bool SaveFileAtomically(const QString& path, QByteArrayView bytes)
{
    if (path.isEmpty())
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes.data(), bytes.size()) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// An iris template that is too long is cut to its fixed size, because ReadTemplateFile accepts no
// other.
bool SaveTemplateFile(const QString& path, QByteArrayView tmpl, TemplateKind kind)
{
    if (kind == TemplateKind::Iris) {
        if (tmpl.size() < kIrisTemplateSize)
            return false;
        return SaveFileAtomically(path, tmpl.first(kIrisTemplateSize));
    }
    const std::optional<QByteArray> file = EncodeTemplateFile(tmpl);
    return file && SaveFileAtomically(path, *file);
}

bool SaveBase64File(const QString& path, const QString& base64, qint64 length)
{
    if (path.isEmpty() || length <= 0)
        return false;
    QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    if (bytes.isEmpty())
        return false;
    // The given length is only an upper limit: 6 decoded bytes with length 5 are cut to 5, while
    // with length 9 all 6 are saved.
    if (length < bytes.size())
        bytes.truncate(length);
    return SaveFileAtomically(path, bytes);
}

// Digits are put in front from the lowest bit up: 5 gives "1", "01", "101", and with 8 digits
// "00000101". The width only pads and never cuts, so 5 with 2 digits stays "101". 0 with no digits
// gives an empty text.
QString IntToBinText(quint64 value, int digits)
{
    QString text;
    for (; value > 0; value /= 2)
        text.prepend(value % 2 ? u'1' : u'0');
    if (digits > text.size())
        text.prepend(QString(digits - text.size(), u'0'));
    return text;
}

}  // namespace quorvel
