// The start's parameters, and an unattended start on a machine without a display.

#include "StartOptions.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

// Checks that ProgramParameters drops the program name and Qt's own options from the command line,
// and that the real program, started with "auto" and no display, ends by itself with exit code 0.
class TestStartOptions : public QObject {
    Q_OBJECT

private slots:
    void parameters_data()
    {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QStringList>("parameters");
        QTest::newRow("none") << QStringList{"quorvel"} << QStringList{};
        QTest::newRow("one word") << QStringList{"quorvel", "auto"} << QStringList{"auto"};
        QTest::newRow("Qt option with its value") << QStringList{"quorvel", "-platform", "offscreen"} << QStringList{};
        QTest::newRow("Qt option with =") << QStringList{"quorvel", "-style=fusion", "x"} << QStringList{"x"};
        QTest::newRow("double dash") << QStringList{"quorvel", "--platform", "xcb"} << QStringList{};
        QTest::newRow("lone Qt option") << QStringList{"quorvel", "-reverse"} << QStringList{};
        // "-platform" takes "offscreen" with it, "/d" is kept, and "-reverse" goes alone, so one
        // parameter is left.
        QTest::newRow("mixed") << QStringList{"quorvel", "-platform", "offscreen", "/d", "-reverse"} << QStringList{"/d"};
    }

    void parameters()
    {
        QFETCH(QStringList, argv);
        QFETCH(QStringList, parameters);
        // Owns the text that the pointers in raw refer to, so it has to live until the call has
        // returned.
        QList<QByteArray> bytes;
        for (const QString& a : argv)
            bytes << a.toLocal8Bit();
        QList<const char*> raw;
        for (const QByteArray& b : bytes)
            raw << b.constData();
        QCOMPARE(ProgramParameters(int(raw.size()), raw.constData()), parameters);
    }

    void unattendedStartWithoutADisplay()
    {
        QTemporaryDir home;
        QTemporaryDir tmp;
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), home.filePath(QStringLiteral("Att2003.db"))));
        // QFile::copy carries over the source's permissions, so a read-only shipped database would
        // otherwise stay read-only in the copy.
        QFile::setPermissions(home.filePath(QStringLiteral("Att2003.db")), QFile::ReadOwner | QFile::WriteOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With the platform variable gone as well, the program has to cope without a display on
        // its own.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("QUORVEL_HOME"), home.path());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUORVEL_EXE), {QStringLiteral("auto")});
        QVERIFY(p.waitForFinished(30000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFile::exists(home.filePath(QStringLiteral("Log"))));
    }
};

// Needs no display itself, as it creates only a core application.
QTEST_GUILESS_MAIN(TestStartOptions)
#include "tst_startoptions.moc"
