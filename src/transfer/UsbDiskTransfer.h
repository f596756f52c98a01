#pragma once
// The exchange with a USB disk (UsbDisk.h, UsbDiskFiles.h): the record import
// into Checkinout, the staff import into Userinfo with the template files, and
// the backup of the database's staff and templates to the disk.
//
// They run on the operation thread with a database connection of that
// thread, write their texts to the log, show their progress and test the stop
// flag before every file and record.
//
// - A file whose size does not fit its header is refused before anything of
//   it is read; a file that holds fewer records than its header counts
//   imports what it holds and says so.
// - Records whose status index has no entry in the status table, and
//   template entries whose finger is not 1 to 10 (or whose user id cannot
//   name a file), are skipped, counted and never written.
// - A record already stored (same terminal, user and time) is stored once.
// - Staff are matched by number ("007" is staff 7), so an import updates the
//   row a staff member has instead of adding a second one.
// - The backup builds every file completely beside the old one and replaces
//   it only then: a failure or a stop leaves the last good backup. Templates
//   are read as fingerprint files whatever terminal was served last.

#include "Commands.h"
#include "Database.h"
#include "Language.h"
#include "Operation.h"
#include "RecordStore.h"
#include "Schema.h"
#include "TerminalStaff.h"
#include "UsbDiskFiles.h"

#include <QFile>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

struct UsbDiskEnv {
    Language lang;
    StatusCache status;
    int deviceFamily = 0;  // BaseSet.DeviceType
    QString programDir;    // where the Template folder lies
};

struct UsbRunEnd {
    bool found = false;    // an import found a file of its kind on the disk
    bool noStaff = false;  // the backup found no staff in the database
    bool stopped = false;
    bool failed = false;   // the database could not be read, or the backup's files not written
};

enum class UsbRunKind {
    Records,  // U_Record
    Staff,    // U_Restore
    Backup,   // U_Backup
};

class UsbDiskTransfer {
public:
    UsbDiskTransfer(OperationContext& ctx, TDM& db, UsbDiskEnv env);

    UsbRunEnd ImportRecords(const QString& drive);
    UsbRunEnd ImportStaff(const QString& drive);
    UsbRunEnd Backup(const QString& drive);

    // One file each. The staff index must be loaded (loadStaff) first.
    // withMachineNumber: the machine number is the name of the file's folder.
    void ImportRecordsKq(bool withMachineNumber, const QString& file);
    void ImportRecordsCsv(const QString& file);
    void ImportUserFile(DiskFileKind kind, const QString& file);
    void ImportTemplateFile(const QString& file);
    bool loadStaff();

    // Per file.
    int UsbImportTotal = 0;    // records (lines of records.csv) the file counts
    int UsbImportOkCount = 0;  // rows stored, templates written
    int UsbImportSkipped = 0;  // records or templates that name nothing there is
    qint64 UsbMachineNumber = 0;

private:
    struct PendingRecord {
        CheckinoutRow row;
        QString label;  // " " + user id + " " + time, for its log line
    };

    QString text(const MessageText& m) const;
    void bare(const QString& line) { ctx_.host().logLine(line); }
    void stamped(const QString& line) { ctx_.log(QString(), line); }
    bool stopped();
    void progress(qint64 done, qint64 total, bool force = false);
    // Opens a file of the disk, checks its size against its header (Msg207
    // when it does not fit), resets the counters and says when the file holds
    // fewer records than it counts. Nothing when the file is not to be read.
    std::optional<DiskFileShape> openDiskFile(QFile& f, DiskFileKind kind);
    // The records the shape allows, one by one, while no stop is asked.
    void eachRecord(QFile& f, const DiskFileShape& shape, const std::function<void(const QByteArray&)>& take);
    void keepRecord(const CheckinoutRow& row, const QString& label);
    void flushRecords();
    bool saveImportedUser(const UsbStaffRecord& staff, QString* error);

    OperationContext& ctx_;
    TDM& db_;
    UsbDiskEnv env_;
    TerminalStaffIndex staff_;
    QList<PendingRecord> pending_;
    bool stopped_ = false;
};

// The whole run of a command on the operation thread, over a database
// connection of its own.
UsbRunEnd RunUsbDisk(OperationContext& ctx, UsbRunKind kind, const QString& drive, const QString& connection,
                     const UsbDiskEnv& env);

}  // namespace quorvel
