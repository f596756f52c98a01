#include "TerminalCommands.h"

#include "ComparePictures.h"
#include "ControlCommands.h"
#include "CountCommands.h"
#include "FaceCommands.h"
#include "FrmAttPic.h"
#include "FrmDownLoadLog.h"
#include "FrmMessage.h"
#include "FrmSetMachineNumber.h"
#include "FrmUnitInfo.h"
#include "HeldTerminal.h"
#include "InfoCommands.h"
#include "MachineLogDownload.h"
#include "MessageCommands.h"
#include "ModelFeatures.h"
#include "ProgramDir.h"
#include "Staff.h"
#include "WindowHost.h"

#include <QDir>
#include <QPointer>

#include <memory>

namespace quorvel {

namespace {

// Used with FeatureSense::Needed: the model must have this feature before the door command is
// sent.
constexpr int kDoorFeature = 5;
// Used with FeatureSense::Excluded, so having this feature blocks the command instead of
// permitting it.
constexpr int kAdminFeature = 8;  // models with it keep their administrators
constexpr int kMessageFeature = 9;
// Feature 6: the model keeps comparison pictures; feature 13: it keeps an operation log.
constexpr int kPicturesFeature = 6;
constexpr int kLogFeature = 13;
constexpr int kMachineNumberFeature = 17;  // 0x46 and 0x47; without it 0x74 and 0x75

constexpr MessageText kClearAdminsAsk{"Msg162", "确定要清除设备上的管理员吗？"};
constexpr MessageText kInfoFailed{"Msg139", "获取终端信息失败！"};

// The caption of the dialog's lines: the terminal's number, then its name in brackets.
QString HeldCaption(CommandSession& s)
{
    // Taken from the session's own machine record, so a job on the operation thread needs no look
    // at the list. Number 3 with the name Gate gives "3[Gate]".
    const TMachineInfo& m = s.machine();
    return QString::number(m.ClientNumber) + u'[' + m.ClientName + u']';
}

// One request to the held terminal: the routine's result and what it read
// come back to done on this thread (false when the terminal is no longer held).
template <typename Result>
void Ask(HeldTerminal* held, std::function<bool(CommandSession&, Result&)> job,
         std::function<void(bool, const Result&)> done)
{
    // Both values are shared by the two lambdas because Ask returns before the job has run. The
    // job writes them on the operation thread, and the second lambda reads them afterwards.
    auto ok = std::make_shared<bool>(false);
    auto result = std::make_shared<Result>();
    // A job that did not run leaves ok false and the result in its initial state, and done is told
    // false. A job that ran and failed also hands over whatever it had filled in, so done must
    // look at the flag first.
    held->post([ok, result, job](CommandSession& s) { *ok = job(s, *result); },
               [ok, result, done](bool ran) { done(ran && *ok, *result); });
}

// The stored form of a row's machine number: the number in decimal.
QString ClientIdText(const TerminalRow& row)
{
    bool ok = false;
    // Going through a number drops leading zeros: " 0012 " becomes "12". Text that is not a
    // decimal number, an empty one included, is only trimmed.
    const qint64 id = row.ClientID.trimmed().toLongLong(&ok);
    return ok ? QString::number(id) : row.ClientID.trimmed();
}

// The pictures dialog's requests to the held terminal. Each opens a
// connection of the operation thread to the database for the staff names.
class HeldPictures : public QObject, public CompareImageTerminal {
public:
    // The services and the held terminal are not owned and must outlive this object. The
    // connection text is a copy of its own.
    HeldPictures(WindowServices& w, HeldTerminal* held, QString connection)
        : w_(w), held_(held), connection_(std::move(connection))
    {
    }

    bool readList(Progress progress, std::function<void(bool, const QList<MemAttPicRow>&)> done) override
    {
        // The report is wrapped here, before the job is posted, so the job calls the wrapper and
        // not the dialog's function.
        const Progress post = onThisThread(std::move(progress));
        // A local copy for the lambda to capture, so the job does not reach into this object from
        // the operation thread.
        const QString connection = connection_;
        return ask<QList<MemAttPicRow>>(
            [post, connection](CommandSession& s, QList<MemAttPicRow>& rows) {
                // A Qt database connection may be used only in the thread that opened it, so the
                // job opens one of its own and does not borrow the window's.
                return withDatabase(s, connection, [&](TDM& db) {
                    ComparePictures p(s, db.database());
                    p.progress = post;
                    const bool ok = p.ReadCompareImageList(HeldCaption(s), s.machine().ClientID);
                    // Copied even after a failed read, so done can receive a partial list together
                    // with false.
                    rows = p.rows;
                    return ok;
                });
            },
            std::move(done));
    }

