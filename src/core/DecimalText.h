#pragma once
// Numbers that arrive as text (ids and card numbers from the database, from
// files or from the face SDK) are taken only when the text is exactly
// decimal digits: no sign, no blanks, no other script's digits.

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace quorvel {

// The value of a text of 1 to maxDigits (at most 19) ASCII digits; nothing for anything else.
inline std::optional<quint64> ParseDigits(QStringView text, int maxDigits = 19)
{
    if (text.isEmpty() || text.size() > qMin(maxDigits, 19))
        return std::nullopt;
    quint64 v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + quint64(c.unicode() - u'0');
    }
    return v;
}

}  // namespace quorvel
