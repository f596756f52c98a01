// Starts the terminal simulator by hand, for a manual trial of the program:
//   quorvel_sim [--tcp PORT] [--pty] [--machine N] [--model NAME]
// It prints where it answers and runs until interrupted.

#include "TerminalSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Terminal simulator"));
    p.addHelpOption();
    const QCommandLineOption tcp(QStringLiteral("tcp"), QStringLiteral("Listen on this TCP port (0: any)."), QStringLiteral("port"));
    const QCommandLineOption pty(QStringLiteral("pty"), QStringLiteral("Answer on a pseudo-terminal."));
    const QCommandLineOption machine(QStringLiteral("machine"), QStringLiteral("Machine number."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption model(QStringLiteral("model"), QStringLiteral("Model name."), QStringLiteral("name"), QStringLiteral("X628"));
    p.addOptions({tcp, pty, machine, model});
    p.process(app);

    sim::TerminalSimulator s;
    s.terminal().setMachine(p.value(machine).toUInt());
    s.terminal().setModel(p.value(model).toLatin1());
    QTextStream out(stdout);
    if (p.isSet(tcp) || !p.isSet(pty)) {
        const quint16 port = s.listenTcp(static_cast<quint16>(p.value(tcp).toUInt()));
        if (port == 0) {
            QTextStream(stderr) << "cannot listen\n";
            return 1;
        }
        out << "tcp 127.0.0.1:" << port << Qt::endl;
    }
    if (p.isSet(pty)) {
        const QString path = s.openPty();
        if (path.isEmpty()) {
            QTextStream(stderr) << "cannot open a pseudo-terminal\n";
            return 1;
        }
        out << "pty " << path << Qt::endl;
    }
    return app.exec();
}
