/*
 * Serves the checked terminals one after the other over the one link of the operation context, and
 * gives single-terminal commands the same start. RunBatchRows loads each row into CurMachine and
 * passes it to the serve routine for the member's kind, which opens the link, does its reads, runs
 * the command, marks the row and closes the link. A Run object holds what one call shares between
 * its rows: the command session, the progress count and whether the USB hint was shown. CurMachine
 * must be loaded before the link opens, and the model read before the version and the feature
 * test.
 */
#include "BatchRunner.h"

#include "InfoCommands.h"
#include "ModelFeatures.h"

#include <QThread>

#include <limits>

namespace quorvel {

namespace {

constexpr MessageText kNoLink{"Msg42", "连接不到机器"};
constexpr MessageText kNoFeature{"Msg99", "该机型无此功能"};
constexpr MessageText kCheckUsb{"Msg218", "请检查设备与电脑是否连接？"};
constexpr MessageText kVerifyAdmin{"Msg222", "请在设备上验证管理员用户"};
const QString kFaceSuffix = QStringLiteral(" MienTrak");

// Blanks around the number are accepted, so " 12 " gives 12. Empty text, "1.5" or "12a" fail and
// leave *value unchanged.
bool wholeNumber(const QString& text, qint64* value)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok)
        *value = v;
    return ok;
}

// The families whose USB terminals may need the operator's help.
bool usbHintFamily(int family)
{
    return (family >= 0 && family <= 4) || (family >= 7 && family <= 9);
}

// Keeps ctx, rows and env by reference, so all three must outlive it. It is created once per call,
// so its counters and the hint flag start afresh with every batch.
class Run {
public:
    Run(OperationContext& ctx, BatchRowHost& rows, const BatchEnv& env)
        : ctx_(ctx), rows_(rows), env_(env), session_(ctx, env.lang)
    {
    }

    TerminalLink& link() { return ctx_.link(); }
    TMachineInfo& machine() { return ctx_.link().CurMachine; }
    CommandSession& session() { return session_; }

    void log(const QString& caption, const QString& text) { ctx_.log(caption, text); }
    QString text(const MessageText& m) const { return session_.text(m); }

    void mark(const BatchRow& r, bool online) { rows_.markRow(r.key, online); }
    void setColumn(const BatchRow& r, int column, const QString& text) { rows_.setRowColumn(r.key, column, text); }

    void advance()
    {
        // Each path through a row comes here exactly once, refusals and failures included.
        // Otherwise the bar would not reach its total, and position(), which becomes the served
        // count, would be wrong.
        ++position_;
        ctx_.progress(position_, total_);
    }
    void setTotal(int n) { total_ = n; }
    int position() const { return position_; }

    bool model(const BatchRow& r, const QString& caption, qint64 sid, QString& cache)
    {
        return ReadRowCache(session_, rows_, r, ColModelName, env_.readModel, caption, sid, cache);
    }
    bool firmware(const BatchRow& r, const QString& caption, qint64 sid, QString& cache)
    {
        return ReadRowCache(session_, rows_, r, ColFirmware, env_.readFirmware, caption, sid, cache);
    }

    void openFailed(const BatchRow& r, const QString& caption)
    {
        // The text depends on lastError(), so it is taken before anything else is done to the
        // link. No CloseLink is needed, as nothing was opened; clearing the busy state is enough
        // for the next row.
        log(caption, text(OpenFailureText(link().lastError())));
        mark(r, false);
        link().ClearLinkBusy();
    }

    // One box per run, for USB terminals of the families that need it.
    void usbHint(const MessageText& m)
    {
        // The flag is shared by both hints: after a box about the connection, a later failed model
        // read in the same run shows none.
        if (hintShown_ || machine().Linkmode != LinkUsb || !usbHintFamily(env_.deviceFamily))
            return;
        hintShown_ = true;
        rows_.tellOperator(ctx_, text(m));
    }

    // A failed command leaves the terminal online only when the operator
    // stopped the run while it was being served.
    void markByResult(const BatchRow& r, bool ok) { mark(r, ok || ctx_.stopRequested()); }

private:
    OperationContext& ctx_;
    BatchRowHost& rows_;
    const BatchEnv& env_;
    CommandSession session_;
    int position_ = 0;
    int total_ = 0;
    bool hintShown_ = false;
};

