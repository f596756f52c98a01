/*
 * Turns a terminal's 32-bit count of seconds into a wall-clock date-time and back. Decoding
 * follows one of two rules, and RecTimeSecondsFor works out the flag that selects it. The day
 * count is plain arithmetic from the base date, while the calendar rule builds text first and then
 * parses it, so text that is no date is refused there. Encoding knows the day-count rule alone.
 */
#include "TerminalTime.h"

#include "DateTimeText.h"
#include "ModelFeatures.h"

#include <QTimeZone>

namespace quorvel {

namespace {

QDateTime WallClock(const QDate& d, const QTime& t)
{
    return QDateTime(d, t, QTimeZone::utc());
}

QString Two(quint32 v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

QDate RecordBaseDate()
{
    return QDate(1899, 12, 30).addDays(kRecordBaseDay);
}

QString SecondsToDateText(quint32 seconds)
{
    quint32 s = seconds;
    const quint32 second = s % 60;
    s /= 60;
    const quint32 minute = s % 60;
    s /= 60;
    const quint32 hour = s % 24;
    const quint32 days = s / 24;

    quint32 year;
    quint32 month = 1;
    quint32 day;
    // Day 1095 is such a day: 1095 / 366 = 2, so it reads 2002-12-31. The other branch would give
    // it year 3, day 1, the same date as day 1096.
    if ((days + 366) % 1461 == 0) {
        year = days / 366;
        month = 12;
        day = 31;
    } else {
        const quint32 leap = (days + 365) / 1461;
        const quint32 d = days - leap;
        year = d / 365;
        quint32 n = d % 365 + 1;
        bool done = false;
        if (year % 4 == 0) {
            // The month table gives February 28 days, so later days move back by one. Day 59 has n
            // = 60 and is 29 February itself; day 60 has n = 61, becomes 60 and comes out as 1
            // March.
            if (n > 60) {
                --n;
            } else if (n == 60) {
                month = 2;
                day = 29;
                done = true;
            }
        }
        if (!done) {
            static const quint32 kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            quint32 passed = 0;
            while (n > kMonthDays[passed] && passed < 11) {
                n -= kMonthDays[passed];
                ++passed;
            }
            month = passed + 1;
            day = n;
        }
    }
    return QStringLiteral("20") + Two(year) + QLatin1Char('-') + Two(month) + QLatin1Char('-') + Two(day)
        + QLatin1Char(' ') + Two(hour) + QLatin1Char(':') + Two(minute) + QLatin1Char(':') + Two(second);
}

std::optional<QDateTime> DecodeTerminalTime(quint32 seconds, bool recTimeSeconds)
{
    if (recTimeSeconds) {
        const QDate d = RecordBaseDate().addDays(seconds / 86400);
        return WallClock(d, QTime(0, 0).addSecs(static_cast<int>(seconds % 86400)));
    }
    const QString text = SecondsToDateText(seconds);
    // Exactly the program's format: a year of three digits is no date.
    if (text.size() != 19)
        return std::nullopt;
    const QDate date = QDate::fromString(text.left(10), QLatin1String(kDateFormat));
    const QTime time = QTime::fromString(text.mid(11), QLatin1String(kTimeFormat));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The terminals' calendar reads these two days one day late.
    if (date == QDate(2013, 1, 1) || date == QDate(2017, 1, 1))
        return WallClock(date.addDays(-1), time);
    return WallClock(date, time);
}

std::optional<quint32> EncodeTerminalTime(const QDateTime& at)
{
    if (!at.isValid())
        return std::nullopt;
    const qint64 days = RecordBaseDate().daysTo(at.date());
    const QTime t = at.time();
    qint64 secs = days * 86400 + t.hour() * 3600 + t.minute() * 60 + t.second();
    // Rounding comes before the range check, so a time half a second before the base day still
    // encodes, as 0.
    if (t.msec() >= 500)
        ++secs;
    if (secs < 0 || secs > qint64(0xFFFFFFFFu))
        return std::nullopt;
    return static_cast<quint32>(secs);
}

bool RecTimeSecondsFor(const QString& model, QByteArrayView versionBlock)
{
    if (HasModelFeature(model, 11))
        return true;
    // A block of 6 bytes or fewer gives empty text, which sorts below "80" and selects the
    // calendar rule.
    const QByteArrayView digits = versionBlock.size() > 6 ? versionBlock.sliced(6, qMin<qsizetype>(2, versionBlock.size() - 6))
                                                      : QByteArrayView();
    return QByteArray(digits.data(), digits.size()) >= QByteArray("80");
}

}  // namespace quorvel
