#pragma once
// The staff members' biometric templates as files in the program folder:
//   Template/<user id>_<n>.kor     fingerprint template (n = finger number - 1, 0 to 9), the framed form below
//   Template/<user id>_<n>.irs     iris template of the iris model: its 1280 bytes as received
//   Template/<user id>.dat         face feature, as the face SDK delivers it
//   TemplatePhoto/<user id>_<k>.bmp  face template photo k (0 to 9)
// A name is made only from a user id 1 to 2^40 - 1 given as a number (a text
// from the database, a file or a terminal goes through ParseUserId first) and
// an index 0 to 9; anything else gives no name, so no outside text reaches a
// path. Every file is replaced atomically.
//
// The framed fingerprint file: two frames, one per 169-byte half of the
// 338-byte template:
//   0xC0, type (2, then 8), five 0x00, 0xA9, the 169 bytes, the 16-bit sum of
//   the bytes from the type to the last data byte (high byte first), 0xC0;
// every byte between the two delimiters escaped as in SLIP (0xC0 -> DB DC,
// 0xDB -> DB DD). Unescaped, a file is 360 bytes; escaping every byte makes
// 716. A file of exactly 338 bytes is taken as the raw template.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quorvel {

enum class TemplateKind { Fingerprint, Iris };

// The iris model NDNG7444 keeps iris templates; every other model fingerprints.
TemplateKind TemplateKindOf(const QString& model);

inline constexpr qsizetype kFingerprintTemplateSize = 338;
inline constexpr qsizetype kTemplateHalfSize = 169;
inline constexpr qsizetype kIrisTemplateSize = 1280;
inline constexpr qsizetype kFramedFileSize = 360;
inline constexpr qsizetype kMaxFramedFileSize = 716;
inline constexpr qsizetype kFaceFeatureSize = 10280;  // the only size the face upload sends
inline constexpr quint64 kMaxFileUserId = (quint64(1) << 40) - 1;

qsizetype TemplateSize(TemplateKind kind);

// A user id text as a number 1 to 2^40 - 1: decimal digits only, no sign,
// no blanks; nothing for anything else.
std::optional<quint64> ParseUserId(const QString& text);

// The file names, in programDir; empty for a user id or index out of range.
QString TemplateFilePath(const QString& programDir, quint64 userId, int fingerIndex, TemplateKind kind);
QString FaceFeaturePath(const QString& programDir, quint64 userId);
QString TemplatePhotoPath(const QString& programDir, quint64 userId, int photoIndex);

// The framed file of a 338-byte template (only its first 338 bytes are used;
// nothing for fewer).
std::optional<QByteArray> EncodeTemplateFile(QByteArrayView fingerprint);
// The 338-byte template of a fingerprint file's content: the raw 338 bytes, or
// a framed file of 360 to 716 bytes whose delimiters, type bytes, length bytes
// and both sums are right. Nothing for anything else.
std::optional<QByteArray> DecodeTemplateFile(QByteArrayView content);

// ReadTemplateFile: the template of a file; iris files must be exactly 1280
// bytes. Nothing for a missing file, a wrong size or a wrong frame, without
// any text: the callers decide.
std::optional<QByteArray> ReadTemplateFile(const QString& path, TemplateKind kind);
// SaveTemplateFile: writes a template (fingerprint: framed, from its first 338
// bytes; iris: the first 1280 bytes as they are) in place of any file of that
// name, in one step. False when the template is too short or the file could
// not be written; an existing file then stays as it was.
bool SaveTemplateFile(const QString& path, QByteArrayView tmpl, TemplateKind kind);

// Writes the first `length` bytes of Base64 data as the file, in place of any
// file of that name, in one step; a length above what the data hold is cut to
// it. False for an empty path, nothing to write or a failed write.
bool SaveBase64File(const QString& path, const QString& base64, qint64 length);
// Writes bytes as the file in one step.
bool SaveFileAtomically(const QString& path, QByteArrayView bytes);

// The binary digits of value, most significant first (0 gives the empty
// text), with zeros in front up to `digits`; a longer text is not cut. Bit i
// of a 16-bit value is the character at position 16 - i (1-based) of
// IntToBinText(value, 16).
QString IntToBinText(quint64 value, int digits);

}  // namespace quorvel
