/*
 * Hands each test its own database. For SQLite it copies the shipped file into a temporary folder;
 * for PostgreSQL it creates a database over an admin connection and loads the schema file
 * statement by statement. Either copy is then upgraded through a short-lived TDM before its
 * connection string goes to the caller. One counter numbers the copies of both backends, and the
 * destructor drops the PostgreSQL databases that were made. The free functions run test SQL and
 * install or remove a trigger that makes inserts fail.
 */
#include "TestDatabases.h"

#include "Database.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace quorvel::testing {

namespace {

const QString kAdmin = QStringLiteral("testdb-admin");

// The default applies only when the variable is unset; one that is set but empty gives an empty
// string.
QString env(const char* name, const char* def = "")
{
    return qEnvironmentVariable(name, QString::fromLatin1(def));
}

// Reuses a registered connection, since adding the name again would replace the one in use. The
// false keeps Qt from opening it before the settings below are in place; the caller opens it.
QSqlDatabase pg(const QString& connectionName, const QString& database)
{
    QSqlDatabase db = QSqlDatabase::contains(connectionName) ? QSqlDatabase::database(connectionName, false)
                                                              : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(env("QUORVEL_PG_HOST"));
    db.setPort(env("QUORVEL_PG_PORT", "5432").toInt());
    db.setUserName(env("QUORVEL_PG_USER"));
    db.setDatabaseName(database);
    return db;
}

}  // namespace

bool Exec(TDM& dm, const QString& sql)
{
    QSqlQuery q = dm.query();
    if (q.exec(sql))
        return true;
    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

// The names and the value go into the SQL text as they are, so the value must hold no single
// quote.
bool RefuseInserts(TDM& dm, const QString& table, const QString& column, const QString& value)
{
    const QString name = QStringLiteral("refuse_") + table;
    if (dm.kind() == DbKind::SQLite)
        return Exec(dm, QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 WHEN NEW.%3 = '%4' "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                            .arg(name, table, column, value));
    // PostgreSQL triggers call a function, so that is made first. RETURN NEW lets the other rows
    // through.
    return Exec(dm, QStringLiteral("CREATE FUNCTION %1() RETURNS trigger AS $$ BEGIN IF NEW.%2 = '%3' THEN "
                                   "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql")
                        .arg(name, column, value))
        && Exec(dm, QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW EXECUTE FUNCTION %1()")
                        .arg(name, table));
}

bool AcceptInserts(TDM& dm, const QString& table)
{
    const QString name = QStringLiteral("refuse_") + table;
    // PostgreSQL trigger names belong to a table, so the drop has to name it too.
    return Exec(dm, dm.kind() == DbKind::SQLite ? QStringLiteral("DROP TRIGGER %1").arg(name)
                                                : QStringLiteral("DROP TRIGGER %1 ON %2").arg(name, table));
}

TestDatabases::TestDatabases() = default;

TestDatabases::~TestDatabases()
{
    if (!made_.isEmpty() && QSqlDatabase::contains(kAdmin)) {
        QSqlDatabase admin = QSqlDatabase::database(kAdmin);
        // FORCE ends sessions still connected, which would otherwise block the drop.
        for (const QString& name : std::as_const(made_))
            QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    }
    if (QSqlDatabase::contains(kAdmin))
        QSqlDatabase::removeDatabase(kAdmin);
}

bool TestDatabases::openFresh(Backend backend, TDM& dm)
{
    QString why;
    const QString connection = fresh(backend, &why);
    if (connection.isEmpty()) {
        if (backend == Backend::PostgreSQL && !postgresRequired())
            return false;
        qFatal("no database: %s", qPrintable(why));
    }
    return dm.open(connection);
}

bool TestDatabases::postgresRequired()
{
    return qEnvironmentVariableIsSet("QUORVEL_PG_REQUIRED");
}

QString TestDatabases::fresh(Backend backend, QString* why)
{
    const QString connection = backend == Backend::SQLite ? freshSqlite(why) : freshPostgres(why);
    // The upgrade runs only on a copy that was made, so the reason for an earlier failure is kept.
    if (connection.isEmpty() || !upgrade(connection, why))
        return {};
    return connection;
}

QString TestDatabases::freshSqlite(QString* why)
{
    if (!dir_)
        dir_ = std::make_unique<QTemporaryDir>();
    const QString path = dir_->filePath(QStringLiteral("db%1.db").arg(++count_));
    if (!QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), path)) {
        *why = QStringLiteral("the shipped database cannot be copied");
        return {};
    }
    // The copy takes over the permissions of the shipped file, which may be read-only, and the
    // upgrade has to write.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return QStringLiteral("Provider=SQLite;Data Source=") + path;
}

QString TestDatabases::freshPostgres(QString* why)
{
    if (env("QUORVEL_PG_HOST").isEmpty() || env("QUORVEL_PG_USER").isEmpty()) {
        *why = QStringLiteral("no PostgreSQL server given (QUORVEL_PG_HOST, QUORVEL_PG_USER)");
        return {};
    }
    QSqlDatabase admin = pg(kAdmin, env("QUORVEL_PG_DATABASE", "postgres"));
    if (!admin.isOpen() && !admin.open()) {
        *why = QStringLiteral("the PostgreSQL server does not answer: ") + admin.lastError().text();
        return {};
    }
    // The process id keeps test programs running side by side apart: process 4321 names its first
    // copy quorvel_u4321_1.
    const QString name = QStringLiteral("quorvel_u%1_%2").arg(QCoreApplication::applicationPid()).arg(++count_);
    if (!QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ") + name)) {
        *why = QStringLiteral("cannot make a database");
        return {};
    }
    // Noted before the schema loads, so a database whose load fails is dropped as well.
    made_ << name;
    QFile f(QStringLiteral(QUORVEL_PG_SCHEMA));
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the server schema cannot be read");
        return {};
    }
    QString text = QString::fromUtf8(f.readAll());
    // Comments go first because a semicolon inside one would split a statement. The schema must
    // keep both marks out of its literals.
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    bool ok = true;
    {
        // The inner block destroys this handle before removeDatabase, which needs the connection
        // to be out of use.
        QSqlDatabase db = pg(QStringLiteral("testdb-load"), name);
        ok = db.open();
        for (const QString& s : text.split(u';')) {
            if (ok && !s.trimmed().isEmpty() && !QSqlQuery(db).exec(s.trimmed()))
                ok = false;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("testdb-load"));
    if (!ok) {
        *why = QStringLiteral("the server schema does not load");
        return {};
    }
    return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
        .arg(env("QUORVEL_PG_HOST"), env("QUORVEL_PG_PORT", "5432"), name, env("QUORVEL_PG_USER"));
}

bool TestDatabases::upgrade(const QString& connection, QString* why)
{
    TDM dm;
    if (!dm.open(connection)) {
        *why = dm.lastError();
        return false;
    }
    dm.upgradeDatabase();
    dm.close();
    return true;
}

}  // namespace quorvel::testing
