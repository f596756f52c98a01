#pragma once
// The commands that apply one terminal command to every checked terminal:
// the refusals, the question with the checked captions, progress, stop and
// the end texts around the batch runner on the operation thread.

#include "BatchRunner.h"
#include "CommandTable.h"
#include "WindowServices.h"

#include <QObject>

namespace quorvel {

class BatchCommands : public QObject {
    Q_OBJECT

public:
    explicit BatchCommands(WindowServices& w, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

    // Runs a member over the checked terminals. False when it did not start.
    bool RunBatch(const BatchMember& member);

public slots:
    void S_SyncTimeClick();
    void S_InitClick();

private:
    void batchEnded(const BatchMember& member, const BatchOutcome& outcome, bool completed);

    WindowServices& w_;
};

}  // namespace quorvel
