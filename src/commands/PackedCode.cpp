#include "PackedCode.h"

#include "DecimalText.h"

namespace quorvel {

namespace {

constexpr quint8 kNoCode = 0xFF;
constexpr qsizetype kMaxLeadingZeros = 5;

}  // namespace

QString DecodePackedCode(QByteArrayView bytes)
{
    if (bytes.size() < kPackedCodeSize)
        return {};
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (b[0] == kNoCode)
        return {};
    const qsizetype digits = b[0] >> 4;
    const quint32 value = (quint32(b[0] & 0x0F) << 16) | (quint32(b[1]) << 8) | quint32(b[2]);
    if (digits == 0)
        return {};
    QString text = QString::number(value);
    if (text.size() < digits)
        text.prepend(QString(qMin(digits - text.size(), kMaxLeadingZeros), u'0'));
    else if (text.size() > digits)
        text = text.right(digits);
    return text;
}

std::optional<QByteArray> EncodePackedCode(const QString& text)
{
    if (text.isEmpty())
        return QByteArray(kPackedCodeSize, char(kNoCode));
    const std::optional<quint64> digits = ParseDigits(text, kPackedCodeMaxDigits);
    if (!digits || *digits >= kPackedCodeValueLimit)
        return std::nullopt;
    const quint32 value = quint32(*digits);
    const quint8 first = quint8((quint32(text.size()) << 4) | (value >> 16));
    if (first == kNoCode)
        return std::nullopt;
    QByteArray out;
    out.append(char(first));
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
    return out;
}

}  // namespace quorvel
