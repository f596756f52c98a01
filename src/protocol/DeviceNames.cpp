#include "DeviceNames.h"

#include <algorithm>

namespace quorvel {

namespace {

// Splits "ttyUSB12" into "ttyUSB" and 12; a name without a trailing number gives -1.
std::pair<QString, qint64> Split(const QString& name)
{
    qsizetype i = name.size();
    while (i > 0 && name[i - 1].isDigit())
        --i;
    if (i == name.size())
        return {name, -1};
    // At most 18 digits stay within 64 bits; longer runs compare by text.
    if (name.size() - i > 18)
        return {name, -1};
    return {name.left(i), name.mid(i).toLongLong()};
}

}  // namespace

bool DeviceNameLess(const QString& a, const QString& b)
{
    const auto [pa, na] = Split(a);
    const auto [pb, nb] = Split(b);
    if (pa != pb)
        return pa < pb;
    if (na != nb)
        return na < nb;
    return a < b;
}

void SortDeviceNames(QStringList& names)
{
    std::sort(names.begin(), names.end(), DeviceNameLess);
}

}  // namespace quorvel
