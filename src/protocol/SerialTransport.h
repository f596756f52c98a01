#pragma once
// A terminal on a serial line: USB-serial (57600 baud) or RS-485 (9600 baud,
// with a turnaround wait before every request), 8 data bits, no parity, 1 stop
// bit. Blocking use: for the operation thread only.

#include "Transport.h"

#include <QString>

#include <memory>

class QSerialPort;

namespace quorvel {

class SerialTransport : public Transport {
public:
    SerialTransport(QString device, qint32 baud, int silenceMs, int delayBeforeMs);
    ~SerialTransport() override;

    bool open() override;
    bool write(QByteArrayView data) override;
    qsizetype read(char* buffer, qsizetype max, int timeoutMs) override;
    void discardInput() override;
    void close() override;
    ExchangeRules rules() const override;

    const QString& device() const { return device_; }

private:
    QString device_;
    qint32 baud_;
    int silenceMs_;
    int delayBeforeMs_;
    std::unique_ptr<QSerialPort> port_;
};

}  // namespace quorvel
