/*
 * Builds one reply frame from input pieces and judges it as soon as enough bytes are there. feed()
 * copies bytes in limited steps and calls evaluate() after each, which moves the state on;
 * acceptBlock() cuts a frame out of one whole block and uses the same evaluation. The buffer and
 * state persist between calls, so reset() is needed before a new reply is collected after a final
 * state.
 */
#include "ReplyAssembler.h"

#include "Crc16.h"

namespace quorvel {

// A capacity below 11 is raised to 11, the size of a frame without data.
ReplyAssembler::ReplyAssembler(std::size_t capacity, Noise noise, bool checkCrc)
    : capacity_(capacity < kReplyOverhead ? kReplyOverhead : capacity), noise_(noise), checkCrc_(checkCrc)
{
    buf_.reserve(capacity_);
}

void ReplyAssembler::reset()
{
    buf_.clear();
    state_ = State::Collecting;
}

std::size_t ReplyAssembler::wanted() const
{
    if (buf_.size() < kReplyHeaderSize)
        return kReplyHeaderSize - buf_.size();
    // With the header held and N = 4, the total is 15 and 6 bytes are still wanted.
    const std::size_t total = AnnouncedReplyLength(buf_.data());
    return total > buf_.size() ? total - buf_.size() : 0;
}

ReplyAssembler::State ReplyAssembler::feed(const std::uint8_t* data, std::size_t len)
{
    // Busy is not final: its frame has been dropped and the next input may start the real reply.
    if (state_ != State::Collecting && state_ != State::Busy)
        return state_;
    state_ = State::Collecting;
    std::size_t pos = 0;
    if (buf_.empty()) {
        if (noise_ == Noise::DropPiece) {
            if (len == 0 || data[0] != kFrameStart)
                return state_;
        } else {
            while (pos < len && data[pos] != kFrameStart)
                ++pos;
        }
    }
    while (pos < len) {
        // Never hold more than the frame can be: the header first, then what it
        // announces; one byte beyond that is enough to know it came too long.
        std::size_t room;
        if (buf_.size() < kReplyHeaderSize) {
            room = kReplyHeaderSize - buf_.size();
        } else {
            const std::size_t total = AnnouncedReplyLength(buf_.data());
            // Cannot underflow, because collecting goes on only while fewer than total bytes are
            // held. For a total of 15 with 9 held, room is 7, and a 16th byte then yields TooLong.
            room = total + 1 - buf_.size();
        }
        const std::size_t take = (len - pos) < room ? (len - pos) : room;
        buf_.insert(buf_.end(), data + pos, data + pos + take);
        pos += take;
        const State s = evaluate();
        if (s != State::Collecting)
            return s;
    }
    return state_;
}

ReplyAssembler::State ReplyAssembler::evaluate()
{
    if (buf_.size() < kReplyHeaderSize)
        return state_ = State::Collecting;
    const std::size_t total = AnnouncedReplyLength(buf_.data());
    // feed() stops at exactly 9 bytes first, so an oversized announcement is refused before its
    // body is stored.
    if (total > capacity_)
        return state_ = State::OverBuffer;
    if (buf_.size() > total)
        return state_ = State::TooLong;
    if (buf_.size() < total)
        return state_ = State::Collecting;
    if (checkCrc_) {
        // The CRC covers everything before its own two bytes, which arrive low byte first.
        const std::uint16_t crc = CalcCRC16(buf_.data(), total - 2);
        if (buf_[total - 2] != (crc & 0xFFu) || buf_[total - 1] != (crc >> 8))
            return state_ = State::BadCrc;
    }
    // Looked at after the CRC, so with checking on, a damaged frame is not mistaken for a busy
    // one.
    if (buf_[5] == kBusyReplyCode) {
        buf_.clear();
        return state_ = State::Busy;
    }
    return state_ = State::Complete;
}

ReplyAssembler::State ReplyAssembler::acceptBlock(const std::uint8_t* data, std::size_t len)
{
    reset();
    if (len < kReplyHeaderSize || data[0] != kFrameStart)
        return state_ = State::NoFrame;
    const std::size_t total = AnnouncedReplyLength(data);
    if (total > capacity_)
        return state_ = State::OverBuffer;
    // A block is all there is, so a cut-off frame counts as no frame instead of waiting for more.
    if (total > len)
        return state_ = State::NoFrame;
    buf_.assign(data, data + total);
    return evaluate();
}

}  // namespace quorvel
