/*
 * Runs the record commands over the checked terminals, whether they come from a button, the
 * monitoring timer, the download schedule or an unattended start. They meet in runRecordCommand,
 * which locks the window and starts an operation, and in recordsEnded, which unlocks it and
 * decides what follows for that kind. Monitoring has no flag of its own: the enabled state of
 * S_Start tells whether it is on. Timer1 is armed again after each pass, while Timer3 ticks every
 * second and is stopped for the length of a scheduled run. The live grid is a proxy over the
 * in-memory records that adds captions and readable door flags.
 */
#include "DownloadCommands.h"

#include "DateTimeText.h"
#include "ProgramDir.h"
#include "WindowHost.h"

#include <QAction>
#include <QEventLoop>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace quorvel {

namespace {

const char kRealTimeTab[] = "dxRibbon1Tab2";

// The live grid's columns, one per MemRecord field in its order.
struct LiveColumn {
    const char* caption;
    int width;  // 0: the grid's own; -1: hidden
};
// The position in this list ties a caption and width to a field and to the column name built by
// columnNames, so an entry must keep the place of its field.
const LiveColumn kLiveColumns[] = {
    {"序号", 50},      {"编号", 60},       {"姓名", 80},     {"部门", 100},      {"职务", 80},
    {"日期/时间", 130}, {"状态", 50},       {"状态说明", 100}, {"比对方式", -1},   {"比对方式", 100},
    {"工作码", 60},    {"是否开门", 70},   {"机器号", 60},   {"机器序列号", 90}, {"机器名称", 100},
};
// Zero-based place of the door flag in kLiveColumns; it has to move with that entry.
constexpr int kLiveOpenDoor = 11;

QStringList LiveCaptions()
{
    QStringList captions;
    for (const LiveColumn& c : kLiveColumns)
        captions << QString::fromUtf8(c.caption);
    return captions;
}

}  // namespace

LiveRecordGridModel::LiveRecordGridModel(TMemRecord& records, QObject* parent)
    : QIdentityProxyModel(parent), captions_(LiveCaptions())
{
    setSourceModel(&records);
}

QStringList LiveRecordGridModel::columnNames()
{
    QStringList names;
    for (int i = 1; i <= static_cast<int>(std::size(kLiveColumns)); ++i)
        names << QStringLiteral("cxGrid1DBTableView1Column%1").arg(i);
    return names;
}

QVariant LiveRecordGridModel::data(const QModelIndex& index, int role) const
{
    const QVariant v = QIdentityProxyModel::data(index, role);
    // The door flag reads as in the record grid.
    if (role == Qt::DisplayRole && index.column() == kLiveOpenDoor && v.isValid())
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v;
}

QVariant LiveRecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A caption from the list wins; other roles, orientations or sections for which it has no
    // valid value fall through to the source model.
    const QVariant caption = captions_.header(section, orientation, role);
    return caption.isValid() ? caption : QIdentityProxyModel::headerData(section, orientation, role);
}

bool LiveRecordGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    return captions_.set(*this, section, orientation, value, role);
}

DownloadCommands::DownloadCommands(WindowServices& w, TRecordSink& sink, int& exitCode, QObject* parent)
    : QObject(parent), w_(w), sink_(sink), exitCode_(exitCode)
{
    // Monitoring passes: re-armed only after a pass has ended, so they never overlap.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &DownloadCommands::Timer1Timer);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    // Not single-shot, unlike Timer1: it goes on ticking until it is stopped, and each tick
    // compares the clock with the plan.
    Timer3->setInterval(1000);
    connect(Timer3, &QTimer::timeout, this, &DownloadCommands::Timer3Timer);
}

void DownloadCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_ReadRec"), [this] { S_ReadRecClick(); });
    table.add(QStringLiteral("S_ReadNewRec"), [this] { S_ReadNewRecClick(); });
    table.add(QStringLiteral("S_DelRec"), [this] { S_DelRecClick(); });
    table.add(QStringLiteral("S_Start"), [this] { S_StartClick(); });
    table.add(QStringLiteral("S_End"), [this] { S_EndClick(); });
}

void DownloadCommands::bindLiveGrid(QTableView* grid, TMemRecord& records)
{
    // The grid is the model's parent, so the model is deleted together with it.
    auto* model = new LiveRecordGridModel(records, grid);
    QList<int> widths;
    for (const LiveColumn& c : kLiveColumns)
        widths << c.width;
    SetUpGrid(grid, model, LiveRecordGridModel::columnNames(), widths);
    // A width of -1 marks a hidden column, so the column is still in the model and the numbering
    // of the others does not shift.
    for (int c = 0; c < widths.size(); ++c)
        grid->setColumnHidden(c, widths[c] < 0);
    // The newest record stays in sight.
    connect(model, &QAbstractItemModel::rowsInserted, grid, [grid] { grid->scrollToBottom(); });
}

