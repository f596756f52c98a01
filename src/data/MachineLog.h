#pragma once
// The terminal operation logs kept in UserCtrlLog: the newest time stored for
// one terminal, the storing of downloaded entries, and the period query of the
// log viewer.
//
// Times go in and out in the database's one date-time form: bound as the text
// "yyyy-MM-dd HH:mm:ss", which SQLite keeps and compares as that text and
// PostgreSQL reads into its timestamp, so a period query finds what was stored.

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QString>

#include <optional>

namespace quorvel {

// One UserCtrlLog row as it is stored. Clientid is the terminal's machine
// number in decimal, Userid the entry's user id in decimal.
struct MachineLogRow {
    QString Clientid;
    QString Userid;
    QDateTime CheckTime;  // the terminal's wall-clock time (its date() and time())
    QString ULog;
};

struct NewestLogTime {
    bool ok = false;
    QString error;                  // the database's text when the read failed
    std::optional<QDateTime> time;  // none when the terminal has no stored entry
};

// The CheckTime of the newest row of the terminal (bound by Clientid).
NewestLogTime NewestMachineLogTime(const QSqlDatabase& db, const QString& clientId);

// Stores the rows in one transaction: all of them, or none when the database
// refused one (error then holds its text).
bool StoreMachineLogRows(const QSqlDatabase& db, const QList<MachineLogRow>& rows, QString* error);

// The viewer's statement: the terminal's logs of a period, newest first, with
// the staff member's name. Both ends of the period are included.
inline constexpr char kSqlMachineLogPeriod[] =
    "SELECT UserCtrlLog.*, Userinfo.Name FROM UserCtrlLog LEFT JOIN Userinfo ON UserCtrlLog.Userid = Userinfo.Userid "
    "where Clientid=:A1 AND (Checktime >=:A2 AND Checktime <=:A3) ORDER BY Checktime DESC";

// Runs the period query into the model, every row fetched; false with error
// when it failed (the model is then empty).
bool OpenMachineLogPeriod(QSqlQueryModel& model, const QSqlDatabase& db, const QString& clientId,
                          const QDateTime& from, const QDateTime& to, QString* error);

}  // namespace quorvel
