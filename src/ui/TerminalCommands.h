#pragma once
// Commands on the terminal selected in the list (not the checked ones), as
// the list's pop-up menu offers them: the short messages dialog and the
// comparison pictures dialog, which hold the terminal for their whole life,
// the operation log download, and the log viewer, which holds the operation
// flag while it is open.

#include "BatchRunner.h"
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
    void S_DownLoadLogClick();
    void S_ListLogClick();
    void S_AttPicClick();

private:
    // The selected row as a run takes it; false (with the box) for none, a
    // face terminal or while another operation runs.
    bool takeSelected(BatchRow& row);
    void showMessages(const QString& model);
    void showPictures();
    void showLogViewer(const QString& clientId);

    WindowServices& w_;
    HeldTerminal* held_ = nullptr;
};

}  // namespace quorvel
