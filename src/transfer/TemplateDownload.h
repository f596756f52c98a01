#pragma once
// The templates of chosen staff members on one terminal: fingerprint (or
// iris) templates finger by finger from a frame terminal, the face feature
// and template photos from a face terminal; and the face upload, which writes
// the same members with photo and face feature to a face terminal. Only the
// members that hold a right on the terminal (UserPower of its client number,
// staff numbers compared as numbers) are served; the others are passed over
// without a text. Staff rows are neither read nor changed by the downloads.

#include "StaffTransfer.h"

#include <QStringList>

namespace quorvel {

class TemplateDownload : public StaffTransfer {
public:
    // selection: the Userids of the staff chosen in the grid, in selection order.
    TemplateDownload(CommandSession& session, TDM& db, StaffTransferSettings settings, QString clientNumber,
                     QStringList selection);

    // Fingers 1 to 10 when the model has feature 6, else 1 and 2, each asked
    // for whether enrolled or not (a finger without template is no failure).
    TransferEnd DownloadTemplates(const QString& caption, qint64 machineSid);
    // The face feature, then the template photos, whose result is not looked at.
    TransferEnd DownloadTemplatesFace(const QString& caption, qint64 machineSid);
    // Each member's staff row with photo and face feature; a member whose row
    // has gone is passed over.
    TransferEnd UploadUsersFace(const QString& caption, qint64 machineSid);

private:
    // One user's step: false when it failed and AutoDisconnect ends the transfer.
    using Step = std::function<bool(quint64 id, const QString& userid)>;
    TransferEnd eachSelected(const QString& caption, const MessageText& endText, const Step& step);

    QStringList selection_;
};

}  // namespace quorvel
