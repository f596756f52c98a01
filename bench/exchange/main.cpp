// Round trips per second over loopback TCP: the program's link (request built,
// exchange log written, reply taken and checked) against the terminal
// simulator, and a bare socket ping-pong of the same sizes (10 bytes out, 17
// back) against a bare peer, in the same run. Prints the rates and ratios.
//   exchange [round trips, default 20000]

#include "Frame.h"
#include "TerminalLink.h"
#include "TerminalSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRequestSize = 10;
constexpr int kReplySize = 17;

// Answers every 10 bytes with 17, on its own thread, as the simulator does.
class BarePeer {
public:
    BarePeer()
    {
        thread_.start();
        server_ = new QTcpServer;
        server_->moveToThread(&thread_);
        QMetaObject::invokeMethod(server_, [this] {
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                QTcpSocket* s = server_->nextPendingConnection();
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                auto pending = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, pending] {
                    *pending += s->readAll();
                    while (pending->size() >= kRequestSize) {
                        pending->remove(0, kRequestSize);
                        s->write(QByteArray(kReplySize, char(0xA5)));
                    }
                });
            });
        }, Qt::BlockingQueuedConnection);
    }
    ~BarePeer()
    {
        QMetaObject::invokeMethod(server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return port_; }

private:
    QThread thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
};

// request: what the client sends each time (the bare peer takes any 10 bytes).
double BareRoundTrips(quint16 port, int n, const QByteArray& request = QByteArray(kRequestSize, char(0x38)))
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(3000))
        return 0;
    s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    char buf[kReplySize];
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        s.write(request);
        while (s.bytesToWrite() > 0)
            s.waitForBytesWritten(3000);
        qint64 got = 0;
        while (got < kReplySize) {
            if (s.bytesAvailable() == 0 && !s.waitForReadyRead(3000))
                return 0;
            got += s.read(buf + got, kReplySize - got);
        }
    }
    return n * 1000.0 / qMax<qint64>(1, t.elapsed());
}

double FrameRoundTrips(quint16 port, int n, quorvel::CommLog* log)
{
    quorvel::TerminalLink link;
    quorvel::LinkSettings s;
    s.netPort = port;
    link.setSettings(s);
    link.setCommLog(log);
    link.CurMachine.Linkmode = quorvel::LinkTcp;
    link.CurMachine.IPaddress = QStringLiteral("127.0.0.1");
    link.CurMachine.ClientID = 1;
    if (!link.OpenLink())
        return 0;
    QByteArray reply;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        // Built every time, as a command routine does.
        const QByteArray request = quorvel::BuildRequest(1, quorvel::kIdentifyCommand);
        if (!link.SendCommand(request, reply) || reply.size() != kReplySize)
            return 0;
    }
    const double rate = n * 1000.0 / qMax<qint64>(1, t.elapsed());
    link.CloseLink();
    return rate;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? qMax(100, QString::fromLocal8Bit(argv[1]).toInt()) : 20000;

    sim::TerminalSimulator simulator;
    simulator.terminal().setMachine(1);
    const quint16 simPort = simulator.listenTcp();
    BarePeer bare;
    QTemporaryDir logDir;
    quorvel::CommLog log(logDir.path());
    if (simPort == 0 || bare.port() == 0) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }

    // Warm up, then measure the paths in turn, round after round, so that a
    // busy moment of the machine falls on all of them; report the medians.
    const QByteArray identify = quorvel::BuildRequest(1, quorvel::kIdentifyCommand);
    BareRoundTrips(bare.port(), n / 10);
    FrameRoundTrips(simPort, n / 10, nullptr);
    constexpr int kRounds = 9;
    const int perRound = qMax(100, n / kRounds);
    QList<double> bareRates, simRates, frameRates, loggedRates;
    for (int round = 0; round < kRounds; ++round) {
        bareRates << BareRoundTrips(bare.port(), perRound);
        simRates << BareRoundTrips(simPort, perRound, identify);
        frameRates << FrameRoundTrips(simPort, perRound, nullptr);
        loggedRates << FrameRoundTrips(simPort, perRound, &log);
    }
    auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double bareRate = median(bareRates);
    const double simRate = median(simRates);
    const double frameRate = median(frameRates);
    const double loggedRate = median(loggedRates);
    if (bareRate <= 0 || simRate <= 0 || frameRate <= 0 || loggedRate <= 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("round trips: %d rounds of %d, %d bytes out, %d back, loopback TCP; medians\n", kRounds, perRound,
                kRequestSize, kReplySize);
    std::printf("bare socket ping-pong          %10.0f /s\n", bareRate);
    std::printf("bare socket to the simulator   %10.0f /s   ratio %.3f (the simulator's own share)\n", simRate,
                simRate / bareRate);
    std::printf("frame layer, no exchange log   %10.0f /s   ratio %.3f (cost %+.1f %%)\n", frameRate,
                frameRate / bareRate, (bareRate / frameRate - 1) * 100);
    std::printf("frame layer with exchange log  %10.0f /s   ratio %.3f (cost %+.1f %%)\n", loggedRate,
                loggedRate / bareRate, (bareRate / loggedRate - 1) * 100);
    return 0;
}
