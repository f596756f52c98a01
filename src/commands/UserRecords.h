#pragma once
// The user records a terminal keeps for each staff member enrolled on it, in
// the four layouts of 27, 30, 40 and 84 bytes; each layout belongs to one pair
// of read and write commands. Offsets of the fields (numbers big-endian):
//
//   field              27      30      40      84
//   user id            0-4     0-4     0-4     0-4     40-bit number
//   password           5-7     5-7     5-7     5-7     packed code (PackedCode.h)
//   card number        8-10    8-11    8-11    8-11    24 / 32 bits; all 0xFF (27: first byte 0xFF): none
//   name               11-20   12-21   12-31   12-75   bytes (40: 10 UTF-16 units), see TerminalText.h
//   department         21      22      32      76      low 8 bits of the department id
//   group              22      23      33      77
//   verification mode  23      24      34      78
//   finger flags 1, 2  24-25   25-26   35-36   79-80   FingerMask = flags 1 * 256 + flags 2
//   reserved           -       27-28   37-38   81-82   0 when written
//   privilege          26      29      39      83
//
// Read-users reply data: record count c, then c records. Write-users request
// data: c, then c records. A page holds at most 12, 12, 8 or 6 records.
//
// The records carry passwords: RegisterStaffRecordMasks keeps them out of the
// exchange log.

#include "FaceSdk.h"
#include "MemTables.h"
#include "TerminalText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

class PasswordMasks;

enum class UserLayout { Bytes27, Bytes30, Bytes40, Bytes84 };

struct UserLayoutInfo {
    UserLayout layout;
    int size;             // bytes per record
    quint8 readCommand;   // reply: + 0x80
    quint8 writeCommand;
    int perPage;          // records per page
};

const UserLayoutInfo& LayoutInfo(UserLayout layout);

// What a layout is chosen for: reading a terminal's users (the backup), or
// writing them (the restore and the upload).
enum class LayoutUse { Read, Write };

// The layout a terminal speaks, from its model and the first 10 bytes of its
// version block (the version text is bytes 1 to 4, the firmware character
// byte 1, the revision bytes 8 and 9; texts compared as strings). "Short"
// below: the model has feature 17 or the firmware character is "1"; the
// 0x72/0x73 pair then carries 30-byte records, else 40-byte ones.
//   feature 2:  short: version below "1.53" 27, else 30;
//               not short: 40 for a write; a read below "1.53" takes 27;
//   feature 7:  revision "01" or above 84; below: 30 short, else 40;
//   neither:    30 short, else 40.
// The one corner where a write and a read could part (feature 7, not short,
// revision below "01") takes 40 both ways, as the 0x73 writer and the reader
// of 0x72 replies do.
UserLayout ChooseUserLayout(const QString& model, QByteArrayView versionBlock, LayoutUse use);
// The layouts in the order 27, 30, 40, 84.
const QList<UserLayoutInfo>& UserLayouts();

inline constexpr quint64 kMaxUserId = (quint64(1) << 40) - 1;
inline constexpr quint8 kPrivilegeAdmin = 0xC0;
inline constexpr quint8 kPrivilegeUser = 0x40;
inline constexpr quint8 kPrivilegeCardFlag = 0x10;
inline constexpr int kAdminLevel = 3;
inline constexpr int kUserLevel = 1;

// Bit f - 1 set: finger f (1 to 10) has a template on the terminal.
inline quint16 FingerMask(quint8 flags1, quint8 flags2)
{
    return quint16((flags1 << 8) | flags2);
}
inline bool HasFinger(quint16 mask, int finger)
{
    return finger >= 1 && finger <= 10 && (mask & (1u << (finger - 1))) != 0;
}

// One user record as values.
struct TerminalUserRecord {
    quint64 userId = 0;
    QString password;     // decimal digits, leading zeros kept; empty: none
    QString card;         // the card number in decimal; empty: no card
    QString name;
    quint8 department = 0;
    quint8 group = 0;
    quint8 verifyMode = 0;  // the verification-mode byte (UserFlag)
    quint8 fingerFlags1 = 0;
    quint8 fingerFlags2 = 0;
    // Read: the level (27 bytes: bits 7-6 of the byte, 0 to 3; others 3 for
    // 0xC0 and above, else 1). Written: 3 gives an administrator (0xC0),
    // anything else an ordinary user (0x40); the 30-, 40- and 84-byte writers
    // add 0x10 when the first card byte is not 0.
    int privilege = kUserLevel;

    quint16 fingerMask() const { return FingerMask(fingerFlags1, fingerFlags2); }
    bool operator==(const TerminalUserRecord&) const = default;
};

// Decodes one record; `record` holds at least the layout's size. regime:
// how the name is kept (not used by the 40-byte layout).
TerminalUserRecord DecodeUserRecord(UserLayout layout, QByteArrayView record, TextRegime regime);

// Why a record cannot be written.
enum class RecordRefusal {
    None,
    UserId,    // above 2^40 - 1
    Password,  // not a packable code (PackedCode.h)
    Card,      // not a whole number that fits the field and reads back as a card
};

// The bytes of one record (finger flags and reserved bytes 0, as the writers
// send them); the name is cut to its field on a character boundary. Nothing,
// with *why set, for values that cannot be encoded.
std::optional<QByteArray> EncodeUserRecord(UserLayout layout, const TerminalUserRecord& user, TextRegime regime,
                                           RecordRefusal* why = nullptr);

// The records of a read-users reply's data (count byte first). Nothing when
// the count is above the layout's page size or the data do not hold that many
// records: such a reply is refused whole.
std::optional<QList<TerminalUserRecord>> DecodeUserRecords(UserLayout layout, QByteArrayView replyData,
                                                           TextRegime regime);

// ParseUserRecords: appends one MemUser row per record of the reply's data
// (Ucode, Uname, Upwd, UAuth, UCardNo, Udept, Ugroup, Uattmode, UFP1, UFP2).
// False, and nothing appended, when the reply is refused.
bool ParseUserRecords(UserLayout layout, QByteArrayView replyData, TextRegime regime, TMemUser& into);
MemUserRow MemUserOf(const TerminalUserRecord& user);

// The face SDK's card text: the high and the low 16 bits of the number as five
// decimal digits each; "0000000000" is no card.
inline constexpr const char* kFaceNoCard = "0000000000";
// Empty for no card (empty text or "0000000000"), also for a text that is not
// ten decimal digits; otherwise high * 65536 + low in decimal.
QString FaceCardNumber(const QString& cardText);
// The card text of a card number (empty: "0000000000"); nothing for a number
// that is not a whole number within 32 bits.
std::optional<QString> FaceCardText(const QString& cardNumber);

// StoreFaceUser: the MemUser row of a user the face SDK delivered: Ucode,
// Uname, UCardNo as above, Upwd empty, UAuth 1, the bytes 0, and the
// registration status and photo (Base64 as received).
void StoreFaceUser(TMemUser& into, const FaceUserInfo& user);

// Hides the password bytes of every record in the write-users requests
// (0x43, 0x73, 0x23) and the read-users replies (0x42, 0x72, 0x22).
void RegisterStaffRecordMasks(PasswordMasks& masks);

}  // namespace quorvel
