// The database suite on a PostgreSQL server: each case gets a database of its
// own, set up from the server schema in the repository. The server comes from
// scripts/start-postgres.sh, through QUORVEL_PG_HOST, QUORVEL_PG_PORT,
// QUORVEL_PG_USER and QUORVEL_PG_DATABASE (the database to connect to for
// making and dropping the others). Without them the cases are skipped, unless
// QUORVEL_PG_REQUIRED is set, as the test script does.

#include "DatabaseSuite.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace quorvel;

// Runs the shared suite against a PostgreSQL server by filling in its hooks. Databases are created
// and dropped over one lasting administration connection, while loading and checking use
// short-lived named ones. A fresh database is created, noted in made_, filled from the schema file
// and handed out as a connection string. For the failure without base tables, failingConnection
// leaves a name in empty_, which endFailure uses to check that the database is still empty.
class TestDatabasePostgres : public DatabaseSuite {
    Q_OBJECT

    QString host_ = qEnvironmentVariable("QUORVEL_PG_HOST");
    // The default applies only when the variable isn't set at all.
    QString port_ = qEnvironmentVariable("QUORVEL_PG_PORT", QStringLiteral("5432"));
    QString user_ = qEnvironmentVariable("QUORVEL_PG_USER");
    QString maintenance_ = qEnvironmentVariable("QUORVEL_PG_DATABASE", QStringLiteral("postgres"));
    // Each database created so far, the empty one included, so that dropDatabases can remove them.
    QStringList made_;
    // Filled only by the "no base tables" case and cleared by endFailure, which does nothing while
    // it is empty.
    QString empty_;
    // Not reset when databases are dropped, so a name isn't used twice in one run.
    int count_ = 0;

    // The password is a fixed text; the connections this class opens itself set none. The four
    // values go in by a single arg call, so a percent sign in one of them isn't taken for a
    // placeholder.
    QString connection(const QString& database, const QString& port) const
    {
        return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4;Password=topsecret")
            .arg(host_, port, database, user_);
    }

    // Opened at the first call and then found again by name. A failed open isn't reported here;
    // unavailable looks at isOpen. It stays on the maintenance database because PostgreSQL can't
    // drop the database a session is connected to.
    QSqlDatabase admin()
    {
        const QString name = QStringLiteral("pg-admin");
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(host_);
        db.setPort(port_.toInt());
        db.setUserName(user_);
        db.setDatabaseName(maintenance_);
        db.open();
        return db;
    }

    static QStringList schemaStatements()
    {
        QFile f(QStringLiteral(QUORVEL_PG_SCHEMA));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(f.readAll());
        // Comments go before the split, since a semicolon inside one would cut a statement in two.
        // The schema must therefore keep semicolons and double dashes out of its string literals
        // and function bodies.
        text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
        QStringList statements;
        for (const QString& s : text.split(u';')) {
            if (!s.trimmed().isEmpty())
                statements << s.trimmed();
        }
        return statements;
    }

protected:
    // An empty text means the server can be used. The variables are checked first, so no
    // connection is tried without a host and user.
    QString unavailable() override
    {
        if (host_.isEmpty() || user_.isEmpty())
            return QStringLiteral("no PostgreSQL server given (QUORVEL_PG_HOST, QUORVEL_PG_USER)");
        QSqlDatabase db = admin();
        if (!db.isOpen())
            return QStringLiteral("the PostgreSQL server does not answer: ") + db.lastError().text();
        return {};
    }
    // Being set is enough; the value doesn't matter, so even 0 or an empty text counts.
    bool required() const override { return qEnvironmentVariableIsSet("QUORVEL_PG_REQUIRED"); }

