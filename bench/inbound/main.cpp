// The inbound server under many terminals at once, on loopback only: child
// processes run the simulated terminals (so their sockets and memory are not
// counted here, and a share of the fleet each keeps the fleet's own event
// loops from being the limit); every terminal connects in one burst, answers
// the identify, and then one exchange each is made through link mode 4 as a
// command would, one after the other. The descriptor limit is raised to the
// hard one. Bounded: every phase has a deadline, and the children end when
// this process closes their input or after their own time limit.
//   inbound [terminals, default 2000]
// Prints connections held, threads used, resident memory per connection and
// exchanges per second.

#include "EpollDispatcher.h"
#include "Frame.h"
#include "InboundServer.h"
#include "SimFleet.h"
#include "TerminalLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr quint32 kFirstMachine = 100001;
constexpr int kConnectDeadlineMs = 90000;
constexpr int kFleetLifetimeMs = 180000;
constexpr int kReplyTimeoutMs = 3000;
// Simulated terminals per fleet process, at most.
constexpr int kFleetShare = 500;

void RaiseFileLimit()
{
    rlimit r {};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

int ThreadCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

qint64 ResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The child: the simulated terminals, until its input closes or its time is up.
int RunFleet(QCoreApplication& app, quint16 port, int count, quint32 first)
{
    RaiseFileLimit();
    sim::InboundFleet fleet;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    QTimer::singleShot(kFleetLifetimeMs, &app, &QCoreApplication::quit);
    // All at once: terminals come back together after an outage.
    fleet.start(QStringLiteral("127.0.0.1"), port, count, first, count);
    app.exec();
    std::printf("fleet: connected %d, identify answered %d, requests answered %d, failed %d\n", fleet.connected(),
                fleet.identified(), fleet.served(), fleet.failed());
    fleet.stop();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The fleet's sockets on an epoll set too, so that its passes do not
    // grow with its share of terminals.
    if (argc > 1 && qstrcmp(argv[1], "--fleet") == 0)
        QCoreApplication::setEventDispatcher(new quorvel::EpollDispatcher);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--fleet"))
        return RunFleet(app, static_cast<quint16>(args.value(2).toUInt()), args.value(3).toInt(), args.value(4).toUInt());

    RaiseFileLimit();
    const int count = qBound(1, args.size() > 1 ? args[1].toInt() : 2000, 20000);
    const int threadsBefore = ThreadCount();

    quorvel::Server server;
    QHash<qint64, qint32> known;
    for (int i = 0; i < count; ++i)
        known.insert(kFirstMachine + i, i + 1);
    server.setKnownTerminals(known);
    if (!server.listen(0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    int onlineRows = 0;  // the terminal list's side: queued to this thread
    QObject::connect(&server, &quorvel::Server::terminalOnline, &app,
                     [&](qint64, const QString&, const QDateTime&) { ++onlineRows; });
    const int threadsWithServer = ThreadCount();
    const qint64 rssBefore = ResidentKiB();

    const int fleets = (count + kFleetShare - 1) / kFleetShare;
    std::vector<std::unique_ptr<QProcess>> fleet;
    for (int i = 0; i < fleets; ++i) {
        const int first = i * count / fleets;
        const int share = (i + 1) * count / fleets - first;
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--fleet"), QString::number(server.port()), QString::number(share),
                  QString::number(kFirstMachine + first)});
        fleet.push_back(std::move(p));
    }
    for (const auto& p : fleet) {
        if (!p->waitForStarted(5000)) {
            std::fprintf(stderr, "cannot start the simulated terminals\n");
            return 1;
        }
    }
    const auto fleetRunning = [&fleet] {
        return std::all_of(fleet.begin(), fleet.end(), [](const auto& p) { return p->state() == QProcess::Running; });
    };

    QElapsedTimer clock;
    clock.start();
    while (server.identifiedCount() < count && clock.elapsed() < kConnectDeadlineMs && fleetRunning()) {
        app.processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    const qint64 connectMs = clock.elapsed();
    app.processEvents();
    const int held = server.connectionCount();
    const int identified = server.identifiedCount();
    const int threadsHeld = ThreadCount();
    const qint64 rssHeld = ResidentKiB();

    // One exchange per terminal, one after the other, as the operation thread makes them.
    quorvel::LinkSettings ls;
    ls.inboundReplyTimeoutMs = kReplyTimeoutMs;
    quorvel::TerminalLink link(ls);
    link.setInboundLinks(&server);
    int ok = 0;
    int failed = 0;
    clock.restart();
    for (int i = 0; i < count && clock.elapsed() < kConnectDeadlineMs; ++i) {
        link.CurMachine.Linkmode = quorvel::LinkInbound;
        link.CurMachine.ClientID = kFirstMachine + i;
        QByteArray reply;
        if (link.OpenLink() && link.SendCommand(quorvel::BuildRequest(kFirstMachine + i, 0x48), reply)
            && quorvel::ReplyOk(reply, 0x48))
            ++ok;
        else
            ++failed;
        link.CloseLink();
    }
    const qint64 exchangeMs = qMax<qint64>(1, clock.elapsed());
    const int threadsServing = ThreadCount();
    app.processEvents();

    QByteArray fleetReport;
    for (const auto& p : fleet)
        p->closeWriteChannel();
    for (const auto& p : fleet) {
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(2000);
        }
        fleetReport += p->readAllStandardOutput();
    }
    fleetReport = fleetReport.trimmed();
    server.disconnectAll();

    std::printf("terminals asked:             %d\n", count);
    std::printf("connections held:            %d (identified %d, rows told online %d) after %lld ms\n", held,
                identified, onlineRows, static_cast<long long>(connectMs));
    std::printf("threads:                     %d before the server, %d with it, %d with every terminal held, %d while serving\n",
                threadsBefore, threadsWithServer, threadsHeld, threadsServing);
    std::printf("threads used by the server:  %d for %d connections\n", threadsHeld - threadsBefore, held);
    std::printf("resident memory:             %lld KiB before, %lld KiB held: %.1f KiB per connection\n",
                static_cast<long long>(rssBefore), static_cast<long long>(rssHeld),
                held > 0 ? double(rssHeld - rssBefore) / held : 0.0);
    std::printf("exchanges:                   %d ok, %d failed in %lld ms: %.0f exchanges per second\n", ok, failed,
                static_cast<long long>(exchangeMs), ok * 1000.0 / double(exchangeMs));
    std::printf("fleet processes:             %d\n%s\n", fleets, fleetReport.constData());
    const bool allServed = held == count && identified == count && ok == count;
    std::printf("judged: %s, %d server thread(s) for %d terminals\n", allServed ? "all held and served" : "NOT all served",
                threadsHeld - threadsBefore, count);
    return allServed ? 0 : 2;
}
