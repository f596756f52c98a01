// Fuzz target for the acceptance of reply frames. Built with clang's
// libFuzzer, address and undefined-behaviour sanitizers.
//
// Input: byte 0 picks the reading (piece, stream, block), whether the CRC is
// checked and whether the announced frame gets a correct CRC (so complete
// frames are reached); byte 1 picks the buffer; byte 2 seeds the piece sizes;
// the rest is what the terminal sent.

#include "Crc16.h"
#include "ReplyAssembler.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using quorvel::ReplyAssembler;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool CrcMatches(const std::vector<std::uint8_t>& f)
{
    const std::uint16_t c = quorvel::CalcCRC16(f.data(), f.size() - 2);
    return f[f.size() - 2] == (c & 0xFF) && f[f.size() - 1] == (c >> 8);
}

void CheckComplete(const ReplyAssembler& a, bool checkCrc)
{
    const auto& f = a.bytes();
    Check(f.size() >= quorvel::kReplyOverhead);
    Check(f.size() <= a.capacity());
    Check(f[0] == quorvel::kFrameStart);
    Check(f.size() == quorvel::AnnouncedReplyLength(f.data()));
    Check(f[5] != quorvel::kBusyReplyCode);
    if (checkCrc)
        Check(CrcMatches(f));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const unsigned mode = data[0] % 3;
    const bool checkCrc = (data[0] & 0x10) == 0;
    const bool fixCrc = (data[0] & 0x20) != 0;
    static const std::size_t kCapacities[] = {0, 11, 20, 512, 600, 1300};
    const std::size_t capacity = kCapacities[data[1] % 6];
    unsigned seed = data[2];
    std::vector<std::uint8_t> input(data + 3, data + size);

    // Give the first frame-looking header a correct CRC, so the later stages run.
    if (fixCrc) {
        for (std::size_t i = 0; i + 9 <= input.size(); ++i) {
            if (input[i] != quorvel::kFrameStart)
                continue;
            const std::size_t total = quorvel::AnnouncedReplyLength(&input[i]);
            if (i + total <= input.size()) {
                const std::uint16_t c = quorvel::CalcCRC16(&input[i], total - 2);
                input[i + total - 2] = static_cast<std::uint8_t>(c & 0xFF);
                input[i + total - 1] = static_cast<std::uint8_t>(c >> 8);
            }
            break;
        }
    }

    if (mode == 2) {
        ReplyAssembler a(capacity, ReplyAssembler::Noise::DropPiece, checkCrc);
        const auto s = a.acceptBlock(input.data(), input.size());
        if (s == ReplyAssembler::State::Complete) {
            CheckComplete(a, checkCrc);
            Check(a.bytes().size() <= input.size());
        }
        return 0;
    }

    const auto noise = mode == 0 ? ReplyAssembler::Noise::DropPiece : ReplyAssembler::Noise::DropByte;
    ReplyAssembler a(capacity, noise, checkCrc);
    std::size_t pos = 0;
    auto state = ReplyAssembler::State::Collecting;
    while (pos < input.size()) {
        seed = seed * 1103515245u + 12345u;
        std::size_t n = 1 + (seed >> 16) % 64;
        if (mode == 1) {
            // A stream reader asks for no more than the frame still needs.
            const std::size_t w = a.wanted();
            Check(w > 0);
            if (n > w)
                n = w;
        }
        if (n > input.size() - pos)
            n = input.size() - pos;
        state = a.feed(input.data() + pos, n);
        pos += n;
        Check(a.bytes().size() <= (a.capacity() > 9 ? a.capacity() : 9) + 1);
        if (state == ReplyAssembler::State::Complete) {
            CheckComplete(a, checkCrc);
            break;
        }
        if (state != ReplyAssembler::State::Collecting && state != ReplyAssembler::State::Busy)
            break;
    }
    if (mode == 1)
        Check(state != ReplyAssembler::State::TooLong);
    return 0;
}
