#pragma once
// Many simulated GPRS terminals on one thread, for load runs against the
// inbound server: each connects in, answers the server's identify and then
// its requests on the same connection, like TerminalSimulator's inbound
// connections but without a thread per terminal. Connections are opened a few
// at a time (a terminal waits for its identify before the next one starts), so
// the server's short listen queue never overflows.

#include "SimTerminal.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QTcpSocket;

namespace sim {

class InboundFleet : public QObject {
public:
    explicit InboundFleet(QObject* parent = nullptr);
    ~InboundFleet() override;

    // Machine numbers firstMachine, firstMachine + 1, ...; call on the fleet's thread.
    void start(const QString& host, quint16 port, int count, quint32 firstMachine, int connectingAtOnce = 16);
    void stop();

    int connected() const { return connected_.load(); }
    int identified() const { return identified_.load(); }  // identify requests answered
    int served() const { return served_.load(); }          // other requests answered
    int failed() const { return failed_.load(); }          // connections that could not be made or ended early

private:
    struct Member;
    void next();
    void open(Member& m);

    QString host_;
    quint16 port_ = 0;
    int connectingAtOnce_ = 16;
    int connecting_ = 0;
    size_t nextIndex_ = 0;
    std::vector<std::unique_ptr<Member>> members_;
    std::atomic_int connected_{0};
    std::atomic_int identified_{0};
    std::atomic_int served_{0};
    std::atomic_int failed_{0};
};

}  // namespace sim