bool DownloadCommands::monitoringOn() const
{
    // S_StartClick disables the action and S_EndClick enables it again. Anything else that changed
    // its enabled state would switch monitoring on or off in the eyes of the timers.
    return !w_.action(QStringLiteral("S_Start"))->isEnabled();
}

RecordRunEnv DownloadCommands::recordRunEnv(bool monitoring) const
{
    const ProgramSettings& settings = w_.programSettings();
    RecordRunEnv env;
    env.batch = w_.batchEnv();
    env.connection = settings.DBConnection;
    env.status = w_.dm().Status;
    env.download.AutoDelRec = settings.BaseSet.AutoDelRec;
    env.download.EnableTTS = settings.BaseSet.EnableTTS;
    env.download.programDir = ProgramDir();
    // Without monitoring the sink keeps the default of RecordRunEnv, so the other kinds of run do
    // not get the live-record sink from here.
    if (monitoring)
        env.sink = &sink_;
    return env;
}

void DownloadCommands::tabChanged(const QString& tab)
{
    if (tab == QLatin1String(kRealTimeTab)) {
        // Monitoring can be on here with no pass pending, so the timer is armed; starting a timer
        // that already runs just begins its three seconds anew.
        if (monitoringOn())
            Timer1->start();
        return;
    }
    // Monitoring lives only while the real-time tab is in front.
    if (monitoringOn())
        w_.action(QStringLiteral("S_End"))->trigger();
    Timer1->stop();
}

void DownloadCommands::endMonitoring()
{
    QAction* end = w_.action(QStringLiteral("S_End"));
    // S_End is enabled by S_StartClick and disabled by S_EndClick, so a second call does nothing,
    // and the null test allows for a window without the action.
    if (end && end->isEnabled())
        end->trigger();
}

void DownloadCommands::rearmMonitoring()
{
    // Both conditions are read afresh, because the user may have ended monitoring or changed the
    // tab while the pass was running.
    if (monitoringOn() && w_.currentTab() == QLatin1String(kRealTimeTab))
        Timer1->start();
}

void DownloadCommands::S_ReadRecClick()
{
    runRecordCommand(RecordCommandKind::ReadAll);
}

void DownloadCommands::S_ReadNewRecClick()
{
    runRecordCommand(RecordCommandKind::ReadNew);
}

void DownloadCommands::S_DelRecClick()
{
    runRecordCommand(RecordCommandKind::Clear);
}

// Blocks the caller in a local event loop while the operation runs, and reports through exitCode_
// as well as the result, which is true exactly when the exit status is 0.
bool DownloadCommands::ReadAllMachinesUnattended(bool listRead)
{
    if (!w_.databaseOpen()) {
        exitCode_ = 1;
        return false;
    }
    if (w_.CountCheckedTerminals() == 0) {
        // A list that could not be read does not say that every terminal was.
        exitCode_ = listRead ? 0 : 2;
        return exitCode_ == 0;
    }
    // The connection is made before the run starts so that the end signal cannot be missed. The
    // signal must still arrive while exec is running, as quitting a loop that has not been entered
    // has no effect.
    QEventLoop wait;
    connect(this, &DownloadCommands::unattendedEnded, &wait, &QEventLoop::quit);
    if (!runRecordCommand(RecordCommandKind::Unattended)) {
        exitCode_ = 2;
        return false;
    }
    // Nobody waits at a window here: the run ends the program once it is done.
    wait.exec();
    // An unreadable list spoils an otherwise good run, turning 0 into 2, but a 1 for the database
    // stays 1.
    if (!listRead && exitCode_ == 0)
        exitCode_ = 2;
    return exitCode_ == 0;
}

void DownloadCommands::countRecord(int statusIndex)
{
    const char* name = statusIndex == 0 ? "E_IN" : statusIndex == 1 ? "E_Out" : "E_Other";
    // The text of the edit is itself the counter: "4" becomes "5", and an empty or non-numeric
    // text counts as 0. S_StartClick sets all three back to "0".
    if (auto* edit = w_.window()->findChild<QLineEdit*>(QLatin1String(name)))
        edit->setText(QString::number(edit->text().toInt() + 1));
}

