#include "SimTerminal.h"

namespace sim {

Terminal::Terminal()
{
    model_ = "X628";
    // Version text, parameter bytes 8..15, byte 16, byte 17.
    firmware_ = QByteArray("V2.08.80", 8) + QByteArray(8, char(0xFF)) + QByteArray(1, 0) + QByteArray(1, char(0x12));
}

void Terminal::setMachine(quint32 m)
{
    std::lock_guard<std::mutex> l(mutex_);
    machine_ = m;
}

quint32 Terminal::machine() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return machine_;
}

void Terminal::setModel(const QByteArray& model)
{
    std::lock_guard<std::mutex> l(mutex_);
    model_ = model.left(8);
}

void Terminal::setFirmware(const QByteArray& block18)
{
    std::lock_guard<std::mutex> l(mutex_);
    firmware_ = block18.left(18).leftJustified(18, char(0));
}

void Terminal::setFault(const Fault& f)
{
    std::lock_guard<std::mutex> l(mutex_);
    fault_ = f;
}

void Terminal::setGapMs(int ms)
{
    std::lock_guard<std::mutex> l(mutex_);
    gapMs_ = ms;
}

QList<Request> Terminal::requests() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return requests_;
}

int Terminal::requestCount() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return static_cast<int>(requests_.size());
}

void Terminal::noteBaud(int baud)
{
    std::lock_guard<std::mutex> l(mutex_);
    lastBaud_ = baud;
}

int Terminal::lastBaud() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return lastBaud_;
}

QByteArray Terminal::answerData(const Request& r, bool* known, quint8* status)
{
    *known = true;
    *status = 0;
    switch (r.command) {
    case 0x38: return QByteArray(6, char(0));
    case 0x48: return model_.leftJustified(8, char(0));
    case 0x30: return firmware_;
    case 0x46:
    case 0x74: {
        QByteArray d;
        for (int shift = 24; shift >= 0; shift -= 8)
            d.append(char((machine_ >> shift) & 0xFF));
        return d;
    }
    case 0x47:
    case 0x75:
        if (r.data.size() != 4) {
            *status = 1;
            return {};
        }
        machine_ = 0;
        for (char c : r.data)
            machine_ = (machine_ << 8) | static_cast<quint8>(c);
        return {};
    default: return state_.answer(r, known, status);
    }
}

QList<Write> Terminal::respond(const Request& r)
{
    std::lock_guard<std::mutex> l(mutex_);
    requests_ << r;
    if (r.machine != machine_ && r.machine != 0)
        return {};
    bool known = false;
    quint8 status = 0;
    const QByteArray data = answerData(r, &known, &status);
    if (!known)
        return {};
    const quint8 code = static_cast<quint8>(r.command + 0x80);
    QByteArray reply = Reply(machine_, code, status, data);

    Fault f = fault_;
    if (f.command != 0 && f.command != r.command)
        f.kind = Fault::None;
    else if (f.kind != Fault::None && fault_.skip > 0) {
        --fault_.skip;
        f.kind = Fault::None;
    } else {
        if (f.kind != Fault::None && f.times == 0)
            f.kind = Fault::None;
        if (fault_.times > 0)
            --fault_.times;
    }

    switch (f.kind) {
    case Fault::None: return {{0, reply, false}};
    case Fault::NoReply: return {};
    case Fault::Delay: return {{f.value, reply, false}};
    case Fault::BadCrc: reply[reply.size() - 2] = char(reply[reply.size() - 2] ^ 0x5A); return {{0, reply, false}};
    case Fault::BusyFirst: return {{0, Reply(machine_, 0xDF, 0, {}), false}, {gapMs_, reply, false}};
    case Fault::NoisePiece: return {{0, QByteArray("\x01\x02\x03\x04", 4), false}, {gapMs_, reply, false}};
    case Fault::NoiseInside: reply.insert(3, char(0x77)); return {{0, reply, false}};
    case Fault::LongerThanAnnounced: return {{0, reply + QByteArray(f.value > 0 ? f.value : 1, char(0)), false}};
    case Fault::OverBuffer: {
        const int n = f.value > 0 ? f.value : 700;
        return {{0, Reply(machine_, code, 0, QByteArray(n, char(0x11))), false}};
    }
    case Fault::Truncated: return {{0, reply.left(reply.size() / 2), false}};
    case Fault::Disconnect: return {{0, reply.left(reply.size() / 2), true}};
    case Fault::WrongCode: return {{0, Reply(machine_, static_cast<quint8>(code + (f.value > 0 ? f.value : 1)), 0, data), false}};
    case Fault::Status: return {{0, Reply(machine_, code, static_cast<quint8>(f.value > 0 ? f.value : 1), data), false}};
    case Fault::ShortData: return {{0, Reply(machine_, code, status, data.left(f.value)), false}};
    }
    return {};
}

}  // namespace sim
