/*
 * Keeps one flag that setBusy() switches around a request and that both ways of closing test
 * first.
 */
#include "HeldDialog.h"

#include <QCloseEvent>

namespace quorvel {

void THeldDialog::setBusy(bool busy)
{
    busy_ = busy;
    enableControls(!busy);
    if (busy) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
        // Emitted last, so a connected slot finds the controls enabled again.
        emit idle();
    }
}

void THeldDialog::reject()
{
    if (!busy_)
        QDialog::reject();
}

void THeldDialog::closeEvent(QCloseEvent* event)
{
    if (busy_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

}  // namespace quorvel
