// Records per second of the attendance-record download over loopback TCP,
// against the simulator holding many records, for read-all and read-new:
// into a SQLite copy of the shipped database on disk, and into a fresh
// database on the PostgreSQL server the environment names (QUORVEL_PG_HOST,
// QUORVEL_PG_PORT, QUORVEL_PG_USER; its fsync setting is printed, and only a
// server with fsync on gives the figure that counts). The link writes the
// exchange log, as the program's does. Next to each download, the same pages
// exchanged and decoded (and, for read-new, reported taken) without storing.
// Prints both rates, their ratio, the syncs to disk per page and the memory in
// use before and after each run.
//   records [records, default 100000]

#include "CommLog.h"
#include "CountCommands.h"
#include "Database.h"
#include "RecordDownload.h"
#include "TerminalLink.h"
#include "TerminalSimulator.h"
#include "TestDatabases.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

using namespace quorvel;

namespace {

std::atomic<long> gSyncs{0};

}  // namespace

// Every sync of this process (SQLite's among them) is counted on its way to
// the kernel.
extern "C" int fsync(int fd)
{
    ++gSyncs;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    ++gSyncs;
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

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

// The server's syncs of its write-ahead log so far; -1 when it does not say.
long ServerSyncs(TDM& dm)
{
    QSqlQuery q = dm.query();
    // The backend hands its counts over when it next goes idle.
    q.exec(QStringLiteral("SELECT pg_stat_force_next_flush()"));
    q.finish();
    if (!q.exec(QStringLiteral("SELECT wal_sync FROM pg_stat_wal")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

QString ServerSetting(TDM& dm, const char* name)
{
    QSqlQuery q = dm.query();
    if (!q.exec(QStringLiteral("SHOW ") + QLatin1String(name)) || !q.next())
        return QStringLiteral("?");
    return q.value(0).toString();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir logDir;
    sim::TerminalSimulator simulator;
    simulator.terminal().setMachine(7);
    const quint16 port = simulator.listenTcp();
    if (port == 0 || !logDir.isValid()) {
        std::fprintf(stderr, "no simulator\n");
        return 1;
    }
    CommLog log(logDir.path());
    TerminalLink link;
    LinkSettings ls = link.settings();
    ls.netPort = port;
    link.setSettings(ls);
    link.setCommLog(&log);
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

    testing::TestDatabases databases;
    QList<testing::Backend> engines{testing::Backend::SQLite};
    if (!qEnvironmentVariableIsEmpty("QUORVEL_PG_HOST"))
        engines << testing::Backend::PostgreSQL;
    else
        std::printf("no PostgreSQL server given (QUORVEL_PG_HOST): SQLite only\n");

    std::printf("records held by the simulator: %d, over loopback TCP, exchange log written; SQLite on disk in %s\n", n,
                qPrintable(QDir::tempPath()));
    std::printf("%-22s %-9s %12s %14s %7s %11s %10s %10s\n", "engine", "download", "whole rec/s", "exchange rec/s",
                "ratio", "syncs/page", "memory kB", "after kB");
    for (const testing::Backend engine : engines) {
        QString label = QString::fromLatin1(testing::TestDatabases::name(engine));
        for (const bool all : {true, false}) {
            simulator.terminal().records().setRecords(n);
            QElapsedTimer t;
            t.start();
            const int exchanged = ExchangeOnly(s, 7, all, n);
            const double exchangeSecs = t.nsecsElapsed() / 1e9;

            simulator.terminal().records().setRecords(n);
            TDM dm;
            if (exchanged != n || !databases.openFresh(engine, dm) || !dm.loadStatusTable()) {
                std::fprintf(stderr, "setup failed: %s\n", qPrintable(dm.lastError()));
                return 1;
            }
            if (engine == testing::Backend::PostgreSQL)
                label = QStringLiteral("PostgreSQL fsync=") + ServerSetting(dm, "fsync");
            const long before = CurrentKb();
            const bool server = engine == testing::Backend::PostgreSQL;
            const long syncsBefore = server ? ServerSyncs(dm) : gSyncs.load();
            RecordDownload d(s, dm, dm.Status, {}, QStringLiteral("1"), 0);
            t.restart();
            const bool ok = all ? d.ReadAllRecords(QStringLiteral("1"), 7) : d.ReadNewRecords(QStringLiteral("1"), 7);
            const double wholeSecs = t.nsecsElapsed() / 1e9;
            const long syncs = (server ? ServerSyncs(dm) : gSyncs.load()) - syncsBefore;
            if (!ok || d.TransferOk != n) {
                std::fprintf(stderr, "download failed: %s\n", qPrintable(host.last));
                return 1;
            }
            const double pages = (n + kRecordPageMost - 1) / kRecordPageMost;
            std::printf("%-22s %-9s %12.0f %14.0f %7.2f %11.3f %10ld %10ld\n", qPrintable(label),
                        all ? "read-all" : "read-new", n / wholeSecs, n / exchangeSecs, wholeSecs / exchangeSecs,
                        syncsBefore < 0 ? -1.0 : syncs / pages, before, CurrentKb());
        }
    }
    std::printf("ratio: time of the whole download over the exchange alone\n");
    std::printf("syncs/page: fsync and fdatasync calls of this process for SQLite, the server's WAL syncs for PostgreSQL\n");
    std::printf("peak resident memory: %ld kB\n", PeakKb());
    link.CloseLink();
    return 0;
}
