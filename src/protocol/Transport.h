#pragma once
// What an exchange needs of a link: open, write, read with a deadline, flush,
// close. Serial ports, TCP connections, USB drives and the inbound server's
// connections are transports; the exchange itself is written once (Exchange.h).

#include "LinkError.h"

#include <QByteArrayView>

namespace quorvel {

// How a link's replies are taken.
struct ExchangeRules {
    enum class Reading {
        Pieces,  // whatever has arrived, up to a chunk; noise is dropped a piece at a time
        Stream,  // exactly what the frame still needs; noise is skipped byte by byte
        Block,   // one fixed-size block that holds the frame (USB)
    };
    Reading reading = Reading::Stream;
    qsizetype chunk = 0;        // Pieces: most bytes per read; Block: the block size
    int silenceMs = 5000;       // the exchange fails when nothing arrives for this long
    int delayBeforeMs = 0;      // wait before each request (RS-485 turnaround)
    bool checkCrc = true;
    bool logReply = true;       // a checked reply is written to the exchange log
    bool logCrcError = false;   // a reply with a bad CRC is written as an "E:" entry
    bool busyFails = false;     // a 0xDF reply fails instead of being dropped
};

class Transport {
public:
    virtual ~Transport() = default;

    virtual bool open() = 0;
    virtual bool write(QByteArrayView data) = 0;
    // Waits at most timeoutMs for input. Returns the number of bytes read (at
    // most max), 0 when nothing came in time, -1 when the link ended or failed.
    virtual qsizetype read(char* buffer, qsizetype max, int timeoutMs) = 0;
    // Drops input that has arrived but was not read: a reply that came after
    // its time-out must not answer the next request.
    virtual void discardInput() = 0;
    // Part of a frame is held where the exchange does not see it (the inbound
    // server collects frames itself).
    virtual bool holdsPartialReply() const { return false; }
    virtual void close() = 0;

    virtual ExchangeRules rules() const = 0;
    // Why the last open failed.
    virtual LinkError openError() const { return LinkError::OpenFailed; }
};

}  // namespace quorvel
