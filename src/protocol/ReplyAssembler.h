#pragma once
// Acceptance of a terminal's reply frame, fed with the bytes as they arrive:
//   0xA5, machine number (4), reply code, status, N (2, big-endian), data (N), CRC (2)
// The frame is taken in stages: the 9-byte header, then its announced length is
// checked against the reply buffer before any more is taken, then the body and
// the CRC. A 0xDF frame ("busy") is dropped and collection starts again.
//
// Plain C++ without Qt, so the fuzz target can build it on its own.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

inline constexpr std::uint8_t kFrameStart = 0xA5;
inline constexpr std::uint8_t kBusyReplyCode = 0xDF;
inline constexpr std::size_t kReplyHeaderSize = 9;   // up to and including the length
inline constexpr std::size_t kReplyOverhead = 11;    // header + CRC
inline constexpr std::size_t kRequestOverhead = 10;  // 8-byte header + CRC

// Total length of a reply as announced by its first 9 bytes.
inline std::size_t AnnouncedReplyLength(const std::uint8_t* header)
{
    return 256u * header[7] + header[8] + kReplyOverhead;
}

class ReplyAssembler {
public:
    // What happens to input that comes while nothing has been collected and does
    // not start with 0xA5: a serial link drops the whole piece it read, a stream
    // link skips byte by byte until the start byte.
    enum class Noise { DropPiece, DropByte };

    enum class State {
        Collecting,  // more bytes are needed
        Complete,    // a whole, checked frame is in bytes()
        Busy,        // a 0xDF frame was dropped; collection starts again
        TooLong,     // more bytes came than the frame announced
        OverBuffer,  // the announced frame does not fit the reply buffer
        BadCrc,      // bytes() holds the frame whose CRC did not match
        NoFrame,     // a block held no frame (block reads only)
    };

    ReplyAssembler(std::size_t capacity, Noise noise, bool checkCrc = true);

    // Takes one piece of input. After a final state (Complete, TooLong,
    // OverBuffer, BadCrc) further input is ignored and the state stays.
    State feed(const std::uint8_t* data, std::size_t len);

    // Checks one block that holds a frame at its start and anything after it
    // (the USB read): the bytes beyond the announced length are not part of it.
    State acceptBlock(const std::uint8_t* data, std::size_t len);

    // How many bytes a stream reader may ask for next without reading past the frame.
    std::size_t wanted() const;

    State state() const { return state_; }
    const std::vector<std::uint8_t>& bytes() const { return buf_; }
    std::size_t capacity() const { return capacity_; }
    void reset();

private:
    State evaluate();

    std::vector<std::uint8_t> buf_;
    std::size_t capacity_;
    Noise noise_;
    bool checkCrc_;
    State state_ = State::Collecting;
};

}  // namespace quorvel