enum class Readiness { Ready, ReadFailed, Lacking };

// On the open link: the model (and the version) through the row's caches,
// then the feature. Unless ready, the link is closed; a failed read marks the
// row offline, a lacking feature is logged with the model name.
Readiness readModelAndTest(Run& run, const BatchRow& r, const QString& caption, qint64 sid, int feature,
                           bool readFirmware, FeatureSense sense = FeatureSense::Needed)
{
    QString model = r.row.ModelName;
    QString firmware = r.row.Firmware;
    // The model comes first because the default version read takes the model name from CurMachine.
    // A failed model read skips the version read altogether.
    if (!run.model(r, caption, sid, model) || (readFirmware && !run.firmware(r, caption, sid, firmware))) {
        run.link().CloseLink();
        run.mark(r, false);
        return Readiness::ReadFailed;
    }
    // Feature 0 skips the test. With Needed, a model without the feature gives false != true and
    // is lacking; with Excluded, a model that has it gives true != false and is lacking too. The
    // row is not marked here, so the caller decides what a lacking model means for it.
    if (feature != 0 && HasModelFeature(run.machine().ModelName, feature) != (sense == FeatureSense::Needed)) {
        run.log(caption, run.text(kNoFeature) + run.machine().ModelName);
        run.link().CloseLink();
        return Readiness::Lacking;
    }
    return Readiness::Ready;
}

// Loads the terminal of one row and opens its link; the Msg42 line and
// offline when it does not open.
bool openRow(Run& run, const BatchRow& r, const QString& caption)
{
    if (!LoadMachineFromRow(run.machine(), r.row) || !run.link().OpenLink()) {
        run.openFailed(r, caption);
        return false;
    }
    return true;
}

// The same, and online when it opens.
bool openRowOnline(Run& run, const BatchRow& r, const QString& caption)
{
    if (!openRow(run, r, caption))
        return false;
    run.mark(r, true);
    return true;
}

// Expects CurMachine to be loaded from r already. The refusals run from cheapest to dearest: face
// terminal, link, model and feature, then the member's own gate. Once the link is open, every way
// out closes it, either here or in readModelAndTest.
void serveSettings(Run& run, const BatchMember& m, const BatchRow& r, const QString& caption, qint64 sid)
{
    if (r.row.isFace()) {
        // A face terminal is refused before its link opens, so no model name has been read and the
        // fixed suffix takes its place in the line. The row keeps its marks.
        run.log(caption, run.text(kNoFeature) + kFaceSuffix);
        run.advance();
        return;
    }
    if (!run.link().OpenLink()) {
        run.openFailed(r, caption);
        run.advance();
        return;
    }
    const Readiness ready = readModelAndTest(run, r, caption, sid, m.feature, m.firmwareAfterModel);
    if (ready != Readiness::Ready) {
        // The link did open, so some members count such a terminal as online; for the others the
        // row keeps the mark it had.
        if (ready == Readiness::Lacking && m.onlineWhenLacking)
            run.mark(r, true);
        run.advance();
        return;
    }
    const MemberGate gate = m.gate ? m.gate(run.session(), caption, sid) : MemberGate::Pass;
    if (gate != MemberGate::Pass) {
        if (gate == MemberGate::Refused)
            run.log(caption, run.text(kNoFeature) + run.machine().ModelName);
        else
            run.mark(r, false);
        run.link().CloseLink();
        run.advance();
        return;
    }
    // A member without a command counts as failed, which marks the row offline unless a stop was
    // requested.
    const bool ok = m.command && m.command(run.session(), caption, sid);
    run.markByResult(r, ok);
    run.link().CloseLink();
    run.advance();
}

// Reads neither model nor version, and so tests no feature: the command runs as soon as the link
// is open.
void serveInitialise(Run& run, const BatchMember& m, const BatchRow& r, const QString& caption, qint64 sid)
{
    if (!run.link().OpenLink()) {
        run.openFailed(r, caption);
        run.advance();
        return;
    }
    if (run.machine().DeviceType == 1) {
        // The face command's result is the mark as it stands. Only the other branch keeps a
        // terminal online when its command failed during a stop.
        run.mark(r, m.faceCommand && m.faceCommand(run.session(), caption, sid));
    } else {
        run.markByResult(r, m.command && m.command(run.session(), caption, sid));
    }
    run.link().CloseLink();
    run.advance();
}

