#pragma once
// One table from a command's name (the object name of its QAction) to its
// handler. Each command area's unit adds its handlers; the main window then
// connects every action from here in one place. An action without a handler
// is held disabled, with a hint that says so, whatever else would enable it,
// so no visible, enabled command does nothing when clicked.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;

namespace quorvel {

class Language;

class CommandTable {
public:
    using Handler = std::function<void()>;

    // A second handler for the same name replaces the first.
    void add(const QString& name, Handler handler);
    bool handles(const QString& name) const { return handlers_.contains(name); }
    QStringList names() const { return handlers_.keys(); }

    // Connects each action to its handler; the others are held disabled with
    // the hint `missingHint`.
    void connectActions(const QList<QAction*>& actions, const QString& missingHint);

    // The hint of a command that the program does not offer yet.
    static QString missingHint(const Language& lang);

private:
    QHash<QString, Handler> handlers_;
};

}  // namespace quorvel
