#include "LanResponder.h"

#include "areas/NetArea.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace sim {

namespace {

template <std::size_t N>
void Put(QByteArray& out, const std::array<quint8, N>& a)
{
    for (quint8 b : a)
        out.append(char(b));
}

QByteArray Text(const QByteArray& text, int size)
{
    return text.left(size).leftJustified(size, char(0));
}

bool CrcGood(const QByteArray& d)
{
    const std::uint16_t crc = Crc(d.left(d.size() - 2));
    return U8(d, d.size() - 2) == (crc & 0xFF) && U8(d, d.size() - 1) == (crc >> 8);
}

// The credential of a set request: its 12 bytes up to the first 0.
QByteArray Credential(const QByteArray& d, int at)
{
    const QByteArray field = d.mid(at, 12);
    const qsizetype end = field.indexOf(char(0));
    return end < 0 ? field : field.left(end);
}

template <std::size_t N>
void Take(const QByteArray& in, int at, std::array<quint8, N>* a)
{
    for (std::size_t i = 0; i < N; ++i)
        (*a)[i] = U8(in, at + int(i));
}

}  // namespace

LanResponder::LanResponder(Terminal& terminal, QObject* parent)
    : QObject(parent), terminal_(terminal), socket_(new QUdpSocket(this))
{
    connect(socket_, &QUdpSocket::readyRead, this, &LanResponder::readPending);
}

quint16 LanResponder::bind(const QHostAddress& address, quint16 port)
{
    return socket_->bind(address, port) ? socket_->localPort() : 0;
}

QList<QByteArray> LanResponder::received() const
{
    std::lock_guard l(mutex_);
    return received_;
}

void LanResponder::setBadCrc(bool on)
{
    std::lock_guard l(mutex_);
    badCrc_ = on;
}

void LanResponder::setSetStatus(int status)
{
    std::lock_guard l(mutex_);
    setStatus_ = status;
}

void LanResponder::readPending()
{
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram in = socket_->receiveDatagram();
        const QByteArray reply = answer(in.data());
        if (!reply.isEmpty())
            socket_->writeDatagram(reply, in.senderAddress(), quint16(in.senderPort()));
    }
}

QByteArray LanResponder::searchReply() const
{
    const NetArea::Settings s = terminal_.area<NetArea>().settings();
    const InfoArea& info = terminal_.info();
    QByteArray data;
    data.append(Text(info.model(), 10));
    data.append(Text(info.serial(), 16));
    Put(data, s.ip);
    Put(data, s.mask);
    Put(data, s.gateway);
    Put(data, s.mac);
    Put(data, s.server);
    PutBE(data, s.port, 2);
    data.append(char(s.mode));
    data.append(info.firmware().left(8));
    data.append(QByteArray(63 - data.size(), char(0)));
    return Reply(info.machine(), 0x82, 0, data);
}

QByteArray LanResponder::answer(const QByteArray& d)
{
    bool badCrc = false;
    int forced = -1;
    {
        std::lock_guard l(mutex_);
        received_ << d;
        badCrc = badCrc_;
        forced = setStatus_;
    }
    if (d.size() < 10 || U8(d, 0) != 0xA5 || GetBE(d, 1, 4) != 0 || !CrcGood(d))
        return {};
    QByteArray reply;
    if (U8(d, 5) == 0x02 && d.size() == 10) {
        reply = searchReply();
    } else if (U8(d, 5) == 0x03 && d.size() == 67 && GetBE(d, 6, 2) == 57) {
        NetArea& net = terminal_.area<NetArea>();
        NetArea::Settings s = net.settings();
        std::array<quint8, 6> mac{};
        Take(d, 20, &mac);
        if (mac != s.mac)
            return {};
        int status = Credential(d, 41) == s.user && Credential(d, 53) == s.password ? 0 : 1;
        if (forced >= 0)
            status = forced;
        if (status == 0) {
            Take(d, 8, &s.ip);
            Take(d, 12, &s.mask);
            Take(d, 16, &s.gateway);
            Take(d, 26, &s.server);
            s.port = quint16(GetBE(d, 30, 2));
            s.mode = U8(d, 32);
            net.setSettings(s);
            terminal_.setMachine(quint32(GetBE(d, 33, 4)));
        }
        reply = Reply(terminal_.machine(), 0x83, quint8(status), {});
    } else {
        return {};
    }
    if (badCrc)
        reply[reply.size() - 1] = char(U8(reply, reply.size() - 1) ^ 0xFF);
    return reply;
}

}  // namespace sim
