#pragma once
// The remote enrolment test behind the hidden button Button3 ("登记指纹") of
// the main window, which the operator is never offered: the first terminal
// of the list, checked or not, is asked to start a fingerprint enrolment,
// on the operation thread; its row shows whether it answered.

#include "WindowServices.h"

#include <QObject>

class QPushButton;

namespace quorvel {

class RemoteEnrolTest : public QObject {
    Q_OBJECT

public:
    RemoteEnrolTest(WindowServices& w, QPushButton* button3, QObject* parent = nullptr);

public slots:
    void Button3Click();

private:
    WindowServices& w_;
};

}  // namespace quorvel
