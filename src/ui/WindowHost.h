#pragma once
// The main window's side of the operation thread: every report of an
// operation (log line, status text, progress, row marks, cached columns, a
// box for the operator) arrives here on the operation thread and is handed to
// the window's thread as a queued signal.

#include "BatchRunner.h"
#include "RecordDownload.h"
#include "VoiceThread.h"
#include "Operation.h"

#include <QSemaphore>

namespace quorvel {

class TWindowHost : public QueuedHost, public BatchRowHost {
    Q_OBJECT

public:
    using QueuedHost::QueuedHost;

    void markRow(quint64 key, bool online) override { emit rowMarked(key, online); }
    void setRowColumn(quint64 key, int column, const QString& text) override { emit rowColumnSet(key, column, text); }
    // The state image alone (the monitor's "online with its flag").
    void setRowImage(quint64 key, int image) { emit rowImageSet(key, image); }
    // Waits for operatorAnswered(), or until the operation is asked to stop.
    void tellOperator(OperationContext& ctx, const QString& text) override;

    // The window closed the box that operatorTold() showed.
    void operatorAnswered() { answered_.release(); }

signals:
    void rowMarked(quint64 key, bool online);
    void rowColumnSet(quint64 key, int column, const QString& text);
    void rowImageSet(quint64 key, int image);
    void operatorTold(const QString& text);

private:
    QSemaphore answered_;
};

// What a download shows while monitoring, carried to the GUI thread.
class TRecordSink : public QObject, public RecordSink {
    Q_OBJECT

public:
    explicit TRecordSink(VoiceSlot& voice, QObject* parent = nullptr) : QObject(parent), voice_(voice) {}
    bool recordRow(const MemRecordRow& row) override
    {
        emit rowReady(row);
        return true;
    }
    void countRecord(int statusIndex) override { emit counted(statusIndex); }
    void notice(const RecordNotice& notice) override { emit noticeReady(notice); }
    // The speech slot is safe to fill from any thread.
    void speak(const QString& text) override { voice_.put(text); }

signals:
    void rowReady(const quorvel::MemRecordRow& row);
    void counted(int statusIndex);
    void noticeReady(const quorvel::RecordNotice& notice);

private:
    VoiceSlot& voice_;
};

}  // namespace quorvel

Q_DECLARE_METATYPE(quorvel::MemRecordRow)
Q_DECLARE_METATYPE(quorvel::RecordNotice)
