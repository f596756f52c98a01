/*
 * Runs one request and its reply over a Transport, whose rules() choose the way of reading, the
 * time limits and what is logged. Received bytes go into a ReplyAssembler, and its final state
 * decides the outcome: Complete hands the frame to the caller, the others become a LinkError
 * through ErrorOf(). A given log is part of the exchange, so an entry that cannot be written fails
 * it.
 */
#include "Exchange.h"

#include "Frame.h"
#include "ReplyAssembler.h"

#include <QElapsedTimer>
#include <QThread>

#include <vector>

namespace quorvel {

namespace {

LinkError ErrorOf(ReplyAssembler::State s)
{
    switch (s) {
    case ReplyAssembler::State::TooLong: return LinkError::TooLong;
    case ReplyAssembler::State::OverBuffer: return LinkError::OverBuffer;
    case ReplyAssembler::State::BadCrc: return LinkError::BadCrc;
    case ReplyAssembler::State::NoFrame: return LinkError::NoFrame;
    case ReplyAssembler::State::Busy: return LinkError::BusyReply;
    default: return LinkError::None;
    }
}

QByteArrayView ViewOf(const std::vector<std::uint8_t>& v)
{
    return QByteArrayView(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

}  // namespace

LinkError RunExchange(Transport& link, QByteArrayView request, qsizetype replyCapacity, QByteArray& reply, CommLog* log)
{
    // Cleared first, so every error return below leaves the caller with an empty reply.
    reply.clear();
    const ExchangeRules r = link.rules();
    if (request.isEmpty())
        return LinkError::BadRequest;
    if (r.delayBeforeMs > 0)
        QThread::msleep(static_cast<unsigned long>(r.delayBeforeMs));
    // Logged before sending: a request that cannot be recorded never reaches the terminal.
    if (log && !log->WriteRequest(request))
        return LinkError::LogFailed;
    // A late reply to an earlier request would otherwise be taken for this one's.
    link.discardInput();
    if (!link.write(request))
        return LinkError::WriteFailed;

    const auto noise = r.reading == ExchangeRules::Reading::Pieces ? ReplyAssembler::Noise::DropPiece
                                                                   : ReplyAssembler::Noise::DropByte;
    ReplyAssembler frame(static_cast<std::size_t>(replyCapacity), noise, r.checkCrc);
    ReplyAssembler::State state = ReplyAssembler::State::Collecting;
    // A reply cut short is worth asking for again; silence is not.
    const auto timedOut = [&] {
        return !frame.bytes().empty() || link.holdsPartialReply() ? LinkError::PartialReply : LinkError::Timeout;
    };

    // Block reading takes the whole reply from a single read; there is no second read to complete
    // it.
    if (r.reading == ExchangeRules::Reading::Block) {
        std::vector<char> block(static_cast<std::size_t>(r.chunk > 0 ? r.chunk : kUsbBlockSize));
        const qsizetype n = link.read(block.data(), static_cast<qsizetype>(block.size()), r.silenceMs);
        if (n <= 0)
            return n == 0 ? LinkError::Timeout : LinkError::ReadFailed;
        state = frame.acceptBlock(reinterpret_cast<const std::uint8_t*>(block.data()), static_cast<std::size_t>(n));
    } else {
        const qsizetype chunk = r.chunk > 0 ? r.chunk : kSerialReadChunk;
        std::vector<char> buf(static_cast<std::size_t>(chunk));
        QElapsedTimer silence;  // since the request went out or the last byte came
        silence.start();
        for (;;) {
            // Stream reading asks for no more than the assembler still wants, so it does not read
            // past that point; the other way takes up to a full chunk.
            const qsizetype want = r.reading == ExchangeRules::Reading::Stream
                ? qMin<qsizetype>(chunk, static_cast<qsizetype>(frame.wanted()))
                : chunk;
            // The limit is on silence, not on the whole reply: with silenceMs 500, a byte arriving
            // after 400 ms gives the next one a full 500 ms again.
            const qint64 left = r.silenceMs - silence.elapsed();
            if (left <= 0)
                return timedOut();
            const qsizetype n = link.read(buf.data(), want, static_cast<int>(left));
            if (n < 0)
                return LinkError::Closed;
            if (n == 0)
                continue;  // the deadline is tested above
            silence.restart();
            state = frame.feed(reinterpret_cast<const std::uint8_t*>(buf.data()), static_cast<std::size_t>(n));
            // Unless busyFails is set, a busy answer only restarts the silence timer and the wait
            // goes on for the real reply. With it set, the loop ends and ErrorOf() gives
            // BusyReply.
            if (state == ReplyAssembler::State::Busy) {
                if (r.busyFails)
                    break;
                continue;
            }
            if (state != ReplyAssembler::State::Collecting)
                break;
        }
    }

    // If this entry cannot be written, the caller gets LogFailed in place of BadCrc.
    if (state == ReplyAssembler::State::BadCrc && r.logCrcError && log && !log->WriteCrcError(ViewOf(frame.bytes())))
        return LinkError::LogFailed;
    if (state != ReplyAssembler::State::Complete)
        return ErrorOf(state);
    // The reply is handed over only after it is logged, so a failed entry here discards even a
    // valid frame.
    if (r.logReply && log && !log->WriteReply(ViewOf(frame.bytes())))
        return LinkError::LogFailed;
    reply = QByteArray(reinterpret_cast<const char*>(frame.bytes().data()), static_cast<qsizetype>(frame.bytes().size()));
    return LinkError::None;
}

}  // namespace quorvel
