#pragma once
// The commands of the application menu that change the program's own
// settings: basic settings, the database connection, the administrator
// password and the scheduled download times.

#include "CommandTable.h"
#include "WindowServices.h"

#include <QObject>

#include <functional>

namespace quorvel {

class SettingsCommands : public QObject {
    Q_OBJECT

public:
    // What a settings change needs of the rest of the window.
    struct Hooks {
        std::function<void(bool on)> speech;              // start or stop the speech thread
        // The inbound server on a new port, tried before the old one closes: why it cannot, or empty.
        std::function<QString(int port)> listen;
        std::function<void()> downloadTimesChanged;       // the schedule read again
        // The connection was replaced by a new one; opened: the program ends, to start again on it.
        std::function<void(bool opened)> databaseChanged;
    };

    SettingsCommands(WindowServices& w, Hooks hooks, QObject* parent = nullptr);

    void addCommands(CommandTable& table);

    // Stores the basic settings and applies them; a failure the operator must see, or empty.
    QString applyBaseSettings(const TBaseSet& next);

public slots:
    void S_BaseSetClick();
    void S_DBClick();
    void S_OPClick();
    void S_AutoDownClick();

private:
    WindowServices& w_;
    Hooks hooks_;
};

}  // namespace quorvel
