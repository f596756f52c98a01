#pragma once
// A dialog whose requests go to a terminal held for its life: while a request
// runs it is busy (hourglass, its controls off) and cannot be closed, so no
// answer comes back to a dialog that is gone or half way through.

#include <QDialog>

namespace quorvel {

class THeldDialog : public QDialog {
    Q_OBJECT

public:
    using QDialog::QDialog;

    // A request to the terminal is going on.
    bool busy() const { return busy_; }

signals:
    // A request ended and the dialog can be used again.
    void idle();

protected:
    void setBusy(bool busy);
    // The controls for a request going on (false) or ended (true).
    virtual void enableControls(bool enabled) = 0;

    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool busy_ = false;
};

}  // namespace quorvel
