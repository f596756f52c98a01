// Converts 10 MB of mixed GBK text (ASCII words and Chinese characters) to
// Big5 and the resulting Big5 text back, and the same texts with ICU in the
// same run: once through the plain converters (code page -> UTF-16 -> other
// code page, no character changes) and once with the transliterator between
// them, which changes characters as the tables do.
//
// Figures are MB (10^6 bytes) of input per second, best of several runs.

#include "GbkBig5.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace quorvel;

namespace {

// Measures how fast the code-pair tables convert between GBK and Big5, with ICU doing the same
// work for comparison. mixedGbkText makes a repeatable text from the tables' own keys, and
// GbkToBig5 turns it into the Big5 input that every reverse run shares. bestSeconds times each
// conversion, and icuConvert serves both ICU variants, with or without a transliterator.
// InitCodeTables has to come first, and an ICU error ends the program with exit code 1.
constexpr qsizetype kTextBytes = 10 * 1000 * 1000;

QByteArray mixedGbkText()
{
    std::vector<int32_t> chars;
    // Collects the source codes to draw from. Keys of 0x3F3F, two ASCII question marks as bytes,
    // are left out, and a run of equal neighbouring keys counts once.
    for (const TCodePair& p : GbkToBig5Pairs)
        if (p.SrcCode != 0x3F3F && (chars.empty() || chars.back() != p.SrcCode))
            chars.push_back(p.SrcCode);
    // Common characters dominate real names and messages; favour the GB2312
    // area but draw from every key.
    uint32_t seed = 12345;
    // A linear congruential generator that wraps at 32 bits. Its low bits repeat after very few
    // steps, so they are shifted out before callers take small remainders. The fixed seed gives
    // the same text on each run.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    QByteArray text;
    // The last turn can start one byte short and add at most 9 (8 letters and a space), so 16
    // spare bytes prevent a reallocation.
    text.reserve(kTextBytes + 16);
    while (text.size() < kTextBytes) {
        // One turn in four writes a word, 5.5 bytes on average with its space; the others write 2
        // bytes. That makes about 5.5 of every 11.5 bytes ASCII.
        if (next() % 4 == 0) {
            const int len = 1 + next() % 8;
            for (int i = 0; i < len; ++i)
                text += static_cast<char>("abcdefghijklmnopqrstuvwxyz0123456789"[next() % 36]);
            text += ' ';
        } else {
            const int32_t c = chars[next() % chars.size()];
            text += static_cast<char>(c >> 8);
            text += static_cast<char>(c & 0xFF);
        }
    }
    text.truncate(kTextBytes);
    // A high byte after an ASCII-range byte cannot complete a pair, so it is a lead byte whose
    // partner was cut off. A space replaces it and keeps the length at exactly 10000000.
    if (static_cast<unsigned char>(text.back()) >= 0x80 && static_cast<unsigned char>(text[text.size() - 2]) < 0x80)
        text.back() = ' ';
    return text;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open(const char* name)
{
    UErrorCode st = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &st));
    if (U_FAILURE(st)) {
        std::fprintf(stderr, "cannot open %s: %s\n", name, u_errorName(st));
        std::exit(1);
    }
    return c;
}

std::unique_ptr<icu::Transliterator> transliterator(const char* id)
{
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance(icu::UnicodeString(id, -1, US_INV), UTRANS_FORWARD, st));
    if (U_FAILURE(st)) {
        std::fprintf(stderr, "cannot open %s: %s\n", id, u_errorName(st));
        std::exit(1);
    }
    return t;
}

// Code page -> UTF-16 -> optional transliteration -> code page.
QByteArray icuConvert(UConverter* from, UConverter* to, icu::Transliterator* t, const QByteArray& in)
{
    // ICU calls do nothing once the status holds an error, so the single check after extract also
    // covers a failed decode.
    UErrorCode st = U_ZERO_ERROR;
    icu::UnicodeString wide(in.constData(), static_cast<int32_t>(in.size()), from, st);
    if (t)
        t->transliterate(wide);
    // Both code pages need at most two bytes per UTF-16 unit. If the room were still too small,
    // extract would report an overflow, which the check below treats as a failure.
    QByteArray out(wide.length() * 2 + 16, Qt::Uninitialized);
    const int32_t n = wide.extract(out.data(), static_cast<int32_t>(out.size()), to, st);
    if (U_FAILURE(st)) {
        std::fprintf(stderr, "ICU conversion failed: %s\n", u_errorName(st));
        std::exit(1);
    }
    out.truncate(n);
    return out;
}

// The minimum is kept because other load on the machine can only lengthen a run.
double bestSeconds(int runs, const std::function<void()>& work)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// A volatile write cannot be optimised away, so each timed conversion's result counts as used.
volatile qsizetype sink;

}  // namespace

int main()
{
    InitCodeTables();
    const QByteArray gbk = mixedGbkText();
    const QByteArray big5 = GbkToBig5(gbk);
    const double mb = gbk.size() / 1e6;

    Converter cp936 = open("windows-936");
    Converter cp950 = open("windows-950");
    auto toTraditional = transliterator("Simplified-Traditional");
    auto toSimplified = transliterator("Traditional-Simplified");

    const double tablesToBig5 = bestSeconds(5, [&] { sink = GbkToBig5(gbk).size(); });
    const double tablesToGbk = bestSeconds(5, [&] { sink = Big5ToGbk(big5).size(); });
    const double plainToBig5 = bestSeconds(5, [&] { sink = icuConvert(cp936.get(), cp950.get(), nullptr, gbk).size(); });
    const double plainToGbk = bestSeconds(5, [&] { sink = icuConvert(cp950.get(), cp936.get(), nullptr, big5).size(); });
    // One run instead of five, so these two figures have no best-of selection behind them.
    const double translitToBig5 =
        bestSeconds(1, [&] { sink = icuConvert(cp936.get(), cp950.get(), toTraditional.get(), gbk).size(); });
    const double translitToGbk =
        bestSeconds(1, [&] { sink = icuConvert(cp950.get(), cp936.get(), toSimplified.get(), big5).size(); });

    std::printf("text: %.1f MB GBK, %.1f MB Big5 (ASCII words and Chinese characters)\n", mb, big5.size() / 1e6);
    std::printf("%-44s %12s %12s\n", "MB/s", "GBK->Big5", "Big5->GBK");
    std::printf("%-44s %12.1f %12.1f\n", "code-pair tables", mb / tablesToBig5, mb / tablesToGbk);
    std::printf("%-44s %12.1f %12.1f\n", "ICU converters via UTF-16", mb / plainToBig5, mb / plainToGbk);
    std::printf("%-44s %12.1f %12.1f\n", "ICU converters + transliterator", mb / translitToBig5, mb / translitToGbk);
    // Dividing times gives the speed ratio, as the text size cancels out: 0.30 s for ICU over 0.10
    // s for the tables prints 3.00, and values above 1 mean the tables are faster.
    std::printf("ratio tables / ICU converters: %.2f and %.2f\n", plainToBig5 / tablesToBig5, plainToGbk / tablesToGbk);
    std::printf("ratio tables / ICU with transliterator: %.1f and %.1f\n", translitToBig5 / tablesToBig5,
                translitToGbk / tablesToGbk);
    return 0;
}
