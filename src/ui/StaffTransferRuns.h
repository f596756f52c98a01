#pragma once
// The staff transfers over the checked terminals: the staff backup (S_Backup)
// and restore (S_Restore), and for the staff chosen in the grid the template
// download (S_DownFP), the upload (S_UpFP) and the deletion (S_DelU2). Like
// the batch runner they take the rows and the selection as values, run on the
// operation thread with a database connection of their own and report rows
// through a BatchRowHost; nothing here touches a widget.
//
// Each terminal is served by one transfer (StaffBackup.h, TemplateDownload.h,
// StaffRestore.h),
// whose end marks its row: online when it ran to its end or was stopped by
// the operator, offline when it failed; a stop or a send that failed with
// AutoDisconnect set ends the batch after that terminal.

#include "BatchRunner.h"
#include "StaffTransfer.h"
#include "TerminalStaff.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel {

enum class StaffRunKind {
    Backup,             // S_Backup
    DownloadTemplates,  // S_DownFP
    Restore,            // S_Restore
    Upload,             // S_UpFP
    Delete,             // S_DelU2
};

// Whether the kind serves the staff chosen in the grid.
inline bool ServesSelection(StaffRunKind kind)
{
    return kind == StaffRunKind::DownloadTemplates || kind == StaffRunKind::Upload || kind == StaffRunKind::Delete;
}

struct StaffRunEnv {
    BatchEnv batch;
    QString connection;  // the database, opened again on the operation thread
    StaffTransferSettings transfer;
    QStringList selection;  // the grid's selected Userids, in selection order
    QList<StaffRecordTexts> records;  // S_UpFP: the selected rows' values, in selection order
    // The stop button cannot stop a face terminal's backup: it is held
    // disabled (false) while one is served and given back (true) after it.
    std::function<void(bool available)> stopAvailable;
};

struct StaffRunOutcome {
    bool stopped = false;       // by the operator, or by AutoDisconnect after a failed send
    bool databaseFailed = false;
    int served = 0;             // terminals visited
};

StaffRunOutcome RunStaffRows(OperationContext& ctx, BatchRowHost& rows, StaffRunKind kind,
                             const QList<BatchRow>& checked, const StaffRunEnv& env);

}  // namespace quorvel
