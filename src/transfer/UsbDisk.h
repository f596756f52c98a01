#pragma once
// The USB disks a terminal exchanges files through, and where the files lie
// on one:
//   <root>/records.csv                       text records
//   <root>/bak.yg5, bak.yg2, bak.zw          staff and templates (most families)
//   <root>/<n>/bak.kq                        records of machine n
//   <root>/<n>/bak.yg5, bak.yg2, bak.zw      staff and templates, as in the root
//   <root>/KORBE-C/ *KQ*                     records of machine 0
//   <root>/KORBE-C/ *YG* and their ZW        staff and templates (families 5, 10, 11, 14)
// Disks are FAT-formatted and their names are compared without letter case;
// the lookups here do the same on any file system.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

inline constexpr char kExchangeFolder[] = "KORBE-C";

// A mounted volume: where it is mounted and the block device behind it.
struct MountedVolume {
    QString root;
    QString device;  // "/dev/sdb1"
};
// The volumes mounted now, ready to be read.
QList<MountedVolume> MountedVolumes();
// The roots of the volumes whose disk the kernel marks removable
// (<sysRoot>/block/<disk>/removable is 1; a partition is found under its
// disk's folder), in the order given.
QStringList RemovableRoots(const QList<MountedVolume>& volumes, const QString& sysRoot = QStringLiteral("/sys"));
// The removable disks mounted now.
QStringList RemovableDrives();

// The path of the entry of `folder` whose name is `name` in any letter case
// (the exact name first); empty when there is none. directory: look for a
// folder, else for a file.
QString FindDiskEntry(const QString& folder, const QString& name, bool directory);

// The machine number a folder's name stands for: 1 to 10 decimal digits.
std::optional<qint64> MachineNumberOfFolder(const QString& name);
// The machine-number folders of the root, by name; links are not followed.
QStringList ListMachineFolders(const QString& root);

enum class UsbDataKind { Records, Staff, Templates };  // names holding "KQ", "YG", "ZW"
// The files of the folder whose names hold the kind's letters in any case,
// by name, except "BAK.KQ" and "BAK.YG".
QStringList FindUsbDataFiles(UsbDataKind kind, const QString& folder);
// The ZW file that goes with a YG file: its name with the last two
// characters replaced by "ZW", found in any letter case; empty when there is none.
QString TemplatePartnerOf(const QString& staffFile);

}  // namespace quorvel
