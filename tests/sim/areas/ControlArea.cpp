/*
 * Carries out the control commands and keeps what they leave behind for tests to read.
 * Terminal::respond() holds the shared lock while answer() runs, so the members are changed there
 * without locking.
 */
#include "ControlArea.h"

#include "SimTerminal.h"

namespace sim {

namespace {

// The time six clock bytes name (year after 2000, month, day, hour, minute,
// second); invalid when any of them is out of range.
QDateTime ClockTime(const QByteArray& d)
{
    // The bytes 24, 2, 30 name 30 February 2024, which is no date, so the result is invalid.
    const QDate date(2000 + U8(d, 0), U8(d, 1), U8(d, 2));
    const QTime time(U8(d, 3), U8(d, 4), U8(d, 5));
    return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
}

}  // namespace

QDateTime ControlArea::clock() const
{
    auto l = lock();
    return clock_.size() == 6 ? ClockTime(clock_) : QDateTime();
}

QByteArray ControlArea::answer(const Request& r, bool* known, quint8* status)
{
    const QByteArray& d = r.data;
    // A wrong size also sets status 1, so the cases below just skip their effect.
    auto sized = [&](int n) {
        if (d.size() == n)
            return true;
        *status = 1;
        return false;
    };
    switch (r.command) {
    case 0x39:
        if (sized(6)) {
            if (ClockTime(d).isValid())
                clock_ = d;
            else
                *status = 1;
        }
        return {};
    case 0x2F:
        if (sized(0))
            return QByteArray(1, char(stateByte_));
        return {};
    case 0x4F:
        if (sized(0)) {
            ++initialisations_;
            // Goes back through the terminal to every area, this one included; the recursive lock
            // allows it.
            terminal().initialise();
        }
        return {};
    case 0x5E:
        if (sized(0))
            ++doorOpenings_;
        return {};
    case 0x3D:
        if (sized(0))
            ++adminClears_;
        return {};
    default: *known = false; return {};
    }
}

}  // namespace sim
