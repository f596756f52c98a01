#pragma once
// The control commands: set the clock (0x39), the state byte (0x2F),
// initialise (0x4F: records, staff and pictures are gone), open the door
// (0x5E) and clear the administrators (0x3D), counting how often each was
// done. A request whose data has not the size the command takes gets status
// 1, as does a clock that is no date.

#include "SimArea.h"

#include <QDateTime>

namespace sim {

class ControlArea : public Area {
public:
    explicit ControlArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;

    void setStateByte(quint8 b) { lockedSet(stateByte_, b); }
    // The data of the last accepted 0x39 (empty until then) and the time it names.
    QByteArray clockBytes() const { return locked(clock_); }
    QDateTime clock() const;

    int doorOpenings() const { return locked(doorOpenings_); }
    int initialisations() const { return locked(initialisations_); }
    int adminClears() const { return locked(adminClears_); }

private:
    quint8 stateByte_ = 0;
    QByteArray clock_;
    int doorOpenings_ = 0;
    int initialisations_ = 0;
    int adminClears_ = 0;
};

}  // namespace sim
