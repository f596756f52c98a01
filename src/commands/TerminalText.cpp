/*
 * Converts staff texts between a terminal's bytes and QString, in both directions. Reading and
 * writing must use the same regime, since the bytes themselves do not tell which one they are in.
 * The byte-limited writers share one walk, FitChars, which measures each character in its encoded
 * form; the wide-field pair works on code units and needs no regime.
 */
#include "TerminalText.h"

#include "CodePage.h"
#include "GbkBig5.h"
#include "ModelFeatures.h"

namespace quorvel {

namespace {

constexpr int kFeatureUtf8Texts = 7;
constexpr int kFeatureNoBig5 = 8;
constexpr unsigned kBig5CodePage = 950;

QByteArrayView UpToNul(QByteArrayView field)
{
    const qsizetype end = field.indexOf('\0');
    return end < 0 ? field : field.first(end);
}

QByteArray CharBytes(const QString& ch, TextRegime regime)
{
    switch (regime) {
    case TextRegime::Utf8: return ch.toUtf8();
    case TextRegime::GbkBig5: return Big5ToGbk(WideToAnsiCP(kBig5CodePage, ch));
    case TextRegime::Ansi: break;
    }
    return WideToAnsiCP(0, ch);
}

// Walks the text's characters (a surrogate pair is one) up to its first NUL,
// while each one's bytes still fit; returns where it stopped.
template <typename Take>
qsizetype FitChars(const QString& text, qsizetype maxBytes, TextRegime regime, Take take)
{
    // Each character is encoded on its own, so a cut cannot fall inside one. With maxBytes 10 and
    // three-byte UTF-8 characters, three are taken (9 bytes) and the fourth, which would make 12,
    // ends the walk.
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size() && text[i] != QChar(0)) {
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QString ch = text.mid(i, len);
        const QByteArray bytes = CharBytes(ch, regime);
        if (used + bytes.size() > maxBytes)
            break;
        used += bytes.size();
        take(bytes);
        i += len;
    }
    return i;
}

}  // namespace

TextRegime TerminalTextRegime(const QString& model, int ansiCodePage)
{
    // Tested first, so a model with feature 7 gets UTF-8 even on a PC with code page 950.
    if (HasModelFeature(model, kFeatureUtf8Texts))
        return TextRegime::Utf8;
    if (ansiCodePage == int(kBig5CodePage) && !HasModelFeature(model, kFeatureNoBig5))
        return TextRegime::GbkBig5;
    return TextRegime::Ansi;
}

TextRegime TerminalTextRegime(const QString& model)
{
    return TerminalTextRegime(model, AnsiCodePage());
}

QString DecodeTerminalText(QByteArrayView field, TextRegime regime)
{
    const QByteArray bytes = UpToNul(field).toByteArray();
    switch (regime) {
    case TextRegime::Utf8: return QString::fromUtf8(bytes);
    case TextRegime::GbkBig5: return AnsiToWideCP(kBig5CodePage, GbkToBig5(bytes));
    case TextRegime::Ansi: break;
    }
    return AnsiToWideCP(0, bytes);
}

QByteArray EncodeTerminalText(const QString& text, TextRegime regime, qsizetype maxBytes)
{
    QByteArray out;
    FitChars(text, maxBytes, regime, [&](const QByteArray& b) { out += b; });
    return out;
}

QString DecodeWideField(QByteArrayView field)
{
    QString text;
    const auto* b = reinterpret_cast<const unsigned char*>(field.data());
    for (qsizetype i = 0; i + 1 < field.size(); i += 2) {
        // The unsigned pointer keeps bytes of 0x80 and above from being sign-extended; 0x4E, 0x2D
        // give 0x4E2D.
        const char16_t unit = char16_t((b[i] << 8) | b[i + 1]);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

QByteArray EncodeWideField(const QString& text, int units)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < text.size() && i < units && text[i] != QChar(0)) {
        // With units 10, a pair whose high half would be unit 9 is dropped and that unit becomes
        // padding.
        if (text[i].isHighSurrogate() && (i + 1 >= units || i + 1 >= text.size() || !text[i + 1].isLowSurrogate()))
            break;
        const char16_t u = text[i].unicode();
        out.append(char(u >> 8));
        out.append(char(u & 0xFF));
        ++i;
        // The check above has made sure that the low half exists and fits.
        if (text[i - 1].isHighSurrogate()) {
            const char16_t low = text[i].unicode();
            out.append(char(low >> 8));
            out.append(char(low & 0xFF));
            ++i;
        }
    }
    out.append(QByteArray(2 * qsizetype(units) - out.size(), char(0)));
    return out;
}

QString FitAnsiBytes(const QString& text, qsizetype maxBytes)
{
    // Only the stopping index matters here, so the encoded bytes are discarded.
    return text.left(FitChars(text, maxBytes, TextRegime::Ansi, [](const QByteArray&) {}));
}

}  // namespace quorvel
