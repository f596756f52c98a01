#pragma once
// The terminal simulator: a Terminal answering over TCP (listening on
// loopback), over connections it makes itself to the program's inbound server
// (a GPRS terminal: it answers the server's identify and its requests on the
// same connection) and over pseudo-terminals (the program opens the slave side
// as a serial port). It runs its own thread with an event loop, so a test can drive
// the program's blocking link code on its own thread.

#include "SimTerminal.h"

#include <QList>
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

    // Connects in to an inbound server as this terminal, from the address
    // "from" when one is given (another loopback address stands for another
    // host). Returns an id for the calls below (1, 2, ... per simulator), 0 when
    // the connection failed.
    int connectInbound(quint16 port, const QString& host = QStringLiteral("127.0.0.1"), int timeoutMs = 3000,
                       const QString& from = {});
    // Starts n connections to an inbound server at once, as terminals do that
    // reconnect together, without waiting for any; each answers as above once
    // it is made. Returns their ids.
    QList<int> connectInboundMany(quint16 port, int n, const QString& host = QStringLiteral("127.0.0.1"));
    // Sends raw bytes on an inbound connection (frames of the terminal's own, noise).
    bool sendInbound(int id, const QByteArray& bytes);
    void closeInbound(int id);
    // False once the connection ended, from either side.
    bool inboundConnected(int id) const;

private:
    Terminal terminal_;
    QThread* thread_ = nullptr;
    Endpoints* endpoints_ = nullptr;
};

}  // namespace sim
