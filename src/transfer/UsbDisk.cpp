/*
 * Finds removable disks and the exchange files on them. MountedVolumes supplies mount points with
 * their devices, and RemovableRoots keeps those whose disk has a removable flag of 1 under sysfs.
 * The remaining functions look up names inside a folder without regard to letter case and return
 * paths, with an empty result when nothing fits.
 */
#include "UsbDisk.h"

#include "DecimalText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace quorvel {

namespace {

constexpr int kMachineFolderDigits = 10;

// The disk of a block device under <sysRoot>/block: the device itself, or
// the disk whose folder holds the partition's.
QString DiskOf(const QString& sysRoot, const QString& device)
{
    const QDir block(sysRoot + QStringLiteral("/block"));
    if (device.isEmpty())
        return {};
    // A whole disk has its own removable file, a partition has none. For sdb1 this test fails and
    // the loop below finds the folder sdb/sdb1, which gives sdb.
    if (QFileInfo::exists(block.filePath(device + QStringLiteral("/removable"))))
        return device;
    // The entries of /sys/block are symbolic links to folders, so links must not be filtered out
    // here.
    for (const QString& disk : block.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFileInfo(block.filePath(disk + u'/' + device)).isDir())
            return disk;
    }
    return {};
}

bool Removable(const QString& sysRoot, const QString& devicePath)
{
    // /dev/disk/by-label/... and the like lead to the device's own name.
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    // A device path that does not resolve has an empty canonical path; its last part is then used
    // as it stands.
    const QString device = QFileInfo(canonical.isEmpty() ? devicePath : canonical).fileName();
    const QString disk = DiskOf(sysRoot, device);
    if (disk.isEmpty())
        return false;
    QFile flag(sysRoot + QStringLiteral("/block/") + disk + QStringLiteral("/removable"));
    // The kernel ends the value with a newline, hence the trim before the comparison. A flag that
    // cannot be opened counts as not removable.
    return flag.open(QIODevice::ReadOnly) && flag.read(16).trimmed() == "1";
}

const char* LettersOf(UsbDataKind kind)
{
    switch (kind) {
    case UsbDataKind::Records: return "KQ";
    case UsbDataKind::Staff: return "YG";
    case UsbDataKind::Templates: return "ZW";
    }
    return "";
}

}  // namespace

QList<MountedVolume> MountedVolumes()
{
    QList<MountedVolume> out;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (v.isValid() && v.isReady())
            out.append({v.rootPath(), QString::fromLocal8Bit(v.device())});
    }
    return out;
}

QStringList RemovableRoots(const QList<MountedVolume>& volumes, const QString& sysRoot)
{
    QStringList roots;
    for (const MountedVolume& v : volumes) {
        // A root that is listed twice is taken once, and the cheap test on the list runs before
        // the file lookups.
        if (!roots.contains(v.root) && Removable(sysRoot, v.device))
            roots << v.root;
    }
    return roots;
}

QStringList RemovableDrives()
{
    return RemovableRoots(MountedVolumes());
}

QString FindDiskEntry(const QString& folder, const QString& name, bool directory)
{
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const QDir dir(folder);
    const auto fits = [directory](const QFileInfo& fi) { return directory ? fi.isDir() : fi.isFile(); };
    // On a file system that tells case apart, "bak.kq" and "BAK.KQ" can both exist; the exact
    // spelling wins, and otherwise the first match in name order.
    const QFileInfo exact(dir.filePath(name));
    if (exact.exists() && fits(exact))
        return exact.filePath();
    const QDir::Filters filter = (directory ? QDir::Dirs : QDir::Files) | QDir::NoDotAndDotDot | QDir::Hidden;
    for (const QFileInfo& fi : dir.entryInfoList(filter, QDir::Name)) {
        if (fi.fileName().compare(name, Qt::CaseInsensitive) == 0 && fits(fi))
            return fi.filePath();
    }
    return {};
}

// Leading zeros do not matter, so "7" and "007" both give 7. Ten digits reach at most 9999999999,
// which fits qint64.
std::optional<qint64> MachineNumberOfFolder(const QString& name)
{
    const std::optional<quint64> n = ParseDigits(name, kMachineFolderDigits);
    if (!n)
        return std::nullopt;
    return qint64(*n);
}

QStringList ListMachineFolders(const QString& root)
{
    QStringList out;
    if (root.isEmpty())
        return out;
    for (const QFileInfo& fi : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (MachineNumberOfFolder(fi.fileName()))
            out << fi.filePath();
    }
    return out;
}

QStringList FindUsbDataFiles(UsbDataKind kind, const QString& folder)
{
    QStringList out;
    if (folder.isEmpty())
        return out;
    const QLatin1String letters(LettersOf(kind));
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        const QString upper = fi.fileName().toUpper();
        // The letters may stand anywhere in the name, extension included. The two exceptions are
        // compared as whole names, so "bak.yg" is left out while "bak.yg5" is listed.
        if (upper.contains(letters) && upper != QLatin1String("BAK.KQ") && upper != QLatin1String("BAK.YG"))
            out << fi.filePath();
    }
    return out;
}

QString TemplatePartnerOf(const QString& staffFile)
{
    const QFileInfo fi(staffFile);
    const QString name = fi.fileName();
    if (name.size() < 2)
        return {};
    // For "001.YG" this looks for "001.ZW" and also finds "001.zw".
    return FindDiskEntry(fi.path(), name.left(name.size() - 2) + QStringLiteral("ZW"), false);
}

}  // namespace quorvel
