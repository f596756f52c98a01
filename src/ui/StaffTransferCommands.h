#pragma once
// The staff transfers between the checked terminals and the database: the
// staff backup (S_Backup) and the template download of the staff chosen in
// the staff grid (S_DownFP). The handlers refuse, ask, lock the window, take
// the checked rows and the selection as values and run the transfer on the
// operation thread (StaffTransferRuns.h); the end texts follow its outcome.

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
    void S_DownFPClick();

private:
    // Starts the run; false when another operation holds the thread.
    bool run(StaffRunKind kind, const CheckedRun& checked, const QStringList& selection);
    void ended(StaffRunKind kind, const StaffRunOutcome& outcome, bool completed);
    // The staff grid and the department tree, which a template run keeps still.
    void lockStaff(bool locked);

    WindowServices& w_;
    StaffPanel& staff_;
};

}  // namespace quorvel
