#pragma once
// The terminal's own network settings: read with 0x3A and written with 0x3B
// as the 27-byte wire block (IP, mask, MAC, gateway, server IP, a further
// byte, port high byte first, mode, a further byte), and shown to the LAN
// search and changed by its set (LanResponder), which must carry the
// terminal's user name and password.
// State file key: "network".

#include "SimArea.h"

#include <array>

namespace sim {

class NetArea : public Area {
public:
    explicit NetArea(Terminal& t) : Area(t) {}

    struct Settings {
        std::array<quint8, 4> ip{192, 168, 0, 218};
        std::array<quint8, 4> mask{255, 255, 255, 0};
        std::array<quint8, 6> mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        std::array<quint8, 4> gateway{192, 168, 0, 1};
        std::array<quint8, 4> server{192, 168, 0, 10};
        quint8 further22 = 0;
        quint16 port = 5010;
        quint8 mode = 0;
        quint8 further26 = 0;
        // What a LAN set must carry to be taken.
        QByteArray user;
        QByteArray password;
    };

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;

    Settings settings() const { return locked(settings_); }
    void setSettings(const Settings& s) { lockedSet(settings_, s); }
    // The 27 bytes of the 0x3A reply.
    QByteArray wireBlock() const;

private:
    Settings settings_;
};

}  // namespace sim
