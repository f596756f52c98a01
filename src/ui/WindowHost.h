#pragma once
// The main window's side of the operation thread: every report of an
// operation (log line, status text, progress, row marks, cached columns, a
// box for the operator) arrives here on the operation thread and is handed to
// the window's thread as a queued signal.

#include "BatchRunner.h"
#include "Operation.h"

#include <QSemaphore>

namespace quorvel {

class TWindowHost : public QueuedHost, public BatchRowHost {
    Q_OBJECT

public:
    using QueuedHost::QueuedHost;

    void markRow(quint64 key, bool online) override { emit rowMarked(key, online); }
    void setRowColumn(quint64 key, int column, const QString& text) override { emit rowColumnSet(key, column, text); }
    // Waits for operatorAnswered(), or until the operation is asked to stop.
    void tellOperator(OperationContext& ctx, const QString& text) override;

    // The window closed the box that operatorTold() showed.
    void operatorAnswered() { answered_.release(); }

signals:
    void rowMarked(quint64 key, bool online);
    void rowColumnSet(quint64 key, int column, const QString& text);
    void operatorTold(const QString& text);

private:
    QSemaphore answered_;
};

}  // namespace quorvel
