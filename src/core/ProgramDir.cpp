/*
 * Determines the program folder, keeps it for the whole process and resolves file names in it.
 * ProgramDir() computes the folder on first use, unless SetProgramDir() has stored one before.
 */
#include "ProgramDir.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

namespace {
QString& programDirStorage()
{
    static QString dir;
    return dir;
}
}  // namespace

QString WithTrailingSlash(const QString& dir)
{
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

QString ComputeProgramDir()
{
    const QString home = qEnvironmentVariable("QUORVEL_HOME");
    if (!home.isEmpty())
        return WithTrailingSlash(QDir(home).absolutePath());
    // On Linux this link leads to the running executable; if it cannot be read, the current folder
    // serves instead.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.symLinkTarget();
    if (!target.isEmpty())
        return WithTrailingSlash(QFileInfo(target).absolutePath());
    return WithTrailingSlash(QDir::currentPath());
}

void SetProgramDir(const QString& dir)
{
    programDirStorage() = WithTrailingSlash(dir);
}

const QString& ProgramDir()
{
    QString& dir = programDirStorage();
    if (dir.isEmpty())
        dir = ComputeProgramDir();
    return dir;
}

QString FileInFolder(const QString& dir, const QString& name)
{
    const QString base = WithTrailingSlash(dir);
    // An exact match wins over one that differs in letter case.
    if (QFileInfo::exists(base + name))
        return base + name;
    // Sorted by name, so that among several case variants the choice does not depend on the order
    // on disk.
    const QStringList entries = QDir(base).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return base + entry;
    }
    return base + name;
}

}  // namespace quorvel
