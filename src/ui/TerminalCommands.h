#pragma once
// Commands on the terminal selected in the list (not the checked ones), as
// the list's pop-up menu offers them: open the door, clear the
// administrators, the operation log download; the short messages, comparison
// pictures, terminal information and machine number dialogs, which hold the
// terminal for their whole life (an operation runs meanwhile, so the monitor
// and the scheduled download keep away), and the log viewer, which holds the
// operation flag while it is open.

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
    void S_OpenDoorClick();
    void S_ClearMGClick();
    void S_MessageClick();
    void S_DownLoadLogClick();
    void S_ListLogClick();
    void S_AttPicClick();
    void S_UnitInfoClick();
    void S_MachineNumberClick();

private:
    // The selected row as a run takes it; false for none, and (with the box)
    // for a face terminal unless faceServed, or while another operation runs.
    bool takeSelected(BatchRow& row, bool faceServed = false);
    void busy();
    // One routine on the selected terminal once its model qualifies; the row
    // is marked by the outcome and the link closed.
    void runOnSelected(const BatchRow& row, int feature, FeatureSense sense, TerminalCommand command);
    void showMessages(const QString& model);
    void showPictures();
    void showLogViewer(const QString& clientId);
    void showUnitInfo(const BatchRow& row);
    void showMachineNumber(const BatchRow& row, const QString& number);
    void storeMachineNumber(const BatchRow& row, qint64 number);

    WindowServices& w_;
    HeldTerminal* held_ = nullptr;
};

}  // namespace quorvel
