/*
 * Binds actions to handlers by object name and keeps those without one switched off. Handlers must
 * be added before connectActions runs, since it looks each name up once.
 */
#include "CommandTable.h"

#include "Language.h"

#include <QAction>

namespace quorvel {

void CommandTable::add(const QString& name, Handler handler)
{
    handlers_.insert(name, std::move(handler));
}

void CommandTable::connectActions(const QList<QAction*>& actions, const QString& missingHint)
{
    for (QAction* a : actions) {
        const auto it = handlers_.constFind(a->objectName());
        if (it != handlers_.constEnd()) {
            // The connection keeps its own copy, so replacing the handler in the table later does
            // not affect it.
            const Handler handler = it.value();
            QObject::connect(a, &QAction::triggered, a, [handler] { handler(); });
            continue;
        }
        // Selection and device-family code enable commands by name; this one
        // must stay off until it has something to do.
        auto hold = [a, missingHint] {
            if (a->isEnabled())
                a->setEnabled(false);
            if (a->toolTip() != missingHint)
                a->setToolTip(missingHint);
        };
        hold();
        // The setters in hold emit changed again; its two tests end that recursion.
        QObject::connect(a, &QAction::changed, a, hold);
    }
}

QString CommandTable::missingHint(const Language& lang)
{
    return lang.message(QStringLiteral("MsgNoHandler"), QStringLiteral("本版本尚未提供此功能"));
}

}  // namespace quorvel
