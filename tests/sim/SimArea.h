#pragma once
// One command area of a simulated frame terminal: the commands it answers and
// the state they read and change. A Terminal holds one object of each area
// (the list is in SimAreas.cpp) and hands every request addressed to it to
// its areas in turn, until one knows the command.
//
// Adding an area (StaffStore and PictureArea are small examples):
//  1. tests/sim/areas/FooArea.h and .cpp (built without a CMake line): a
//     class FooArea : public Area with explicit FooArea(Terminal& t) : Area(t) {}
//     and answer(), a switch on r.command whose default sets *known false;
//  2. its state in private fields, with accessors for the tests that take
//     lock() (locked() and lockedSet() for plain ones); stateKeys() and
//     load() when a state file may fill it, initialise() when 0x4F wipes it;
//  3. add<FooArea>(); in SimAreas.cpp, beside an #include of its header.
// Tests reach it as terminal.area<sim::FooArea>(); another area reaches it
// the same way through terminal().
//
// Threads: tests set an area up while the simulator thread answers. Every
// area shares its terminal's one lock: answer(), load() and initialise() are
// called with it held, and every public accessor of an area takes it with
// lock(). The lock is recursive, so an area may call another area's
// accessors (the counts read the records and the staff) without care.

#include "SimFrame.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <mutex>

namespace sim {

class Terminal;

// A top-level key of a state file that an area takes, with a line for the help text.
struct StateKey {
    QString name;
    QString help;
};

class Area {
public:
    explicit Area(Terminal& terminal) : terminal_(terminal) {}
    virtual ~Area() = default;
    Area(const Area&) = delete;
    Area& operator=(const Area&) = delete;

    // The data of the reply to r. *known arrives true and *status 0: set
    // *known false (changing nothing) for a command this area does not
    // answer, *status for a reply with another status byte.
    virtual QByteArray answer(const Request& r, bool* known, quint8* status) = 0;
    // The command byte of the reply to r: the command + 0x80, but for the few
    // commands whose terminals answer with another one.
    virtual quint8 replyCode(const Request& r) const { return static_cast<quint8>(r.command + 0x80); }

    // The keys of a state file this area takes, and taking them: state is
    // the whole file, the area reads its own keys and leaves a missing key's
    // state as it is. False with *error set for a value it cannot take.
    virtual QList<StateKey> stateKeys() const { return {}; }
    virtual bool load(const QJsonObject& state, QString* error)
    {
        Q_UNUSED(state);
        Q_UNUSED(error);
        return true;
    }

    // The terminal was initialised (command 0x4F): forget what that wipes.
    virtual void initialise() {}

protected:
    using Lock = std::unique_lock<std::recursive_mutex>;
    Lock lock() const;
    Terminal& terminal() const { return terminal_; }
    // A copy of a field, and a field set, under the lock: the plain accessors.
    template <class T>
    T locked(const T& field) const
    {
        auto l = lock();
        return field;
    }
    template <class T, class V>
    void lockedSet(T& field, const V& value)
    {
        auto l = lock();
        field = value;
    }

private:
    Terminal& terminal_;
};

// Byte helpers for the areas' layouts: numbers are big-endian on the wire.
inline quint8 U8(const QByteArray& b, qsizetype i)
{
    return static_cast<quint8>(b[i]);
}

inline quint64 GetBE(const QByteArray& b, qsizetype at, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | U8(b, at + i);
    return v;
}

inline void PutBE(QByteArray& out, quint64 v, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xFF));
}

}  // namespace sim
