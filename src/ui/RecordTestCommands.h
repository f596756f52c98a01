#pragma once
// The two test commands of the record area behind the hidden buttons of
// Panel4, which the operator is never offered: every record of the database
// written back to the checked terminals (Button2), and one page of new
// records read from the first terminal of the list (Button1). Both run on the
// operation thread and hold the operation while they run.

#include "WindowServices.h"

#include <QObject>

class QPushButton;

namespace quorvel {

class DownloadCommands;

class RecordTestCommands : public QObject {
    Q_OBJECT

public:
    // The buttons' clicks go to the handlers. The record commands say whether
    // monitoring is on, and what a record run takes with it.
    RecordTestCommands(WindowServices& w, DownloadCommands& downloads, QPushButton* button1, QPushButton* button2,
                       QObject* parent = nullptr);

public slots:
    void Button1Click();
    void Button2Click();

private:
    void sendBackEnded(bool stopped);

    WindowServices& w_;
    DownloadCommands& downloads_;
};

}  // namespace quorvel
