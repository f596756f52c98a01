#pragma once
// The commands that apply one terminal command to every checked terminal:
// the refusals, the question with the checked captions, progress, stop and
// the end texts around the batch runner on the operation thread.

#include "BatchRunner.h"
#include "BellDoorCommands.h"
#include "CommandTable.h"
#include "ParameterCommands.h"
#include "TerminalParamsFill.h"
#include "StatusCommands.h"
#include "WindowServices.h"

#include <QObject>

namespace quorvel {

class BatchCommands : public QObject {
    Q_OBJECT

public:
    explicit BatchCommands(WindowServices& w, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

    // Runs a member over the checked terminals; `ended` runs on this thread
    // after the end texts. False when it did not start (ended does not run).
    bool RunBatch(const BatchMember& member, std::function<void()> ended = {});

    // The dialogs' batches, with the values the dialog held when it was applied.
    bool BatchSetRingTimes(const QList<BellRow>& rows, int loadedBellLimit, std::function<void()> ended = {});
    bool BatchSetDoorSections(const DoorSection& section, std::function<void()> ended = {});
    bool BatchSetGroups(const DoorGroup& group, std::function<void()> ended = {});
    // The parameter batch: the parameters dialog's values to every checked
    // terminal, each tested against its own firmware version.
    bool BatchSetMachineParams(const TerminalParamValues& values, int deviceFamily);
    // The Status table as it is now, to every checked terminal.
    bool BatchSetStatusList();
    // One status switch entry, as the dialog held it when it was applied.
    bool SetStatusSwitchAll(const StatusSwitchEntry& entry, std::function<void()> ended = {});

    // The refusals of the dialogs that send to the checked terminals: nothing
    // checked, or one checked face terminal. True when the dialog may open.
    bool dialogAllowed();

public slots:
    void S_SyncTimeClick();
    void S_InitClick();
    // Open the bell and the door-time dialogs over the checked terminals.
    void S_SetRingClick();
    void S_SetGroupClick();
    // The parameters dialog, filled from the first checked frame terminal
    // (read on the operation thread) or from the values last sent.
    void S_SetClick();

private:
    void batchEnded(const BatchMember& member, const BatchOutcome& outcome, bool completed);
    BatchMember settingsMember(const char* startKey, const char* startText, const char* doneKey, const char* doneText,
                               int feature) const;
    // Msg40 when nothing is checked.
    bool anyChecked();
    void openParamsDialog(int family, const QString& model, const TerminalParamsRead* read, bool fill);
    bool triggerCommand(const QString& name);

    WindowServices& w_;
};

}  // namespace quorvel
