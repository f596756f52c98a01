#include "RemoteEnrolTest.h"

#include "BatchRunner.h"
#include "RemoteEnrolCommands.h"
#include "WindowHost.h"

#include <QPushButton>

namespace quorvel {

RemoteEnrolTest::RemoteEnrolTest(WindowServices& w, QPushButton* button3, QObject* parent) : QObject(parent), w_(w)
{
    connect(button3, &QPushButton::clicked, this, &RemoteEnrolTest::Button3Click);
}

void RemoteEnrolTest::Button3Click()
{
    BatchRow row;
    if (!TakeFirstRow(w_, row))
        return;
    const BatchEnv env = w_.batchEnv();
    TWindowHost* host = &w_.host();
    const bool started = w_.startOperation(
        [row, env, host](OperationContext& ctx) {
            if (!OpenRowLink(ctx, *host, row, env))
                return;
            // No model is read and no feature tested first.
            CommandSession s(ctx, env.lang);
            TerminalLink& link = ctx.link();
            host->markRow(row.key, RemoteEnrollFinger(s, link.CurMachine.ClientID));
            link.CloseLink();
        },
        nullptr);
    if (!started)
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
}

}  // namespace quorvel
