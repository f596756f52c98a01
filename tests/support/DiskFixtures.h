#pragma once
// Files the USB-disk tests lay out and read back, and the staff and
// templates they hold.

#include "TemplateFiles.h"
#include "UsbDiskFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace testing {

// Writes the file whole, making its folders on the way.
inline bool PutFile(const QString& path, const QByteArray& bytes = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A 338-byte template that holds the bytes the template file escapes.
inline QByteArray TestTemplate(int seed)
{
    QByteArray t(quorvel::kFingerprintTemplateSize, char(0));
    for (int i = 0; i < t.size(); ++i)
        t[i] = char((i * 11 + seed) & 0xFF);
    t[0] = char(0xC0);
    t[1] = char(0xDB);
    return t;
}

// A staff record of a disk file.
inline quorvel::UsbStaffRecord DiskStaff(quint64 id, const QString& name, const QString& password, quint64 card,
                                         int mgFlag, quint8 group = 0, quint8 mode = 0, quint8 department = 0)
{
    quorvel::UsbStaffRecord s;
    s.userId = id;
    s.name = name;
    s.password = password;
    s.card = card;
    s.mgFlag = mgFlag;
    s.group = group;
    s.verifyMode = mode;
    s.department = department;
    return s;
}

}  // namespace testing
