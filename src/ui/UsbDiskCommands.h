#pragma once
// The USB-disk tab: the drive combo C_U, filled by U_Refresh (and whenever
// the tab comes to the front) with the removable disks mounted now, and the
// commands on the chosen disk: U_Record (records into Checkinout),
// U_Restore (staff into Userinfo, templates into the Template folder) and
// U_Backup (the database's staff and templates onto the disk). The commands
// clear the log, lock the window and run on the operation thread with
// progress and the stop button (UsbDiskTransfer.h).

#include "CommandTable.h"
#include "UsbDiskTransfer.h"
#include "WindowServices.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QComboBox;

namespace quorvel {

class StaffPanel;

class UsbDiskCommands : public QObject {
    Q_OBJECT

public:
    UsbDiskCommands(WindowServices& w, StaffPanel& staff, QObject* parent = nullptr);

    void addCommands(CommandTable& table);
    // Where the drive list comes from: the removable disks mounted now
    // unless set (tests give folders laid out as disks).
    void setDriveSource(std::function<QStringList()> source) { drives_ = std::move(source); }

public slots:
    void U_RefreshClick();
    void U_RecordClick();
    void U_RestoreClick();
    void U_BackupClick();

private:
    // The text of C_U, refreshed once when it is empty; Msg193 and empty when there is none.
    QString chooseDrive();
    void run(UsbRunKind kind);
    void ended(UsbRunKind kind, const UsbRunEnd& end, bool completed);

    WindowServices& w_;
    StaffPanel& staff_;
    QComboBox* C_U = nullptr;
    std::function<QStringList()> drives_;
};

}  // namespace quorvel
