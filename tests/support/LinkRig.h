#pragma once
// A terminal simulator with the program's link pointed at it, over TCP or over
// a pseudo-terminal, and an exchange log in a scratch folder.

#include "CommLog.h"
#include "TerminalLink.h"
#include "TerminalSimulator.h"
#include "TestTimeouts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace testing {

struct LinkRig {
    sim::TerminalSimulator sim;
    FixedPorts ports;
    QTemporaryDir logDir;
    std::unique_ptr<quorvel::CommLog> log;
    quorvel::TerminalLink link{FastLinks()};

    // kind: "tcp" (mode 1) or "serial" (mode 2 on COM1).
    bool setUp(const QString& kind, quint32 machine = 7)
    {
        sim.terminal().setMachine(machine);
        log = std::make_unique<quorvel::CommLog>(logDir.path());
        link.setCommLog(log.get());
        link.setSerialPorts(&ports);
        link.CurMachine.ClientID = machine;
        if (kind == QLatin1String("tcp")) {
            const quint16 port = sim.listenTcp();
            if (port == 0)
                return false;
            quorvel::LinkSettings s = link.settings();
            s.netPort = port;
            link.setSettings(s);
            link.CurMachine.Linkmode = quorvel::LinkTcp;
            link.CurMachine.IPaddress = QStringLiteral("127.0.0.1");
        } else {
            const QString pty = sim.openPty();
            if (pty.isEmpty())
                return false;
            ports.paths_ = {pty};
            link.CurMachine.Linkmode = quorvel::LinkSerialFixed;
            link.CurMachine.IPaddress = QStringLiteral("1");
        }
        return true;
    }

    // Everything the exchange log holds (one day's file).
    QByteArray logText() const
    {
        QByteArray all;
        for (const QString& f : QDir(logDir.path()).entryList(QDir::Files, QDir::Name)) {
            QFile file(logDir.path() + QLatin1Char('/') + f);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

}  // namespace testing
