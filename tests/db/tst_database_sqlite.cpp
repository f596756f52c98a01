// The database suite on the embedded SQLite database, starting from copies of
// the shipped file that the build made.

#include "DatabaseSuite.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

class TestDatabaseSqlite : public DatabaseSuite {
    Q_OBJECT

    QTemporaryDir dir_;
    int copies_ = 0;
    QString lockerName_;

    static QString connection(const QString& file)
    {
        return QStringLiteral("Provider=SQLite;Data Source=") + file;
    }

protected:
    QString unavailable() override
    {
        if (!QFile::exists(QStringLiteral(QUORVEL_SHIPPED_DB)))
            return QStringLiteral("the shipped database " QUORVEL_SHIPPED_DB " has not been built");
        return dir_.isValid() ? QString() : QStringLiteral("no temporary folder");
    }
    bool required() const override { return true; }

    QString freshDatabase() override
    {
        const QString path = dir_.filePath(QStringLiteral("Att%1 #?.db").arg(++copies_));
        if (!QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), path))
            return QString();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return connection(path);
    }

    QStringList schemaSnapshot(TDM& dm) override
    {
        QStringList lines;
        QSqlQuery q = dm.query();
        q.exec(QStringLiteral("SELECT type, lower(name), sql FROM sqlite_master ORDER BY type, name"));
        QStringList tables;
        while (q.next()) {
            lines << q.value(0).toString() + u' ' + q.value(1).toString() + u' ' + q.value(2).toString();
            if (q.value(0).toString() == QLatin1String("table"))
                tables << q.value(1).toString();
        }
        for (const QString& t : tables)
            lines << t + QStringLiteral(" rows ") + scalar(dm, QStringLiteral("SELECT count(*) FROM ") + t).toString();
        return lines;
    }

    QStringList failureCases() override
    {
        return {QStringLiteral("missing file"), QStringLiteral("a folder"), QStringLiteral("not a database"),
                QStringLiteral("locked by another connection")};
    }

    QString failingConnection(const QString& name) override
    {
        if (name == QLatin1String("missing file")) {
            const QString path = dir_.filePath(QStringLiteral("missing.db"));
            missing_ = path;
            return connection(path) + QStringLiteral(";Password=topsecret");
        }
        if (name == QLatin1String("a folder")) {
            QDir(dir_.path()).mkdir(QStringLiteral("folder.db"));
            return connection(dir_.filePath(QStringLiteral("folder.db")));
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
        lockerName_ = QStringLiteral("locker");
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockerName_);
        locker.setDatabaseName(file);
        if (!locker.open())
            return QString();
        QSqlQuery q(locker);
        if (!q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")) || !q.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            return QString();
        return cs;
    }

    void endFailure() override
    {
        if (!missing_.isEmpty()) {
            // A missing file stays missing: nothing was created in its place.
            QVERIFY(!QFile::exists(missing_));
            missing_.clear();
        }
        if (lockerName_.isEmpty())
            return;
        {
            QSqlDatabase locker = QSqlDatabase::database(lockerName_, false);
            QSqlQuery(locker).exec(QStringLiteral("ROLLBACK"));
            locker.close();
        }
        QSqlDatabase::removeDatabase(lockerName_);
        lockerName_.clear();
    }

private:
    QString missing_;
};

QTEST_GUILESS_MAIN(TestDatabaseSqlite)
#include "tst_database_sqlite.moc"