// Returns true once the operation has been started, not when it is finished; the result comes
// later through recordsEnded. On false recordsEnded is not called, so the caller has to re-arm its
// own timer or set its own exit status.
bool DownloadCommands::runRecordCommand(RecordCommandKind kind)
{
    const Language& lang = w_.language();
    // True for the commands a user gives by hand. It is handed to TakeCheckedRun and also decides
    // whether a busy program is reported in a message box; timed and unattended runs must not stop
    // at one.
    const bool asks = kind == RecordCommandKind::ReadAll || kind == RecordCommandKind::ReadNew
        || kind == RecordCommandKind::Clear;
    CheckedRun run;
    if (!TakeCheckedRun(w_, run, asks, kind == RecordCommandKind::Clear))
        return false;
    const int n = static_cast<int>(run.rows.size());
    const QString reading = lang.message(QStringLiteral("Msg61"), QStringLiteral("读取考勤记录..."));
    w_.setWindowLocked(true);
    // Clearing measures progress in terminals, 0 to n; the reading kinds use a scale of 0 to 100.
    if (kind == RecordCommandKind::Clear) {
        w_.setProgress(0, n);
        const QString clearing = lang.message(QStringLiteral("Msg118"), QStringLiteral("清除考勤记录..."));
        w_.setStatusText(clearing);
        w_.appendLog(LogLineText(w_.now(), QString(), clearing));
    } else {
        w_.setProgress(0, 100);
        if (kind == RecordCommandKind::Monitor || kind == RecordCommandKind::Scheduled)
            w_.setStatusText(reading);
        if (kind == RecordCommandKind::Scheduled)
            w_.appendLog(LogLineText(w_.now(), QString(), reading));
    }

    RecordRunEnv env = recordRunEnv(kind == RecordCommandKind::Monitor);
    TWindowHost* host = &w_.host();
    if (kind == RecordCommandKind::Monitor) {
        // The key and state come from the run: any state but 0 marks the row, and state 2 also
        // gives it the flagged image. The lambda holds a pointer to the window host, which
        // therefore has to outlive the operation.
        env.terminalState = [host](quint64 key, int state) {
            host->markRow(key, state != 0);
            if (state == 2)
                host->setRowImage(key, kImageFlagged);
        };
        // A silent terminal holds a pass up for at most three seconds.
        LinkSettings l = w_.operations().link().settings();
        // The shorter timeout is written into the shared link settings and not just into this run;
        // recordsEnded applies the regular settings again when the pass is over.
        l.tcpReadTimeoutMs = 3000;
        w_.operations().link().setSettings(l);
    }
    // Shared by the work and the completion callback: the first fills it in and the second reads
    // it after this function has returned, so a local variable would be gone by then.
    auto outcome = std::make_shared<RecordRunOutcome>();
    const QList<BatchRow> rows = run.rows;
    const bool started = w_.startOperation(
        [kind, rows, env, outcome, host](OperationContext& ctx) { *outcome = RunRecordRows(ctx, *host, kind, rows, env); },
        [this, kind, outcome](bool completed) { recordsEnded(kind, *outcome, completed); });
    // The window was locked before the start was tried, so a refused start has to unlock it here.
    if (!started) {
        w_.setWindowLocked(false);
        if (asks)
            w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return false;
    }
    w_.setStopEnabled(true);
    return true;
}

void DownloadCommands::recordsEnded(RecordCommandKind kind, const RecordRunOutcome& o, bool completed)
{
    const Language& lang = w_.language();
    // An operation that did not complete counts as stopped even if the outcome does not say so, as
    // it may have been cut off before filling it in.
    const bool stopped = !completed || o.stopped;
    const QString done = kind == RecordCommandKind::Clear
        ? lang.message(QStringLiteral("Msg122"), QStringLiteral("清除考勤记录完成"))
        : lang.message(QStringLiteral("Msg63"), QStringLiteral("读取考勤记录完成"));
    const QString end = stopped ? lang.message(QStringLiteral("Msg110"), QStringLiteral("结束当前操作")) : done;
    w_.setStatusText(end);
    if (stopped || kind == RecordCommandKind::Scheduled)
        w_.appendLog(LogLineText(w_.now(), QString(), end));
    w_.setStopEnabled(false);
    w_.setWindowLocked(false);
    if (kind == RecordCommandKind::Unattended) {
        // The database failure outranks the others: with databaseFailed set and two failed
        // terminals the status is 1, not 2. It must be set before the signal, which lets
        // ReadAllMachinesUnattended go on and read it.
        exitCode_ = o.databaseFailed ? 1 : (o.failed > 0 || stopped) ? 2 : 0;
        emit unattendedEnded();
    }
    if (kind == RecordCommandKind::Monitor) {
        // The regular link settings come back first, then the next pass is armed if monitoring is
        // still on.
        w_.applyLinkSettings();
        rearmMonitoring();
    }
    if (kind == RecordCommandKind::Scheduled) {
        // The plan moves past the time just served before Timer3 starts again; otherwise the next
        // tick could find the same time due. Timer3Timer had stopped the timer for the run.
        schedule_.advance(w_.now());
        NextDownloadTime = schedule_.nextText();
        if (schedule_.planned())
            Timer3->start();
    }
}

