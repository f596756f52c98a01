#include "WindowHost.h"

namespace quorvel {

void TWindowHost::tellOperator(OperationContext& ctx, const QString& text)
{
    // An answer left over from a box whose wait was given up belongs to no one.
    answered_.tryAcquire(answered_.available());
    emit operatorTold(text);
    while (!answered_.tryAcquire(1, 50)) {
        if (ctx.stopRequested())
            return;
    }
}

}  // namespace quorvel
