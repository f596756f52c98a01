#pragma once
// The attendance statuses on a terminal: the automatic status switch (16
// numbered entries, each a status and a start and end time for every
// weekday; 0x20 read, 0x21 write) and the status list, the display texts of
// the 16 statuses (0x70 read, 0x71 write).
//
// Switch entry on the wire (0x21 data, 30 bytes): entry number 1..16; seven
// days, Monday first, each start hour, start minute, end hour, end minute;
// the status index 0..15. The 0x20 reply holds the same without the number.
//
// Status list, two forms, chosen by the terminal:
//   narrow  161 bytes: the entry count, then 16 texts of 10 bytes in the
//           terminal's text form, padded with 0;
//   wide    321 bytes: the entry count, then 16 texts of 10 UTF-16 code
//           units, high byte first, padded with 0.

#include "Commands.h"
#include "TerminalText.h"

#include <array>

namespace quorvel {

inline constexpr int kStatusCount = 16;
inline constexpr int kSwitchEntries = 16;

struct StatusSwitchDay {
    quint8 startHour = 0;
    quint8 startMinute = 0;
    quint8 endHour = 0;
    quint8 endMinute = 0;

    // Both times exist on a clock (hours 0..23, minutes 0..59).
    bool valid() const { return startHour <= 23 && endHour <= 23 && startMinute <= 59 && endMinute <= 59; }
    bool operator==(const StatusSwitchDay&) const = default;
};

struct StatusSwitchEntry {
    int number = 1;                         // 1..16
    std::array<StatusSwitchDay, 7> days{};  // Monday .. Sunday
    int status = 0;                         // 0..15
    bool operator==(const StatusSwitchEntry&) const = default;
};

inline constexpr qsizetype kSwitchEntrySize = 30;
inline constexpr qsizetype kSwitchReplySize = 29;

// The 30 data bytes of 0x21; empty when the number or the status is out of range.
QByteArray StatusSwitchData(const StatusSwitchEntry& e);

// 0x21 with the entry. Refused without sending when the entry number is not
// 1..16 or the status not 0..15.
bool SetStatusSwitch(CommandSession& s, const QString& caption, const StatusSwitchEntry& e, qint64 machineSid);
// 0x20 for entry `number` (1..16): its days and status into `out` (number
// set), as the terminal holds them, whatever their values.
bool GetStatusSwitch(CommandSession& s, const QString& caption, int number, StatusSwitchEntry& out,
                     qint64 machineSid);

// The texts of statuses 0..15 as the Status table holds them (empty: no row).
using StatusTexts = std::array<QString, kStatusCount>;

enum class StatusListForm { Narrow, Wide };

inline constexpr qsizetype kStatusListBlockSize = 161;
inline constexpr qsizetype kStatusListWideSize = 321;
inline constexpr qsizetype kStatusTextBytes = 10;

// Narrow for a model with feature 17 or a firmware version whose second
// character is "1"; wide otherwise. The version must be the served terminal's own.
StatusListForm StatusListFormFor(const QString& model, const QString& firmwareVersion);

// A status text is customised when it is not empty and not its own number.
bool StatusTextCustomised(const QString& text, int index);
// The entry count sent: the number of the last customised status (index + 1), 0 when none is.
int StatusListCount(const StatusTexts& texts);

// The request data of 0x71: 161 or 321 bytes. Statuses that are not
// customised stay zero. Narrow texts are in the terminal's text form, cut to
// 10 bytes; wide texts are the text's start that fits 10 bytes in the ANSI
// code page, as UTF-16.
QByteArray StatusListData(const StatusTexts& texts, StatusListForm form, TextRegime regime);

// 0x71 with the texts, in the form and text form of CurMachine's model and
// firmware version (read for this terminal first).
bool SetStatusList(CommandSession& s, const QString& caption, const StatusTexts& texts, qint64 machineSid);

// 0x70 into a 161-byte block: a narrow reply (161 data bytes) unchanged; a
// wide one (321) as the count and each text in the ANSI code page, at most 9
// bytes cut on a character boundary, its tenth byte 0. Any other length fails.
// Logs its failure only.
bool GetStatusList(CommandSession& s, const QString& caption, QByteArray& block, qint64 machineSid);

}  // namespace quorvel
