// Every state and byte through one step of the scrambler, built with the
// undefined-behaviour sanitizer: an overflow ends the run, and each result is
// compared with the same step worked out in 64 bits.

#include "ScrambleStep.h"

#include <cstdio>

int main()
{
    int wrong = 0;
    for (unsigned state = 0; state <= 0xFFFF; ++state) {
        for (unsigned c = 0; c <= 0xFF; ++c) {
            const unsigned long long expected = (((c + state) % 65536) * 40503ULL + 22695) % 65536;
            const auto got = quorvel::NextScrambleState(static_cast<std::uint16_t>(state), static_cast<std::uint8_t>(c));
            if (got != expected && ++wrong <= 5)
                std::printf("state %u, byte %u: %u instead of %llu\n", state, c, unsigned(got), expected);
        }
    }
    std::printf("%d wrong steps\n", wrong);
    return wrong == 0 ? 0 : 1;
}
