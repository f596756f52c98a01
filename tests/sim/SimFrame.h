#pragma once
// The simulator's own frame code, written from the byte layouts and kept apart
// from the program's encoder so that the two check each other:
//   request: A5, machine (4, big-endian), command, N (2, big-endian), data, CRC (2, low first)
//   reply:   A5, machine (4), command + 0x80, status, N (2), data, CRC (2)
// CRC-16/MCRF4XX computed bit by bit.

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace sim {

std::uint16_t Crc(const QByteArray& bytes);

struct Request {
    quint32 machine = 0;
    quint8 command = 0;
    QByteArray data;
    QByteArray raw;
    int seq = 0;  // order of arrival across every simulator in the process
};

// Collects requests out of a byte stream; bytes before a start byte and frames
// with a bad CRC are dropped.
class RequestParser {
public:
    QList<Request> feed(const QByteArray& bytes);
    int badFrames() const { return bad_; }

private:
    QByteArray buf_;
    int bad_ = 0;
};

QByteArray Reply(quint32 machine, quint8 code, quint8 status, const QByteArray& data);
// The same reply announcing a data length of its own choosing (for bad lengths).
QByteArray ReplyWithLength(quint32 machine, quint8 code, quint8 status, quint16 announced, const QByteArray& data);
// A request, for tests that need one built independently of the program.
QByteArray RequestFrame(quint32 machine, quint8 command, const QByteArray& data = {});

int NextSeq();

}  // namespace sim
