// Round trips over loopback TCP against the terminal simulator: a bare client
// (the identify request's 10 bytes out, its 17 back, read straight from the
// socket), the program's link without the exchange log, and the link with it
// (request built, log written, reply taken and checked). The three take turns
// trip by trip against the same simulator, so a busy moment of the machine
// falls on all of them alike. Prints the mean and median time of a trip and
// the cost of each layer.
//   exchange [round trips of each, default 20000]

#include "Frame.h"
#include "TerminalLink.h"
#include "TerminalSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kReplySize = 17;

struct Trips {
    std::vector<qint64> ns;
    double meanUs() const
    {
        double sum = 0;
        for (const qint64 v : ns)
            sum += double(v);
        return ns.empty() ? 0 : sum / double(ns.size()) / 1000.0;
    }
    double medianUs()
    {
        if (ns.empty())
            return 0;
        std::nth_element(ns.begin(), ns.begin() + qsizetype(ns.size() / 2), ns.end());
        return double(ns[ns.size() / 2]) / 1000.0;
    }
};

bool BareTrip(QTcpSocket& s, const QByteArray& request)
{
    s.write(request);
    while (s.bytesToWrite() > 0)
        if (!s.waitForBytesWritten(3000))
            return false;
    char buf[kReplySize];
    qint64 got = 0;
    while (got < kReplySize) {
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(3000))
            return false;
        got += s.read(buf + got, kReplySize - got);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? qMax(100, QString::fromLocal8Bit(argv[1]).toInt()) : 20000;

    sim::TerminalSimulator simulator;
    simulator.terminal().setMachine(1);
    const quint16 port = simulator.listenTcp();
    QTemporaryDir logDir;
    quorvel::CommLog log(logDir.path());
    if (port == 0 || !logDir.isValid()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }

    QTcpSocket bare;
    bare.connectToHost(QHostAddress::LocalHost, port);
    if (!bare.waitForConnected(3000)) {
        std::fprintf(stderr, "the bare client cannot connect\n");
        return 1;
    }
    bare.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    quorvel::TerminalLink link;
    quorvel::LinkSettings ls;
    ls.netPort = port;
    link.setSettings(ls);
    link.CurMachine.Linkmode = quorvel::LinkTcp;
    link.CurMachine.IPaddress = QStringLiteral("127.0.0.1");
    link.CurMachine.ClientID = 1;
    if (!link.OpenLink()) {
        std::fprintf(stderr, "the link cannot connect\n");
        return 1;
    }

    const QByteArray identify = quorvel::BuildRequest(1, quorvel::kIdentifyCommand);
    Trips bareTrips, frameTrips, loggedTrips;
    QByteArray reply;
    const int warmUp = n / 10;
    QElapsedTimer t;
    for (int i = 0; i < warmUp + n; ++i) {
        t.start();
        const bool bareOk = BareTrip(bare, identify);
        const qint64 bareNs = t.nsecsElapsed();

        link.setCommLog(nullptr);
        t.start();
        // Built every time, as a command routine does.
        const bool frameOk = link.SendCommand(quorvel::BuildRequest(1, quorvel::kIdentifyCommand), reply)
            && reply.size() == kReplySize;
        const qint64 frameNs = t.nsecsElapsed();

        link.setCommLog(&log);
        t.start();
        const bool loggedOk = link.SendCommand(quorvel::BuildRequest(1, quorvel::kIdentifyCommand), reply)
            && reply.size() == kReplySize;
        const qint64 loggedNs = t.nsecsElapsed();
        if (!bareOk || !frameOk || !loggedOk) {
            std::fprintf(stderr, "a trip failed (%d)\n", i);
            return 1;
        }
        if (i < warmUp)
            continue;
        bareTrips.ns.push_back(bareNs);
        frameTrips.ns.push_back(frameNs);
        loggedTrips.ns.push_back(loggedNs);
    }
    link.CloseLink();

    const double bareMean = bareTrips.meanUs(), frameMean = frameTrips.meanUs(), loggedMean = loggedTrips.meanUs();
    const double bareMedian = bareTrips.medianUs(), frameMedian = frameTrips.medianUs(),
                 loggedMedian = loggedTrips.medianUs();
    std::printf("round trips: %d of each, taking turns trip by trip, loopback TCP to the simulator, %lld bytes out, %d back\n",
                n, static_cast<long long>(identify.size()), kReplySize);
    std::printf("%-31s %10s %10s %10s\n", "path", "mean us", "median us", "trips/s");
    std::printf("%-31s %10.1f %10.1f %10.0f\n", "bare client", bareMean, bareMedian, 1e6 / bareMean);
    std::printf("%-31s %10.1f %10.1f %10.0f\n", "frame layer, no exchange log", frameMean, frameMedian, 1e6 / frameMean);
    std::printf("%-31s %10.1f %10.1f %10.0f\n", "frame layer with exchange log", loggedMean, loggedMedian,
                1e6 / loggedMean);
    std::printf("frame layer over the bare client:  %+.1f %% (mean), %+.1f %% (median)\n",
                (frameMean / bareMean - 1) * 100, (frameMedian / bareMedian - 1) * 100);
    std::printf("exchange log's cost per exchange:  %+.1f %% (mean), %+.1f %% (median)\n",
                (loggedMean / frameMean - 1) * 100, (loggedMedian / frameMedian - 1) * 100);
    return 0;
}
