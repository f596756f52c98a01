#pragma once
// The terminal simulator: a Terminal answering over TCP (listening on
// loopback) and over pseudo-terminals (the program opens the slave side as a
// serial port). It runs its own thread with an event loop, so a test can drive
// the program's blocking link code on its own thread.

#include "SimTerminal.h"

#include <QString>

#include <memory>

class QThread;

namespace sim {

class Endpoints;

class TerminalSimulator {
public:
    TerminalSimulator();
    ~TerminalSimulator();
    TerminalSimulator(const TerminalSimulator&) = delete;
    TerminalSimulator& operator=(const TerminalSimulator&) = delete;

    Terminal& terminal() { return terminal_; }

    // Starts listening on 127.0.0.1; port 0 picks a free one. Returns the port, 0 on failure.
    quint16 listenTcp(quint16 port = 0);
    // Stops accepting; open connections stay.
    void stopListening();
    // Opens a pseudo-terminal pair and answers on its master side. Returns the
    // slave's path, empty on failure.
    QString openPty();
    int tcpConnections() const;

private:
    Terminal terminal_;
    QThread* thread_ = nullptr;
    Endpoints* endpoints_ = nullptr;
};

}  // namespace sim
