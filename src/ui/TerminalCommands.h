#pragma once
// Commands on the terminal selected in the list (not the checked ones): the
// short messages dialog, which holds the terminal for its whole life.

#include "CommandTable.h"
#include "WindowServices.h"

#include <QObject>

namespace quorvel {

class HeldTerminal;

class TerminalCommands : public QObject {
    Q_OBJECT

public:
    explicit TerminalCommands(WindowServices& w, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

public slots:
    void S_MessageClick();

private:
    // The selected row as a run takes it; false (with the box) for none, a
    // face terminal or while another operation runs.
    bool takeSelected(BatchRow& row);
    void showMessages(const QString& model);

    WindowServices& w_;
    HeldTerminal* held_ = nullptr;
};

}  // namespace quorvel
