#include "SimTerminal.h"

#include "SimJson.h"

namespace sim {

Area::Lock Area::lock() const
{
    return Lock(terminal_.mutex_);
}

Terminal::Terminal()
{
    addAreas();
}

Terminal::~Terminal() = default;

void Terminal::setMachine(quint32 m)
{
    info().setMachine(m);
}

quint32 Terminal::machine() const
{
    return info().machine();
}

void Terminal::setModel(const QByteArray& model)
{
    info().setModel(model);
}

void Terminal::setFirmware(const QByteArray& block18)
{
    info().setFirmware(block18);
}

void Terminal::setFault(const Fault& f)
{
    std::lock_guard l(mutex_);
    fault_ = f;
}

void Terminal::setGapMs(int ms)
{
    std::lock_guard l(mutex_);
    gapMs_ = ms;
}

QList<Request> Terminal::requests() const
{
    std::lock_guard l(mutex_);
    return requests_;
}

int Terminal::requestCount() const
{
    std::lock_guard l(mutex_);
    return static_cast<int>(requests_.size());
}

void Terminal::noteWritten()
{
    std::lock_guard l(mutex_);
    ++writesSent_;
}

int Terminal::writesSent() const
{
    std::lock_guard l(mutex_);
    return writesSent_;
}

void Terminal::noteBaud(int baud)
{
    std::lock_guard l(mutex_);
    lastBaud_ = baud;
}

int Terminal::lastBaud() const
{
    std::lock_guard l(mutex_);
    return lastBaud_;
}

QList<StateKey> Terminal::stateKeys() const
{
    QList<StateKey> keys;
    for (const auto& a : areas_)
        keys += a->stateKeys();
    return keys;
}

bool Terminal::load(const QJsonObject& state, QString* error)
{
    std::lock_guard l(mutex_);
    // The names are gathered from the areas first, so a key that none takes is refused before any
    // area has changed.
    QStringList names;
    for (const StateKey& k : stateKeys())
        names << k.name;
    if (!JsonOnlyKeys(state, {}, names, error))
        return false;
    for (const auto& a : areas_) {
        if (!a->load(state, error))
            return false;
    }
    return true;
}

void Terminal::initialise()
{
    std::lock_guard l(mutex_);
    for (const auto& a : areas_)
        a->initialise();
}

QByteArray Terminal::answerData(const Request& r, bool* known, quint8* status, quint8* code)
{
    // known is set anew for each area, so an area only has to clear it for commands it does not
    // take. The first area that leaves it set gives the answer, even an empty one.
    for (const auto& a : areas_) {
        *known = true;
        *status = 0;
        QByteArray data = a->answer(r, known, status);
        if (*known) {
            *code = a->replyCode(r);
            return data;
        }
    }
    *known = false;
    return {};
}

void Terminal::setObserver(std::function<void(const Request&)> observer)
{
    std::lock_guard l(mutex_);
    observer_ = std::move(observer);
}

QList<Write> Terminal::respond(const Request& r)
{
    std::lock_guard l(mutex_);
    requests_ << r;
    if (observer_)
        observer_(r);
    if (r.machine != info().machine() && r.machine != 0)
        return {};
    bool known = false;
    quint8 status = 0;
    quint8 code = 0;
    const QByteArray data = answerData(r, &known, &status, &code);
    if (!known)
        return {};
    const quint32 machine = info().machine();  // a new one after 0x47 or 0x75
    QByteArray reply = Reply(machine, code, status, data);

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
    case Fault::BusyFirst: return {{0, Reply(machine, 0xDF, 0, {}), false}, {gapMs_, reply, false}};
    case Fault::NoisePiece: return {{0, QByteArray("\x01\x02\x03\x04", 4), false}, {gapMs_, reply, false}};
    case Fault::NoiseInside: reply.insert(3, char(0x77)); return {{0, reply, false}};
    case Fault::LongerThanAnnounced: return {{0, reply + QByteArray(f.value > 0 ? f.value : 1, char(0)), false}};
    case Fault::OverBuffer: {
        const int n = f.value > 0 ? f.value : 700;
        return {{0, Reply(machine, code, 0, QByteArray(n, char(0x11))), false}};
    }
    case Fault::Truncated: return {{0, reply.left(reply.size() / 2), false}};
    case Fault::Disconnect: return {{0, reply.left(reply.size() / 2), true}};
    case Fault::WrongCode: return {{0, Reply(machine, static_cast<quint8>(code + (f.value > 0 ? f.value : 1)), 0, data), false}};
    case Fault::Status: return {{0, Reply(machine, code, static_cast<quint8>(f.value > 0 ? f.value : 1), data), false}};
    case Fault::ShortData: return {{0, Reply(machine, code, status, data.left(f.value)), false}};
    }
    return {};
}

}  // namespace sim
