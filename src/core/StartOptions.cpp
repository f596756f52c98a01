#include "StartOptions.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace quorvel {

QStringList ProgramParameters(int argc, const char* const* argv)
{
    // Qt's options that take a value, and those that stand alone.
    static const QSet<QString> withValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                         "-qmljsdebugger", "-qwindowgeometry", "-qwindowicon", "-qwindowtitle",
                                         "-session", "-style", "-stylesheet", "-display", "-geometry", "-title",
                                         "-name", "-visual", "-fontengine"};
    static const QSet<QString> alone{"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync", "-testability"};
    QStringList out;
    for (int i = 1; i < argc; ++i) {
        QString a = QString::fromLocal8Bit(argv[i]);
        QString option = a.startsWith(QLatin1String("--")) ? a.mid(1) : a;
        const qsizetype eq = option.indexOf(u'=');
        const QString name = eq > 0 ? option.left(eq) : option;
        if (withValue.contains(name)) {
            if (eq < 0)
                ++i;  // its value follows
            continue;
        }
        if (alone.contains(name))
            continue;
        out << a;
    }
    return out;
}

bool NoDisplay()
{
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void ChoosePlatformForUnattendedStart(bool unattended)
{
    if (unattended && NoDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace quorvel
