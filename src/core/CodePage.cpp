/*
 * Converts text through ICU. The public functions end in toWide or fromWide, which open a
 * converter for each call and close it on return. The buffered variants cut the text at the first
 * NUL, then by UTF-16 units, then by bytes. The shared state is the language's code page and the
 * remembered answer for it, both consulted when code page 0 is resolved through AnsiCodePage.
 */
#include "CodePage.h"

#include <QList>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <atomic>
#include <memory>
#include <vector>

namespace quorvel {

namespace {

QByteArray localeTerritory(const QByteArray& value)
{
    // "zh_TW.UTF-8@euro" -> "zh_TW"
    QByteArray v = value;
    const int dot = v.indexOf('.');
    if (dot >= 0)
        v.truncate(dot);
    const int at = v.indexOf('@');
    if (at >= 0)
        v.truncate(at);
    return v;
}

std::atomic<int> languageCodePage{0};
// Both halves share one atomic so that a reader never pairs one page with the answer for another.
// 0 means nothing is remembered yet; a stored value is never 0, since the answer is at least a
// positive code page.
std::atomic<quint64> languageAnswer{0};  // the page (high half) and AnsiCodePageFor's answer for it

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(unsigned codePage)
{
    // AnsiCodePage may come back here through CodePageAvailable, but only with a positive page, so
    // the recursion ends after one step.
    if (codePage == 0)
        codePage = static_cast<unsigned>(AnsiCodePage());
    const QByteArray number = QByteArray::number(codePage);
    QList<QByteArray> names;
    if (codePage == 65001)
        names << "UTF-8";
    else if (codePage == 1200)
        names << "UTF-16LE";
    else if (codePage == 20127)
        names << "US-ASCII";
    // ICU knows code pages under differing names, so several are tried and the first that opens
    // wins: 936 is tried as "windows-936", "cp936", then "ibm-936".
    names << "windows-" + number << "cp" + number << "ibm-" + number;
    for (const QByteArray& name : names) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* c = ucnv_open(name.constData(), &status);
        if (U_SUCCESS(status) && c) {
            // The Windows default replacement for a character that does not fit.
            UErrorCode subst = U_ZERO_ERROR;
            // The status is not looked at: a converter that refuses a one-byte substitute keeps
            // its own and is still returned.
            ucnv_setSubstChars(c, "?", 1, &subst);
            return Converter(c);
        }
        if (c)
            ucnv_close(c);
    }
    return nullptr;
}

QString toWide(unsigned codePage, const char* data, int length)
{
    if (length <= 0)
        return {};
    Converter c = openConverter(codePage);
    if (!c)
        return {};
    // Two units for each byte and four spare, so 10 bytes get room for 24 units. The QString below
    // copies the n units in use before the vector goes.
    std::vector<UChar> out(static_cast<size_t>(length) * 2 + 4);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(c.get(), out.data(), static_cast<int32_t>(out.size()), data, length, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return {};
    return QString(reinterpret_cast<const QChar*>(out.data()), n);
}

// Substitutes as the converter's default does, and counts each character that
// had no form of its own.
void countingSubstitute(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
                        UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* status)
{
    // ICU also calls back for resets and on closing, which stand for no character. The closing
    // call matters: in fromWide `count` is destroyed before the converter, so the context must not
    // be touched then.
    if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
        ++*static_cast<qsizetype*>(const_cast<void*>(context));
    // The context is given as null because ICU would read it as an option of its own callback;
    // null means substitute in every case.
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, status);
}

QByteArray fromWide(unsigned codePage, const QString& text, qsizetype* replaced = nullptr)
{
    if (text.isEmpty())
        return {};
    Converter c = openConverter(codePage);
    if (!c)
        return {};
    qsizetype count = 0;
    if (replaced) {
        UErrorCode set = U_ZERO_ERROR;
        UConverterFromUCallback oldCallback = nullptr;
        const void* oldContext = nullptr;
        ucnv_setFromUCallBack(c.get(), countingSubstitute, &count, &oldCallback, &oldContext, &set);
    }
    // The macro allows for the widest character of this code page; the surplus is cut off once n
    // is known.
    const int32_t capacity = UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(c.get())) + 4;
    QByteArray out(capacity, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(c.get(), out.data(), capacity, reinterpret_cast<const UChar*>(text.utf16()),
                                      static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return {};
    out.truncate(n);
    // Added only after a successful conversion, so a failure leaves the caller's number as it was.
    if (replaced)
        *replaced += count;
    return out;
}

QString upToNul(const QString& s)
{
    const qsizetype nul = s.indexOf(QChar(u'\0'));
    return nul < 0 ? s : s.left(nul);
}

QByteArray upToNul(const QByteArray& s)
{
    const qsizetype nul = s.indexOf('\0');
    return nul < 0 ? s : s.left(nul);
}

// At most `maxUnits` UTF-16 units, never splitting a surrogate pair.
QString cutWide(const QString& s, qsizetype maxUnits)
{
    if (s.size() <= maxUnits)
        return s;
    qsizetype n = maxUnits;
    if (n > 0 && s.at(n - 1).isHighSurrogate())
        --n;
    return s.left(n);
}

// Converts character by character until the byte limit would be passed, so the
// result never ends inside a multi-byte character.
QByteArray fromWideLimited(unsigned codePage, const QString& text, qsizetype maxBytes)
{
    // The whole text is tried first; the slow loop, which opens a converter for every character,
    // runs only when the result is too long.
    QByteArray all = fromWide(codePage, text);
    if (all.size() <= maxBytes)
        return all;
    QByteArray out;
    // A surrogate pair is converted as one piece, since neither half has a meaning alone. With 511
    // characters of three UTF-8 bytes each and a limit of 1023, the loop stops after 341.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray piece = fromWide(codePage, text.mid(i, len));
        // Stops at the first piece that does not fit, even if a later one would, so the result
        // stays a prefix of the text.
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
        i += len;
    }
    return out;
}

}  // namespace