// Differs from the settings path in that it serves face terminals, ignores the cached model name
// and marks by the plain result, without the allowance for a stop.
void serveSyncTime(Run& run, const BatchMember& m, const BatchRow& r, const QString& caption, qint64 sid)
{
    if (!run.link().OpenLink()) {
        run.openFailed(r, caption);
        run.advance();
        // The hint waits for the operator, so it comes last, when the row is marked, counted and
        // no longer holds the link.
        run.usbHint(kCheckUsb);
        return;
    }
    if (run.machine().DeviceType == 1) {
        run.mark(r, m.faceCommand && m.faceCommand(run.session(), caption, sid));
        run.link().CloseLink();
        run.advance();
        return;
    }
    // The model is read from the terminal again, so the device family follows it.
    QString model;
    // The local cache starts empty, which forces a real read. The column is blanked to match:
    // ReadRowCache writes only a cache that changed, so after a failed read that leaves it empty
    // the old name would otherwise stay in the list.
    if (!r.row.ModelName.isEmpty())
        run.setColumn(r, ColModelName, model);
    if (!run.model(r, caption, sid, model)) {
        run.advance();
        run.mark(r, false);
        run.link().CloseLink();
        run.usbHint(kVerifyAdmin);
        return;
    }
    QString firmware = r.row.Firmware;
    if (!run.firmware(r, caption, sid, firmware)) {
        run.advance();
        run.mark(r, false);
        run.link().CloseLink();
        return;
    }
    const bool ok = m.command && m.command(run.session(), caption, sid);
    run.mark(r, ok);
    run.link().CloseLink();
    run.advance();
}

}  // namespace

bool LoadMachineFromRow(TMachineInfo& m, const TerminalRow& row)
{
    qint64 number = 0, sid = 0, mode = 0, type = 0;
    // All four numbers are parsed and range-checked before the first assignment, so a bad row
    // never leaves CurMachine half filled with another terminal's values.
    if (!wholeNumber(row.ClientNumber, &number) || !wholeNumber(row.ClientID, &sid) ||
        !wholeNumber(row.Linkmode, &mode) || !wholeNumber(row.DeviceType, &type))
        return false;
    // The machine number may be 0 to 4294967295 and the link mode 0 to 4. The checks also make the
    // narrowing casts below lossless.
    if (sid < 0 || sid > std::numeric_limits<quint32>::max() || number < std::numeric_limits<qint32>::min() ||
        number > std::numeric_limits<qint32>::max() || mode < 0 || mode > 4 || type < 0 ||
        type > std::numeric_limits<qint32>::max())
        return false;
    m.ClientNumber = static_cast<qint32>(number);
    m.ClientID = sid;
    m.ClientName = row.ClientName;
    m.Linkmode = static_cast<qint32>(mode);
    m.IPaddress = row.IPaddress;
    m.DeviceType = static_cast<qint32>(type);
    m.CommPWD = row.CommPWD;
    bool ok = false;
    const int port = row.CommPort.trimmed().toInt(&ok);
    // A port that is no number does not refuse the row: empty text or "abc" gives the default
    // port.
    m.CommPort = ok ? port : kDefaultCommPort;
    m.LinkOpen = false;
    return true;
}

