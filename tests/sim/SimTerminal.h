#pragma once
// A frame terminal's state and answers, apart from how bytes reach it. It
// answers identify (0x38), the model read (0x48) and the firmware read (0x30)
// when a request is addressed to its machine number or to 0, and misbehaves on
// cue. Thread-safe: tests set it up while the simulator thread answers.

#include "SimFrame.h"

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
        WrongCode,            // a well-formed reply with the code + 1
    };
    Kind kind = None;
    int value = 0;
    int times = -1;  // how many replies it spoils; -1 every one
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

    QList<Write> respond(const Request& r);

    QList<Request> requests() const;
    int requestCount() const;
    void noteBaud(int baud);
    int lastBaud() const;

private:
    QByteArray answerData(const Request& r, bool* known) const;

    mutable std::mutex mutex_;
    quint32 machine_ = 1;
    QByteArray model_;
    QByteArray firmware_;
    Fault fault_;
    int gapMs_ = 40;
    QList<Request> requests_;
    int lastBaud_ = 0;
};

}  // namespace sim
