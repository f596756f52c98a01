#pragma once
// One step of the password scrambler's state, in plain C++ with no Qt, so
// that it can also be built and checked alone under a sanitizer.

#include <cstdint>

namespace quorvel {

inline constexpr std::uint16_t kScrambleMultiplier = 40503;
inline constexpr std::uint16_t kScrambleAddend = 22695;

// The state after the scrambled byte c: (c + state) * 40503 + 22695 modulo
// 2^16. In unsigned 32 bits: the 16-bit operands alone would be multiplied as
// int, which overflows for every sum of 53021 and more.
constexpr std::uint16_t NextScrambleState(std::uint16_t state, std::uint8_t c)
{
    const std::uint32_t sum = static_cast<std::uint16_t>(c + state);
    return static_cast<std::uint16_t>(sum * kScrambleMultiplier + kScrambleAddend);
}

}  // namespace quorvel
