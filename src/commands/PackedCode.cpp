/*
 * Converts between a code's decimal text and its packed bytes, for both the 3-byte and the 4-byte
 * size. The digit count is stored beside the value because the number alone would lose leading
 * zeros.
 */
#include "PackedCode.h"

#include "DecimalText.h"

namespace quorvel {

namespace {

constexpr quint8 kNoCode = 0xFF;
constexpr qsizetype kMaxLeadingZeros = 5;

bool KnownSize(qsizetype size)
{
    return size == kPackedCodeSize || size == kWidePackedCodeSize;
}

// Bits of the value: the low nibble of the first byte and the bytes after it.
int ValueBits(qsizetype size)
{
    // Three bytes give 4 + 16 = 20 bits, four bytes 28.
    return 4 + 8 * int(size - 1);
}

}  // namespace

QString DecodePackedCode(QByteArrayView bytes, qsizetype size)
{
    if (!KnownSize(size) || bytes.size() < size)
        return {};
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (b[0] == kNoCode)
        return {};
    const qsizetype digits = b[0] >> 4;
    quint32 value = b[0] & 0x0F;
    for (qsizetype i = 1; i < size; ++i)
        value = (value << 8) | b[i];
    if (digits == 0)
        return {};
    QString text = QString::number(value);
    // 40 00 07 has count 4 and value 7 and gives 0007; with count 8 the limit of five zeros gives
    // 000007.
    if (text.size() < digits)
        text.prepend(QString(qMin(digits - text.size(), kMaxLeadingZeros), u'0'));
    else if (text.size() > digits)
        text = text.right(digits);
    return text;
}

std::optional<QByteArray> EncodePackedCode(const QString& text, qsizetype size)
{
    if (!KnownSize(size))
        return std::nullopt;
    if (text.isEmpty())
        return QByteArray(size, char(kNoCode));
    const int bits = ValueBits(size);
    const std::optional<quint64> digits = ParseDigits(text, kPackedCodeMaxDigits);
    if (!digits || *digits >= (quint64(1) << bits))
        return std::nullopt;
    const quint32 value = quint32(*digits);
    // For 0123 in three bytes the first byte is 40 (count 4, top nibble 0), and the shifts 8 and 0
    // add 00 and 7B.
    const quint8 first = quint8((quint32(text.size()) << 4) | (value >> (bits - 4)));
    if (first == kNoCode)
        return std::nullopt;
    QByteArray out;
    out.append(char(first));
    for (int shift = bits - 12; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
    return out;
}

}  // namespace quorvel
