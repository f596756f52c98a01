/*
 * Builds request and reply frames and cuts requests back out of a received byte stream, with one
 * CRC function for both directions. RequestParser keeps unfinished bytes between calls to feed(),
 * so a frame may arrive in pieces or several may arrive together. Reply() goes through
 * ReplyWithLength(), which can also build a frame whose length field disagrees with its data.
 */
#include "SimFrame.h"

#include <atomic>

namespace sim {

std::uint16_t Crc(const QByteArray& bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (char ch : bytes) {
        crc ^= static_cast<std::uint8_t>(ch);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

namespace {

void AppendCrc(QByteArray& f)
{
    const std::uint16_t c = Crc(f);
    f.append(char(c & 0xFF));
    f.append(char(c >> 8));
}

void AppendBE32(QByteArray& f, quint32 v)
{
    f.append(char(v >> 24));
    f.append(char(v >> 16));
    f.append(char(v >> 8));
    f.append(char(v));
}

// Through quint8 because char may be signed: A5 would otherwise widen to a negative number and
// spoil sums and comparisons.
quint8 U(const QByteArray& b, int i)
{
    return static_cast<quint8>(b[i]);
}

}  // namespace

int NextSeq()
{
    static std::atomic_int seq{0};
    return ++seq;
}

QList<Request> RequestParser::feed(const QByteArray& bytes)
{
    QList<Request> out;
    buf_ += bytes;
    for (;;) {
        const qsizetype start = buf_.indexOf(char(0xA5));
        if (start < 0) {
            buf_.clear();
            break;
        }
        buf_.remove(0, start);
        // The length field ends at byte 7, so shorter input waits in buf_ for the next feed().
        if (buf_.size() < 8)
            break;
        const int n = U(buf_, 6) * 256 + U(buf_, 7);
        // Eight bytes of header and two of CRC around the data: length bytes 00 04 make a frame of
        // 14 bytes.
        const int total = 10 + n;
        if (buf_.size() < total)
            break;
        const QByteArray frame = buf_.left(total);
        const std::uint16_t c = Crc(frame.left(total - 2));
        if (U(frame, total - 2) != (c & 0xFF) || U(frame, total - 1) != (c >> 8)) {
            ++bad_;
            // Only one byte goes, because this A5 may have been a stray data byte with a real
            // frame beginning inside the bytes just tested.
            buf_.remove(0, 1);  // look for the next start byte
            continue;
        }
        Request r;
        r.machine = (quint32(U(frame, 1)) << 24) | (quint32(U(frame, 2)) << 16) | (quint32(U(frame, 3)) << 8) | U(frame, 4);
        r.command = U(frame, 5);
        r.data = frame.mid(8, n);
        // A copy of its own: the frame may share a large read buffer, which
        // the kept requests would otherwise hold on to.
        r.raw = QByteArray(frame.constData(), frame.size());
        r.seq = NextSeq();
        out << r;
        buf_.remove(0, total);
    }
    return out;
}

// The CRC covers the bytes really written, whatever length is announced: announcing 5 with 2 data
// bytes gives a 13-byte frame with a matching CRC.
QByteArray ReplyWithLength(quint32 machine, quint8 code, quint8 status, quint16 announced, const QByteArray& data)
{
    QByteArray f;
    f.append(char(0xA5));
    AppendBE32(f, machine);
    f.append(char(code));
    f.append(char(status));
    f.append(char(announced >> 8));
    f.append(char(announced & 0xFF));
    f += data;
    AppendCrc(f);
    return f;
}

QByteArray Reply(quint32 machine, quint8 code, quint8 status, const QByteArray& data)
{
    return ReplyWithLength(machine, code, status, static_cast<quint16>(data.size()), data);
}

QByteArray RequestFrame(quint32 machine, quint8 command, const QByteArray& data)
{
    QByteArray f;
    f.append(char(0xA5));
    AppendBE32(f, machine);
    f.append(char(command));
    f.append(char(data.size() >> 8));
    f.append(char(data.size() & 0xFF));
    f += data;
    AppendCrc(f);
    return f;
}

}  // namespace sim
