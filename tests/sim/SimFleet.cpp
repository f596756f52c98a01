/*
 * Opens many terminal connections to one server, driven by socket signals instead of threads.
 * start() builds the members up front, and next() opens them until connecting_ reaches its limit.
 * A member gives its place back through settle, either once it has answered command 0x38 or when
 * its socket reports an error, and settle calls next() again. An identified connection stays open
 * and goes on answering requests.
 */
#include "SimFleet.h"

#include "SimFrame.h"

#include <QTcpSocket>

namespace sim {

struct InboundFleet::Member {
    Terminal terminal;
    QTcpSocket* socket = nullptr;
    RequestParser parser;
    bool identified = false;
    bool counted = false;  // still among the ones connecting
};

InboundFleet::InboundFleet(QObject* parent) : QObject(parent) {}

InboundFleet::~InboundFleet()
{
    stop();
}

void InboundFleet::start(const QString& host, quint16 port, int count, quint32 firstMachine, int connectingAtOnce)
{
    stop();
    host_ = host;
    port_ = port;
    // At least one, since with 0 next() would open nothing and no signal would ever restart it.
    connectingAtOnce_ = qMax(1, connectingAtOnce);
    members_.clear();
    nextIndex_ = 0;
    connecting_ = 0;
    for (int i = 0; i < count; ++i) {
        auto m = std::make_unique<Member>();
        m->terminal.setMachine(firstMachine + static_cast<quint32>(i));
        members_.push_back(std::move(m));
    }
    next();
}

void InboundFleet::stop()
{
    for (auto& m : members_) {
        if (m->socket) {
            // Disconnected first, so that no handler runs during abort() and opens a further
            // member while the fleet is stopping.
            m->socket->disconnect(this);
            m->socket->abort();
            delete m->socket;
            m->socket = nullptr;
        }
    }
    connecting_ = 0;
}

void InboundFleet::next()
{
    while (connecting_ < connectingAtOnce_ && nextIndex_ < members_.size())
        open(*members_[nextIndex_++]);
}

void InboundFleet::open(Member& m)
{
    ++connecting_;
    m.counted = true;
    auto* s = new QTcpSocket(this);
    m.socket = s;
    Member* mp = &m;
    const auto settle = [this, mp] {
        // The flag lets a member give its place back once: an error after its identify must not
        // lower connecting_ again.
        if (mp->counted) {
            mp->counted = false;
            --connecting_;
            next();
        }
    };
    connect(s, &QTcpSocket::connected, this, [this, s] {
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ++connected_;
    });
    connect(s, &QTcpSocket::errorOccurred, this, [this, mp, settle] {
        if (!mp->identified)
            ++failed_;
        settle();
    });
    connect(s, &QTcpSocket::readyRead, this, [this, mp, s, settle] {
        for (const Request& r : mp->parser.feed(s->readAll())) {
            const QList<Write> answer = mp->terminal.respond(r);
            for (const Write& w : answer)
                s->write(w.bytes);
            s->flush();
            if (r.command == 0x38 && !mp->identified) {
                mp->identified = true;
                ++identified_;
                settle();
            } else if (!answer.isEmpty()) {
                ++served_;
            }
        }
    });
    s->connectToHost(host_, port_);
}

}  // namespace sim
