#pragma once
// The 3-byte packed code that carries a staff member's password and a
// terminal's management password:
//   byte 0 high nibble: the number of decimal digits n (0 to 15), leading zeros counted;
//   byte 0 low nibble and bytes 1, 2: the value v (20 bits), big-endian;
//   first byte 0xFF: no code.
// The staff files of a USB disk also keep it in four bytes, with a 28-bit
// value (the low nibble and bytes 1 to 3).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quorvel {

inline constexpr qsizetype kPackedCodeSize = 3;
inline constexpr qsizetype kWidePackedCodeSize = 4;
inline constexpr int kPackedCodeMaxDigits = 15;
inline constexpr quint32 kPackedCodeValueLimit = 1u << 20;

// The code's text: v in decimal fitted to n digits. A shorter text gets zeros
// in front up to n, but never more than five; a longer one keeps its last n
// digits; n = 0 and a first byte 0xFF give the empty text. Fewer than `size`
// bytes give the empty text too. size: 3 or 4.
QString DecodePackedCode(QByteArrayView bytes, qsizetype size = kPackedCodeSize);

// The `size` bytes of a code text: all 0xFF for the empty text; otherwise n =
// the number of characters and v = the text's value. Nothing for a text that
// cannot be packed: not all decimal digits, more than 15 of them, a value of
// 2^20 (four bytes: 2^28) or more, or one whose first byte would be 0xFF (read
// back as no code).
std::optional<QByteArray> EncodePackedCode(const QString& text, qsizetype size = kPackedCodeSize);

}  // namespace quorvel
