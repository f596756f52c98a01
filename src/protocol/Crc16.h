#pragma once
// CRC-16/MCRF4XX, the checksum that closes every terminal frame: polynomial
// 0x1021 processed bit-reflected, initial value 0xFFFF, no final exclusive-or.
// Frames carry it low byte first right after the bytes it covers.
//
// Plain C++ without Qt, so the fuzz target can build it on its own.

#include <cstddef>
#include <cstdint>

namespace quorvel {

std::uint16_t CalcCRC16(const std::uint8_t* data, std::size_t len);

}  // namespace quorvel
