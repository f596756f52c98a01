#pragma once
// Device names in a fixed order: by the text before the trailing number, then
// by the number, so ttyS2 comes before ttyS10.

#include <QStringList>

namespace quorvel {

bool DeviceNameLess(const QString& a, const QString& b);
void SortDeviceNames(QStringList& names);

}  // namespace quorvel
