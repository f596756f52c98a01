// Writes the GBK/Big5 code-pair tables (src/textconv/CodePairs.inc) from ICU:
// the windows-950 and windows-936 converters say which character a code
// stands for, the "Traditional-Simplified" transliterator which simplified
// character a traditional one becomes, and "Simplified-Traditional" which Big5
// code a GBK code shared by several Big5 codes goes back to.
//
// Usage: gen_codepairs OUTPUT.inc [PACKAGE-NOTE]   (statistics go to stderr)

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/uscript.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kQuestionMarks = 0x3F3F;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "gen_codepairs: %s\n", what.c_str());
    std::exit(1);
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openStrict(const char* name)
{
    UErrorCode st = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &st));
    if (U_FAILURE(st))
        fail(std::string("cannot open converter ") + name + ": " + u_errorName(st));
    // Unmapped input must fail rather than turn into a substitute, and
    // one-way fallbacks must not count as a mapping.
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    ucnv_setFallback(c.get(), false);
    if (U_FAILURE(st))
        fail(std::string("cannot set up converter ") + name);
    return c;
}

// The character of a double-byte code, only when the mapping is round-trip.
std::optional<UChar32> decode(UConverter* c, uint32_t code)
{
    const char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    UChar out[4];
    UErrorCode st = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(c, out, 4, in, 2, &st);
    if (U_FAILURE(st) || n < 1)
        return std::nullopt;
    UChar32 cp;
    int32_t i = 0;
    U16_NEXT(out, i, n, cp);
    if (i != n)
        return std::nullopt;
    return cp;
}

// The double-byte code of a character, only when the mapping is round-trip.
std::optional<uint32_t> encode(UConverter* c, UChar32 cp)
{
    UChar in[2];
    int32_t len = 0;
    UBool err = false;
    U16_APPEND(in, len, 2, cp, err);
    if (err)
        return std::nullopt;
    char out[8];
    UErrorCode st = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(c, out, sizeof out, in, len, &st);
    if (U_FAILURE(st) || n != 2)
        return std::nullopt;
    const uint32_t code = (static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1]);
    if (decode(c, code) != cp)
        return std::nullopt;
    return code;
}

std::optional<UChar32> transliterate(icu::Transliterator& t, UChar32 cp)
{
    icu::UnicodeString s(cp);
    t.transliterate(s);
    if (s.countChar32() != 1)
        return std::nullopt;
    return s.char32At(0);
}

std::unique_ptr<icu::Transliterator> openTransliterator(const char* id)
{
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance(icu::UnicodeString(id, -1, US_INV), UTRANS_FORWARD, st));
    if (U_FAILURE(st) || !t)
        fail(std::string("cannot open transliterator ") + id + ": " + u_errorName(st));
    return t;
}

// The standard Big5 set: leads and trails as the three areas lay them out.
std::vector<uint32_t> big5Keys()
{
    std::vector<uint32_t> keys;
    auto area = [&keys](uint32_t first, uint32_t last) {
        for (uint32_t code = first; code <= last; ++code) {
            const uint32_t trail = code & 0xFF;
            if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE))
                keys.push_back(code);
        }
    };
    area(0xA140, 0xA3BF);  // symbols and punctuation
    area(0xA440, 0xC67E);  // frequently used characters
    area(0xC940, 0xF9D5);  // less frequently used characters
    area(0xF9D6, 0xF9DC);  // the seven added characters; they give two question marks
    return keys;
}

bool isHan(UChar32 cp)
{
    UErrorCode st = U_ZERO_ERROR;
    return uscript_getScript(cp, &st) == USCRIPT_HAN;
}

// GB2312's Chinese characters: leads 0xB0-0xF7, trails 0xA1-0xFE.
bool inGb2312Hanzi(uint32_t gbk)
{
    const uint32_t lead = gbk >> 8, trail = gbk & 0xFF;
    return lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
}

