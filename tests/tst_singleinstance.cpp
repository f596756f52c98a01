// Only one copy of the program runs: the second one ends at once, silently,
// unless it was started for the unattended run, which says so in its status.
// The lock lies in the program folder, whatever temporary folder each copy has.

#include "SingleInstance.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    QProcessEnvironment environment(const QTemporaryDir& tmp) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_HOME"), home_.path());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

private slots:
    void secondLockInOneProcessFails()
    {
        QTemporaryDir folder;
        SingleInstance first(folder.path(), QStringLiteral("lock-test"));
        QCOMPARE(first.acquire(), SingleInstance::State::Held);
        QCOMPARE(QFileInfo(first.lockPath()).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        // Another temporary folder changes nothing.
        QTemporaryDir otherTmp;
        qputenv("TMPDIR", otherTmp.path().toLocal8Bit());
        SingleInstance second(folder.path(), QStringLiteral("lock-test"));
        QCOMPARE(second.acquire(), SingleInstance::State::OtherCopy);
        qunsetenv("TMPDIR");

        SingleInstance nowhere(folder.filePath(QStringLiteral("no/such/folder")), QStringLiteral("lock-test"));
        QCOMPARE(nowhere.acquire(), SingleInstance::State::Unavailable);
    }

    void secondProgramEndsAtOnce_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("saysSo");
        QTest::newRow("plain start: silent") << QStringList{} << 0 << false;
        // A scheduler must learn that nothing was read.
        QTest::newRow("unattended start: status 4") << QStringList{QStringLiteral("auto")} << 4 << true;
    }

    void secondProgramEndsAtOnce()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(bool, saysSo);
        QTemporaryDir firstTmp;
        QTemporaryDir secondTmp;
        QProcess first;
        first.setProcessEnvironment(environment(firstTmp));
        first.start(QStringLiteral(QUORVEL_EXE), {});
        QVERIFY(first.waitForStarted());
        // The first copy holds the lock once its lock file exists.
        const SingleInstance probe(home_.path());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(probe.lockPath()), 10000);
        QCOMPARE(first.state(), QProcess::Running);

        // The second one has a temporary folder of its own, as a service may.
        QProcess second;
        second.setProcessEnvironment(environment(secondTmp));
        QElapsedTimer clock;
        clock.start();
        second.start(QStringLiteral(QUORVEL_EXE), arguments);
        QVERIFY(second.waitForFinished(10000));
        QVERIFY2(clock.elapsed() < 3000, "the second copy took too long to end");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), status);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        const QByteArray said = second.readAllStandardError();
        if (saysSo) {
            QCOMPARE(said.count('\n'), 1);
            QVERIFY(said.endsWith('\n') && said.size() > 1);
        } else {
            QCOMPARE(said, QByteArray());
        }
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        first.waitForFinished();

        // With the first copy gone, its lock no longer blocks a new start.
        QCOMPARE(SingleInstance(home_.path()).acquire(), SingleInstance::State::Held);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
