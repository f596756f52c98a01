#pragma once
// The operating parameters a terminal keeps and the commands that carry them:
//   0x31  basic parameters: data 10 bytes, the 8 basic bytes (packed management
//         password, sleep time, volume, reserved, display formats, reserved)
//         and FF FF; they come back as bytes 8..15 of the version block (0x30)
//   0x32 / 0x33  the 15 advanced bytes
//   0x14 / 0x15  the restart time, three (hour, minute, second) triples
//   0x1C / 0x1D  the management block: 0x1D takes 13 bytes, 0x1C gives back
//         the first 8 of them (a packed password, or two 32-bit card numbers)
//   0x7A / 0x7B  the manufacturer texts: 0x7B takes 320 bytes, 0x7A gives back
//         the first 165 (name and address as UTF-16 big-endian, 25 and 50
//         units, then the tax number as 15 bytes)
// A written field whose bytes are all FF is "not given" and keeps its value.
// A request whose data has not the size the command takes gets status 1.
// State file key: "parameters".

#include "SimArea.h"

namespace sim {

class ParameterArea : public Area {
public:
    explicit ParameterArea(Terminal& t);

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;

    // The basic bytes live in the version block the info area answers with.
    QByteArray basic() const;
    QByteArray advanced() const { return locked(advanced_); }
    void setAdvanced(const QByteArray& bytes15);
    QByteArray restart() const { return locked(restart_); }
    void setRestart(const QByteArray& bytes9);
    QByteArray management() const { return locked(management_); }
    // The packed password (family 8) and the two cards (family 9) are both
    // kept in the one block, as the terminal's write left it.
    void setManagementPassword(const QString& digits);
    void setManagementCards(quint32 add, quint32 del);
    QByteArray vendor() const { return locked(vendor_); }
    void setVendor(const QString& name, const QString& address, const QByteArray& tax);

    // How often each set command was taken.
    int writes(quint8 command) const;

private:
    QByteArray advanced_;
    QByteArray restart_;
    QByteArray management_;
    QByteArray vendor_;
    QList<quint8> written_;
};

// A decimal code in the terminals' 3-byte packing: the digit count in the high
// nibble, the value in the other 20 bits; FF FF FF for none.
QByteArray SimPackedCode(const QString& digits);

}  // namespace sim
