#pragma once
// A terminal's answer to the LAN search, over UDP: a 10-byte search (0x02)
// gets the 74-byte search reply with the terminal's identity and network
// settings; a 67-byte set (0x03) carrying the terminal's MAC gets the 11-byte
// set reply: status 0 when its user name and password are the terminal's
// (the settings and the machine number then change), status 1 otherwise. A
// set for another MAC, a frame with a bad CRC or any other datagram gets
// nothing. Replies go back to the sender's address and port.
//
// It answers on the thread that made it, from the terminal's info and network
// areas, with the simulator's own frame code.

#include "SimTerminal.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <mutex>

class QUdpSocket;

namespace sim {

class LanResponder : public QObject {
    Q_OBJECT

public:
    explicit LanResponder(Terminal& terminal, QObject* parent = nullptr);

    // Binds the address and port (0: any free one); the port bound, 0 on failure.
    quint16 bind(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);

    // The datagrams received, in order.
    QList<QByteArray> received() const;
    // How the next replies are spoiled: a bad CRC, or (for the set) this status.
    void setBadCrc(bool on);
    void setSetStatus(int status);  // -1: decided by the credentials

private:
    void readPending();
    QByteArray answer(const QByteArray& d);
    QByteArray searchReply() const;

    Terminal& terminal_;
    QUdpSocket* socket_ = nullptr;
    mutable std::mutex mutex_;
    QList<QByteArray> received_;
    bool badCrc_ = false;
    int setStatus_ = -1;
};

}  // namespace sim
