#include "GbkBig5.h"

namespace quorvel {

#include "CodePairs.inc"

namespace {

// Binary search over the keys; on a hit in a run of equal keys (only the GBK
// table has them) the first entry of the run counts.
int32_t lookup(const std::array<TCodePair, kCodePairCount>& table, int32_t code)
{
    int low = 0;
    int high = kCodePairCount - 1;
    while (low <= high) {
        int probe = (low + high) / 2;
        const int32_t key = table[probe].SrcCode;
        if (key == code) {
            while (probe > 0 && table[probe - 1].SrcCode == code)
                --probe;
            return table[probe].DstCode;
        }
        if (key < code)
            low = probe + 1;
        else
            high = probe - 1;
    }
    return code;
}

QByteArray codeBytes(int32_t code)
{
    const char bytes[2] = {static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
    return QByteArray(bytes, 2);
}

QByteArray convert(const QByteArray& text, const std::array<TCodePair, kCodePairCount>& table)
{
    // Every code gives two bytes for two, so the output is never longer.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(text.constData());
    const auto* end = p + text.size();
    int lead = -1;
    for (; p != end; ++p) {
        const unsigned char b = *p;
        if (lead >= 0) {
            const int32_t code = lookup(table, lead * 256 + b);
            *o++ = static_cast<char>((code >> 8) & 0xFF);
            *o++ = static_cast<char>(code & 0xFF);
            lead = -1;
        } else if (b < 0x80) {
            *o++ = static_cast<char>(b);
        } else {
            lead = b;
        }
    }
    out.truncate(static_cast<qsizetype>(o - out.constData()));
    return out;
}

}  // namespace

void InitCodeTables()
{
}

QByteArray GbkToBig5Char(int32_t code)
{
    return codeBytes(lookup(GbkToBig5Pairs, code));
}

QByteArray Big5ToGbkChar(int32_t code)
{
    return codeBytes(lookup(Big5ToGbkPairs, code));
}

QByteArray GbkToBig5(const QByteArray& text)
{
    return convert(text, GbkToBig5Pairs);
}

QByteArray Big5ToGbk(const QByteArray& text)
{
    return convert(text, Big5ToGbkPairs);
}

}  // namespace quorvel
