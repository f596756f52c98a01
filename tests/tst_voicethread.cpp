// The speech thread: one text slot, the later text wins, and it ends promptly.

#include "VoiceThread.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTest>

#include <memory>

using namespace quorvel;

// The speak functions given to the threads run on the speech thread, so the tests touch the list
// of spoken texts only under a mutex.
class TestVoiceThread : public QObject {
    Q_OBJECT

private slots:
    void speaksEachTextOnce()
    {
        // The slot is shared by the test, which puts texts, and the thread, which takes them.
        auto slot = std::make_shared<VoiceSlot>();
        QMutex m;
        QStringList spoken;
        TVoiceThread t(slot, [&](const QString& s) {
            QMutexLocker lock(&m);
            spoken << s;
        });
        t.start();
        slot->put(QStringLiteral("总公司 张三"));
        // The text arrives at an unknown moment, so the list is polled, each time as a copy made
        // under the lock.
        QTRY_COMPARE(([&] { QMutexLocker lock(&m); return spoken; })(), QStringList{"总公司 张三"});
        // Leaves time for a wrong second reading of the same text to show up.
        QTest::qWait(50);
        QCOMPARE(([&] { QMutexLocker lock(&m); return spoken.size(); })(), 1);
        QVERIFY(t.stop());
    }

    void laterTextReplacesOneNotYetTaken()
    {
        auto slot = std::make_shared<VoiceSlot>();
        QSemaphore busy;
        QMutex m;
        QStringList spoken;
        TVoiceThread t(slot, [&](const QString& s) {
            {
                QMutexLocker lock(&m);
                spoken << s;
            }
            // Holds the thread inside the first text until the test releases it.
            if (s == QLatin1String("first"))
                busy.acquire();  // the engine is still on the first text
        });
        t.start();
        slot->put(QStringLiteral("first"));
        // The first text must have been taken before the next is put, or it could be replaced
        // itself.
        QTRY_COMPARE(([&] { QMutexLocker lock(&m); return spoken.size(); })(), 1);
        slot->put(QStringLiteral("second"));
        slot->put(QStringLiteral("third"));
        busy.release();
        QTRY_COMPARE(([&] { QMutexLocker lock(&m); return spoken; })(), (QStringList{"first", "third"}));
        QVERIFY(t.stop());
    }

    void stopsPromptly()
    {
        auto slot = std::make_shared<VoiceSlot>();
        TVoiceThread t(slot, [](const QString&) {});
        t.start();
        // Gives the thread time to become idle, so that stop has to wake it.
        QTest::qWait(20);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(t.stop());
        QVERIFY(clock.elapsed() < 500);
        QVERIFY(t.isFinished());
    }

    // A thread made after one was stopped speaks from the same slot.
    void aNewThreadAfterAStopSpeaks()
    {
        auto slot = std::make_shared<VoiceSlot>();
        QMutex m;
        QStringList spoken;
        auto speak = [&](const QString& s) {
            QMutexLocker lock(&m);
            spoken << s;
        };
        {
            TVoiceThread first(slot, speak);
            first.start();
            QVERIFY(first.stop());
        }
        TVoiceThread second(slot, speak);
        second.start();
        slot->put(QStringLiteral("again"));
        QTRY_COMPARE(([&] { QMutexLocker lock(&m); return spoken; })(), QStringList{"again"});
        QVERIFY(second.stop());
    }

    void withTheSystemEngineOrNoneNothingHangs()
    {
        auto slot = std::make_shared<VoiceSlot>();
        TVoiceThread t(slot);
        t.start();
        slot->put(QStringLiteral("text"));
        QTest::qWait(100);
        // Whether a voice is heard depends on the machine, so only the ending is checked.
        QVERIFY(t.stop(3000));
    }
};

QTEST_GUILESS_MAIN(TestVoiceThread)
#include "tst_voicethread.moc"
