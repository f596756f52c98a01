/*
 * Sorts the command line into Qt's options and the program's own parameters, decides from the
 * latter what was asked for, and supplies the texts printed in answer. RequestOf examines the list
 * that ProgramParameters yields. The platform choice is made through the environment, which Qt
 * reads while the application object is constructed; set later, it would have no effect.
 */
#include "StartOptions.h"

#include "Language.h"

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
        // Qt takes its options with one dash or two, so "--style=x" is looked up as "-style"; a
        // parameter that is kept goes out as typed.
        QString option = a.startsWith(QLatin1String("--")) ? a.mid(1) : a;
        const qsizetype eq = option.indexOf(u'=');
        const QString name = eq > 0 ? option.left(eq) : option;
        if (withValue.contains(name)) {
            // "-style Fusion" fills two arguments and the second is skipped too; "-style=Fusion"
            // fills one. With the value missing at the end, i passes argc and the loop ends.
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

StartRequest RequestOf(const QStringList& parameters)
{
    // Other parameters are passed over: "auto -v" gives Version, an empty list Run.
    for (const QString& p : parameters) {
        if (p == QLatin1String("-h") || p == QLatin1String("--help"))
            return StartRequest::Usage;
        if (p == QLatin1String("-v") || p == QLatin1String("--version"))
            return StartRequest::Version;
    }
    return StartRequest::Run;
}

QString UsageText(const Language& language)
{
    return language.resource(
        QStringLiteral("CmdUsage"),
        QStringLiteral("用法：quorvel [参数]\r\n"
                       "不带参数时打开主窗口；带任何其他参数（例如 auto）时读取每台考勤机的新记录后退出。\r\n"
                       "  -h, --help     显示本说明\r\n"
                       "  -v, --version  显示版本\r\n"
                       "退出状态：0 每台考勤机都已读取；1 启动失败；2 有考勤机未能读取；"
                       "3 设有管理员密码而无人输入；4 另一份程序正在运行"));
}

QString VersionLine()
{
    return QStringLiteral("quorvel") + QLatin1String(kVersionText);
}

QString AnotherCopyText(const Language& language)
{
    return language.resource(QStringLiteral("AnotherCopy"),
                             QStringLiteral("另一份通讯软件正在运行，本次没有读取考勤机。"));
}

bool NoDisplay()
{
    // A variable that is set but empty counts as no display.
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void ChoosePlatformForUnattendedStart(bool unattended)
{
    if (unattended && NoDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace quorvel
