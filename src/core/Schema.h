#pragma once
// The database schema: what the program adds to the shipped base tables at
// every start (UpgradeDatabase), the operation-log table, and the 16 statuses.
// Both databases get the same objects, each in its own dialect. Every step
// first looks at what exists, so that running it again changes nothing; a step
// that fails is logged and the next one runs.

#include "ConnectionString.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>

namespace quorvel {

struct SchemaStep {
    enum class Outcome { Made, Present, Failed };
    QString name;  // the object, for example "FingerClient.CommPWD" or "view V_Record"
    Outcome outcome = Outcome::Present;
    QString error;  // the database's text for a failed step
};

struct UpgradeReport {
    QList<SchemaStep> steps;
    // The marker table T_UpdateClient was missing, so the one-time steps ran.
    bool oneTimeStepsRan = false;
    QStringList failures() const;  // one line per failed step
};

// Brings the schema up to date. Runs at every start, after the connection
// opened. The columns of Checkinout and FingerClient that terminals need, the
// record view V_Record (made anew), the view V_UserClient (made anew when its
// columns are not the program's), the record index and the unique index on
// Dept's numbers are seen to every time; the other tables and columns only
// while the marker table T_UpdateClient is missing. The marker is made last,
// and only when none of those one-time steps failed, so that a failed one is
// tried again at the next start. A SQLite Checkinout without its record
// number Logid is rebuilt with it, in one transaction.
UpgradeReport UpgradeDatabase(const QSqlDatabase& db, DbKind kind);

// The table of terminal operation logs; created when missing.
SchemaStep EnsureUserCtrlLog(const QSqlDatabase& db, DbKind kind);

// The 16 attendance statuses, index 0..15: the number as text, StatusChar, StatusText.
struct StatusEntry {
    QString Statusid;
    QString StatusChar;
    QString StatusText;
};
using StatusCache = std::array<StatusEntry, 16>;

struct StatusLoad {
    bool ok = false;
    QString error;  // the database's text when a read or an insert failed
    StatusCache cache;
};

// Reads the 16 statuses, inserting each missing row with its default
// ("I" for 0, "O" for 1, else the number; the text is the number). Rows that
// exist are never changed.
StatusLoad LoadStatusTable(const QSqlDatabase& db);

// The base tables that come with the shipped database. A database without
// them is not one of the program's: it is not opened, and nothing is written
// into it.
QStringList BaseTables();
// Those that the database lacks.
QStringList MissingBaseTables(const QSqlDatabase& db, DbKind kind);

// What exists; names are compared without letter case.
bool TableExists(const QSqlDatabase& db, DbKind kind, const QString& table);
bool ViewExists(const QSqlDatabase& db, DbKind kind, const QString& view);
bool ColumnExists(const QSqlDatabase& db, DbKind kind, const QString& table, const QString& column);
bool IndexExists(const QSqlDatabase& db, DbKind kind, const QString& index);

}  // namespace quorvel
