#pragma once
// Passwords kept in stored files.
//
// A terminal's communication password (FingerClient.CommPWD) must come back in
// plain form for the terminal, so it is kept scrambled: two capital letters per
// byte under a 16-bit key. The administrator password only needs comparing, so
// it is kept as a salted PBKDF2-HMAC-SHA256 hash; a value in the older
// scrambled form is still accepted, and replaced by a hash as soon as the
// password is known (a login or a change).
//
// Nothing here logs or shows a password.

#include "IniFile.h"

#include <QByteArray>
#include <QString>

namespace quorvel {

// The scrambler's keys. They are settings ([SYSCONTROL] AdminPwdKey and
// CommPwdKey, 0..65535) with these defaults; stored texts can only be read back
// under the key they were written with.
inline constexpr quint16 kDefaultAdminPwdKey = 27183;
inline constexpr quint16 kDefaultCommPwdKey = 31416;

struct PasswordKeys {
    quint16 admin = kDefaultAdminPwdKey;
    quint16 terminal = kDefaultCommPwdKey;
};
PasswordKeys ReadPasswordKeys(const IniFile& ini);

// The scrambler: state := key; per byte p, c := p xor (state >> 8), then
// state := (c + state) * 40503 + 22695 (16 bits); c is written as
// "A" + c / 26 followed by "A" + c % 26.
QString ScrambleBytes(const QByteArray& plain, quint16 key);
// Pairs of letters back to bytes; a trailing single letter is ignored, and any
// text gives some bytes.
QByteArray UnscrambleBytes(const QString& text, quint16 key);
// Texts travel through the scrambler as UTF-8.
QString ScramblePassword(const QString& text, quint16 key);
QString UnscramblePassword(const QString& text, quint16 key);

// PBKDF2 with HMAC-SHA256 (RFC 8018).
QByteArray Pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations, int length);

inline constexpr char kAdminHashPrefix[] = "$pbkdf2-sha256$";
inline constexpr int kAdminHashIterations = 100000;

// "$pbkdf2-sha256$<iterations>$<salt>$<hash>" (base64) with a fresh random
// salt; an empty password gives an empty text (no login).
QString HashAdminPassword(const QString& plain);
bool IsAdminPasswordHash(const QString& stored);
// Compares in constant time. A hash text that cannot be read matches nothing.
bool VerifyAdminPasswordHash(const QString& plain, const QString& stored);

// The administrator password as kept in [SYSCONTROL] AdminPwd of the settings file.
class AdminPassword {
public:
    explicit AdminPassword(IniFile& ini);

    // False when no password is set: the program starts without a login.
    bool isSet() const;
    // True when the text is the password; with none set, only an empty text is.
    // A stored value in the scrambled form that matches is replaced by its hash.
    bool check(const QString& entered);
    // Stores the new password as a hash; an empty one removes the login. False
    // when the settings file cannot be written.
    bool change(const QString& plain);

private:
    IniFile& ini_;
    QString stored_;
    quint16 key_;
};

}  // namespace quorvel
