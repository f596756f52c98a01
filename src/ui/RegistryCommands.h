#pragma once
// The terminal registry: add, edit and delete terminals with the terminal
// dialog, and the one connection check after a terminal was stored.

#include "CommandTable.h"
#include "TerminalRegistry.h"
#include "WindowServices.h"

#include <QObject>

class QComboBox;

namespace quorvel {

class RegistryCommands : public QObject {
    Q_OBJECT

public:
    explicit RegistryCommands(WindowServices& w, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

    // Connects to the selected terminal once and marks its row; false when
    // the check could not start.
    bool CheckSelectedMachine();

public slots:
    void S_AddCClick();
    void S_ModifyCClick();
    void S_DelCClick();

private:
    bool startCheck(bool adding, int waitBeforeMs);
    void replaceComboItems(QComboBox* combo, const QString& key);
    SaveResult saveTerminal(const TerminalEdit& edit, bool adding, QString* error);

    WindowServices& w_;
};

}  // namespace quorvel
