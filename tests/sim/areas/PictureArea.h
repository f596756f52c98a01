#pragma once
// The comparison pictures a terminal keeps, by their 9-byte keys: their count
// (0x2A) and deleting one or all of them (0x2D, all on nine 0xFF bytes).

#include "SimArea.h"

namespace sim {

class PictureArea : public Area {
public:
    explicit PictureArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    void initialise() override;

    void setCompareImages(const QList<QByteArray>& keys9) { lockedSet(compareImages_, keys9); }
    QList<QByteArray> compareImages() const { return locked(compareImages_); }

private:
    QList<QByteArray> compareImages_;
};

}  // namespace sim
