#pragma once
// The scheduled download: up to five times of day kept in BasePara
// (DownRecTime, "hh:mm" joined by ";"), switched on by IsAutoDownRec. The next
// time is planned as a moment, so a tick that comes late (a busy or suspended
// machine) still fires once for the time it passed, and no day is skipped;
// a clock that is set back has the next time planned again from the new time.

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

namespace quorvel {

// The times of a DownRecTime text: one time of 5 characters, or 2 to 5 times
// of 5 characters joined by ";" (11, 17, 23 or 29 characters). Any other
// length, or a time that is not one, gives none at all.
QList<QTime> ParseDownRecTime(const QString& text);

// The first planned moment after `now`: the earliest of the times later than
// now's time of day today, else the earliest time tomorrow. Invalid when there
// are no times.
QDateTime NextDownloadMoment(const QList<QTime>& times, const QDateTime& now);

class DownloadSchedule {
public:
    // Plans from the table's values; off, or no usable time, plans nothing.
    void load(bool enabled, const QString& downRecTime, const QDateTime& now);
    bool planned() const { return next_.isValid(); }
    QDateTime next() const { return next_; }
    // "hh:mm" of the planned time, empty when none (NextDownloadTime).
    QString nextText() const;
    // True once `now` has reached the planned moment. A `now` more than a
    // minute before the one last seen means the clock was set back: the next
    // time is planned again from it, so the times it comes to again are kept.
    bool due(const QDateTime& now);
    // After a run or a skip: plans the next time after `now`.
    void advance(const QDateTime& now);

private:
    void plan(const QDateTime& now);

    QList<QTime> times_;
    QDateTime next_;
    QDateTime seen_;  // the latest time the schedule was planned or looked at
};

// BasePara's schedule columns.
struct BaseParaSchedule {
    bool found = false;  // the table has a row
    bool IsAutoDownRec = false;
    QString DownRecTime;
};
BaseParaSchedule ReadBaseParaSchedule(const QSqlDatabase& db);
// Writes the first row, or makes one with `company` when the table has none.
bool WriteBaseParaSchedule(const QSqlDatabase& db, bool on, const QString& downRecTime, const QString& company,
                           QString* error);

}  // namespace quorvel
