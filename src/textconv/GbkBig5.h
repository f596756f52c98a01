#pragma once
// Simplified/traditional Chinese conversion of terminal texts: GBK text (code
// page 936, what the terminals keep) to Big5 text (code page 950) and back.
// Characters change as well as codes: traditional characters become their
// simplified forms on the way to GBK and go back to one traditional form.

#include <QByteArray>

#include <array>
#include <cstdint>

namespace quorvel {

// One table entry; codes are lead byte * 256 + trail byte.
struct TCodePair {
    int32_t SrcCode;
    int32_t DstCode;
};

constexpr int kCodePairCount = 13468;

// Keyed by Big5 code, strictly ascending: every code of the standard Big5
// set, then 0xF9D6-0xF9DC, which have no GBK counterpart and give 0x3F3F.
extern const std::array<TCodePair, kCodePairCount> Big5ToGbkPairs;

// The same pairs keyed by GBK code, ascending. Where several Big5 codes share
// a GBK code, the first of the run is the one a lookup returns; the rest
// follow in ascending order of Big5 code.
extern const std::array<TCodePair, kCodePairCount> GbkToBig5Pairs;

// The tables are constant data, complete before main(); this only marks the
// point at start-up where they are known to be ready. Harmless to call again,
// and every routine here may be called from any thread.
void InitCodeTables();

// The two bytes that replace one double-byte code (high byte first); a code
// without a pair comes back as itself.
QByteArray GbkToBig5Char(int32_t code);
QByteArray Big5ToGbkChar(int32_t code);

// Whole texts: bytes below 0x80 are copied; a byte of 0x80 or more takes the
// next byte, whatever it is, as its trail; a lead byte at the very end is
// dropped. The argument is left unchanged.
QByteArray GbkToBig5(const QByteArray& text);
QByteArray Big5ToGbk(const QByteArray& text);

}  // namespace quorvel
