#pragma once
// The time tables of a terminal: up to 30 bells, each a time of day on chosen
// weekdays; 32 door-open time sections, each a start and an end time for
// every weekday; door groups 2 to 16, each naming up to four sections.

#include "Commands.h"

#include <QList>
#include <QTime>

#include <array>

namespace quorvel {

inline constexpr int kBellSlots = 30;
inline constexpr int kDoorSections = 32;
inline constexpr int kFirstDoorGroup = 2;
inline constexpr int kLastDoorGroup = 16;

// Weekday mask of a bell: bit 0 Sunday, bit 1 Monday .. bit 6 Saturday.
inline constexpr int kAllWeekdays = 0x7F;

// One bell slot as it is sent: number 1..30, the time text "HH:MM" (a blank
// may stand for the first hour digit) and the weekday mask.
struct BellEntry {
    int number = 0;
    QString time;
    int mask = 0;
};

// A bell of the dialog's list; its place in the list is its number.
struct BellRow {
    QString time;
    int mask = 0;

    bool operator==(const BellRow&) const = default;
};

// 0x55: number, hour (characters 1-2 of the time), minute (characters 4-5),
// mask. A time whose hour or minute is not a number is refused without
// sending. No log line.
bool SetBell(CommandSession& s, const QString& caption, const BellEntry& bell, qint64 machineSid);

// The bells of the list go to slots 1..n; then every slot up to
// loadedBellLimit (never past 30) is cleared with "00:00" and mask 0, so that
// bells taken out of the list since it was loaded leave the terminal too. The
// first failure ends it; logs Msg8 or Msg7.
bool SetBells(CommandSession& s, const QString& caption, const QList<BellRow>& rows, int loadedBellLimit,
              qint64 machineSid);

// A door time section: the times in the order Monday start, Monday end, ..,
// Sunday end. Seconds do not travel.
struct DoorSection {
    int number = 1;
    std::array<QTime, 14> times{};
};

// A door group with its four places; a place holds a section number or 0.
struct DoorGroup {
    int number = kFirstDoorGroup;
    std::array<int, 4> sections{};
};

// 0x51 with 29 data bytes; logs Msg10 or Msg9.
bool SetDoorSection(CommandSession& s, const QString& caption, const DoorSection& section, qint64 machineSid);
// 0x53 with 5 data bytes; logs Msg12 or Msg11.
bool SetDoorGroup(CommandSession& s, const QString& caption, const DoorGroup& group, qint64 machineSid);

// Whether a terminal takes door sections: a model named with "X8" needs a
// firmware version of 1.37 or later (characters 2 to 5 of the version text;
// 1.0 when they are no number).
bool DoorSectionsTaken(const QString& model, const QString& firmwareVersion);

}  // namespace quorvel