    bool readPictures(const QList<CompareImageJob>& jobs, Progress progress, std::function<void(bool, int)> done) override
    {
        const QString connection = connection_;
        // One step for each job, in the order given. The number passed to done is therefore also
        // the index of the first picture that was not read.
        return each(static_cast<int>(jobs.size()), std::move(progress), std::move(done),
                    [jobs, connection](CommandSession& s, int i) {
                        // The database is opened again for each picture, so a failure to open it
                        // ends the run at that picture, with the earlier ones counted.
                        return withDatabase(s, connection, [&](TDM& db) {
                            ComparePictures p(s, db.database());
                            return p.ReadCapturedImage(HeldCaption(s), jobs[i].key, s.machine().ClientID, jobs[i].file);
                        });
                    });
    }

    bool deletePictures(const QStringList& keys, Progress progress, std::function<void(bool, int)> done) override
    {
        // Deleting needs no staff names, so these steps open no database.
        return each(static_cast<int>(keys.size()), std::move(progress), std::move(done), [keys](CommandSession& s, int i) {
            return DeleteCompareImages(s, HeldCaption(s), keys[i], s.machine().ClientID);
        });
    }

    // The operation that holds the terminal ends; the dialog closes with it.
    void stop() override { w_.operations().requestStop(); }

private:
    template <typename F>
    static bool withDatabase(CommandSession& s, const QString& connection, F work)
    {
        TDM db;
        // A database that does not open is logged under the terminal's caption and counts as a
        // failed request; work is not called then.
        if (!db.open(connection)) {
            s.context().log(HeldCaption(s), db.lastError());
            return false;
        }
        return work(db);
    }

    // A report of the operation thread, carried to this thread.
    Progress onThisThread(Progress progress)
    {
        // An empty function stays empty, so that the test of post in each still tells whether a
        // report is wanted.
        if (!progress)
            return {};
        QPointer<QObject> self(this);
        return [self, progress](int position, int maximum) {
            // The queued call runs in the thread this object lives in, and the operation thread
            // goes on without waiting for it. Both numbers are copied into the call.
            QMetaObject::invokeMethod(
                self.data(), [progress, position, maximum] { progress(position, maximum); }, Qt::QueuedConnection);
        };
    }

    template <typename Result>
    bool ask(std::function<bool(CommandSession&, Result&)> job, std::function<void(bool, const Result&)> done)
    {
        // With no terminal held, false is returned and done is never called, so the caller must
        // handle that case from the return value. After true, the answer comes through done.
        if (!held_->held())
            return false;
        Ask<Result>(held_, std::move(job), std::move(done));
        return true;
    }

    // Steps 0 .. n - 1 one after the other until one fails or a stop is asked;
    // done with the number that succeeded.
    bool each(int n, Progress progress, std::function<void(bool, int)> done,
              std::function<bool(CommandSession&, int)> step)
    {
        const Progress post = onThisThread(std::move(progress));
        // The count is the request's result, so it reaches done after a failure or a stop as well.
        return ask<int>(
            [n, post, step](CommandSession& s, int& count) {
                // The count moves on only after a step has succeeded. With n = 5 and the third
                // step failing, done gets false and 2. A stop is noticed only between steps; one
                // asked during the third step lets it finish and gives false and 3.
                for (count = 0; count < n && !s.context().stopRequested(); ++count) {
                    if (!step(s, count))
                        return false;
                    // Progress counts finished steps, so the first report is 1 of n and the last
                    // is n of n.
                    if (post)
                        post(count + 1, n);
                }
                // False when a stop ended the loop early. With n = 0 no step runs and the result
                // is true with a count of 0.
                return count == n;
            },
            [done](bool ok, const int& count) { done(ok, count); });
    }

