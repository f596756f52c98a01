#pragma once
// A terminal on the LAN: the program connects to it. Every open starts from a
// new, closed socket. Blocking use: for the operation thread only.

#include "Transport.h"

#include <QString>

#include <memory>

class QTcpSocket;

namespace quorvel {

class TcpTransport : public Transport {
public:
    TcpTransport(QString host, quint16 port, int connectTimeoutMs, int readTimeoutMs);
    ~TcpTransport() override;

    bool open() override;
    bool write(QByteArrayView data) override;
    qsizetype read(char* buffer, qsizetype max, int timeoutMs) override;
    void discardInput() override;
    void close() override;
    ExchangeRules rules() const override;
    LinkError openError() const override { return LinkError::ConnectFailed; }

    bool isConnected() const;

private:
    QString host_;
    quint16 port_;
    int connectTimeoutMs_;
    int readTimeoutMs_;
    std::unique_ptr<QTcpSocket> socket_;
};

}  // namespace quorvel
