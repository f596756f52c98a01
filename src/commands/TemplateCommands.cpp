/*
 * Moves fingerprint templates, face features and face photos between a terminal and files below
 * the program directory, and deletes users. Fingerprint transfers and DeleteUser are exchanges of
 * the command session, while the face functions run SDK calls through the face control of the
 * session's link and share Completed to judge the result. DownloadTemplate and UploadTemplate find
 * the same file through FileOf, so what one saves the other can send. StoreFacePhoto stands apart
 * and only converts the photo held in a user row.
 */
#include "TemplateCommands.h"

#include "FaceSdk.h"
#include "UserCommands.h"
#include "UserRecords.h"

#include <QBuffer>
#include <QImage>

namespace quorvel {

namespace {

constexpr quint8 kDownloadTemplate = 0x44;
constexpr quint8 kUploadTemplate = 0x45;
constexpr quint8 kDeleteUser = 0x4C;
constexpr quint8 kRefusedStatus = 1;
constexpr quint8 kAllFingers = 0xFF;

bool ValidFinger(int finger)
{
    return finger >= 1 && finger <= 10;
}

// Five bytes, highest first: user 258 becomes 00 00 00 01 02. Bits above the 40th are dropped, so
// the range has to be checked by the caller.
QByteArray UserIdBytes(quint64 id)
{
    QByteArray out;
    for (int shift = 32; shift >= 0; shift -= 8)
        out.append(char((id >> shift) & 0xFF));
    return out;
}

TemplateKind KindOf(CommandSession& s)
{
    return TemplateKindOf(s.machine().ModelName);
}

// The template file of a user and finger; empty (and the session told) for
// values that name no file.
QString FileOf(CommandSession& s, const QString& programDir, int finger, qint64 userId)
{
    if (!ValidFinger(finger) || userId < 1) {
        s.refuse();
        return {};
    }
    // Fingers count from 1 to 10 in the commands but from 0 to 9 in the file path.
    const QString path = TemplateFilePath(programDir, quint64(userId), finger - 1, KindOf(s));
    if (path.isEmpty())
        s.refuse();
    return path;
}

// Without a face control on the link this fails at once. A run that does not end as Done still
// counts as completed when the SDK's last error is the done code.
bool Completed(CommandSession& s, FaceEvent event, const FaceControl::Request& request,
               const FaceControl::Handlers& handlers = {})
{
    FaceControl* face = s.link().faceControl();
    if (!face)
        return false;
    if (face->Run(event, request, handlers) == FaceControl::Outcome::Done)
        return true;
    return face->sdk().GetLastError() == kFaceLastErrorDone;
}

}  // namespace

bool DownloadTemplate(CommandSession& s, const QString& programDir, int finger, qint64 machineSid, qint64 userId)
{
    const QString path = FileOf(s, programDir, finger, userId);
    if (path.isEmpty())
        return false;
    const TemplateKind kind = KindOf(s);
    CommandSession::Request r;
    r.command = kDownloadTemplate;
    r.data = UserIdBytes(quint64(userId));
    r.data.append(char(finger));
    // The session must not reject a nonzero status itself, because the code below tells the values
    // apart: 1 fails, 0 brings a template, and others mean there is none.
    r.checkStatus = false;
    r.replyCapacity = kTemplateBufferSize;
    const std::optional<QByteArray> data = s.exchange(machineSid, r);
    if (!data || s.lastStatus() == kRefusedStatus)
        return false;
    if (s.lastStatus() != 0)
        return true;  // no template for this finger
    // The size depends on the model's template kind; a shorter reply is rejected before the file
    // is written.
    if (data->size() < TemplateSize(kind)) {
        s.refuse(CommandFailure::ShortReply);
        return false;
    }
    return SaveTemplateFile(path, *data, kind);
}

bool UploadTemplate(CommandSession& s, const QString& programDir, int finger, qint64 machineSid, qint64 userId)
{
    const QString path = FileOf(s, programDir, finger, userId);
    if (path.isEmpty())
        return false;
    const std::optional<QByteArray> tmpl = ReadTemplateFile(path, KindOf(s));
    // A user without a readable template for this finger is no failure: nothing is sent and the
    // call succeeds.
    if (!tmpl)
        return true;
    CommandSession::Request r;
    r.command = kUploadTemplate;
    r.data = UserIdBytes(quint64(userId));
    r.data.append(char(finger));
    r.data.append(*tmpl);
    r.checkStatus = false;
    r.replyCapacity = kTemplateBufferSize;
    // Only a missing reply or status 1 fails; other statuses count as success.
    return s.exchange(machineSid, r) && s.lastStatus() != kRefusedStatus;
}

bool DeleteUser(CommandSession& s, qint64 machineSid, qint64 userId)
{
    // User id 0 is accepted here, unlike in the template functions, which need at least 1.
    if (userId < 0 || quint64(userId) > kMaxUserId) {
        s.refuse();
        return false;
    }
    QByteArray data = UserIdBytes(quint64(userId));
    data.append(char(kAllFingers));
    return s.exchange(machineSid, kDeleteUser, data).has_value();
}

bool DeleteUserFace(CommandSession& s, const QString& caption, qint64 userId)
{
    // The SDK takes a 32-bit user id. When FaceUserId gives none, the call ends before the SDK is
    // reached.
    const std::optional<qint32> id = FaceUserId(s, caption, userId);
    if (!id)
        return false;
    return Completed(s, FaceEvent::DelSingleUser, [&](FaceSdk& sdk, qint32 h) { return sdk.DelSingleUser(h, *id); });
}

bool DownloadFaceFeature(CommandSession& s, const QString& caption, const QString& programDir, qint64 userId)
{
    const std::optional<qint32> id = FaceUserId(s, caption, userId);
    if (!id)
        return false;
    FaceControl::Handlers handlers;
    // The file is named after the user id in the reply, not the one asked for. The handler holds
    // programDir by reference and must not outlive this call.
    handlers.feature = [&](const FaceFeature& f) { SaveFaceFeature(programDir, f.userId, f.featureLen, f.base64Feature); };
    return Completed(
        s, FaceEvent::GetSingleUserFeature, [&](FaceSdk& sdk, qint32 h) { return sdk.GetSingleUserFeature(h, *id); },
        handlers);
}

bool DownloadFacePhotos(CommandSession& s, const QString& caption, const QString& programDir, qint64 userId)
{
    const std::optional<qint32> id = FaceUserId(s, caption, userId);
    if (!id)
        return false;
    FaceControl::Handlers handlers;
    // The index becomes part of the file path, which keeps several photos of one user apart.
    handlers.templatePhoto = [&](qint32 user, int index, const FaceTemplatePhoto& p) {
        SaveTemplatePhoto(programDir, user, index, p.length, p.base64Photo);
    };
    return Completed(
        s, FaceEvent::GetSingleUserTmplPhotoInfo,
        [&](FaceSdk& sdk, qint32 h) { return sdk.GetSingleUserTmplPhotos(h, *id); }, handlers);
}

bool SaveFaceFeature(const QString& programDir, qint64 userId, qint64 featureLen, const QString& feature)
{
    // Tested before the cast, since a negative id would turn into a huge unsigned one.
    if (userId < 1)
        return false;
    return SaveBase64File(FaceFeaturePath(programDir, quint64(userId)), feature, featureLen);
}

bool SaveTemplatePhoto(const QString& programDir, qint64 userId, int index, qint64 photoLen, const QString& photo)
{
    if (userId < 1)
        return false;
    return SaveBase64File(TemplatePhotoPath(programDir, quint64(userId), index), photo, photoLen);
}

// Returns the photo's bytes ready to store, or an empty array when the row has no photo or it
// cannot be converted. Type 0 is read as BMP and re-encoded as JPEG; other types pass through
// undecoded.
QByteArray StoreFacePhoto(const MemUserRow& user)
{
    if (user.lPhotoLen <= 0)
        return {};
    QByteArray bytes = QByteArray::fromBase64(user.lPhotoData.toLatin1());
    // The stated length can only shorten the data: 1002 decoded bytes with a length of 1000 keep
    // 1000, while a length of 2000 changes nothing.
    if (user.lPhotoLen < bytes.size())
        bytes.truncate(user.lPhotoLen);
    if (bytes.isEmpty() || user.lPhotoType != 0)
        return bytes;
    QImage image;
    // Bytes that do not load as BMP give an empty result rather than being stored in the wrong
    // format.
    if (!image.loadFromData(bytes, "BMP"))
        return {};
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG"))
        return {};
    return jpeg;
}

}  // namespace quorvel
