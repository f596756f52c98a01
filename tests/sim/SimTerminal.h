#pragma once
// A frame terminal's state and answers, apart from how bytes reach it. It
// answers identify (0x38), the model read (0x48), the firmware read (0x30),
// the machine-number reads and writes (0x46/0x47, 0x74/0x75) and what its
// CommandState knows
// when a request is addressed to its machine number or to 0, and misbehaves on
// cue. Thread-safe: tests set it up while the simulator thread answers.

#include "SimFrame.h"
#include "SimState.h"

#include <QByteArray>
#include <QList>

#include <mutex>

namespace sim {

struct Fault {
    enum Kind {
        None,
        NoReply,              // stays silent
        Delay,                // answers after value ms
        BadCrc,               // the reply's CRC is wrong
        BusyFirst,            // a 0xDF frame, then (after the gap) the real reply
        NoisePiece,           // a piece of noise not starting with 0xA5, then the reply
        NoiseInside,          // a noise byte inside the reply, in one piece
        LongerThanAnnounced,  // value extra bytes behind the reply, in one piece
        OverBuffer,           // announces value data bytes (default 700) and sends them
        Truncated,            // the first half of the reply, then silence
        Disconnect,           // the first half of the reply, then the connection ends
        WrongCode,            // a well-formed reply with the code + value (default 1)
        Status,               // a well-formed reply with status value (default 1)
        ShortData,            // a well-formed reply with only the first value data bytes
    };
    Kind kind = None;
    int value = 0;
    int times = -1;  // how many replies it spoils; -1 every one
    quint8 command = 0;  // only replies to this command (0: any)
    int skip = 0;        // replies of that command answered well first
};

// One write of the answer, after delayMs from the previous one.
struct Write {
    int delayMs = 0;
    QByteArray bytes;
    bool closeAfter = false;
};

class Terminal {
public:
    Terminal();

    void setMachine(quint32 m);
    quint32 machine() const;
    void setModel(const QByteArray& model);         // up to 8 characters
    void setFirmware(const QByteArray& block18);    // the 18 data bytes of the 0x30 reply
    void setFault(const Fault& f);
    void setGapMs(int ms);                          // between the pieces of a two-piece answer
    // The rest of what it keeps and answers (clock, counters, records, ...).
    CommandState& state() { return state_; }

    QList<Write> respond(const Request& r);

    QList<Request> requests() const;
    int requestCount() const;
    void noteBaud(int baud);
    int lastBaud() const;

private:
    QByteArray answerData(const Request& r, bool* known, quint8* status);

    mutable std::mutex mutex_;
    quint32 machine_ = 1;
    QByteArray model_;
    QByteArray firmware_;
    Fault fault_;
    int gapMs_ = 40;
    QList<Request> requests_;
    int lastBaud_ = 0;
    CommandState state_;
};

}  // namespace sim
