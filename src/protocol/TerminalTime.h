#pragma once
// Terminal timestamps: a 4-byte count of seconds, read by one of two rules
// chosen per terminal (CurMachine.RecTimeSeconds):
//   day count: seconds after 2000-01-02 00:00:00 (day 36527 counted from 1899-12-30);
//   calendar:  the terminals' own calendar from 2000-01-01, which is not the
//              Gregorian one (see SecondsToDateText), with two dates corrected.
// Times are wall-clock times of the terminal. They are carried in a QDateTime
// whose zone is UTC only so that no daylight-saving rule moves them; use its
// date() and time().
// All arithmetic is on whole numbers, so 08:00:00 never reads 07:59:59.

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

inline constexpr int kRecordBaseDay = 36527;  // 2000-01-02 in the day count from 1899-12-30
QDate RecordBaseDate();

// The calendar rule: "20" + "%.2d-%.2d-%.2d %.2d:%.2d:%.2d" of year, month, day,
// hour, minute, second. Late counts give a year of three digits.
QString SecondsToDateText(quint32 seconds);

// A timestamp as a date-time; nothing when it cannot be a date (a five-digit
// year), which callers report as an invalid record time.
std::optional<QDateTime> DecodeTerminalTime(quint32 seconds, bool recTimeSeconds);

// The reverse of the day-count rule for records sent back to a terminal:
// seconds after the base day, rounded to the nearest second; nothing for a
// time before the base day or beyond 32 bits.
std::optional<quint32> EncodeTerminalTime(const QDateTime& at);

// Which rule a terminal uses: the day count when the model has feature 11, or
// when bytes 6 and 7 of its version block, compared as text, are "80" or more.
bool RecTimeSecondsFor(const QString& model, QByteArrayView versionBlock);

}  // namespace quorvel