    WindowServices& w_;
    HeldTerminal* held_;
    QString connection_;
};

// The version text of a version block: its first 8 bytes, up to a 0 byte.
QString VersionText(const QByteArray& block)
{
    const QByteArray text = block.left(8);
    // The search gives -1 when all eight bytes are in use, and the text is then taken whole.
    const qsizetype end = text.indexOf('\0');
    return QString::fromLatin1(end < 0 ? text : text.left(end));
}

// One reading of the information dialog on the held terminal. The row is
// marked online once the counts (a face terminal: its device information)
// were read and offline by every read that fails; a model read fills the
// row's cache.
UnitInfoReading ReadUnitInfo(CommandSession& s, BatchRowHost& rows, quint64 key, const QString& caption, bool face,
                             const QString& modelCache)
{
    UnitInfoReading r;
    const qint64 sid = s.machine().ClientID;
    // The dialog's edits are numbered from 1 and the array from 0: edit 7 is stored in fields[6].
    auto field = [&r](int edit, const QString& text) { r.fields[static_cast<std::size_t>(edit - 1)] = text; };
    // Reading can go on after a failure, so one pass may count two of them, for the version and
    // for the serial number.
    auto failed = [&] {
        ++r.failures;
        rows.markRow(key, false);
    };
    if (face) {
        // A face terminal gives everything in one answer. Fields 2 and 4, which hold fingerprints
        // and cards on the other terminals, are left unset here.
        FaceDeviceInfo info;
        if (!GetDeviceInfoFace(s, sid, info)) {
            failed();
            return r;
        }
        field(1, QString::number(info.userCount));
        field(3, QString::number(info.pwdCount));
        field(5, QString::number(info.newRecordCount));
        field(6, QString::number(info.recordCount));
        field(7, info.softwareVersion);
        field(8, info.serialNumber);
        rows.markRow(key, true);
        return r;
    }
    TerminalCounts counts;
    // Without the counts nothing else is asked: the reading ends with one failure and no field
    // filled.
    if (!GetRecordCounts(s, caption, counts, sid)) {
        failed();
        return r;
    }
    // New records go to Edit5 and all records to Edit6, the other way round from the counters.
    field(1, QString::number(counts[TerminalCounts::Staff]));
    field(2, QString::number(counts[TerminalCounts::Fingerprints]));
    field(3, QString::number(counts[TerminalCounts::Passwords]));
    field(4, QString::number(counts[TerminalCounts::Cards]));
    field(5, QString::number(counts[TerminalCounts::NewRecords]));
    field(6, QString::number(counts[TerminalCounts::AllRecords]));
    // Marked here and not at the end, so that a failure further down can still turn the row
    // offline.
    rows.markRow(key, true);

    QString model = modelCache;
    // Works on a copy that starts as the cached name. Comparing the two afterwards writes the list
    // column only when the name has changed.
    const bool modelRead = ReadModelCached(s, caption, sid, model);
    if (model != modelCache)
        rows.setRowColumn(key, ColModelName, model);
    // The version and the serial number are not asked for when the model is unknown; the counts
    // already filled in are kept.
    if (!modelRead) {
        failed();
        return r;
    }
    // A version that cannot be read counts as all zeros: the machine number is shown then.
    QByteArray block(kVersionBlockSize, '\0');
    if (GetFirmwareVersion(s, caption, block, sid))
        field(7, VersionText(block));
    else
        failed();
    QString serial;
    // Terminals from version byte 2 on have a serial number; older ones show their machine number.
    const bool hasSerial = block.mid(8, 2) >= QByteArray("02");
    // Bytes 8 and 9 of the block are compared as text: "02" and "10" qualify, while "01" and two
    // zero bytes do not. Either way the answer goes to the same field.
    if (hasSerial ? GetSerialText(s, caption, serial, sid) : GetMachineSID(s, caption, serial, sid))
        field(8, serial);
    else
        failed();
    return r;
}

// Setting the machine number from its dialog: the link opened again, the
// command the model takes, the row marked by the outcome, the link closed.
MachineNumberResult SetTerminalMachineNumber(CommandSession& s, BatchRowHost& rows, const BatchRow& row, qint64 number)
{
    TerminalLink& link = s.link();
    const QString caption = row.row.caption();
    // The opener closed the link before the dialog was shown, so each attempt to set the number
    // opens it anew.
    if (!link.OpenLink()) {
        s.context().log(caption, s.text(OpenFailureText(link.lastError())));
        rows.markRow(row.key, false);
        // This path never reaches CloseLink, so the link's busy state is cleared here before
        // returning.
        link.ClearLinkBusy();
        return MachineNumberResult::NoLink;
    }
    // The model is not asked for again; the choice below rests on the name in the machine record,
    // which the opener had read before the dialog was shown.
    const QString model = s.machine().ModelName;
    const qint64 current = s.machine().ClientID;
    bool ok = false;
    // The feature decides between two forms of the command, and the opener makes the same choice
    // for reading. For the one-byte models 255 is sent, while 256 ends the condition before the
    // call and gives Failed.
    if (!HasModelFeature(model, kMachineNumberFeature)) {
        ok = SetMachineSIDEx(s, caption, current, number);
    } else if (model == QLatin1String("ZK7444") || model == QLatin1String("ZK9444")) {
        // These models keep their number in one byte: a larger one is not sent.
        ok = number >= 1 && number <= 255 && SetMachineSID(s, caption, current, number);
    } else {
        ok = SetMachineSID(s, caption, current, number);
    }
    rows.markRow(row.key, ok);
    link.CloseLink();
    return ok ? MachineNumberResult::Set : MachineNumberResult::Failed;
}

// What the opener of the machine-number dialog read.
struct MachineNumberOpening {
    // Filled on the operation thread and read by the ready callback. It stays empty when the
    // number could not be read.
    QString number;
    // Kept apart from a failed start: the terminal answered with its model but not with its
    // number, and the dialog is still shown after a message.
    bool readFailed = false;
};

}  // namespace

// The held terminal is a child of this object, so Qt deletes it together with this one.
TerminalCommands::TerminalCommands(WindowServices& w, QObject* parent)
    : QObject(parent), w_(w), held_(new HeldTerminal(this))
{
}

void TerminalCommands::addCommands(CommandTable& table)
{
    // The handlers keep a pointer to this object, so it must live as long as the table may call
    // them.
    table.add(QStringLiteral("S_OpenDoor"), [this] { S_OpenDoorClick(); });
    table.add(QStringLiteral("S_ClearMG"), [this] { S_ClearMGClick(); });
    table.add(QStringLiteral("S_Message"), [this] { S_MessageClick(); });
    table.add(QStringLiteral("S_DownLoadLog"), [this] { S_DownLoadLogClick(); });
    table.add(QStringLiteral("S_ListLog"), [this] { S_ListLogClick(); });
    table.add(QStringLiteral("S_AttPic"), [this] { S_AttPicClick(); });
    table.add(QStringLiteral("S_UnitInfo"), [this] { S_UnitInfoClick(); });
    table.add(QStringLiteral("S_MachineNumber"), [this] { S_MachineNumberClick(); });
}

bool TerminalCommands::takeSelected(BatchRow& row, bool faceServed)
{
    return TakeSelectedRow(w_, row, faceServed);
}

void TerminalCommands::busy()
{
    // Shown by takeSelected, and again by handlers whose start was refused: another operation may
    // have begun since the check, for example while a question was on the screen.
    w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
}

void TerminalCommands::runOnSelected(const BatchRow& row, int feature, FeatureSense sense, TerminalCommand command)
{
    TWindowHost* host = &w_.host();
    // Taken on this thread and copied into the job, which also uses its language for the session.
    const BatchEnv env = w_.batchEnv();
    const bool started = w_.startOperation(
        [row, env, host, feature, sense, command](OperationContext& ctx) {
            // On false the job simply ends: this code neither marks the row nor closes the link,
            // and the command is not run.
            if (!OpenSelectedTerminal(ctx, *host, row, env, feature, false, sense))
                return;
            CommandSession s(ctx, env.lang);
            const bool ok = command(s, row.row.caption(), ctx.link().CurMachine.ClientID);
            // The mark follows the command's own result, so a terminal that was reached but
            // refused the command is marked offline.
            host->markRow(row.key, ok);
            ctx.link().CloseLink();
        },
        nullptr);
    if (!started)
        busy();
}

void TerminalCommands::S_OpenDoorClick()
{
    BatchRow row;
    if (!takeSelected(row))
        return;
    runOnSelected(row, kDoorFeature, FeatureSense::Needed, OpenDoor);
}

void TerminalCommands::S_ClearMGClick()
{
    BatchRow row;
    if (!takeSelected(row))
        return;
    const QString ask =
        w_.language().message(QLatin1String(kClearAdminsAsk.key), QString::fromUtf8(kClearAdminsAsk.text));
    // Asked only after takeSelected has accepted the row, so nobody confirms a command that is
    // then refused for a face terminal or a running operation.
    if (!w_.prompter().confirm(w_.window(), w_.confirmCaption(), ask, true))
        return;
    runOnSelected(row, kAdminFeature, FeatureSense::Excluded, ClearAdmins);
}

void TerminalCommands::S_MessageClick()
{
    BatchRow row;
    if (!takeSelected(row))
        return;
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    // Read on the operation thread, taken on this one once `ready` runs.
    auto model = std::make_shared<QString>();
    // The first function runs on the operation thread and its result decides whether the terminal
    // is held. The second shows the dialog on this thread.
    const bool started = held_->start(
        w_,
        [row, env, host, model](OperationContext& ctx) {
            // The version read picks the message form of this terminal.
            if (!OpenSelectedTerminal(ctx, *host, row, env, kMessageFeature, true))
                return false;
            *model = ctx.link().CurMachine.ModelName;
            // The link is left open on purpose: the dialog's requests use it until release.
            return true;
        },
        [this, model] { showMessages(*model); });
    if (!started)
        busy();
}

void TerminalCommands::showMessages(const QString& model)
{
    // The hooks that talk to the terminal capture this pointer alone, and each turns a dialog
    // request into a job for the operation thread.
    HeldTerminal* held = held_;
    TFrmMessage::Hooks hooks;
    hooks.readIndex = [held](std::function<void(bool, const QList<MemMessageRow>&)> done) {
        Ask<QList<MemMessageRow>>(held, [](CommandSession& s, QList<MemMessageRow>& rows) {
            return ReadMessageIndex(s, HeldCaption(s), rows, s.machine().ClientID);
        }, std::move(done));
    };
    hooks.readText = [held](int slot, std::function<void(bool, const QString&)> done) {
        Ask<QString>(held, [slot](CommandSession& s, QString& text) {
            // The command carries the slot in one byte, so the number must lie within 0 to 255 to
            // survive the cast.
            return ReadMessage(s, HeldCaption(s), static_cast<quint8>(slot), text, s.machine().ClientID);
        }, std::move(done));
    };
    hooks.add = [held](const ShortMessage& m, std::function<void(bool)> done) {
        // Ask needs a result type, so an unused bool stands in. The outcome travels in the first
        // argument, which is the only one passed on.
        Ask<bool>(held, [m](CommandSession& s, bool&) { return AddMessage(s, HeldCaption(s), m, s.machine().ClientID); },
                  [done](bool ok, const bool&) { done(ok); });
    };
    hooks.remove = [held](int slot, std::function<void(bool)> done) {
        Ask<bool>(held, [slot](CommandSession& s, bool&) {
            return DeleteMessage(s, HeldCaption(s), static_cast<quint8>(slot), s.machine().ClientID);
        }, [done](bool ok, const bool&) { done(ok); });
    };
    // The staff lookups run directly on this thread with the window's database and return at once,
    // unlike the hooks above.
    hooks.staffExists = [this](const QString& userid) { return StaffExists(w_.dm().database(), userid); };
    hooks.staffNames = [this](const QString& userid) {
        const StaffNames n = StaffNamesOf(w_.dm().database(), userid);
        return qMakePair(n.dept, n.name);
    };
    {
        // The inner block destroys the dialog before the terminal is released, so its hooks are
        // gone by then.
        TFrmMessage dialog(std::move(hooks), w_.dm().MemMessage, model, &w_.prompter(), w_.language(), w_.fontSet(),
                           w_.infoCaption(), w_.confirmCaption(), w_.window());
        w_.runDialog(dialog);
    }
    held_->release();
}

void TerminalCommands::S_DownLoadLogClick()
{
    BatchRow row;
    if (!takeSelected(row))
        return;
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    // Only the connection text goes into the job, not the window's open database, which belongs to
    // this thread.
    const QString connection = w_.programSettings().DBConnection;
    const bool started = w_.startOperation(
        [row, env, host, connection](OperationContext& ctx) {
            if (!OpenSelectedTerminal(ctx, *host, row, env, kLogFeature, false))
                return;
            CommandSession s(ctx, env.lang);
            const bool ok = DownloadMachineLog(s, connection, row.row.caption(), ctx.link().CurMachine.ClientID);
            // A download the operator stopped leaves its terminal online.
            host->markRow(row.key, ok || ctx.stopRequested());
            ctx.link().CloseLink();
        },
        [this](bool) { w_.setStopEnabled(false); });
    // A refused start returns before the stop button is enabled, since no finish callback would
    // come to disable it again.
    if (!started) {
        busy();
        return;
    }
    // Enabled only for a run that has started; the finish callback above turns it off.
    w_.setStopEnabled(true);
}

void TerminalCommands::S_ListLogClick()
{
    BatchRow row;
    if (!takeSelected(row))
        return;
    // The viewer opens no link; it holds the operation only so that no
    // monitoring pass or scheduled download runs beside it.
    const QString clientId = ClientIdText(row.row);
    // The job returns true at once without touching a terminal. That is enough to get the hold and
    // have the viewer shown, and showLogViewer gives it back.
    if (!held_->start(w_, [](OperationContext&) { return true; }, [this, clientId] { showLogViewer(clientId); }))
        busy();
}

void TerminalCommands::showLogViewer(const QString& clientId)
{
    {
        // The viewer reads the window's own database on this thread and gets today's date from the
        // services' clock.
        TFrmDownLoadLog dialog(w_.dm().database(), clientId, w_.now().date(), &w_.prompter(), w_.language(),
                               w_.fontSet(), w_.infoCaption(), w_.window());
        w_.runDialog(dialog);
    }
    held_->release();
}

void TerminalCommands::S_AttPicClick()
{
    BatchRow row;
    if (!takeSelected(row))
        return;
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    const bool started = held_->start(
        w_,
        [row, env, host](OperationContext& ctx) {
            // Success leaves the link open for the picture requests that follow.
            return OpenSelectedTerminal(ctx, *host, row, env, kPicturesFeature, false);
        },
        [this] { showPictures(); });
    if (!started)
        busy();
}

void TerminalCommands::showPictures()
{
    // Declared outside the block because the dialog uses it by reference and must be destroyed
    // first.
    HeldPictures terminal(w_, held_, w_.programSettings().DBConnection);
    {
        TFrmAttPic dialog(w_.dm().MemAttPic, terminal, QDir(ProgramDir()).filePath(QStringLiteral("AttPic")),
                          &w_.prompter(), w_.language(), w_.fontSet(), w_.infoCaption(), w_.confirmCaption(),
                          w_.window());
        w_.runDialog(dialog);
    }
    held_->release();
}

void TerminalCommands::S_UnitInfoClick()
{
    BatchRow row;
    // Face terminals are served too, through their SDK.
    if (!takeSelected(row, true))
        return;
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    // No feature number is passed, because the information dialog is not limited to models with a
    // certain feature.
    const bool started = held_->start(
        w_, [row, env, host](OperationContext& ctx) { return OpenRowLink(ctx, *host, row, env); },
        [this, row] { showUnitInfo(row); });
    if (!started)
        busy();
}

void TerminalCommands::showUnitInfo(const BatchRow& row)
{
    HeldTerminal* held = held_;
    TWindowHost* host = &w_.host();
    TerminalListModel* list = &w_.terminals();
    TFrmUnitInfo::Hooks hooks;
    hooks.read = [held, host, list, row](std::function<void(const UnitInfoReading&)> done) {
        // The row as it stands now: a model read since the opening is in its cache.
        const int i = list->indexOfKey(row.key);
        // The key no longer resolves when the row was removed from the list meanwhile; the copy
        // taken at the opening is used then.
        const TerminalRow now = i < 0 ? row.row : list->row(i);
        Ask<UnitInfoReading>(
            held,
            [host, key = row.key, caption = now.caption(), face = row.row.isFace(),
             model = now.ModelName](CommandSession& s, UnitInfoReading& r) {
                // Failures are counted inside the reading, so the job always reports true and
                // false can only mean that it did not run.
                r = ReadUnitInfo(s, *host, key, caption, face, model);
                return true;
            },
            [done](bool ran, const UnitInfoReading& r) {
                if (ran) {
                    done(r);
                    return;
                }
                // A request that did not run is shown as a reading with one failure and no fields,
                // so the dialog gets an answer in either case.
                UnitInfoReading none;
                none.failures = 1;
                done(none);
            });
    };
    {
        TFrmUnitInfo dialog(std::move(hooks), row.row.isFace(), w_.programSettings().BaseSet.DeviceType,
                            &w_.prompter(), w_.language(), w_.fontSet(), w_.infoCaption(), w_.window());
        w_.runDialog(dialog);
    }
    held_->release();
}

void TerminalCommands::S_MachineNumberClick()
{
    BatchRow row;
    if (!takeSelected(row))
        return;
    TWindowHost* host = &w_.host();
    const BatchEnv env = w_.batchEnv();
    auto opened = std::make_shared<MachineNumberOpening>();
    const bool started = held_->start(
        w_,
        [row, env, host, opened](OperationContext& ctx) {
            // Only the link is opened here. The feature is not a condition for this dialog; it
            // selects the command further down.
            if (!OpenRowLink(ctx, *host, row, env))
                return false;
            CommandSession s(ctx, env.lang);
            const QString caption = row.row.caption();
            const qint64 sid = s.machine().ClientID;
            // Asked of the terminal every time: the command depends on it.
            if (!GetModelName(s, caption, sid)) {
                // Returning false means that no dialog follows, so the link has to be closed
                // before leaving.
                ctx.link().CloseLink();
                host->markRow(row.key, false);
                return false;
            }
            // With the feature the number is read by GetMachineSID, without it by GetMachineSIDEx,
            // matching the choice made when it is set.
            const bool plain = HasModelFeature(s.machine().ModelName, kMachineNumberFeature);
            QString number;
            if (plain ? GetMachineSID(s, caption, number, sid) : GetMachineSIDEx(s, caption, number, sid)) {
                opened->number = number;
            } else {
                // A number that cannot be read does not stop the command: true is still returned,
                // and the dialog opens with an empty number.
                opened->readFailed = true;
                host->markRow(row.key, false);
            }
            // The dialog is shown with the link closed; setting the number opens it again.
            ctx.link().CloseLink();
            return true;
        },
        [this, row, opened] {
            if (opened->readFailed)
                w_.prompter().info(w_.window(), w_.infoCaption(),
                                   w_.language().message(QLatin1String(kInfoFailed.key), QString::fromUtf8(kInfoFailed.text)));
            showMachineNumber(row, opened->number);
        });
    if (!started)
        busy();
}

void TerminalCommands::showMachineNumber(const BatchRow& row, const QString& number)
{
    HeldTerminal* held = held_;
    TWindowHost* host = &w_.host();
    TFrmSetMachineNumber::Hooks hooks;
    // Checked against the database on this thread, with no request to the terminal.
    hooks.taken = [this](qint64 n, QString* error) { return MachineNumberTaken(w_.dm(), n, error); };
    hooks.set = [this, held, host, row](qint64 n, std::function<void(MachineNumberResult)> done) {
        Ask<MachineNumberResult>(
            held,
            [host, row, n](CommandSession& s, MachineNumberResult& r) {
                r = SetTerminalMachineNumber(s, *host, row, n);
                return true;
            },
            [this, row, n, done](bool, const MachineNumberResult& r) {
                // The database and the list follow only after the terminal has accepted the
                // number, so a failed attempt leaves both unchanged. They are updated before the
                // dialog hears of the result.
                if (r == MachineNumberResult::Set)
                    storeMachineNumber(row, n);
                done(r);
            });
    };
    {
        TFrmSetMachineNumber dialog(std::move(hooks), number, &w_.prompter(), w_.language(), w_.fontSet(),
                                    w_.infoCaption(), w_.window());
        w_.runDialog(dialog);
    }
    held_->release();
}

void TerminalCommands::storeMachineNumber(const BatchRow& row, qint64 number)
{
    // The terminal's own row, by its terminal number; the list shows the number as stored.
    QString error;
    if (!StoreMachineNumber(w_.dm(), row.row.ClientNumber, number, &error))
        w_.prompter().error(w_.window(), w_.infoCaption(), error);
    TerminalListModel& list = w_.terminals();
    // Looked up by key because the list may have changed while the dialog was open; a removed row
    // is skipped.
    const int i = list.indexOfKey(row.key);
    if (i >= 0)
        list.setColumn(i, ColClientID, QString::number(number));
}

}  // namespace quorvel
