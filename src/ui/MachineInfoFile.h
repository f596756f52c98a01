#pragma once
// "MachineInfo.dat" in the program folder keeps the values last applied in
// the bell and door-time dialogs from one opening to the next: section
// RingTime (RingTime1..30, RingWeek1..30), sections DoorTime1..32
// (StartTime1..7, EndTime1..7 as "HH:MM:SS", Monday first) and sections
// DoorGroup2..16 (DoorTimeID1..4, an empty text for none). Other sections of
// the file are left alone. Every save replaces the file in one step.

#include "BellDoorCommands.h"
#include "IniFile.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace quorvel {

QString MachineInfoPath();
// What the operator is told when a save failed (the file is left as it was).
QString MachineInfoWriteError(const IniFile& file);

// The stored bell list: the run of entries from 1 up to the first one with
// an empty time or a mask of 0.
struct StoredBells {
    QList<BellRow> rows;
    // One more than the number of entries read (1..31).
    int LoadedBellLimit = 1;
    // The first stored slot that was empty (1..30), 0 when all were filled.
    int FirstFreeBellSlot() const { return LoadedBellLimit > kBellSlots ? 0 : LoadedBellLimit; }
};

StoredBells LoadRingTimes(const IniFile& file);
// Entries 1..30: the rows, then empty texts and 0.
bool SaveRingTimes(IniFile& file, const QList<BellRow>& rows);

// The 14 times of a section as the file gives them: 00:00:00 for a missing or
// empty key, nothing for a text that is no time (the picker keeps its value).
std::array<std::optional<QTime>, 14> LoadDoorSection(const IniFile& file, int section);
bool SaveDoorSection(IniFile& file, const DoorSection& section);

// The four places of a group as item indexes of their lists: 0 for none, n
// for section n, -1 (no selection) for a value that names no section.
std::array<int, 4> LoadDoorGroup(const IniFile& file, int group);
bool SaveDoorGroup(IniFile& file, const DoorGroup& group);

}  // namespace quorvel
