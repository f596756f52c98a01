#pragma once
// One template or one user on the terminal being served: a finger's template
// downloaded into its file (0x44), a template file uploaded (0x45), a user
// deleted (0x4C), and the face-terminal counterparts. Also the writers that
// turn the face SDK's Base64 data into the feature file, the template photos
// and the staff photo. The routines write no log line (the transfers that
// loop over users and fingers write the texts), except where a face terminal
// cannot take a user id at all (kFaceUserIdRefused).
//
// Files are named by TemplateFiles.h from the user id as a number and the
// finger; the kind (fingerprint or iris) follows CurMachine.ModelName.

#include "Commands.h"
#include "MemTables.h"
#include "TemplateFiles.h"

#include <QByteArray>
#include <QString>

namespace quorvel {

// DownloadTemplate (0x44: user id, finger 1 to 10): status 0 with the whole
// template (338 bytes, 1280 on the iris model) replaces the template file in
// one step and gives true; status 1 is the terminal's refusal (false); any
// other status means no template there: true, and an existing file stays.
// False also for no reply, a wrong one, a status-0 reply that does not hold the
// whole template, or a file that could not be written (the old file stays
// then). A user id outside 1 .. 2^40 - 1 or a finger outside 1 .. 10 sends
// nothing and gives false.
bool DownloadTemplate(CommandSession& s, const QString& programDir, int finger, qint64 machineSid, qint64 userId);

// UploadTemplate (0x45: user id, finger, template): the template file of the
// user and finger is read first; when there is none, or it is not a valid
// template file, nothing is sent and the result is true (a missing template is
// no error). Otherwise false for no reply, a wrong one or status 1, true for
// any other status. Out-of-range ids and fingers send nothing: false.
bool UploadTemplate(CommandSession& s, const QString& programDir, int finger, qint64 machineSid, qint64 userId);

// DeleteUser (0x4C: user id, 0xFF): true only when the terminal answers with
// status 0; any other status is a refusal, reported as false. A user id
// outside 0 .. 2^40 - 1 sends nothing: false.
bool DeleteUser(CommandSession& s, qint64 machineSid, qint64 userId);

// The face SDK counterparts. Each succeeds when its completion event reports
// success, or when the SDK's last-error value is then 0x4FFFFFFF. User ids
// beyond 0 .. 2^31 - 1 are refused with a log line.
inline constexpr qint32 kFaceLastErrorDone = 0x4FFFFFFF;
bool DeleteUserFace(CommandSession& s, const QString& caption, qint64 userId);
// DownloadFaceFeature: the feature arrives as Template/<user id>.dat.
bool DownloadFaceFeature(CommandSession& s, const QString& caption, const QString& programDir, qint64 userId);
// DownloadFacePhotos: each photo k that arrives as TemplatePhoto/<user id>_<k>.bmp.
bool DownloadFacePhotos(CommandSession& s, const QString& caption, const QString& programDir, qint64 userId);

// SaveFaceFeature: the first featureLen bytes of the Base64 feature as
// Template/<user id>.dat, replacing an existing one. False when nothing could
// be written (a user id that names no file, empty data, a failed write).
bool SaveFaceFeature(const QString& programDir, qint64 userId, qint64 featureLen, const QString& feature);
// SaveTemplatePhoto: the first photoLen bytes of photo k (0 to 9) as
// TemplatePhoto/<user id>_<k>.bmp, replacing an existing one.
bool SaveTemplatePhoto(const QString& programDir, qint64 userId, int index, qint64 photoLen, const QString& photo);

// StoreFacePhoto: the bytes for the Picture column of a face user's photo:
// nothing when lPhotoLen is 0 or the data hold nothing; the first lPhotoLen
// bytes of lPhotoData as they are for a JPEG (lPhotoType not 0); a bitmap
// (lPhotoType 0) turned into a JPEG, nothing when it is no readable bitmap.
// Works in memory: no work file is left anywhere.
QByteArray StoreFacePhoto(const MemUserRow& user);

}  // namespace quorvel