int LocaleCodePage(const QByteArray& lcAll, const QByteArray& lcCtype, const QByteArray& lang)
{
    QByteArray value;
    // Only the first variable that is set counts, even when it names no region: LC_ALL=C with
    // LANG=ja_JP.UTF-8 gives 0.
    for (const QByteArray& v : {lcAll, lcCtype, lang}) {
        if (!v.isEmpty()) {
            value = v;
            break;
        }
    }
    const QByteArray t = localeTerritory(value);
    if (t.startsWith("zh_TW") || t.startsWith("zh_HK") || t.startsWith("zh_MO"))
        return 950;
    if (t.startsWith("zh_CN") || t.startsWith("zh_SG"))
        return 936;
    // Compared whole or with the underscore, because a bare prefix would also match other
    // languages: "kok_IN" starts with "ko" but is not Korean.
    if (t == "ja" || t.startsWith("ja_"))
        return 932;
    if (t == "ko" || t.startsWith("ko_"))
        return 949;
    return 0;
}

int AnsiCodePageFor(int localeCodePage, int languagePageCode)
{
    // The locale's page is taken without asking for a converter; only the language's page has to
    // prove available.
    if (localeCodePage > 0)
        return localeCodePage;
    if (languagePageCode > 0 && CodePageAvailable(static_cast<unsigned>(languagePageCode)))
        return languagePageCode;
    return 1252;
}

void SetLanguageCodePage(int pageCode)
{
    languageCodePage = pageCode;
}

int AnsiCodePage()
{
    // Initialised on the first call and kept for the life of the process, so later changes to the
    // environment have no effect.
    static const int locale = LocaleCodePage(qgetenv("LC_ALL"), qgetenv("LC_CTYPE"), qgetenv("LANG"));
    if (locale > 0)
        return locale;
    // Asked at every conversion: whether the language's converter exists is
    // looked up once per language, the answer kept beside the page it is for.
    const int page = languageCodePage;
    const quint64 known = languageAnswer;
    if (known != 0 && static_cast<int>(known >> 32) == page)
        return static_cast<int>(known & 0xFFFFFFFFu);
    // Threads arriving together may each do the lookup and store the result. For page 936 the
    // stored value holds 936 in the high half, and 936 or, without a converter, 1252 in the low
    // half.
    const int cp = AnsiCodePageFor(0, page);
    languageAnswer = (static_cast<quint64>(static_cast<quint32>(page)) << 32) | static_cast<quint32>(cp);
    return cp;
}

bool CodePageAvailable(unsigned codePage)
{
    // Opens a real converter and closes it at once, which is why AnsiCodePage remembers the
    // answer.
    return openConverter(codePage) != nullptr;
}

QString AnsiToWideCP(unsigned codePage, const QByteArray& text)
{
    return toWide(codePage, text.constData(), static_cast<int>(text.size()));
}

QByteArray WideToAnsiCP(unsigned codePage, const QString& text)
{
    return fromWide(codePage, upToNul(text));
}

QByteArray WideToAnsiCounted(unsigned codePage, const QString& text, qsizetype* replaced)
{
    qsizetype count = 0;
    QByteArray out = fromWide(codePage, text, &count);
    if (replaced)
        *replaced += count;
    return out;
}

std::optional<QByteArray> WideToAnsiExact(unsigned codePage, const QString& text)
{
    if (text.isEmpty())
        return QByteArray();
    qsizetype replaced = 0;
    // The text is not empty here, so an empty result means that the conversion failed.
    QByteArray out = fromWide(codePage, text, &replaced);
    // A best-fit mapping reads back as another character.
    if (replaced > 0 || out.isEmpty() || AnsiToWideCP(codePage, out) != text)
        return std::nullopt;
    return out;
}

QByteArray WideToAnsiBuf(const QString& text, unsigned codePage)
{
    // One unit and one byte of each buffer size are left out, as for a terminating NUL, which
    // gives the limits 511 and 1023.
    const QString wide = cutWide(upToNul(text), kWideBufferChars - 1);
    return fromWideLimited(codePage, wide, kAnsiBufferBytes - 1);
}

QByteArray AnsiToUtf8CP(unsigned codePage, const QByteArray& text)
{
    // The NUL is looked for in the bytes, before they are converted; the unit limit then applies
    // to the UTF-16 text in between, and the byte limit to the UTF-8 result.
    const QString wide = cutWide(AnsiToWideCP(codePage, upToNul(text)), kWideBufferChars - 1);
    return fromWideLimited(65001, wide, kAnsiBufferBytes - 1);
}

QByteArray Utf8ToAnsiCP(unsigned codePage, const QByteArray& text)
{
    const QString wide = cutWide(AnsiToWideCP(65001, upToNul(text)), kWideBufferChars - 1);
    return fromWideLimited(codePage, wide, kAnsiBufferBytes - 1);
}

}  // namespace quorvel