std::string hex(uint32_t v)
{
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

struct Pair {
    uint32_t src;
    uint32_t dst;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        fail("usage: gen_codepairs OUTPUT.inc [PACKAGE-NOTE]");

    Converter big5 = openStrict("windows-950");
    Converter gbk = openStrict("windows-936");
    auto toSimplified = openTransliterator("Traditional-Simplified");
    auto toTraditional = openTransliterator("Simplified-Traditional");

    // Big5 symbols that take a near GBK symbol. GBK lacks four of them; the
    // en and em dash it has (0xA843, 0xA1AA), but they are pinned to these
    // near symbols as well.
    const std::map<UChar32, UChar32> nearSymbol = {
        {0x2027, 0xFF0E},  // hyphenation point -> full-width full stop
        {0x2013, 0xFE63},  // en dash -> small hyphen-minus
        {0x2014, 0xFF0D},  // em dash -> full-width hyphen-minus
        {0x2574, 0xFF3F},  // box-drawing light left -> full-width low line
        {0x00AF, 0x02C9},  // macron -> modifier letter macron
        {0x02CD, 0xFF3F},  // modifier low macron -> full-width low line
    };

    // A GBK character shared by several Big5 codes goes back to this one,
    // whatever another ICU's transliterator says: 台 stays 台 (not 臺), 后
    // goes to 後, 并 to 並, 发 to 發 (not 髮). The generator stops if one of
    // them is not in its group.
    const std::map<UChar32, UChar32> preferredBig5Char = {
        {U'台', U'台'},
        {U'后', U'後'},
        {U'并', U'並'},
        {U'发', U'發'},
    };

    const std::vector<uint32_t> keys = big5Keys();
    std::vector<Pair> b2g;
    b2g.reserve(keys.size());
    int same = 0, hanChanged = 0, hanChangedExt = 0, symbolsNear = 0, questionMarks = 0;
    int hanKeptForLackOfGbk = 0, oneWay = 0;
    std::vector<std::string> problems;

    for (uint32_t key : keys) {
        if (key >= 0xF9D6) {
            b2g.push_back({key, kQuestionMarks});
            ++questionMarks;
            continue;
        }
        // A few codes decode one way only (0xA2CC is 十, whose own code is
        // 0xA451); the character they show is what counts.
        const std::optional<UChar32> ch = decode(big5.get(), key);
        if (!ch)
            fail("windows-950 gives no character for " + hex(key));
        if (encode(big5.get(), *ch) != key)
            ++oneWay;
        std::optional<uint32_t> value;
        if (isHan(*ch)) {
            const std::optional<UChar32> simple = transliterate(*toSimplified, *ch);
            if (!simple)
                fail("Traditional-Simplified gives more than one character for " + hex(key));
            if (*simple != *ch) {
                value = encode(gbk.get(), *simple);
                if (value) {
                    ++hanChanged;
                    if (!inGb2312Hanzi(*value))
                        ++hanChangedExt;
                } else {
                    // Simplified only outside GBK (as a rule in the CJK
                    // extensions): the character itself is the best GBK has.
                    ++hanKeptForLackOfGbk;
                    if (std::getenv("GEN_CODEPAIRS_VERBOSE"))
                        std::fprintf(stderr, "kept %s U+%04X (simplified U+%04X)\n", hex(key).c_str(),
                                     static_cast<unsigned>(*ch), static_cast<unsigned>(*simple));
                }
            }
        } else if (auto near = nearSymbol.find(*ch); near != nearSymbol.end()) {
            value = encode(gbk.get(), near->second);
            if (!value)
                fail("windows-936 lacks the near symbol for " + hex(key));
            ++symbolsNear;
        }
        if (!value) {
            value = encode(gbk.get(), *ch);
            if (!value) {
                problems.push_back("no GBK code for Big5 " + hex(key) + " U+" + hex(*ch).substr(2));
                continue;
            }
            ++same;
        }
        b2g.push_back({key, *value});
    }
    if (!problems.empty()) {
        for (const auto& p : problems)
            std::fprintf(stderr, "%s\n", p.c_str());
        fail("characters left without a GBK code");
    }

    // Group the Big5 codes by GBK code, ascending, then move the preferred
    // one to the front of each group.
    std::map<uint32_t, std::vector<uint32_t>> groups;
    for (const Pair& p : b2g)
        groups[p.dst].push_back(p.src);
    std::vector<Pair> g2b;
    g2b.reserve(b2g.size());
    std::map<size_t, int> groupSizes;
    int preferredNotLowest = 0, preferredSame = 0, preferredOther = 0;
    for (auto& [g, list] : groups) {
        std::sort(list.begin(), list.end());
        if (list.size() > 1 && g != kQuestionMarks) {
            ++groupSizes[list.size()];
            const UChar32 gch = *decode(gbk.get(), g);
            std::optional<UChar32> want;
            if (auto o = preferredBig5Char.find(gch); o != preferredBig5Char.end())
                want = o->second;
            else
                want = transliterate(*toTraditional, gch);
            std::optional<uint32_t> wantCode = want ? encode(big5.get(), *want) : std::nullopt;
            auto it = wantCode ? std::find(list.begin(), list.end(), *wantCode) : list.end();
            if (it == list.end()) {
                // The transliterator names none of the group: take the
                // same character where Big5 has it, else the lowest code.
                const std::optional<uint32_t> sameCode = encode(big5.get(), gch);
                it = sameCode ? std::find(list.begin(), list.end(), *sameCode) : list.end();
                if (it == list.end())
                    it = list.begin();
            }
            if (preferredBig5Char.count(gch) && (!wantCode || *it != *wantCode))
                fail("preferred Big5 character for GBK " + hex(g) + " is not in its group");
            if (it != list.begin())
                ++preferredNotLowest;
            if (decode(big5.get(), *it) == gch)
                ++preferredSame;
            else
                ++preferredOther;
            std::rotate(list.begin(), it, it + 1);
        }
        for (uint32_t b : list)
            g2b.push_back({g, b});
    }

    int gb2312Hanzi = 0, gb2312Unkeyed = 0;
    for (uint32_t lead = 0xB0; lead <= 0xF7; ++lead)
        for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
            const uint32_t code = (lead << 8) | trail;
            const std::optional<UChar32> c = decode(gbk.get(), code);
            if (!c || !isHan(*c))  // 0xD7FA-0xD7FE are user-defined, no characters
                continue;
            ++gb2312Hanzi;
            if (!groups.count(code))
                ++gb2312Unkeyed;
        }

    int shared = 0;
    for (const auto& [size, n] : groupSizes)
        shared += n;

    char stats[1024];
    std::snprintf(stats, sizeof stats,
                  "// Pairs: %zu. Same character: %d. Another character: %d (Chinese characters %d,\n"
                  "// of which %d in GBK's extension areas; symbols given a near symbol %d).\n"
                  "// Question marks (0x3F3F): %d. Different GBK codes besides 0x3F3F: %zu; shared by\n"
                  "// several Big5 codes: %d (",
                  b2g.size(), same, hanChanged + symbolsNear, hanChanged, hanChangedExt, symbolsNear,
                  questionMarks, groups.size() - (groups.count(kQuestionMarks) ? 1 : 0), shared);
    std::string statText = stats;
    bool firstSize = true;
    for (const auto& [size, n] : groupSizes) {
        statText += (firstSize ? "" : ", ") + std::to_string(n) + " with " + std::to_string(size);
        firstSize = false;
    }
    statText += ").\n// GB2312 Chinese characters that are no key: " + std::to_string(gb2312Unkeyed) + " of " +
                std::to_string(gb2312Hanzi) + ".\n";
    std::fprintf(stderr, "%s", statText.c_str());
    std::fprintf(stderr,
                 "// Big5 keys that windows-950 decodes one way only: %d\n"
                 "// Chinese characters kept because their simplified form is not in GBK: %d\n"
                 "// Shared GBK codes whose first Big5 code is not the lowest: %d; same character first: %d,"
                 " another character first: %d\n",
                 oneWay, hanKeptForLackOfGbk, preferredNotLowest, preferredSame, preferredOther);

    FILE* out = std::fopen(argv[1], "w");
    if (!out)
        fail(std::string("cannot write ") + argv[1]);
    UVersionInfo icuVersion, unicodeVersion;
    u_getVersion(icuVersion);
    u_getUnicodeVersion(unicodeVersion);
    char icuText[U_MAX_VERSION_STRING_LENGTH], unicodeText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(icuVersion, icuText);
    u_versionToString(unicodeVersion, unicodeText);
    std::fprintf(out,
                 "// Generated by tools/gen-codepairs/gen-codepairs.sh; do not edit.\n"
                 "// Made from ICU %s (Unicode %s, data %s): converters windows-950 and\n"
                 "// windows-936, transliterators Traditional-Simplified and Simplified-Traditional.\n",
                 icuText, unicodeText, U_ICUDATA_NAME);
    if (argc == 3)
        std::fprintf(out, "// Packages: %s.\n", argv[2]);
    std::fprintf(out, "%s\n", statText.c_str());

    auto writeTable = [out](const char* name, const std::vector<Pair>& pairs) {
        std::fprintf(out, "constinit const std::array<TCodePair, kCodePairCount> %s = {{\n", name);
        for (size_t i = 0; i < pairs.size(); ++i) {
            std::fprintf(out, "%s{0x%04X, 0x%04X},%s", i % 6 == 0 ? "    " : " ", pairs[i].src, pairs[i].dst,
                         i % 6 == 5 || i + 1 == pairs.size() ? "\n" : "");
        }
        std::fprintf(out, "}};\n");
    };
    writeTable("Big5ToGbkPairs", b2g);
    std::fprintf(out, "\n");
    writeTable("GbkToBig5Pairs", g2b);
    if (std::fclose(out) != 0)
        fail(std::string("cannot write ") + argv[1]);
    u_cleanup();
    return 0;
}
