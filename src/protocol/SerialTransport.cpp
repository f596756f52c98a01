/*
 * Drives a serial port with blocking calls and describes to the exchange code how to read from it.
 * open() creates and configures a fresh port, write() returns once the output is drained, and
 * read() tells silence (0) from failure (-1). The port object exists only between a successful
 * open() and close(), and the other calls check for that.
 */
#include "SerialTransport.h"

#include "Frame.h"

#include <QSerialPort>

namespace quorvel {

SerialTransport::SerialTransport(QString device, qint32 baud, int silenceMs, int delayBeforeMs)
    : device_(std::move(device)), baud_(baud), silenceMs_(silenceMs), delayBeforeMs_(delayBeforeMs)
{
}

SerialTransport::~SerialTransport()
{
    close();
}

bool SerialTransport::open()
{
    close();
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(device_);
    // The chain stops at the first setting the port refuses, and a half-configured port is closed
    // again below.
    const bool ok = port_->open(QIODevice::ReadWrite)
        && port_->setBaudRate(baud_)
        && port_->setDataBits(QSerialPort::Data8)
        && port_->setParity(QSerialPort::NoParity)
        && port_->setStopBits(QSerialPort::OneStop)
        && port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok)
        close();
    return ok;
}

bool SerialTransport::write(QByteArrayView data)
{
    if (!port_ || !port_->isOpen())
        return false;
    if (port_->write(data.data(), data.size()) != data.size())
        return false;
    // The time-out applies to each wait, not to the whole frame, so a long write goes on while
    // bytes keep leaving.
    while (port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(silenceMs_))
            return false;
    }
    return true;
}

qsizetype SerialTransport::read(char* buffer, qsizetype max, int timeoutMs)
{
    if (!port_ || !port_->isOpen())
        return -1;
    // Bytes already buffered are returned at once; waiting first could time out with data in hand.
    if (port_->bytesAvailable() == 0 && !port_->waitForReadyRead(timeoutMs)) {
        const auto e = port_->error();
        if (e == QSerialPort::TimeoutError || e == QSerialPort::NoError) {
            // Clearing the time-out error keeps this silence from being taken for a failure by a
            // later read.
            port_->clearError();
            return 0;
        }
        return -1;
    }
    return port_->read(buffer, max);
}

void SerialTransport::discardInput()
{
    if (port_ && port_->isOpen()) {
        port_->clear(QSerialPort::Input);
        port_->readAll();
    }
}

void SerialTransport::close()
{
    if (!port_)
        return;
    if (port_->isOpen())
        port_->close();
    port_.reset();
}

ExchangeRules SerialTransport::rules() const
{
    ExchangeRules r;
    // Pieces and the chunk size tell the exchange to take input as the line delivers it, with the
    // turnaround delay before each request.
    r.reading = ExchangeRules::Reading::Pieces;
    r.chunk = kSerialReadChunk;
    r.silenceMs = silenceMs_;
    r.delayBeforeMs = delayBeforeMs_;
    return r;
}

}  // namespace quorvel
