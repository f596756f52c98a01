#pragma once
// A frame terminal apart from how bytes reach it: it answers a request
// addressed to its machine number or to 0 through its command areas (one per
// area of commands, each in tests/sim/areas/, listed in SimAreas.cpp), and
// misbehaves on cue. Thread-safe: tests set it up while the simulator thread
// answers; the terminal and all its areas share one lock.

#include "SimFrame.h"
#include "areas/ControlArea.h"
#include "areas/CountArea.h"
#include "areas/InfoArea.h"
#include "areas/ParameterArea.h"
#include "areas/LogArea.h"
#include "areas/PictureArea.h"
#include "areas/RecordArea.h"
#include "areas/StaffStore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The identity the info area keeps, here for the many tests that set it.
    void setMachine(quint32 m);
    quint32 machine() const;
    void setModel(const QByteArray& model);       // up to 8 characters
    void setFirmware(const QByteArray& block18);  // the 18 data bytes of the 0x30 reply

    void setFault(const Fault& f);
    void setGapMs(int ms);  // between the pieces of a two-piece answer
    // Called with every request before it is answered, on the simulator's
    // thread: a test sees what the program had done by the time it asked.
    void setObserver(std::function<void(const Request&)> observer);

    // A command area by its type; every area of SimAreas.cpp is there from the
    // start. The areas below have an accessor of their own for brevity.
    template <class A>
    A& area() const
    {
        for (const auto& a : areas_) {
            if (auto* p = dynamic_cast<A*>(a.get()))
                return *p;
        }
        std::abort();  // not in SimAreas.cpp
    }
    InfoArea& info() const { return area<InfoArea>(); }
    ControlArea& control() const { return area<ControlArea>(); }
    RecordArea& records() const { return area<RecordArea>(); }
    CountArea& counts() const { return area<CountArea>(); }
    PictureArea& pictures() const { return area<PictureArea>(); }
    LogArea& logs() const { return area<LogArea>(); }
    StaffStore& staff() const { return area<StaffStore>(); }
    ParameterArea& parameters() const { return area<ParameterArea>(); }

    // Takes a state file's object: every area its own keys (see SimStateFile.h).
    // A key no area takes is refused. False with *error set.
    bool load(const QJsonObject& state, QString* error);
    // The keys every area takes, in the areas' order.
    QList<StateKey> stateKeys() const;
    // What command 0x4F does: every area forgets what an initialise wipes.
    void initialise();

    QList<Write> respond(const Request& r);

    QList<Request> requests() const;
    int requestCount() const;
    // The writes of answers handed to the system so far: a test waits on it
    // for a late answer to be sent rather than for a time.
    void noteWritten();
    int writesSent() const;
    void noteBaud(int baud);
    int lastBaud() const;

private:
    friend class Area;
    template <class A>
    void add()
    {
        areas_.push_back(std::make_unique<A>(*this));
    }
    void addAreas();  // SimAreas.cpp
    QByteArray answerData(const Request& r, bool* known, quint8* status, quint8* code);

    mutable std::recursive_mutex mutex_;
    std::vector<std::unique_ptr<Area>> areas_;
    Fault fault_;
    int gapMs_ = 40;
    QList<Request> requests_;
    std::function<void(const Request&)> observer_;
    int writesSent_ = 0;
    int lastBaud_ = 0;
};

}  // namespace sim
