/*
 * Turns passwords into stored text and checks entered ones against it. Two forms exist: a
 * reversible scramble, whose state is fed by each scrambled byte, and a salted PBKDF2 hash that
 * can only be compared. AdminPassword reads the stored text at construction, picks the form by its
 * prefix, and moves a matching scrambled value to the hash form through change().
 */
#include "Passwords.h"

#include "ScrambleStep.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace quorvel {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Bounds the count taken from a stored text, since the time of a check grows with it.
constexpr int kMaxIterations = 10000000;

const QString kSysControl = QStringLiteral("SYSCONTROL");
const QString kAdminPwd = QStringLiteral("AdminPwd");

quint16 readKey(const IniFile& ini, const QString& name, quint16 def)
{
    // The range is tested before narrowing: 65536 would otherwise wrap to key 0, and gives def
    // instead.
    const int v = ini.readInteger(kSysControl, name, def);
    return (v < 0 || v > 0xFFFF) ? def : static_cast<quint16>(v);
}

quint16 advance(quint16 state, quint8 c)
{
    return NextScrambleState(state, c);
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the whole length and looked at only at the end, so the time
    // does not tell where the first one lies.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

PasswordKeys ReadPasswordKeys(const IniFile& ini)
{
    PasswordKeys k;
    k.admin = readKey(ini, QStringLiteral("AdminPwdKey"), kDefaultAdminPwdKey);
    k.terminal = readKey(ini, QStringLiteral("CommPwdKey"), kDefaultCommPwdKey);
    return k;
}

QString ScrambleBytes(const QByteArray& plain, quint16 key)
{
    QString out;
    out.reserve(plain.size() * 2);
    quint16 state = key;
    for (const char byte : plain) {
        // With key 256 the high byte is 1, so "a" (97) becomes 96 and is written as "DS": 96 / 26
        // = 3, remainder 18. The first letter stays within A..J, as c is at most 255.
        const auto c = static_cast<quint8>(static_cast<quint8>(byte) ^ (state >> 8));
        state = advance(state, c);
        out += QChar(u'A' + c / 26);
        out += QChar(u'A' + c % 26);
    }
    return out;
}

QByteArray UnscrambleBytes(const QString& text, quint16 key)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    quint16 state = key;
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int x = text[i].unicode() - u'A';
        const int y = text[i + 1].unicode() - u'A';
        const auto c = static_cast<quint8>(x * 26 + y);  // modulo 256, also for letters outside A..Z
        out += static_cast<char>(c ^ (state >> 8));
        // The state advances on the scrambled byte, as in ScrambleBytes; feeding it the plain byte
        // would garble everything after the first pair.
        state = advance(state, c);
    }
    return out;
}

QString ScramblePassword(const QString& text, quint16 key)
{
    return ScrambleBytes(text.toUtf8(), key);
}

QString UnscramblePassword(const QString& text, quint16 key)
{
    return QString::fromUtf8(UnscrambleBytes(text, key));
}

QByteArray Pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations, int length)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray out;
    // Each block adds 32 bytes, so a length of 40 takes two blocks and drops 24 bytes at the end.
    // Blocks count from 1 and enter the HMAC high byte first, as PBKDF2 demands.
    for (quint32 block = 1; out.size() < length; ++block) {
        const char index[4] = {static_cast<char>(block >> 24), static_cast<char>(block >> 16),
                               static_cast<char>(block >> 8), static_cast<char>(block)};
        mac.reset();
        mac.addData(salt);
        mac.addData(index, 4);
        QByteArray u = mac.result();
        QByteArray t = u;
        // Starts at 1 because the HMAC over salt and block number is already the first iteration.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype j = 0; j < t.size(); ++j)
                t[j] = static_cast<char>(t[j] ^ u[j]);
        }
        out += t;
    }
    out.truncate(length);
    return out;
}

QString HashAdminPassword(const QString& plain)
{
    if (plain.isEmpty())
        return {};
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // Fills the uninitialized salt as four 32-bit numbers, so kSaltBytes must stay a multiple of
    // 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
    const QByteArray hash = Pbkdf2HmacSha256(plain.toUtf8(), salt, kAdminHashIterations, kHashBytes);
    return QLatin1String(kAdminHashPrefix) + QString::number(kAdminHashIterations) + u'$' +
           QString::fromLatin1(salt.toBase64()) + u'$' + QString::fromLatin1(hash.toBase64());
}

bool IsAdminPasswordHash(const QString& stored)
{
    return stored.startsWith(QLatin1String(kAdminHashPrefix));
}

bool VerifyAdminPasswordHash(const QString& plain, const QString& stored)
{
    if (!IsAdminPasswordHash(stored))
        return false;
    // sizeof counts the closing zero of the prefix, hence the - 1. What remains splits into count,
    // salt and hash, as base64 never contains "$".
    const QStringList parts = stored.mid(qsizetype(sizeof(kAdminHashPrefix) - 1)).split(u'$');
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int iterations = parts[0].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The salt may have any length but zero; the hash must be exactly as long as the one computed
    // below.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != kHashBytes)
        return false;
    return equalConstantTime(Pbkdf2HmacSha256(plain.toUtf8(), salt.decoded, iterations, kHashBytes), hash.decoded);
}

// Keeps a reference to ini, which must outlive this object. Later edits of the file by others are
// not noticed, as the stored text is read only here.
AdminPassword::AdminPassword(IniFile& ini)
    : ini_(ini), stored_(ini.readString(kSysControl, kAdminPwd)), key_(ReadPasswordKeys(ini).admin)
{
}

bool AdminPassword::isSet() const
{
    if (stored_.isEmpty())
        return false;
    // A scrambled value that gives no text sets no password, as it always has.
    return IsAdminPasswordHash(stored_) || !UnscrambleBytes(stored_, key_).isEmpty();
}

bool AdminPassword::check(const QString& entered)
{
    if (!isSet())
        return entered.isEmpty();
    if (IsAdminPasswordHash(stored_))
        return VerifyAdminPasswordHash(entered, stored_);
    // Compared as bytes, because decoding to a QString would replace invalid UTF-8 and so change
    // the value.
    const QByteArray plain = UnscrambleBytes(stored_, key_);
    if (!equalConstantTime(plain, entered.toUtf8()))
        return false;
    change(entered);  // the old form is replaced; a file that cannot be written keeps it
    return true;
}

bool AdminPassword::change(const QString& plain)
{
    const QString value = HashAdminPassword(plain);
    // stored_ follows only after a successful write, so on failure the old password stays in force
    // here.
    if (!ini_.writeString(kSysControl, kAdminPwd, value))
        return false;
    stored_ = value;
    return true;
}

}  // namespace quorvel
