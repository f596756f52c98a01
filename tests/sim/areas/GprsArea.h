#pragma once
// The GPRS settings block, kept as its wire bytes: read with 0x16 (the block
// as it stands), written with 0x17 (a block of 108 bytes, version 1, or 80
// bytes, version 2; any other length is refused with status 1).
//   version 1: APN 0-15, server IP 16-19, port 20-21, own IP 22-25,
//              user name 26-65, password 66-105, enabled 106, further 107
//   version 2: APN 0-31, server IP 32-35, port 36-37, own IP 38-41,
//              user name 42-59, password 60-77, enabled 78, further 79
// State file key: "gprs".

#include "SimArea.h"

namespace sim {

class GprsArea : public Area {
public:
    explicit GprsArea(Terminal& t);

    struct Fields {
        int version = 2;
        QByteArray apn;
        QByteArray serverIp{"\xC0\xA8\x00\x0A", 4};
        quint16 port = 5010;
        QByteArray ownIp{"\xC0\xA8\x00\x0B", 4};
        QByteArray user;
        QByteArray password;
        quint8 enabled = 0;
        quint8 further = 0xFF;
    };
    // The wire bytes of the fields in their version's form.
    static QByteArray Wire(const Fields& f);

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;

    QByteArray block() const { return locked(block_); }
    // Any bytes, for replies of other lengths.
    void setBlock(const QByteArray& wire) { lockedSet(block_, wire); }

private:
    QByteArray block_;
};

}  // namespace sim
