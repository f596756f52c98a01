#pragma once
// Fresh copies of the shipped database for tests, on SQLite and on the
// PostgreSQL server that scripts/start-postgres.sh runs (QUORVEL_PG_HOST,
// QUORVEL_PG_PORT, QUORVEL_PG_USER, QUORVEL_PG_DATABASE). Without a server the
// PostgreSQL copies are unavailable, unless QUORVEL_PG_REQUIRED is set, when a
// missing server fails the test instead.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quorvel {
class TDM;
}

namespace quorvel::testing {

enum class Backend { SQLite, PostgreSQL };

// Runs a statement of a test; false with a warning that gives the database's text.
bool Exec(TDM& dm, const QString& sql);

// Makes the database refuse every insert into `table` whose `column` holds
// `value`, as a database may for reasons of its own; AcceptInserts takes
// that back. False (with a warning) when the trigger cannot be made.
bool RefuseInserts(TDM& dm, const QString& table, const QString& column, const QString& value);
bool AcceptInserts(TDM& dm, const QString& table);

class TestDatabases {
public:
    TestDatabases();
    ~TestDatabases();

    // The connection string of a fresh, upgraded copy; empty with `why` set when
    // the backend cannot be had.
    QString fresh(Backend backend, QString* why);
    // Opens dm on a fresh copy. False when the backend cannot be had and may
    // be skipped (PostgreSQL without a server, unless it is required); a
    // backend that must be there and is not ends the test program.
    bool openFresh(Backend backend, TDM& dm);
    static bool postgresRequired();
    static const char* name(Backend backend) { return backend == Backend::SQLite ? "SQLite" : "PostgreSQL"; }

private:
    QString freshSqlite(QString* why);
    QString freshPostgres(QString* why);
    bool upgrade(const QString& connection, QString* why);

    std::unique_ptr<QTemporaryDir> dir_;
    QStringList made_;
    int count_ = 0;
};

}  // namespace quorvel::testing
