/*
 * Exchanges pages of user records with a terminal and sends single staff members to a face
 * terminal. The page routines check counts and sizes against the layout's table entry before
 * sending, then judge the reply, leaving the record contents to the record codec. The face path
 * validates the id and card first, then gathers photo and feature into one SDK request and waits
 * for its event.
 */
#include "UserCommands.h"

#include "DecimalText.h"
#include "TemplateFiles.h"
#include "TextFormat.h"

#include <QFile>

namespace quorvel {

const MessageText kFaceUserIdRefused{"MsgFaceUserId", "人员编号超出人脸机的范围：%s"};
const MessageText kFaceCardRefused{"MsgFaceCardNo", "卡号无法写入人脸机：%s"};

namespace {

constexpr quint8 kRefusedStatus = 1;
constexpr qsizetype kMaskBytes = 2;

void Refusal(CommandSession& s, const QString& caption, const MessageText& m, const QString& value)
{
    s.context().log(caption, FormatTextV(s.text(m), value));
}

// Userid of a staff row: decimal digits only.
std::optional<qint64> StaffUserId(const QString& text)
{
    // Eighteen digits stay below 2^63, so the cast to a signed number cannot overflow.
    const std::optional<quint64> v = ParseDigits(text, 18);
    if (!v)
        return std::nullopt;
    return qint64(*v);
}

}  // namespace

std::optional<QByteArray> ReadUserPage(CommandSession& s, UserLayout layout, qint64 machineSid, quint8 mode, int count)
{
    const UserLayoutInfo& info = LayoutInfo(layout);
    if (count < 1 || count > info.perPage) {
        s.refuse();
        return std::nullopt;
    }
    QByteArray request;
    request.append(char(mode));
    request.append(char(count));
    std::optional<QByteArray> data = s.exchange(machineSid, info.readCommand, request, 1);
    if (!data)
        return std::nullopt;
    const int got = static_cast<quint8>(data->at(0));
    // The count byte comes from the terminal and must be proved before anyone slices by it: 12
    // records of 27 bytes need 1 + 324 = 325 data bytes. Extra bytes are accepted.
    if (got > info.perPage || 1 + qsizetype(got) * info.size > data->size()) {
        s.refuse(CommandFailure::ShortReply);
        return std::nullopt;
    }
    return data;
}

bool WriteUser(CommandSession& s, UserLayout layout, QByteArrayView records, qint64 machineSid, PageResultMask& status)
{
    // Set before the first check, so that each return of false leaves this value behind.
    status = kPageNoValidReply;
    const UserLayoutInfo& info = LayoutInfo(layout);
    const qsizetype count = records.size() / info.size;
    // The division rounds down, so the product exposes a partial record: 40 bytes of the 27-byte
    // layout give count 1, but 27 is not 40.
    if (count < 1 || count > info.perPage || records.size() != count * info.size) {
        s.refuse();
        return false;
    }
    CommandSession::Request r;
    r.command = info.writeCommand;
    r.data.append(char(count));
    r.data.append(records.data(), records.size());
    // A status other than 0 can carry the per-record result here, so it is judged below instead of
    // failing the exchange.
    r.checkStatus = false;
    const std::optional<QByteArray> data = s.exchange(machineSid, r);
    if (!data || s.lastStatus() == kRefusedStatus)
        return false;
    if (s.lastStatus() == 0 || data->isEmpty()) {
        status = kPageAllTaken;
        return true;
    }
    // A refusal word needs both its bytes; one byte is no word.
    if (data->size() < kMaskBytes) {
        s.refuse(CommandFailure::ShortReply);
        return false;
    }
    // Data bytes 0x00, 0x05 give mask 0x0005: records 0 and 2 were accepted, the others not.
    status = PageResultMask((quint8(data->at(0)) << 8) | quint8(data->at(1)));
    return true;
}

qint32 ReadStaffPhotoBase64(const QByteArray& picture, QString& text)
{
    text.clear();
    if (picture.isEmpty() || picture.size() > kMaxFacePhotoBytes)
        return 0;
    text = QString::fromLatin1(picture.toBase64());
    // The length counts the raw bytes, not the Base64 characters: a 3-byte picture gives 4
    // characters and length 3.
    return qint32(picture.size());
}

qint32 ReadFaceFeatureBase64(const QString& programDir, qint64 userId, QString& text)
{
    text.clear();
    if (userId < 1)
        return 0;
    QFile f(FaceFeaturePath(programDir, quint64(userId)));
    if (f.fileName().isEmpty() || !f.open(QIODevice::ReadOnly) || f.size() != kFaceFeatureSize)
        return 0;
    // Asking for one byte more than the exact size also catches a file that grew after the size
    // check.
    const QByteArray bytes = f.read(kFaceFeatureSize + 1);
    if (bytes.size() != kFaceFeatureSize)
        return 0;
    text = QString::fromLatin1(bytes.toBase64());
    return qint32(kFaceFeatureSize);
}

std::optional<qint32> FaceUserId(CommandSession& s, const QString& caption, qint64 userId)
{
    if (userId < 0 || userId > kMaxFaceUserId) {
        Refusal(s, caption, kFaceUserIdRefused, QString::number(userId));
        s.refuse();
        return std::nullopt;
    }
    return qint32(userId);
}

bool WriteUserFace(CommandSession& s, const QString& caption, const FaceStaff& staff, const QString& programDir)
{
    // All refusals come before any file is read or the SDK is called, so a refused member costs no
    // request.
    const std::optional<qint64> id = StaffUserId(staff.userid);
    if (!id) {
        Refusal(s, caption, kFaceUserIdRefused, staff.userid);
        s.refuse();
        return false;
    }
    const std::optional<qint32> faceId = FaceUserId(s, caption, *id);
    if (!faceId)
        return false;
    const std::optional<QString> card = FaceCardText(staff.cardnum);
    if (!card) {
        Refusal(s, caption, kFaceCardRefused, staff.cardnum);
        s.refuse();
        return false;
    }
    FaceUserToAdd u;
    u.userType = 0;
    u.userId = *faceId;
    u.cardText = *card;
    u.power = 0;
    u.name = FitAnsiBytes(staff.name, kFaceNameBytes);
    u.department = 0;
    u.userStatus = 0;
    u.regStatus = 0;
    u.photoType = 1;
    u.photoLen = ReadStaffPhotoBase64(staff.picture, u.photo);
    // A missing feature file gives length 0 and does not stop the member from being sent.
    u.featureLen = ReadFaceFeatureBase64(programDir, *id, u.feature);
    u.personNumber = FitAnsiBytes(staff.idCard, kFacePersonNumberBytes);
    FaceControl* face = s.link().faceControl();
    // Without a face control the result is false; otherwise only the outcome Done counts as
    // success.
    return face
        && face->Run(FaceEvent::AddUserAndFeature, [&](FaceSdk& sdk, qint32 h) { return sdk.AddUserAndFeature(h, u); })
               == FaceControl::Outcome::Done;
}

}  // namespace quorvel
