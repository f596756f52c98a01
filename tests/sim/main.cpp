// Starts the terminal simulator by hand, for a manual trial of the program:
//   quorvel_sim [--state FILE] [--tcp PORT] [--pty] [--udp PORT] [--machine N] [--model NAME] [--records N]
// The state comes from the file (see SimStateFile.cpp), then from the options
// given, which win. It prints what it holds and where it answers, and runs
// until interrupted.

#include "LanResponder.h"
#include "SimStateFile.h"
#include "TerminalSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

// A whole number from 0 to max, or false with a message.
bool NumberOption(const QCommandLineParser& p, const QCommandLineOption& o, quint64 max, quint64* out)
{
    // *out is written before the check, so after a false return it may hold 0 or a number above
    // max. Callers must leave without using it.
    bool ok = false;
    *out = p.value(o).toULongLong(&ok);
    if (ok && *out <= max)
        return true;
    QTextStream(stderr) << "--" << o.names().first() << ": a whole number from 0 to " << max << " is needed\n";
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Created ahead of the parser because the help text below is built from this terminal.
    sim::TerminalSimulator s;
    sim::Terminal& t = s.terminal();

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("A simulated attendance terminal that answers the program's frames over TCP or a "
                       "pseudo-terminal.\n\nThe state file is one JSON object with these keys, each optional:\n")
        + sim::StateFileHelp(t));
    p.addHelpOption();
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("Take the terminal's state from this JSON file."),
                                   QStringLiteral("file"));
    const QCommandLineOption tcp(QStringLiteral("tcp"),
                                 QStringLiteral("Listen on this TCP port of 127.0.0.1 (0: any free one; the default "
                                                "when --pty is not given)."),
                                 QStringLiteral("port"));
    const QCommandLineOption pty(QStringLiteral("pty"), QStringLiteral("Answer on a pseudo-terminal."));
    const QCommandLineOption udp(QStringLiteral("udp"),
                                 QStringLiteral("Answer the LAN search on this UDP port of every local address (the "
                                                "program searches on 5050)."),
                                 QStringLiteral("port"));
    const QCommandLineOption machine(QStringLiteral("machine"), QStringLiteral("Machine number (default 1)."),
                                     QStringLiteral("n"));
    const QCommandLineOption model(QStringLiteral("model"), QStringLiteral("Model name (default X628)."),
                                   QStringLiteral("name"));
    const QCommandLineOption records(QStringLiteral("records"),
                                     QStringLiteral("This many made-up records, all new, in place of the file's."),
                                     QStringLiteral("n"));
    p.addOptions({state, tcp, pty, udp, machine, model, records});
    // Ends the program itself on --help or an unknown option, so the code below sees only options
    // that parsed.
    p.process(app);

    QTextStream err(stderr);
    // Must run before the option blocks, whose setters then replace what the file gave.
    if (p.isSet(state)) {
        QString error;
        if (!sim::LoadStateFile(t, p.value(state), &error)) {
            err << error << "\n";
            return 1;
        }
    }
    // Shared by the number options; each block fills it through NumberOption before reading it.
    quint64 n = 0;
    if (p.isSet(machine)) {
        // This maximum is the largest 32-bit value, so the cast below loses nothing.
        if (!NumberOption(p, machine, 0xFFFFFFFFu, &n))
            return 1;
        t.setMachine(static_cast<quint32>(n));
    }
    // TemplateArea asks for the model at each request, so its template size follows the name set
    // here.
    if (p.isSet(model))
        t.setModel(p.value(model).toLatin1());
    if (p.isSet(records)) {
        // The limit keeps the number within an int. setRecords is called without a taken count,
        // which defaults to 0, so every record is new.
        if (!NumberOption(p, records, 1000000, &n))
            return 1;
        t.records().setRecords(static_cast<int>(n));
    }
    quint16 port = 0;
    // Checked before the summary is printed and before anything listens. Without --tcp the port
    // stays 0, which asks for any free one.
    if (p.isSet(tcp)) {
        if (!NumberOption(p, tcp, 65535, &n))
            return 1;
        port = static_cast<quint16>(n);
    }

    QTextStream out(stdout);
    // Qt::endl flushes as well as ending the line. Without it the text could sit in the buffer
    // while the event loop runs, and someone waiting for the port or path would see nothing.
    out << "machine " << t.machine() << ", model " << t.info().model() << ", " << t.records().recordCount()
        << " records (" << t.records().newRecordCount() << " new), " << t.staff().counts().staff << " staff, "
        << t.pictures().compareImages().size() << " pictures, " << t.logs().logEntries().size() << " log entries"
        << Qt::endl;
    // With neither option TCP is opened, with --pty alone it is not, and with both given the
    // terminal answers on both.
    if (p.isSet(tcp) || !p.isSet(pty)) {
        // The returned port is the one to print: with a requested port of 0 it is the number
        // actually in use. A return of 0 means failure.
        const quint16 listening = s.listenTcp(port);
        if (listening == 0) {
            err << "cannot listen on port " << port << "\n";
            return 1;
        }
        out << "tcp 127.0.0.1:" << listening << Qt::endl;
    }
    if (p.isSet(pty)) {
        const QString path = s.openPty();
        if (path.isEmpty()) {
            err << "cannot open a pseudo-terminal\n";
            return 1;
        }
        out << "pty " << path << Qt::endl;
    }
    // Declared outside the if so that it lives until main returns; inside the block it would be
    // destroyed before the event loop starts. Without --udp it is never bound.
    sim::LanResponder lan(t);
    if (p.isSet(udp)) {
        if (!NumberOption(p, udp, 65535, &n))
            return 1;
        const quint16 bound = lan.bind(QHostAddress::AnyIPv4, static_cast<quint16>(n));
        if (bound == 0) {
            err << "cannot bind UDP port " << n << "\n";
            return 1;
        }
        out << "udp 0.0.0.0:" << bound << Qt::endl;
    }
    // Blocks here, keeping the simulator and the LAN responder alive as locals of main while
    // requests are answered.
    return app.exec();
}
