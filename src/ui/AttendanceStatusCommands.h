#pragma once
// The attendance statuses: the status table editor (S_State, application
// menu), which sends the table to the checked terminals, and the automatic
// status switch dialog (S_Status), which reads an entry from the first
// checked frame terminal and sends one to every checked terminal.

#include "BatchCommands.h"
#include "CommandTable.h"
#include "FrmSetStatus.h"
#include "WindowServices.h"

#include <QObject>

namespace quorvel {

class AttendanceStatusCommands : public QObject {
    Q_OBJECT

public:
    AttendanceStatusCommands(WindowServices& w, BatchCommands& batch, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

    // Reads switch entry `number` from the first checked terminal that is
    // not a face terminal, on the operation thread. False when it did not
    // start (no such terminal, or another operation runs), after telling the operator.
    bool ReadStatusSwitch(int number, std::function<void(const StatusSwitchRead&)> done);

public slots:
    void S_StateClick();
    void S_StatusClick();

private:
    WindowServices& w_;
    BatchCommands& batch_;
};

}  // namespace quorvel
