#pragma once
// The staff-record commands: one page of user records read from a terminal or
// written to it, and one staff member written to a face terminal. The
// routines write no log line of their own (the transfers that loop over
// pages and users write the texts), except where a face terminal cannot take
// a staff member's values at all.

#include "Commands.h"
#include "UserRecords.h"

#include <QByteArray>
#include <QString>

namespace quorvel {

// Read-users request modes.
enum UserReadMode : quint8 {
    UserReadNext = 0x00,
    UserReadFirst = 0x01,
    UserReadAgain = 0x10,  // the last page once more
};

// One read-users exchange (0x42, 0x72 or 0x22 by layout): mode and the number
// of users asked for (1 to the page size). The reply's data on success:
// status 0, and a record count within the page size whose records the data
// really hold (DecodeUserRecords / ParseUserRecords take it as it is).
// lastFailure() tells no reply (NoReply) from a wrong one. A count outside
// 1 .. page size sends nothing (BadInput).
std::optional<QByteArray> ReadUserPage(CommandSession& s, UserLayout layout, qint64 machineSid, quint8 mode,
                                       int count);

// The page result word of WriteUser.
using PageResultMask = quint16;
inline constexpr PageResultMask kPageAllTaken = 0xFFFF;      // no word came back: every record taken
inline constexpr PageResultMask kPageNoValidReply = 0xAFFF;  // the page was not taken
// Bit i set: record i of the page (0 = the first) was accepted.
inline bool RecordAccepted(PageResultMask mask, int i)
{
    return i >= 0 && i < 16 && (mask & (1u << i)) != 0;
}

// WriteUser: one page of records of the layout (0x43, 0x73 or 0x23), packed
// one after the other, 1 to the page size of them. False with kPageNoValidReply
// for no reply, a reply to another command, status 1, or a refusal reply too
// short to hold its word (records not a whole page of the layout: nothing is
// sent). True otherwise: status 0 gives kPageAllTaken; any other status gives
// the word of its first two data bytes (high byte first), kPageAllTaken when
// it has no data.
bool WriteUser(CommandSession& s, UserLayout layout, QByteArrayView records, qint64 machineSid,
               PageResultMask& status);

// What WriteUserFace sends of one staff member (a Userinfo row).
struct FaceStaff {
    QString userid;   // Userid
    QString cardnum;  // Cardnum: empty, or a card number within 32 bits
    QString name;     // Name
    QString idCard;   // IDCard, sent as the person number
    QByteArray picture;  // Picture
};

inline constexpr qsizetype kMaxFacePhotoBytes = 32768;
inline constexpr int kFaceNameBytes = 30;
inline constexpr int kFacePersonNumberBytes = 32;
inline constexpr qint64 kMaxFaceUserId = 0x7FFFFFFF;

// ReadStaffPhotoBase64: the picture in Base64 with its length; length 0 and no
// text when it is empty or larger than 32768 bytes (the member goes without photo).
qint32 ReadStaffPhotoBase64(const QByteArray& picture, QString& text);
// ReadFaceFeatureBase64: Template/<user id>.dat in Base64 with its length when
// it is exactly 10280 bytes long; length 0 and no text otherwise.
qint32 ReadFaceFeatureBase64(const QString& programDir, qint64 userId, QString& text);

// WriteUserFace: the SDK's add-user request for one staff member with photo and
// face feature, and its wait; true when the terminal has taken the member.
// The name and the person number are cut to 30 and 32 bytes in the ANSI code
// page, on a character boundary. A user id that is not a whole number from 0
// to 2^31 - 1, or a card number the face card text cannot carry, is refused
// before the request with a log line (MsgFaceUserId, MsgFaceCardNo).
bool WriteUserFace(CommandSession& s, const QString& caption, const FaceStaff& staff, const QString& programDir);

// The log lines of the refusals above.
extern const MessageText kFaceUserIdRefused;
extern const MessageText kFaceCardRefused;

// A face terminal takes user ids within 32 signed bits; nothing for any other
// value. The refusal writes kFaceUserIdRefused with the id.
std::optional<qint32> FaceUserId(CommandSession& s, const QString& caption, qint64 userId);

}  // namespace quorvel
