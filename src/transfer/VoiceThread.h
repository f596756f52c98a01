#pragma once
// Speaks the department and name of each record stored while monitoring, on a
// thread of its own so that the download never waits for the speech engine.

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>

namespace quorvel {

// The one text waiting to be spoken. A text stored before the previous one was
// taken replaces it; taking a text empties the slot in the same step.
class VoiceSlot {
public:
    void put(const QString& text);
    // Waits up to `ms` for a text; empty when none came or the waiters were woken.
    QString take(int ms);
    // Wakes whoever waits in take(), without a text.
    void wake();

private:
    QMutex mutex_;
    QWaitCondition ready_;
    QString text_;
};

class TVoiceThread : public QThread {
    Q_OBJECT

public:
    // Speaks through `speak` when given (tests), else through the system's speech
    // engine; with no engine the texts are dropped and nothing waits. The
    // thread shares the slot, so one that its owner had to leave running (an
    // engine that hangs) never reaches a slot that is gone.
    explicit TVoiceThread(std::shared_ptr<VoiceSlot> slot, std::function<void(const QString&)> speak = {},
                          QObject* parent = nullptr);
    ~TVoiceThread() override;

    // Asks the thread to end and waits for it, at most `ms`. The slot stays
    // open for a thread made after it.
    bool stop(int ms = 2000);

protected:
    void run() override;

private:
    std::shared_ptr<VoiceSlot> slot_;
    std::function<void(const QString&)> speak_;
};

}  // namespace quorvel
