// The database suite on the embedded SQLite database, starting from copies of
// the shipped file that the build made.

#include "DatabaseSuite.h"

#include "Schema.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

// Runs the shared suite on files: each database is a numbered copy of the shipped one in a
// temporary folder, which removes itself at the end, so there is nothing to drop.
// failingConnection prepares one broken state and notes in missing_, untouched_ or lockerName_
// what endFailure has to check or release afterwards. endFailure clears these again, so one case
// doesn't affect the next. One extra test covers the rebuilding of Checkinout, which concerns
// SQLite alone.
class TestDatabaseSqlite : public DatabaseSuite {
    Q_OBJECT

    QTemporaryDir dir_;
    int copies_ = 0;
    // Not empty while a second connection may hold the lock; endFailure uses it to find and remove
    // that connection.
    QString lockerName_;

    static QString connection(const QString& file)
    {
        return QStringLiteral("Provider=SQLite;Data Source=") + file;
    }

private slots:
    // SQLite numbers rows only through a key declared with the table: a
    // Checkinout made without Logid is made again with it.
    void checkinoutWithoutLogidIsRebuilt()
    {
        const QString cs = freshDatabase();
        TDM dm;
        QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
        // Three rows are stored and the second deleted, which leaves row numbers 1 and 3 with a
        // gap that a plain renumbering would close. The table then takes the place of Checkinout.
        // The index and view come last because they name the table by its final name.
        for (const char* sql :
             {"CREATE TABLE Old (Userid varchar(20) NOT NULL, CheckTime datetime, CheckType varchar(2), Sensorid "
              "varchar(10), Checked bit default 0, WorkType integer default 0, AttFlag integer default 0)",
              "INSERT INTO Old (Userid, CheckTime, CheckType, Sensorid) VALUES ('1', '2024-01-01 08:00:00', 'I', '1'), "
              "('2', '2024-01-01 09:00:00', 'I', '1'), ('3', '2024-01-01 10:00:00', 'O', '2')",
              "DELETE FROM Old WHERE Userid = '2'", "DROP TABLE Checkinout", "ALTER TABLE Old RENAME TO Checkinout",
              "CREATE INDEX IX_Own ON Checkinout (Userid)", "CREATE VIEW V_Mine AS SELECT Userid FROM Checkinout"})
            QVERIFY(run(dm, QString::fromLatin1(sql)));
        // Makes sure the starting point is right; with Logid present the upgrade would have
        // nothing to rebuild.
        QVERIFY(!ColumnExists(dm.database(), dm.kind(), QStringLiteral("Checkinout"), QStringLiteral("Logid")));

        const UpgradeReport r = dm.upgradeDatabase();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(u'\n')));
        QVERIFY(TableExists(dm.database(), dm.kind(), QStringLiteral("T_UpdateClient")));
        // Each row keeps its row number as its Logid; the rest stays as it was.
        QSqlQuery q = dm.query();
        // The INSERT above gave no WorkType, so the 0 read here comes from the column's default
        // and was carried over.
        QVERIFY(q.exec(QStringLiteral("SELECT Logid, Userid, WorkType FROM Checkinout ORDER BY Logid")));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString() + u'/' + q.value(1).toString() + u'/' + q.value(2).toString();
        // Row number, user, work type. Rows counted afresh would give 2/3/0 for the second one.
        QCOMPARE(rows, (QStringList{"1/1/0", "3/3/0"}));
        // SQLite drops a table's indexes along with the table, so an index the program doesn't
        // know survives only if the rebuild makes it again.
        QVERIFY(IndexExists(dm.database(), dm.kind(), QStringLiteral("IX_Own")));
        QVERIFY(IndexExists(dm.database(), dm.kind(), QStringLiteral("UX_Checkinout_Record")));
        // The user's own view must still find the table under its old name, with both remaining
        // rows.
        QCOMPARE(scalar(dm, QStringLiteral("SELECT count(*) FROM V_Mine")).toInt(), 2);
        QCOMPARE(scalar(dm, QStringLiteral("SELECT max(Logid) FROM V_Record")).toInt(), 3);
        // Userid is missing, so this insert fails only if the rebuilt table has kept NOT NULL on
        // it.
        QVERIFY(!run(dm, QStringLiteral("INSERT INTO Checkinout (CheckTime) VALUES ('2024-01-02 00:00:00')")));
        QCOMPARE(dm.insertRec(QStringLiteral("4"), QDateTime(QDate(2024, 1, 2), QTime(8, 0)), QStringLiteral("I"),
                              QStringLiteral("1")),
                 TDM::InsertResult::Stored);
        // The highest Logid was 3, so the next record gets 4: numbering goes on from the values
        // carried over.
        QCOMPARE(scalar(dm, QStringLiteral("SELECT Logid FROM Checkinout WHERE Userid = '4'")).toInt(), 4);

        // The next start finds everything in place.
        const QStringList before = schemaSnapshot(dm);
        QVERIFY2(dm.open(cs), qPrintable(dm.lastError()));
        // A second run must see from the database itself that the one-time steps are done; the
        // equal snapshots then show that it changed neither definitions nor row counts.
        QVERIFY(!dm.upgradeDatabase().oneTimeStepsRan);
        QCOMPARE(schemaSnapshot(dm), before);
    }

