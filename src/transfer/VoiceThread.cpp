#include "VoiceThread.h"

#include <QCoreApplication>
#include <QTextToSpeech>

#include <memory>

namespace quorvel {

void VoiceSlot::put(const QString& text)
{
    QMutexLocker lock(&mutex_);
    text_ = text;
    ready_.wakeAll();
}

QString VoiceSlot::take(int ms)
{
    QMutexLocker lock(&mutex_);
    if (text_.isEmpty())
        ready_.wait(&mutex_, static_cast<unsigned long>(ms));
    QString t;
    t.swap(text_);
    return t;
}

void VoiceSlot::wake()
{
    QMutexLocker lock(&mutex_);
    ready_.wakeAll();
}

TVoiceThread::TVoiceThread(std::shared_ptr<VoiceSlot> slot, std::function<void(const QString&)> speak, QObject* parent)
    : QThread(parent), slot_(std::move(slot)), speak_(std::move(speak))
{
    setObjectName(QStringLiteral("VoiceThread"));
}

TVoiceThread::~TVoiceThread()
{
    stop();
}

bool TVoiceThread::stop(int ms)
{
    requestInterruption();
    slot_->wake();
    return !isRunning() || wait(static_cast<unsigned long>(ms));
}

void TVoiceThread::run()
{
    // The voice object belongs to this thread, so the engine is only ever called from here.
    std::unique_ptr<QTextToSpeech> voice;
    if (!speak_ && !QTextToSpeech::availableEngines().isEmpty()) {
        voice = std::make_unique<QTextToSpeech>();
        if (voice->state() == QTextToSpeech::Error)
            voice.reset();
    }
    // A text that arrives while another is spoken waits behind it.
    QStringList queue;
    try {
        while (!isInterruptionRequested()) {
            QCoreApplication::processEvents();  // the engine's own events
            const QString text = slot_->take(queue.isEmpty() ? 50 : 10);
            // A text taken after the stop stays unspoken.
            if (isInterruptionRequested())
                break;
            if (!text.isEmpty()) {
                if (speak_)
                    speak_(text);
                else if (voice)
                    queue << text;
            }
            if (voice && !queue.isEmpty() && voice->state() != QTextToSpeech::Speaking)
                voice->say(queue.takeFirst());  // returns at once
        }
    } catch (...) {
        // A failing engine ends the speaking until the thread is made anew.
    }
}

}  // namespace quorvel
