/*
 * Computes the frame checksum a byte at a time from a 256-entry table that is built at compile
 * time.
 */
#include "Crc16.h"

#include <array>

namespace quorvel {

namespace {

constexpr std::array<std::uint16_t, 256> MakeTable()
{
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        // 0x8408 is 0x1021 with its bits reversed, matching the shift to the right. For i = 1 the
        // eight steps end in 0x1189.
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? static_cast<std::uint16_t>((c >> 1) ^ 0x8408u) : static_cast<std::uint16_t>(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

}  // namespace

std::uint16_t CalcCRC16(const std::uint8_t* data, std::size_t len)
{
    // With len 0 this start value is the result.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < len; ++i)
        crc = static_cast<std::uint16_t>(kTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8));
    return crc;
}

}  // namespace quorvel
