#pragma once
// The staff transfers between the checked terminals and the database: the
// staff backup (S_Backup) and restore (S_Restore), and for the staff chosen
// in the staff grid the template download (S_DownFP), the upload (S_UpFP)
// and the deletion (S_DelU2). The handlers refuse, ask, lock the window,
// take the checked rows and the selection as values and run the transfer on
// the operation thread (StaffTransferRuns.h); the end texts follow its
// outcome.

#include "CommandTable.h"
#include "StaffTransferRuns.h"
#include "WindowServices.h"

#include <QObject>

namespace quorvel {

class StaffPanel;

class StaffTransferCommands : public QObject {
    Q_OBJECT

public:
    StaffTransferCommands(WindowServices& w, StaffPanel& staff, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

public slots:
    void S_BackupClick();
    void S_RestoreClick();
    void S_DownFPClick();
    void S_UpFPClick();
    void S_DelU2Click();

private:
    // The commands on the grid's selection: the checks, then the run.
    void runOnSelection(StaffRunKind kind);
    // Starts the run; false when another operation holds the thread.
    bool run(StaffRunKind kind, const CheckedRun& checked, const QStringList& selection,
             const QList<StaffRecordTexts>& records = {});
    void ended(StaffRunKind kind, const StaffRunOutcome& outcome, bool completed);
    // The staff grid and the department tree, which a run on the selection keeps still.
    void lockStaff(bool locked);

    WindowServices& w_;
    StaffPanel& staff_;
};

}  // namespace quorvel