    QString freshDatabase() override
    {
        // Process 4711 calls its second database quorvel_t4711_2. The process id keeps runs that
        // share a server apart. The name is all lower case because it goes unquoted into the SQL,
        // where PostgreSQL folds case.
        const QString name = QStringLiteral("quorvel_t%1_%2").arg(QCoreApplication::applicationPid()).arg(++count_);
        QSqlQuery a(admin());
        if (!a.exec(QStringLiteral("CREATE DATABASE ") + name)) {
            qWarning().noquote() << "cannot make a database:" << a.lastError().text();
            return QString();
        }
        // Noted before the schema is loaded, so a database whose loading fails is dropped too.
        made_ << name;
        bool ok = true;
        {
            // The inner block ends the life of the handle and its queries before removeDatabase,
            // which warns about a connection still in use and leaves its queries broken.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg-load"));
            db.setHostName(host_);
            db.setPort(port_.toInt());
            db.setUserName(user_);
            db.setDatabaseName(name);
            ok = db.open();
            for (const QString& s : schemaStatements()) {
                QSqlQuery q(db);
                // After the first failure ok stays false and the remaining statements are passed
                // over, so only that one is reported.
                if (ok && !q.exec(s)) {
                    qWarning().noquote() << "schema statement failed:" << s << q.lastError().text();
                    ok = false;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pg-load"));
        return ok ? connection(name, port_) : QString();
    }

    void endFailure() override
    {
        if (empty_.isEmpty())
            return;
        // Nothing was written into it.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg-check"));
            db.setHostName(host_);
            db.setPort(port_.toInt());
            db.setUserName(user_);
            db.setDatabaseName(empty_);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The catalogue lists tables and views alike, so a single one created by the refused
            // open makes the count differ from 0.
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                          "current_schema()")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 0);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pg-check"));
        empty_.clear();
    }

    void dropDatabases() override
    {
        QSqlQuery a(admin());
        // FORCE ends sessions still connected to a database, which would otherwise make the drop
        // fail.
        for (const QString& name : std::as_const(made_))
            a.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        made_.clear();
    }

    // Turns columns, views, indexes and row counts into lines of text, so that two states compare
    // as plain lists. Each query is sorted, as the server promises no order by itself.
    QStringList schemaSnapshot(TDM& dm) override
    {
        QStringList lines;
        QSqlQuery q = dm.query();
        q.exec(QStringLiteral(
            "SELECT lower(table_name), lower(column_name), data_type, coalesce(column_default, ''), is_nullable, "
            "coalesce(character_maximum_length, 0), is_identity FROM information_schema.columns "
            "WHERE table_schema = current_schema() ORDER BY 1, 2"));
        while (q.next()) {
            QStringList cells;
            // Seven cells, one for each column of the SELECT above; a column added there needs
            // this bound raised.
            for (int i = 0; i < 7; ++i)
                cells << q.value(i).toString();
            lines << QStringLiteral("column ") + cells.join(u' ');
        }
        q.exec(QStringLiteral("SELECT lower(table_name), view_definition FROM information_schema.views "
                              "WHERE table_schema = current_schema() ORDER BY 1"));
        while (q.next())
            lines << QStringLiteral("view ") + q.value(0).toString() + u' ' + q.value(1).toString();
        q.exec(QStringLiteral("SELECT lower(indexname), indexdef FROM pg_indexes WHERE schemaname = current_schema() "
                              "ORDER BY 1"));
        while (q.next())
            lines << QStringLiteral("index ") + q.value(0).toString() + u' ' + q.value(1).toString().toLower();
        // Views are left out here, so only real tables have their rows counted.
        q.exec(QStringLiteral("SELECT lower(table_name) FROM information_schema.tables WHERE table_schema = "
                              "current_schema() AND table_type = 'BASE TABLE' ORDER BY 1"));
        QStringList tables;
        while (q.next())
            tables << q.value(0).toString();
        // The lower-case name goes in unquoted, so this relies on tables that weren't created with
        // quoted mixed-case names.
        for (const QString& t : tables)
            lines << t + QStringLiteral(" rows ") + scalar(dm, QStringLiteral("SELECT count(*) FROM ") + t).toString();
        return lines;
    }

    // failingConnection compares these exact texts. "unknown user" has no branch there and takes
    // the final return, as would a new name added only here.
    QStringList failureCases() override
    {
        return {QStringLiteral("stopped server"), QStringLiteral("closed TCP port"), QStringLiteral("missing database"),
                QStringLiteral("unknown user"), QStringLiteral("no base tables")};
    }

    QString failingConnection(const QString& name) override
    {
        // The next port up, for example 5433 for 5432. It must be unused; with a socket folder as
        // host, the port is part of the socket's file name.
        if (name == QLatin1String("stopped server"))  // no server behind this socket
            return connection(maintenance_, QString::number(port_.toInt() + 1));
        // Goes over TCP whatever host the suite uses, so the refusal comes from the network and
        // not from an absent socket.
        if (name == QLatin1String("closed TCP port"))
            return QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;User ID=%1;Password=topsecret")
                .arg(user_);
        if (name == QLatin1String("missing database"))
            return connection(QStringLiteral("quorvel_no_such_database"), port_);
        if (name == QLatin1String("no base tables")) {
            // A database of the server's that holds nothing of the program's.
            empty_ = QStringLiteral("quorvel_t%1_empty").arg(QCoreApplication::applicationPid());
            QSqlQuery a(admin());
            if (!a.exec(QStringLiteral("CREATE DATABASE ") + empty_))
                return QString();
            made_ << empty_;
            return connection(empty_, port_);
        }
        // Host, port and database are the real ones, which leaves the user as the only cause of
        // failure.
        return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=nobody_here;Password=topsecret")
            .arg(host_, port_, maintenance_);
    }
};

QTEST_GUILESS_MAIN(TestDatabasePostgres)
#include "tst_database_postgres.moc"