protected:
    QString unavailable() override
    {
        if (!QFile::exists(QStringLiteral(QUORVEL_SHIPPED_DB)))
            return QStringLiteral("the shipped database " QUORVEL_SHIPPED_DB " has not been built");
        return dir_.isValid() ? QString() : QStringLiteral("no temporary folder");
    }
    // No outside server is involved, so unlike the PostgreSQL suite this one is required without
    // asking the environment.
    bool required() const override { return true; }

    QString freshDatabase() override
    {
        // The blank, # and ? are there on purpose: the last two have a meaning in a file URI, so
        // the path must reach SQLite as a plain file name. The number is needed because
        // QFile::copy doesn't overwrite.
        const QString path = dir_.filePath(QStringLiteral("Att%1 #?.db").arg(++copies_));
        if (!QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), path))
            return QString();
        // The copy takes over the permissions of the shipped file, which may be read-only.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return connection(path);
    }

    QStringList schemaSnapshot(TDM& dm) override
    {
        QStringList lines;
        QSqlQuery q = dm.query();
        // SQLite keeps the full text of each definition, so this one query covers columns,
        // defaults, views and indexes. Indexes it creates by itself have no text and show up with
        // their name only.
        q.exec(QStringLiteral("SELECT type, lower(name), sql FROM sqlite_master ORDER BY type, name"));
        QStringList tables;
        while (q.next()) {
            lines << q.value(0).toString() + u' ' + q.value(1).toString() + u' ' + q.value(2).toString();
            if (q.value(0).toString() == QLatin1String("table"))
                tables << q.value(1).toString();
        }
        // The lower-case name works here because SQLite matches table names without regard to
        // case.
        for (const QString& t : tables)
            lines << t + QStringLiteral(" rows ") + scalar(dm, QStringLiteral("SELECT count(*) FROM ") + t).toString();
        return lines;
    }

    QStringList failureCases() override
    {
        return {QStringLiteral("missing file"), QStringLiteral("a folder"), QStringLiteral("not a database"),
                QStringLiteral("locked by another connection"), QStringLiteral("zero-byte file"),
                QStringLiteral("no base tables")};
    }

    QString failingConnection(const QString& name) override
    {
        if (name == QLatin1String("missing file")) {
            // The file isn't created, only its path noted, so that endFailure can see whether
            // opening made one.
            const QString path = dir_.filePath(QStringLiteral("missing.db"));
            missing_ = path;
            return connection(path) + QStringLiteral(";Password=topsecret");
        }
        if (name == QLatin1String("a folder")) {
            // Something does exist under this path, so a check for mere existence wouldn't be
            // enough to refuse it.
            QDir(dir_.path()).mkdir(QStringLiteral("folder.db"));
            return connection(dir_.filePath(QStringLiteral("folder.db")));
        }
        // Opened, SQLite would take both for a database; the upgrade would fill them.
        if (name == QLatin1String("zero-byte file")) {
            const QString path = dir_.filePath(QStringLiteral("empty.db"));
            QFile f(path);
            // Opening for writing is what creates the file, with no content. untouchedBytes_ stays
            // empty and is thus already the expected content.
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            untouched_ = path;
            return connection(path);
        }
        if (name == QLatin1String("no base tables")) {
            const QString cs = freshDatabase();
            // The path begins after the first equals sign that follows "Data Source"; searching
            // from the start would stop at the one after Provider.
            const QString file = cs.mid(cs.indexOf(u'=', cs.indexOf(QLatin1String("Data Source"))) + 1);
            {
                QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("strip"));
                d.setDatabaseName(file);
                d.open();
                // The query is a temporary that ends with this statement, so none is left when the
                // connection is closed and removed. Only Checkinout goes; the other tables remain,
                // which makes this a partly filled database and not an empty one.
                QSqlQuery(d).exec(QStringLiteral("DROP TABLE Checkinout"));
                d.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("strip"));
            untouched_ = file;
            // Read after the drop and the close, so the comparison later covers just what the
            // refused open did.
            untouchedBytes_ = readAll(file);
            return cs;
        }
        if (name == QLatin1String("not a database")) {
            const QString path = dir_.filePath(QStringLiteral("text.db"));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(4096, 'x'));
            return connection(path);
        }
        // Another program holds the file in a write transaction.
        const QString cs = freshDatabase();
        const QString file = cs.mid(cs.indexOf(u'=', cs.indexOf(QLatin1String("Data Source"))) + 1);
        // Set before the connection is added, so endFailure cleans up even if a step below fails.
        lockerName_ = QStringLiteral("locker");
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockerName_);
        locker.setDatabaseName(file);
        if (!locker.open())
            return QString();
        QSqlQuery q(locker);
        // BEGIN EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first
        // write. The lock outlasts this function, because the connection stays registered under
        // its name after the local handle is gone.
        if (!q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")) || !q.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            return QString();
        return cs;
    }

    void endFailure() override
    {
        if (!untouched_.isEmpty()) {
            // Nothing was written into it.
            QCOMPARE(readAll(untouched_), untouchedBytes_);
            untouched_.clear();
            untouchedBytes_.clear();
        }
        if (!missing_.isEmpty()) {
            // A missing file stays missing: nothing was created in its place.
            QVERIFY(!QFile::exists(missing_));
            missing_.clear();
        }
        if (lockerName_.isEmpty())
            return;
        {
            // The second argument keeps the lookup from opening the connection if it is closed.
            QSqlDatabase locker = QSqlDatabase::database(lockerName_, false);
            QSqlQuery(locker).exec(QStringLiteral("ROLLBACK"));
            locker.close();
        }
        // Comes after the block, when no handle refers to the connection any more.
        QSqlDatabase::removeDatabase(lockerName_);
        lockerName_.clear();
    }

private:
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        // The marker keeps a vanished file apart from an empty one; with an empty result the
        // zero-byte case would pass even if its file had been deleted.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QString missing_;
    // The file a failed open must leave byte for byte as it was; untouchedBytes_ holds the
    // expected content.
    QString untouched_;
    QByteArray untouchedBytes_;
};

QTEST_GUILESS_MAIN(TestDatabaseSqlite)
#include "tst_database_sqlite.moc"
