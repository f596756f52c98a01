#pragma once
// A network terminal's own network settings as one 27-byte block: read with
// 0x3A, written with 0x3B. The program keeps the block in its own field
// order; on the wire the mask and MAC come before the gateway:
//
//   program order                  wire order
//   0-3   IP address               0-3   IP address
//   4-7   default gateway          4-7   subnet mask
//   8-11  subnet mask              8-13  MAC address
//   12-17 MAC address              14-17 default gateway
//   18-21 server IP address        18-26 as in the program order
//   22    further byte (kept)
//   23-24 port, high byte first
//   25    mode: 0 server, 1 client
//   26    further byte (kept)
//
// Also the address texts the network dialogs take: an address is exactly four
// decimal numbers 0..255 joined by dots, a MAC address six hexadecimal pairs.

#include "Commands.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace quorvel {

inline constexpr qsizetype kNetBlockSize = 27;

// The block in program order.
struct NetParamBlock {
    QByteArray bytes = QByteArray(kNetBlockSize, '\0');

    enum Offset : int {
        Ip = 0,
        Gateway = 4,
        Mask = 8,
        Mac = 12,
        ServerIp = 18,
        Further1 = 22,
        Port = 23,
        Mode = 25,
        Further2 = 26,
    };
    quint16 port() const;
    void setPort(quint16 port);
    // Dotted decimal of the four bytes at `at`; the MAC as six upper-case pairs joined by "-".
    QString address(int at) const;
    QString mac() const;
    void setAddress(int at, const std::array<quint8, 4>& address);
    void setMac(const std::array<quint8, 6>& mac);
};

// The wire order of a program-order block, and back (27 bytes each).
QByteArray NetBlockToWire(const QByteArray& block);
QByteArray NetBlockFromWire(const QByteArray& wire);

// 0x3A: the reply's 27 bytes reordered into block. On failure the block is
// left as it was. Logs its failure only (Msg123).
bool GetNetParams(CommandSession& s, const QString& caption, NetParamBlock& block, qint64 machineSid);
// 0x3B: the block in wire order. Logs Msg37 or Msg36.
bool SetNetParams(CommandSession& s, const QString& caption, NetParamBlock block, qint64 machineSid);

// "a.b.c.d" with four decimal numbers 0..255 (no blanks, no signs); nothing otherwise.
std::optional<std::array<quint8, 4>> ParseIPv4(const QString& text);
// The four bytes at `at` as "a.b.c.d", and the other way.
QString DottedAddress(QByteArrayView bytes, qsizetype at);
void PutAddress(QByteArray& bytes, qsizetype at, const std::array<quint8, 4>& address);
// Six hexadecimal pairs at characters 1, 4, 7, 10, 13 and 16 of a 17-character
// text, each pair followed by one separator that is not a hexadecimal digit
// ("00-1A-2B-3C-4D-5E", "00:1A:2B:3C:4D:5E"); nothing otherwise.
std::optional<std::array<quint8, 6>> ParseMac(const QString& text);
// A port 1..65535 in decimal; nothing otherwise.
std::optional<quint16> ParsePort(const QString& text);

// What the network dialogs say of a field they refuse.
inline constexpr MessageText kBadIpText{"Msg124", "输入的IP不合法！"};
inline constexpr MessageText kBadGatewayText{"Msg127", "输入的默认网关不合法！"};
inline constexpr MessageText kBadMaskText{"Msg130", "输入的子网掩码不合法！"};
inline constexpr MessageText kBadMacText{"Msg133", "输入的MAC地址不合法！"};
inline constexpr MessageText kBadServerText{"Msg136", "输入的服务器IP不合法！"};
inline constexpr MessageText kBadPortText{"Msg217", "输入的通讯端口不合法！"};
inline constexpr MessageText kNetSetFailedText{"Msg57", "设置网络参数失败！"};

}  // namespace quorvel
