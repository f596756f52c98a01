// Only one copy of the program runs: the second one ends at once, silently.

#include "SingleInstance.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    QTemporaryDir tmp_;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_HOME"), home_.path());
        env.insert(QStringLiteral("TMPDIR"), tmp_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

private slots:
    void secondLockInOneProcessFails()
    {
        qputenv("TMPDIR", tmp_.path().toLocal8Bit());
        SingleInstance first(QStringLiteral("lock-test"));
        QVERIFY(first.acquire());
        SingleInstance second(QStringLiteral("lock-test"));
        QVERIFY(!second.acquire());
    }

    void secondProgramEndsAtOnce()
    {
        QProcess first;
        first.setProcessEnvironment(environment());
        first.start(QStringLiteral(QUORVEL_EXE), {});
        QVERIFY(first.waitForStarted());
        // The first copy holds the lock once its lock file exists.
        const SingleInstance probe;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tmp_.filePath(QFileInfo(probe.lockPath()).fileName())), 10000);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.setProcessEnvironment(environment());
        QElapsedTimer clock;
        clock.start();
        second.start(QStringLiteral(QUORVEL_EXE), {});
        QVERIFY(second.waitForFinished(5000));
        QVERIFY2(clock.elapsed() < 3000, "the second copy took too long to end");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(second.readAllStandardError(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        first.waitForFinished();

        // With the first copy gone, its lock no longer blocks a new start.
        qputenv("TMPDIR", tmp_.path().toLocal8Bit());
        QVERIFY(SingleInstance().acquire());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
