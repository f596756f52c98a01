/*
 * Carries frames over a TCP connection that the program opens itself, using blocking socket calls.
 * open() always builds a new socket, and write() and read() work on it until close() aborts and
 * destroys it. Reads give a byte count, 0 for silence on a live connection, or -1 when the
 * connection is gone.
 */
#include "TcpTransport.h"

#include <QTcpSocket>

namespace quorvel {

TcpTransport::TcpTransport(QString host, quint16 port, int connectTimeoutMs, int readTimeoutMs)
    : host_(std::move(host)), port_(port), connectTimeoutMs_(connectTimeoutMs), readTimeoutMs_(readTimeoutMs)
{
}

TcpTransport::~TcpTransport()
{
    close();
}

bool TcpTransport::open()
{
    close();
    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(host_, port_);
    if (!socket_->waitForConnected(connectTimeoutMs_)) {
        close();
        return false;
    }
    // Turns off the delay that gathers small packets, so a short request leaves at once.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool TcpTransport::isConnected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool TcpTransport::write(QByteArrayView data)
{
    if (!isConnected())
        return false;
    if (socket_->write(data.data(), data.size()) != data.size())
        return false;
    // Each wait gets the full time-out, so the limit is on a stall and not on the total time.
    while (socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(readTimeoutMs_))
            return false;
    }
    return true;
}

qsizetype TcpTransport::read(char* buffer, qsizetype max, int timeoutMs)
{
    if (!socket_)
        return -1;
    // Buffered bytes are handed out even if the peer has since closed, so the end of a reply is
    // not lost; the state matters only once the buffer is empty.
    if (socket_->bytesAvailable() == 0) {
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return -1;
        // Both conditions are needed for 0: a disconnect during the wait must come back as -1, or
        // the caller would take it for mere silence.
        if (!socket_->waitForReadyRead(timeoutMs))
            return socket_->error() == QAbstractSocket::SocketTimeoutError
                    && socket_->state() == QAbstractSocket::ConnectedState
                ? 0
                : -1;
    }
    return socket_->read(buffer, max);
}

void TcpTransport::discardInput()
{
    if (!isConnected())
        return;
    // What the system holds is fetched too: a late reply need not have been read yet.
    do {
        socket_->readAll();
    } while (socket_->waitForReadyRead(0));
}

void TcpTransport::close()
{
    if (!socket_)
        return;
    if (socket_->state() == QAbstractSocket::ConnectedState)
        socket_->readAll();
    // Drops the connection immediately, without waiting for unsent output as an orderly disconnect
    // would.
    socket_->abort();
    socket_.reset();
}

ExchangeRules TcpTransport::rules() const
{
    ExchangeRules r;
    // Stream marks input without piece boundaries, so the exchange must find the frame's end from
    // its announced length.
    r.reading = ExchangeRules::Reading::Stream;
    r.chunk = 4096;
    r.silenceMs = readTimeoutMs_;
    r.logCrcError = true;
    return r;
}

}  // namespace quorvel
