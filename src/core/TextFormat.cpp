/*
 * Fills the placeholders of a message text from a list of arguments. FormatText scans the pattern
 * once, copies plain text, parses each placeholder and lets formatOne turn the argument into text;
 * width and alignment are applied afterwards to the finished piece. An argument is fetched only
 * after its index is checked against the list.
 */
#include "TextFormat.h"

namespace quorvel {

namespace {

QString formatOne(QChar type, const QVariant& arg, int precision)
{
    const QChar t = type.toLower();
    if (t == u's') {
        QString s = arg.toString();
        if (precision >= 0)
            s.truncate(precision);
        return s;
    }
    bool ok = false;
    const qlonglong n = arg.toLongLong(&ok);
    // An argument that is no integer is shown as its own text, without precision: "abc" for %d
    // gives "abc".
    if (!ok)
        return arg.toString();
    QString digits;
    bool negative = false;
    if (t == u'x') {
        // A negative 32-bit value shows as its 32-bit pattern, as the texts expect.
        const qulonglong bits = (n < 0 && n >= -0x80000000LL) ? (static_cast<qulonglong>(n) & 0xFFFFFFFFULL)
                                                               : static_cast<qulonglong>(n);
        digits = QString::number(bits, 16);
        if (type == u'X')
            digits = digits.toUpper();
    } else if (t == u'u') {
        digits = QString::number(static_cast<qulonglong>(n));
    } else {
        negative = n < 0;
        // The negation is done unsigned, since the lowest qlonglong has no positive counterpart
        // and negating it signed would overflow.
        digits = QString::number(negative ? -static_cast<qulonglong>(n) : static_cast<qulonglong>(n));
    }
    // Precision is the least number of digits, and the sign comes after the zeros: %.2d turns 5
    // into "05" and -5 into "-05".
    if (precision > digits.size())
        digits = QString(precision - digits.size(), u'0') + digits;
    return negative ? u'-' + digits : digits;
}

}  // namespace

QString FormatText(const QString& pattern, const QVariantList& args)
{
    QString out;
    out.reserve(pattern.size() + 16);
    qsizetype next = 0;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < n && pattern[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // %[index:][-][width][.precision]type
        qsizetype j = i + 1;
        // Reads at most six digits, so toInt cannot overflow. Without a digit, j and the value
        // stay as they were.
        auto readNumber = [&](int* value) {
            const qsizetype begin = j;
            while (j < n && pattern[j].isDigit() && j - begin < 6)
                ++j;
            if (j == begin)
                return false;
            *value = pattern.mid(begin, j - begin).toInt();
            return true;
        };
        int index = -1;
        bool leftAlign = false;
        int width = -1;
        int precision = -1;
        {
            // Digits here may be an index or a width, and only a colon tells. For "%5s" the 5 is
            // read, no colon follows, and j goes back so that it is read again as the width.
            const qsizetype save = j;
            int v = 0;
            if (readNumber(&v) && j < n && pattern[j] == u':') {
                index = v;
                ++j;
            } else {
                j = save;
            }
        }
        if (j < n && pattern[j] == u'-') {
            leftAlign = true;
            ++j;
        }
        readNumber(&width);
        if (j < n && pattern[j] == u'.') {
            ++j;
            if (!readNumber(&precision))
                precision = 0;
        }
        // Only the percent sign is written and i stays on it, so the loop copies the characters
        // after it as plain text.
        if (j >= n || QStringLiteral("sduxX").indexOf(pattern[j]) < 0) {
            out += c;  // not a placeholder we know: keep the text as written
            continue;
        }
        const QChar type = pattern[j];
        // Indexes count from 0, and an explicit one moves the sequence: "%1:s %s" takes arguments
        // 1 and 2.
        const qsizetype argIndex = index >= 0 ? index : next;
        next = argIndex + 1;
        QString piece;
        if (argIndex < args.size())
            piece = formatOne(type, args[argIndex], precision);
        // A width above 1024 is ignored, so a text cannot ask for huge padding.
        if (width > piece.size() && width <= 1024) {
            const QString pad(width - piece.size(), u' ');
            piece = leftAlign ? piece + pad : pad + piece;
        }
        out += piece;
        i = j;
    }
    return out;
}

}  // namespace quorvel
