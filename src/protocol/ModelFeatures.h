#pragma once
// What a terminal model offers, decided from the model name it reports, and
// the device family that selects the ribbon commands. Tests on the name are
// exact, substring or first-character tests, all case-sensitive.

#include "IniFile.h"
#include "Settings.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// Features 1 to 17; any other number is false.
bool HasModelFeature(const QString& model, int feature);

// Device families: -1 no terminal listed, 0 no known model, 1..15 as the
// table gives them; 3 also stands for terminals of different families.
inline constexpr int kNoTerminalFamily = -1;
inline constexpr int kMixedFamily = 3;
inline constexpr int kFaceFamily = 12;

// The cached columns of one terminal-list row.
struct FamilyRow {
    QString deviceType;  // "1": face terminal
    QString model;       // cached model name, empty until read
    QString version;     // cached version text, empty until read
};

// The family of one row (its cache must be filled unless it is a face terminal).
int DeviceFamilyOf(const FamilyRow& row);

// The family of the whole list; nothing when a row that is not a face terminal
// has never been contacted (no cached model or version), which leaves the
// family as it was.
std::optional<int> DetectDeviceFamily(const QList<FamilyRow>& rows);

// Detects the family and, when it differs from base.DeviceType, stores it there
// and in the settings file as [System] DeviceType. True when it changed; the
// caller then shows the family's ribbon commands.
bool UpdateDeviceFamily(const QList<FamilyRow>& rows, TBaseSet& base, IniFile& settings);

}  // namespace quorvel
