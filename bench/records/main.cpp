// Records per second of the attendance-record download over loopback TCP into
// a SQLite copy of the shipped database, against the simulator holding many
// records, for read-all and read-new; next to it the same pages exchanged and
// decoded (and, for read-new, reported taken) without storing. Prints both
// rates, their ratio and the memory in use before and after each run.
//   records [records, default 100000]

#include "CountCommands.h"
#include "Database.h"
#include "RecordDownload.h"
#include "TerminalLink.h"
#include "TerminalSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>

using namespace quorvel;

namespace {

class QuietHost : public OperationHost {
public:
    void logLine(const QString& line) override { last = line; }
    void statusText(const QString&) override {}
    void progress(int, int) override {}
    QString last;
};

long PeakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Resident memory now, after handing back what the allocator keeps free.
long CurrentKb()
{
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

// The pages alone: the same requests, replies taken, checked and decoded, and
// for new records each page reported taken; nothing stored.
int ExchangeOnly(CommandSession& s, qint64 sid, bool all, int n)
{
    int got = 0;
    for (int done = 0; done < n; done += kRecordPageMost) {
        const int asked = qMin(kRecordPageMost, n - done);
        const quint8 mode = all ? (done == 0 ? PageAllFirst : PageAllNext) : PageNewNext;
        const RecordPage page = ExchangeRecordPage(s, sid, mode, asked);
        if (!page.ok)
            return -1;
        if (!all && !ClearReadRecords(s, {}, static_cast<qint32>(page.records.size()), sid))
            return -1;
        got += static_cast<int>(page.records.size());
    }
    return got;
}

bool FreshDatabase(const QTemporaryDir& dir, int run, TDM& dm)
{
    const QString file = dir.filePath(QStringLiteral("Att%1.db").arg(run));
    if (!QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), file))
        return false;
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    if (!dm.open(QStringLiteral("Provider=SQLite;Data Source=") + file))
        return false;
    dm.upgradeDatabase();
    return dm.loadStatusTable();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    sim::TerminalSimulator simulator;
    simulator.terminal().setMachine(7);
    const quint16 port = simulator.listenTcp();
    if (port == 0 || !dir.isValid()) {
        std::fprintf(stderr, "no simulator\n");
        return 1;
    }
    TerminalLink link;
    LinkSettings ls = link.settings();
    ls.netPort = port;
    link.setSettings(ls);
    link.CurMachine.ClientID = 7;
    link.CurMachine.ClientNumber = 1;
    link.CurMachine.Linkmode = LinkTcp;
    link.CurMachine.IPaddress = QStringLiteral("127.0.0.1");
    link.CurMachine.RecTimeSeconds = true;
    link.CurMachine.Repaired = true;
    QuietHost host;
    std::atomic_bool stop{false};
    OperationContext ctx(link, host, stop, [] { return QDateTime::currentDateTime(); });
    Language lang;
    CommandSession s(ctx, lang);
    if (!link.OpenLink()) {
        std::fprintf(stderr, "no link\n");
        return 1;
    }

    std::printf("records held by the simulator: %d, over loopback TCP into SQLite\n", n);
    std::printf("%-10s %14s %14s %8s %12s %12s\n", "download", "whole rec/s", "exchange rec/s", "ratio",
                "memory kB", "after kB");
    int run = 0;
    for (const bool all : {true, false}) {
        simulator.terminal().records().setRecords(n);
        QElapsedTimer t;
        t.start();
        const int exchanged = ExchangeOnly(s, 7, all, n);
        const double exchangeSecs = t.nsecsElapsed() / 1e9;

        simulator.terminal().records().setRecords(n);
        TDM dm;
        if (exchanged != n || !FreshDatabase(dir, ++run, dm)) {
            std::fprintf(stderr, "setup failed\n");
            return 1;
        }
        const long before = CurrentKb();
        RecordDownload d(s, dm, dm.Status, {}, QStringLiteral("1"), 0);
        t.restart();
        const bool ok = all ? d.ReadAllRecords(QStringLiteral("1"), 7) : d.ReadNewRecords(QStringLiteral("1"), 7);
        const double wholeSecs = t.nsecsElapsed() / 1e9;
        if (!ok || d.TransferOk != n) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(host.last));
            return 1;
        }
        const double whole = n / wholeSecs;
        const double exchange = n / exchangeSecs;
        std::printf("%-10s %14.0f %14.0f %8.3f %12ld %12ld\n", all ? "read-all" : "read-new", whole, exchange,
                    wholeSecs / exchangeSecs, before, CurrentKb());
    }
    std::printf("ratio: time of the whole download over the exchange alone (goal: under 1.10)\n");
    std::printf("peak resident memory: %ld kB\n", PeakKb());
    link.CloseLink();
    return 0;
}