BatchOutcome RunBatchRows(OperationContext& ctx, BatchRowHost& rows, const BatchMember& member,
                          const QList<BatchRow>& checked, const BatchEnv& env)
{
    Run run(ctx, rows, env);
    run.setTotal(static_cast<int>(checked.size()));
    BatchOutcome outcome;
    for (const BatchRow& r : checked) {
        // Time synchronisation has no stop button; only the program's end stops it.
        if (ctx.stopRequested())
            break;
        const QString caption = r.row.caption();
        if (!LoadMachineFromRow(ctx.link().CurMachine, r.row)) {
            // A row that names no usable terminal is served as one that cannot be reached.
            ctx.log(caption, run.text(kNoLink));
            // CurMachine still holds the previous terminal here, so the row must not reach a serve
            // routine.
            rows.markRow(r.key, false);
            run.advance();
            continue;
        }
        const qint64 sid = ctx.link().CurMachine.ClientID;
        switch (member.kind) {
        case BatchMember::Kind::Settings: serveSettings(run, member, r, caption, sid); break;
        case BatchMember::Kind::Initialise: serveInitialise(run, member, r, caption, sid); break;
        case BatchMember::Kind::SyncTime: serveSyncTime(run, member, r, caption, sid); break;
        }
    }
    // A stop requested during the last row also counts as stopped, although served then equals the
    // number of rows. For time synchronisation it stays false even when the loop was cut short.
    outcome.stopped = member.stoppable() && ctx.stopRequested();
    outcome.served = run.position();
    return outcome;
}

bool CheckTerminalRow(OperationContext& ctx, BatchRowHost& rows, const BatchRow& r, const BatchEnv& env,
                      int waitBeforeMs)
{
    // Waits in steps of 50 ms so that a stop ends the wait early. The time is rounded up to whole
    // steps: 120 gives three, about 150 ms.
    for (int waited = 0; waited < waitBeforeMs && !ctx.stopRequested(); waited += 50)
        QThread::msleep(50);
    Run run(ctx, rows, env);
    const QString caption = r.row.caption();
    if (!openRowOnline(run, r, caption))
        return false;
    if (ctx.link().CurMachine.DeviceType != 1) {
        QString model = r.row.ModelName;
        // Only the mark changes when the model cannot be read; the result stays true, because it
        // tells whether the link opened.
        if (!run.model(r, caption, ctx.link().CurMachine.ClientID, model))
            run.mark(r, false);
    }
    ctx.link().CloseLink();
    return true;
}

// On success the link is left open, and closing it is up to the caller.
bool OpenRowLink(OperationContext& ctx, BatchRowHost& rows, const BatchRow& r, const BatchEnv& env)
{
    Run run(ctx, rows, env);
    return openRow(run, r, r.row.caption());
}

bool OpenSelectedTerminal(OperationContext& ctx, BatchRowHost& rows, const BatchRow& r, const BatchEnv& env,
                          int feature, bool readFirmware, FeatureSense sense)
{
    Run run(ctx, rows, env);
    const QString caption = r.row.caption();
    // The row is online from here on. A failed read turns it offline again, while a model that
    // does not qualify leaves it online.
    if (!openRowOnline(run, r, caption))
        return false;
    return readModelAndTest(run, r, caption, run.machine().ClientID, feature, readFirmware, sense) ==
           Readiness::Ready;
}

bool ReadModelCached(CommandSession& s, const QString& caption, qint64 machineSid, QString& cache)
{
    TerminalCache row;
    row.model = cache;
    const bool ok = GetModelCached(s, row, caption, machineSid);
    // Copied back whatever the result, so the caller's cache matches what the read left behind.
    cache = row.model;
    return ok;
}

bool ReadFirmwareCached(CommandSession& s, const QString& caption, qint64 machineSid, QString& cache)
{
    TerminalCache row;
    // The version read is given the model from CurMachine, so the model must have been read or set
    // there first. The block it fills is not used here.
    row.model = s.machine().ModelName;
    row.version = cache;
    QByteArray block;
    const bool ok = GetFirmwareCached(s, row, caption, block, machineSid);
    cache = row.version;
    return ok;
}

bool ReadRowCache(CommandSession& s, BatchRowHost& rows, const BatchRow& r, int column, const CachedRead& read,
                  const QString& caption, qint64 machineSid, QString& cache)
{
    // Every column other than ColFirmware falls back to the model read.
    const CachedRead fallback = column == ColFirmware ? CachedRead(ReadFirmwareCached) : CachedRead(ReadModelCached);
    const QString before = cache;
    const bool ok = (read ? read : fallback)(s, caption, machineSid, cache);
    // Depends on the change, not on ok. An unchanged cache causes no update of the list, and r
    // itself keeps the text it had when the run started.
    if (cache != before)
        rows.setRowColumn(r.key, column, cache);
    return ok;
}

}  // namespace quorvel
