#pragma once
// The ribbon's widgets built from the command table in Ribbon.h: the tabs with
// their bars, the application menu, the quick access bar. Every command is one
// QAction of the window, named after the command.

#include <QHash>
#include <QString>

class QAction;
class QActionGroup;
class QComboBox;
class QTabWidget;
class QWidget;

namespace quorvel {

struct RibbonWidgets {
    QTabWidget* ribbon = nullptr;        // dxRibbon1
    QActionGroup* schemes = nullptr;     // the colour-scheme buttons
    QComboBox* language = nullptr;       // C_Language
    QComboBox* deviceType = nullptr;     // C_DeviceType
};

// The window's action of a command, made once; `actions` keeps them by name.
QAction* MakeCommandAction(QWidget* window, QHash<QString, QAction*>& actions, const QString& name, const QString& caption);

RibbonWidgets BuildRibbon(QWidget* window, QHash<QString, QAction*>& actions);

}  // namespace quorvel
