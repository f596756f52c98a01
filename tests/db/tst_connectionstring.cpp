// The connection string of the settings, and what the data module does with
// one that names no usable database.

#include "ConnectionString.h"
#include "Database.h"

#include <QTest>

using namespace quorvel;

// Lets QTest's data table hold a DbKind, which addColumn and QTEST below rely on. The macro has to
// stand at global scope, so the type is named with its namespace.
Q_DECLARE_METATYPE(quorvel::DbKind)

class TestConnectionString : public QObject {
    Q_OBJECT

private slots:
    // Each row spells out the whole parsed target, so a field the string doesn't mention is
    // checked for its default as well: empty text, and port 5432 even for SQLite.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<DbKind>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");

        QTest::newRow("sqlite default") << QStringLiteral("Provider=SQLite;Data Source=/opt/q/Att2003.db")
                                        << DbKind::SQLite << QStringLiteral("/opt/q/Att2003.db") << QString() << 5432
                                        << QString() << QString() << QString();
        // Key names and the provider match in any case, and blanks around keys and values are
        // dropped, but the blank inside "/a b/c.db" stays. The empty piece after the last
        // semicolon is no error.
        QTest::newRow("keys without case, blanks, trailing ;")
            << QStringLiteral(" provider = sqlite ; DATA SOURCE = /a b/c.db ;") << DbKind::SQLite
            << QStringLiteral("/a b/c.db") << QString() << 5432 << QString() << QString() << QString();
        QTest::newRow("postgresql")
            << QStringLiteral("Provider=PostgreSQL;Host=db.local;Port=6543;Database=att;User ID=clerk;Password=pw")
            << DbKind::PostgreSQL << QString() << QStringLiteral("db.local") << 6543 << QStringLiteral("att")
            << QStringLiteral("clerk") << QStringLiteral("pw");
        // A key the parser doesn't know leaves the error empty, and Host can be a path instead of
        // a host name.
        QTest::newRow("postgresql, default port, unknown key ignored")
            << QStringLiteral("Provider=PostgreSQL;Host=/run/pg;Database=att;Persist Security Info=False")
            << DbKind::PostgreSQL << QString() << QStringLiteral("/run/pg") << 5432 << QStringLiteral("att")
            << QString() << QString();
        // Without the C++ escapes the value reads "a;b=""c" in quotes. Inside them a semicolon or
        // equals sign is plain text and a doubled quote stands for one, which leaves a;b="c. User
        // ID after it shows that parsing goes on behind the closing quote.
        QTest::newRow("quoted password with ; = and quote")
            << QStringLiteral("Provider=PostgreSQL;Password=\"a;b=\"\"c\";User ID=u") << DbKind::PostgreSQL
            << QString() << QString() << 5432 << QString() << QStringLiteral("u") << QStringLiteral("a;b=\"c");
        // Only the first equals sign ends the key, so Password gets x=y.
        QTest::newRow("unquoted = inside a value")
            << QStringLiteral("Provider=PostgreSQL;Password=x=y") << DbKind::PostgreSQL << QString() << QString()
            << 5432 << QString() << QString() << QStringLiteral("x=y");
        // The second Data Source is dropped silently: it neither replaces /one.db nor sets an
        // error.
        QTest::newRow("first of a repeated key wins")
            << QStringLiteral("Provider=SQLite;Data Source=/one.db;Data Source=/two.db") << DbKind::SQLite
            << QStringLiteral("/one.db") << QString() << 5432 << QString() << QString() << QString();
    }
    void parse()
    {
        QFETCH(QString, text);
        const ConnectionTarget t = ParseConnectionString(text);
        QTEST(t.kind, "kind");
        QTEST(t.file, "file");
        QTEST(t.host, "host");
        QTEST(t.port, "port");
        QTEST(t.database, "database");
        QTEST(t.user, "user");
        QTEST(t.password, "password");
        QVERIFY(t.error.isEmpty());
    }

    // Each gives the failure result: the start-up message, and no crash.
    void unusableStringsFailToOpen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("no provider") << QStringLiteral("Data Source=/tmp/x.db");
        // The provider is refused whatever file is named. This row and two below carry the
        // password that the test looks for in the error text; in the others that check can't fail.
        QTest::newRow("the old file database") << QStringLiteral(
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/Att2003.mdb;Password=topsecret");
        QTest::newRow("sqlite without a file") << QStringLiteral("Provider=SQLite");
        QTest::newRow("port not a number") << QStringLiteral("Provider=PostgreSQL;Port=54x;Password=topsecret");
        // A proper number, but above 65535, the highest TCP port.
        QTest::newRow("port out of range") << QStringLiteral("Provider=PostgreSQL;Port=70000");
        QTest::newRow("quote not closed") << QStringLiteral("Provider=PostgreSQL;Password=\"topsecret");
        // Empty pieces, a piece made of equals signs without a key, and a quote that opens at the
        // very end.
        QTest::newRow("garbage") << QStringLiteral(";;==;\"");
    }
    void unusableStringsFailToOpen()
    {
        QFETCH(QString, text);
        // A new module for each row, so nothing left from an earlier row can hide a failure.
        TDM dm;
        QVERIFY(!dm.open(text));
        QVERIFY(!dm.isOpen());
        // The kind stays None even where the string names a known provider, as in the two port
        // rows.
        QCOMPARE(dm.kind(), DbKind::None);
        QVERIFY(!dm.lastError().isEmpty());
        QVERIFY(!dm.lastError().contains(QStringLiteral("topsecret")));
        // Whatever the caller tries next fails cleanly.
        QVERIFY(!dm.openQryUser());
        QVERIFY(!dm.loadStatusTable());
        // With no database open, the upgrade has to report its failure in the result; an empty
        // list would pass for a successful upgrade.
        QVERIFY(!dm.upgradeDatabase().failures().isEmpty());
        QCOMPARE(dm.ensureUserCtrlLog().outcome, SchemaStep::Outcome::Failed);
        QCOMPARE(dm.insertRec(QStringLiteral("1"), QDateTime::currentDateTime(), QStringLiteral("I"), QStringLiteral("1")),
                 TDM::InsertResult::Failed);
    }
};

QTEST_GUILESS_MAIN(TestConnectionString)
#include "tst_connectionstring.moc"
