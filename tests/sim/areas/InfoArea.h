#pragma once
// Who the terminal is: identify (0x38), its model (0x48), its version block
// (0x30), its machine number (read 0x46 and 0x74, write 0x47 and 0x75) and its
// serial text (0x24).
// State file keys: "machine", "model", "firmware", "serial".

#include "SimArea.h"

namespace sim {

class InfoArea : public Area {
public:
    explicit InfoArea(Terminal& t);

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;

    void setMachine(quint32 m) { lockedSet(machine_, m); }
    quint32 machine() const { return locked(machine_); }
    void setModel(const QByteArray& model);         // up to 8 characters
    QByteArray model() const { return locked(model_); }
    void setFirmware(const QByteArray& block18);    // the 18 data bytes of the 0x30 reply
    QByteArray firmware() const { return locked(firmware_); }
    void setSerial(const QByteArray& bytes16);
    QByteArray serial() const { return locked(serial_); }

private:
    quint32 machine_ = 1;
    QByteArray model_ = "X628";
    // Version text, parameter bytes 8..15, byte 16, byte 17.
    QByteArray firmware_ = QByteArray("V2.08.80", 8) + QByteArray(8, char(0xFF)) + QByteArray(1, 0) + QByteArray(1, char(0x12));
    QByteArray serial_ = QByteArray("SN0123456789ABCD", 16);
};

}  // namespace sim
