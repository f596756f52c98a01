#pragma once
// The GPRS settings of a terminal that connects in over the mobile network:
// the access point name, the server's address and port, the terminal's own
// address, a user name and password and the enabled switch. Read with 0x16,
// written with 0x17, in one of two wire forms (text fields padded with 0):
//
//   field          version 1 (108 bytes)   version 2 (80 bytes)
//   APN            0-15                    0-31
//   server IP      16-19                   32-35
//   server port    20-21 (high first)      36-37
//   own IP         22-25                   38-41
//   user name      26-65                   42-59
//   password       66-105                  60-77
//   enabled        106                     78
//   further byte   107                     79
//
// The program keeps them in one 128-byte block whatever the form (see
// GprsSettingsBlock). The user name and the password never reach the
// exchange log: RegisterGprsMasks hides them in requests and replies.

#include "CommLog.h"
#include "Commands.h"

#include <QByteArray>

namespace quorvel {

inline constexpr qsizetype kGprsBlockSize = 128;
inline constexpr qsizetype kGprsWireSize1 = 108;
inline constexpr qsizetype kGprsWireSize2 = 80;

// The program's form: texts as a length byte and their characters.
//   0 APN length, 1-32 APN; 33-36 server IP; 37-38 server port (high first);
//   39-42 own IP; 43 user-name length, 44-83 user name; 84 password length,
//   85-124 password; 125 enabled (0 off); 126 further byte; 127 version 1 or 2.
struct GprsSettingsBlock {
    QByteArray bytes = QByteArray(kGprsBlockSize, '\0');

    enum Offset : int {
        Apn = 0,
        ServerIp = 33,
        ServerPort = 37,
        OwnIp = 39,
        UserName = 43,
        Password = 84,
        Enabled = 125,
        Further = 126,
        Version = 127,
    };
    static constexpr int kApnMost = 32;
    static constexpr int kCredentialMost = 40;

    int version() const { return quint8(bytes[Version]) == 1 ? 1 : 2; }
    // A text field's characters (the length byte held to the field's room).
    QByteArray text(int at) const;
    void setText(int at, const QByteArray& chars);  // cut to the field's room
};

// The wire form of the block's version (108 bytes for version 1, else 80).
QByteArray GprsWireData(const GprsSettingsBlock& block);
// The block of a reply's data: version 1 for 108 bytes, version 2 for any
// other length of at least 80. Nothing for a shorter reply.
std::optional<GprsSettingsBlock> GprsBlockFromWire(QByteArrayView data);

// 0x16: the terminal's block. On failure the block is left as it was. Logs Msg216 or Msg215.
bool GetGprsInfoCmd(CommandSession& s, const QString& caption, GprsSettingsBlock& block, qint64 machineSid);
// 0x17: the block in the wire form of its version. Texts go as stored. Logs Msg214 or Msg213.
bool SetGprsInfoCmd(CommandSession& s, const QString& caption, GprsSettingsBlock block, qint64 machineSid);

void RegisterGprsMasks(PasswordMasks& masks);

}  // namespace quorvel