void DownloadCommands::S_StartClick()
{
    QAction* start = w_.action(QStringLiteral("S_Start"));
    QAction* end = w_.action(QStringLiteral("S_End"));
    if (w_.operationRunning()) {
        w_.appendLog(LogLineText(w_.now(), QString(),
                                 w_.language().message(QStringLiteral("Msg111"),
                                                       QStringLiteral("正在执行其他操作，本次定时下载被忽略！"))));
        // A checkable action may already have changed its tick when clicked, so the ticks are put
        // back to show that monitoring is off. The enabled states are left alone, and with them
        // the answer of monitoringOn.
        start->setChecked(false);
        end->setChecked(true);
        return;
    }
    // From here on monitoringOn returns true, so this has to come before the first tick of Timer1.
    start->setEnabled(false);
    end->setEnabled(true);
    start->setChecked(true);
    QWidget* window = w_.window();
    window->findChild<QLineEdit*>(QStringLiteral("E_Start"))->setText(w_.now().toString(QString::fromLatin1(kDateTimeFormat)));
    window->findChild<QLineEdit*>(QStringLiteral("E_End"))->clear();
    for (const char* name : {"E_IN", "E_Out", "E_Other"})
        window->findChild<QLineEdit*>(QLatin1String(name))->setText(QStringLiteral("0"));
    QSqlQuery q = w_.dm().query();
    if (q.exec(QStringLiteral("select count(*) as Usercount from Userinfo")) && q.next())
        window->findChild<QLineEdit*>(QStringLiteral("E_UserCount"))->setText(q.value(0).toString());
    Timer1->start();
}

void DownloadCommands::S_EndClick()
{
    QAction* start = w_.action(QStringLiteral("S_Start"));
    QAction* end = w_.action(QStringLiteral("S_End"));
    // Enabling S_Start ends monitoring. A pass still running is not stopped here; it finishes, and
    // rearmMonitoring then finds monitoring off and arms nothing.
    start->setEnabled(true);
    end->setEnabled(false);
    end->setChecked(true);
    w_.window()->findChild<QLineEdit*>(QStringLiteral("E_End"))->setText(w_.now().toString(QString::fromLatin1(kDateTimeFormat)));
    Timer1->stop();
}

void DownloadCommands::Timer1Timer()
{
    // A pass that finds another operation running only waits for the next tick.
    if (!w_.operationRunning() && runRecordCommand(RecordCommandKind::Monitor))
        return;
    rearmMonitoring();
}

void DownloadCommands::LoadAutoDownloadTimes()
{
    // The old plan is dropped before the database is looked at, so a closed database leaves no
    // shown time and no running timer.
    NextDownloadTime.clear();
    Timer3->stop();
    TDM& dm = w_.dm();
    if (!dm.isOpen())
        return;
    const BaseParaSchedule s = ReadBaseParaSchedule(dm.database());
    // A missing parameter row counts the same as automatic download switched off.
    schedule_.load(s.found && s.IsAutoDownRec, s.DownRecTime, w_.now());
    if (schedule_.planned()) {
        NextDownloadTime = schedule_.nextText();
        Timer3->start();
    }
}

void DownloadCommands::Timer3Timer()
{
    const QDateTime at = w_.now();
    const bool due = schedule_.due(at);
    NextDownloadTime = schedule_.nextText();  // planned again when the clock was set back
    if (!due)
        return;
    // Monitoring blocks a scheduled download even between two passes. The missed time is logged
    // and the plan advanced, so the notice does not come back every second.
    if (w_.operationRunning() || monitoringOn()) {
        w_.appendLog(LogLineText(at, QString(),
                                 w_.language().message(QStringLiteral("Msg111"),
                                                       QStringLiteral("正在执行其他操作，本次定时下载被忽略！"))));
        schedule_.advance(at);
        NextDownloadTime = schedule_.nextText();
        return;
    }
    // Stopped so that no tick falls into the run. recordsEnded starts it again if a time is
    // planned; if the run could not start, the branch below does so.
    Timer3->stop();
    if (!runRecordCommand(RecordCommandKind::Scheduled)) {
        schedule_.advance(at);
        NextDownloadTime = schedule_.nextText();
        Timer3->start();
    }
}

}  // namespace quorvel
