/*
 * Turns a text of daily times into one planned moment and tells a ticking caller when that moment
 * has come. Loading parses the text and plans; the caller then asks with the current time and
 * keeps getting true until it advances the schedule. Planning and asking share the latest time
 * seen, which is how a clock set back is noticed. Two free functions read and write the switch and
 * the text in the database.
 */
#include "DownloadSchedule.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace quorvel {

QList<QTime> ParseDownRecTime(const QString& text)
{
    // k times take 6k - 1 characters, so these lengths stand for one to five times.
    const qsizetype n = text.size();
    if (n != 5 && n != 11 && n != 17 && n != 23 && n != 29)
        return {};
    QList<QTime> times;
    // For "08:00;12:30" at is 0 and then 6, where text[5] must be the semicolon.
    for (qsizetype at = 0; at < n; at += 6) {
        if (at > 0 && text[at - 1] != u';')
            return {};
        const QTime t = QTime::fromString(text.mid(at, 5), QStringLiteral("HH:mm"));
        if (!t.isValid())
            return {};
        times << t;
    }
    return times;
}

QDateTime NextDownloadMoment(const QList<QTime>& times, const QDateTime& now)
{
    if (times.isEmpty())
        return {};
    QList<QTime> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const QTime nowTime = now.time();
    for (const QTime& t : sorted) {
        // Strictly later: planning at exactly 08:00 skips the 08:00 entry, so the time just run is
        // not planned again.
        if (t > nowTime)
            return QDateTime(now.date(), t);
    }
    return QDateTime(now.date().addDays(1), sorted.first());
}

void DownloadSchedule::load(bool enabled, const QString& downRecTime, const QDateTime& now)
{
    times_ = enabled ? ParseDownRecTime(downRecTime) : QList<QTime>();
    plan(now);
}

void DownloadSchedule::plan(const QDateTime& now)
{
    next_ = NextDownloadMoment(times_, now);
    seen_ = now;
}

bool DownloadSchedule::due(const QDateTime& now)
{
    // Small corrections of the clock are no reason to run a time twice.
    constexpr qint64 kSetBackSeconds = 60;
    // secsTo is positive when now lies before seen_: going back from 12:00 to 11:00 gives 3600 and
    // plans again, 30 seconds do not.
    if (seen_.isValid() && now.secsTo(seen_) > kSetBackSeconds)
        plan(now);
    // seen_ only moves forward here, so several small steps back add up against the same latest
    // time.
    if (now > seen_)
        seen_ = now;
    return next_.isValid() && now >= next_;
}

QString DownloadSchedule::nextText() const
{
    return next_.isValid() ? next_.time().toString(QStringLiteral("HH:mm")) : QString();
}

void DownloadSchedule::advance(const QDateTime& now)
{
    plan(now);
}

BaseParaSchedule ReadBaseParaSchedule(const QSqlDatabase& db)
{
    BaseParaSchedule s;
    QSqlQuery q(db);
    // A refused query and an empty table look alike to the caller: found stays false.
    if (!q.exec(QStringLiteral("Select IsAutoDownRec, DownRecTime from BasePara")) || !q.next())
        return s;
    s.found = true;
    s.IsAutoDownRec = q.value(0).toBool();
    s.DownRecTime = q.value(1).toString().trimmed();
    return s;
}

bool WriteBaseParaSchedule(const QSqlDatabase& db, bool on, const QString& downRecTime, const QString& company,
                           QString* error)
{
    QSqlQuery q(db);
    bool ok = q.exec(QStringLiteral("Select count(*) from BasePara")) && q.next();
    if (ok && q.value(0).toInt() == 0) {
        q.prepare(QStringLiteral("Insert into BasePara(Paraid, Company, IsAutoDownRec, DownRecTime) Values(1, ?, ?, ?)"));
        q.addBindValue(company);
        q.addBindValue(on);
        q.addBindValue(downRecTime);
        ok = q.exec();
    } else if (ok) {
        // The table keeps one row; the first one is the schedule.
        q.prepare(QStringLiteral("Update BasePara set IsAutoDownRec = ?, DownRecTime = ? "
                                 "where Paraid = (Select min(Paraid) from BasePara)"));
        q.addBindValue(on);
        q.addBindValue(downRecTime);
        ok = q.exec();
    }
    if (!ok && error)
        *error = q.lastError().text();
    return ok;
}

}  // namespace quorvel
