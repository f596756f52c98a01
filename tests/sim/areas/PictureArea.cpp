#include "PictureArea.h"

namespace sim {

void PictureArea::initialise()
{
    compareImages_.clear();
}

QByteArray PictureArea::answer(const Request& r, bool* known, quint8* status)
{
    const QByteArray& d = r.data;
    switch (r.command) {
    case 0x2A: {
        if (!d.isEmpty()) {
            *status = 1;
            return {};
        }
        QByteArray out;
        PutBE(out, static_cast<quint32>(compareImages_.size()), 3);
        return out;
    }
    case 0x2D:
        if (d.size() != 9)
            *status = 1;
        else if (d == QByteArray(9, char(0xFF)))
            compareImages_.clear();
        else
            compareImages_.removeAll(d);
        return {};
    default: *known = false; return {};
    }
}

}  // namespace sim
