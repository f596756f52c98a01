#include "RecordTestCommands.h"

#include "DownloadCommands.h"
#include "RecordCommands.h"
#include "RecordSendBack.h"
#include "WindowHost.h"

#include <QPushButton>

#include <memory>

namespace quorvel {

namespace {

constexpr MessageText kSendingBack{"Msg671111", "恢复记录..."};
constexpr MessageText kSendingTo{"Msg681111", "恢复记录："};
constexpr MessageText kSentBack{"Msg691111", "恢复记录完成"};
constexpr MessageText kStopped{"Msg110", "结束当前操作"};

QString Text(const Language& lang, const MessageText& m)
{
    return lang.message(QLatin1String(m.key), QString::fromUtf8(m.text));
}

struct SendBackOutcome {
    bool stopped = false;
};

// The checked rows one by one: the link opened, every stored record sent,
// the row marked by the outcome (a terminal being served when the operator
// stopped stays online), the link closed.
void SendBackRows(OperationContext& ctx, BatchRowHost& host, const QList<BatchRow>& rows, const BatchEnv& env,
                  const QString& connection, SendBackOutcome& outcome)
{
    // Opened here and not taken from the window, because a Qt database connection may be used only
    // in the thread that created it.
    TDM db;
    if (!db.open(connection)) {
        ctx.log(QString(), db.lastError());
        return;
    }
    CommandSession s(ctx, env.lang);
    TerminalLink& link = ctx.link();
    // Kept outside the loop so that a terminal that cannot be opened still moves the progress on
    // from the counts of the one before. With 3 sent and 1 skipped of 10 rows it shows 5 of 10;
    // qMin keeps it from passing the total.
    SendBackCount last;
    for (const BatchRow& r : rows) {
        if (ctx.stopRequested()) {
            outcome.stopped = true;
            return;
        }
        const QString caption = r.row.caption();
        ctx.status(caption + s.text(kSendingTo));
        ctx.log(caption, s.text(kSendingTo));
        if (!OpenRowLink(ctx, host, r, env)) {
            ctx.progress(qMin(last.sent + last.skipped + 1, last.rows), last.rows);
            continue;
        }
        const bool ok = WriteAllRecordsToTerminal(s, db.database(), caption, link.CurMachine.ClientID, &last);
        host.markRow(r.key, ok || ctx.stopRequested());
        link.CloseLink();
    }
    // A stop during the last terminal is not seen by the test at the top of the loop, so the
    // request is read once more.
    outcome.stopped = ctx.stopRequested();
}

// One page of new records of a terminal. Its model and version are read
// first (through the row's caches), as the record commands do: they say how
// the terminal counts its record times, which a terminal served before would
// otherwise decide.
void TestReadRow(OperationContext& ctx, BatchRowHost& host, const BatchRow& r, const RecordRunEnv& env,
                 bool monitoring)
{
    TDM db;
    if (!db.open(env.connection)) {
        ctx.log(QString(), db.lastError());
        return;
    }
    if (!OpenRowLink(ctx, host, r, env.batch))
        return;
    TerminalLink& link = ctx.link();
    const QString caption = r.row.caption();
    const qint64 sid = link.CurMachine.ClientID;
    CommandSession s(ctx, env.batch.lang, monitoring);
    QString model = r.row.ModelName;
    QString firmware = r.row.Firmware;
    // The firmware is not asked for once the model has failed. The link is open by now, so this
    // way out has to close it as well.
    if (!ReadRowCache(s, host, r, ColModelName, env.batch.readModel, caption, sid, model)
        || !ReadRowCache(s, host, r, ColFirmware, env.batch.readFirmware, caption, sid, firmware)) {
        host.markRow(r.key, false);
        link.CloseLink();
        return;
    }
    RecordDownload d(s, db, env.status, env.download, r.row.ClientNumber, RecStatusOf(db.database(), sid), env.sink);
    host.markRow(r.key, TestReadNewRecords(s, d, caption, sid));
    link.CloseLink();
}

}  // namespace

RecordTestCommands::RecordTestCommands(WindowServices& w, DownloadCommands& downloads, QPushButton* button1,
                                       QPushButton* button2, QObject* parent)
    : QObject(parent), w_(w), downloads_(downloads)
{
    connect(button1, &QPushButton::clicked, this, &RecordTestCommands::Button1Click);
    connect(button2, &QPushButton::clicked, this, &RecordTestCommands::Button2Click);
}

void RecordTestCommands::Button1Click()
{
    BatchRow row;
    if (!TakeFirstRow(w_, row))
        return;
    // What is stored while monitoring is shown as the monitor shows it.
    const bool monitoring = downloads_.monitoringOn();
    const RecordRunEnv env = downloads_.recordRunEnv(monitoring);
    TWindowHost* host = &w_.host();
    if (!w_.startOperation([row, env, monitoring, host](OperationContext& ctx) { TestReadRow(ctx, *host, row, env, monitoring); },
                           nullptr))
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
}

void RecordTestCommands::Button2Click()
{
    CheckedRun run;
    if (!TakeCheckedRun(w_, run))
        return;
    const QString start = Text(w_.language(), kSendingBack);
    // Locked before the start, so both ways out must unlock: the refused start below and
    // sendBackEnded.
    w_.setWindowLocked(true);
    w_.setProgress(0, 0);
    w_.setStatusText(start);
    w_.appendLog(LogLineText(w_.now(), QString(), start));

    // Shared by the work and the end callback, because this handler returns while the operation
    // may still be running.
    auto outcome = std::make_shared<SendBackOutcome>();
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    const QString connection = w_.programSettings().DBConnection;
    const QList<BatchRow> rows = run.rows;
    // The callback treats a run that did not complete like one the operator stopped, so the
    // completion text appears only when neither happened.
    const bool started = w_.startOperation(
        [rows, env, connection, outcome, host](OperationContext& ctx) {
            SendBackRows(ctx, *host, rows, env, connection, *outcome);
        },
        [this, outcome](bool completed) { sendBackEnded(!completed || outcome->stopped); });
    if (!started) {
        w_.setWindowLocked(false);
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return;
    }
    // Enabled only once the operation has been accepted; a refused start therefore has no stop
    // command to take back.
    w_.setStopEnabled(true);
}

// Both endings show their text in the status line, but only a stop is also written to the log.
void RecordTestCommands::sendBackEnded(bool stopped)
{
    const QString end = Text(w_.language(), stopped ? kStopped : kSentBack);
    w_.setStatusText(end);
    if (stopped)
        w_.appendLog(LogLineText(w_.now(), QString(), end));
    w_.setStopEnabled(false);
    w_.setWindowLocked(false);
}

}  // namespace quorvel
