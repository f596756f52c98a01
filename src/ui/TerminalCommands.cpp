#include "TerminalCommands.h"

#include "ComparePictures.h"
#include "CountCommands.h"
#include "FrmAttPic.h"
#include "FrmDownLoadLog.h"
#include "FrmMessage.h"
#include "HeldTerminal.h"
#include "MachineLogDownload.h"
#include "MessageCommands.h"
#include "ProgramDir.h"
#include "Staff.h"
#include "WindowHost.h"

#include <QDir>
#include <QPointer>

#include <memory>

namespace quorvel {

namespace {

constexpr int kMessageFeature = 9;
// Feature 6: the model keeps comparison pictures; feature 13: it keeps an operation log.
constexpr int kPicturesFeature = 6;
constexpr int kLogFeature = 13;

// The caption of the dialog's lines: the terminal's number, then its name in brackets.
QString HeldCaption(CommandSession& s)
{
    const TMachineInfo& m = s.machine();
    return QString::number(m.ClientNumber) + u'[' + m.ClientName + u']';
}

// One request to the held terminal: the routine's result and what it read
// come back to done on this thread (false when the terminal is no longer held).
template <typename Result>
void Ask(HeldTerminal* held, std::function<bool(CommandSession&, Result&)> job,
         std::function<void(bool, const Result&)> done)
{
    auto ok = std::make_shared<bool>(false);
    auto result = std::make_shared<Result>();
    held->post([ok, result, job](CommandSession& s) { *ok = job(s, *result); },
               [ok, result, done](bool ran) { done(ran && *ok, *result); });
}

// The stored form of a row's machine number: the number in decimal.
QString ClientIdText(const TerminalRow& row)
{
    bool ok = false;
    const qint64 id = row.ClientID.trimmed().toLongLong(&ok);
    return ok ? QString::number(id) : row.ClientID.trimmed();
}

// The pictures dialog's requests to the held terminal. Each opens a
// connection of the operation thread to the database for the staff names.
class HeldPictures : public QObject, public CompareImageTerminal {
public:
    HeldPictures(WindowServices& w, HeldTerminal* held, QString connection)
        : w_(w), held_(held), connection_(std::move(connection))
    {
    }

    bool readList(Progress progress, std::function<void(bool, const QList<MemAttPicRow>&)> done) override
    {
        const Progress post = onThisThread(std::move(progress));
        const QString connection = connection_;
        return ask<QList<MemAttPicRow>>(
            [post, connection](CommandSession& s, QList<MemAttPicRow>& rows) {
                return withDatabase(s, connection, [&](TDM& db) {
                    ComparePictures p(s, db.database());
                    p.progress = post;
                    const bool ok = p.ReadCompareImageList(HeldCaption(s), s.machine().ClientID);
                    rows = p.rows;
                    return ok;
                });
            },
            std::move(done));
    }

    bool readPictures(const QList<CompareImageJob>& jobs, Progress progress, std::function<void(bool, int)> done) override
    {
        const QString connection = connection_;
        return each(static_cast<int>(jobs.size()), std::move(progress), std::move(done),
                    [jobs, connection](CommandSession& s, int i) {
                        return withDatabase(s, connection, [&](TDM& db) {
                            ComparePictures p(s, db.database());
                            return p.ReadCapturedImage(HeldCaption(s), jobs[i].key, s.machine().ClientID, jobs[i].file);
                        });
                    });
    }

    bool deletePictures(const QStringList& keys, Progress progress, std::function<void(bool, int)> done) override
    {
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
        if (!db.open(connection)) {
            s.context().log(HeldCaption(s), db.lastError());
            return false;
        }
        return work(db);
    }

    // A report of the operation thread, carried to this thread.
    Progress onThisThread(Progress progress)
    {
        if (!progress)
            return {};
        QPointer<QObject> self(this);
        return [self, progress](int position, int maximum) {
            QMetaObject::invokeMethod(
                self.data(), [progress, position, maximum] { progress(position, maximum); }, Qt::QueuedConnection);
        };
    }

    template <typename Result>
    bool ask(std::function<bool(CommandSession&, Result&)> job, std::function<void(bool, const Result&)> done)
    {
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
        return ask<int>(
            [n, post, step](CommandSession& s, int& count) {
                for (count = 0; count < n && !s.context().stopRequested(); ++count) {
                    if (!step(s, count))
                        return false;
                    if (post)
                        post(count + 1, n);
                }
                return count == n;
            },
            [done](bool ok, const int& count) { done(ok, count); });
    }

    WindowServices& w_;
    HeldTerminal* held_;
    QString connection_;
};

}  // namespace

TerminalCommands::TerminalCommands(WindowServices& w, QObject* parent)
    : QObject(parent), w_(w), held_(new HeldTerminal(this))
{
}

void TerminalCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_Message"), [this] { S_MessageClick(); });
    table.add(QStringLiteral("S_DownLoadLog"), [this] { S_DownLoadLogClick(); });
    table.add(QStringLiteral("S_ListLog"), [this] { S_ListLogClick(); });
    table.add(QStringLiteral("S_AttPic"), [this] { S_AttPicClick(); });
}

bool TerminalCommands::takeSelected(BatchRow& row)
{
    const int i = w_.selectedRow();
    if (i < 0)
        return false;
    TerminalListModel& rows = w_.terminals();
    if (rows.row(i).isFace()) {
        w_.prompter().info(w_.window(), w_.infoCaption(),
                           w_.language().message(QStringLiteral("Msg99"), QStringLiteral("该机型无此功能")) +
                               QStringLiteral(" MienTrak"));
        return false;
    }
    if (w_.operationRunning()) {
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return false;
    }
    row = {rows.keyAt(i), rows.row(i)};
    return true;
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
    const bool started = held_->start(
        w_,
        [row, env, host, model](OperationContext& ctx) {
            // The version read picks the message form of this terminal.
            if (!OpenSelectedTerminal(ctx, *host, row, env, kMessageFeature, true))
                return false;
            *model = ctx.link().CurMachine.ModelName;
            return true;
        },
        [this, model] { showMessages(*model); });
    if (!started)
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
}

void TerminalCommands::showMessages(const QString& model)
{
    HeldTerminal* held = held_;
    TFrmMessage::Hooks hooks;
    hooks.readIndex = [held](std::function<void(bool, const QList<MemMessageRow>&)> done) {
        Ask<QList<MemMessageRow>>(held, [](CommandSession& s, QList<MemMessageRow>& rows) {
            return ReadMessageIndex(s, HeldCaption(s), rows, s.machine().ClientID);
        }, std::move(done));
    };
    hooks.readText = [held](int slot, std::function<void(bool, const QString&)> done) {
        Ask<QString>(held, [slot](CommandSession& s, QString& text) {
            return ReadMessage(s, HeldCaption(s), static_cast<quint8>(slot), text, s.machine().ClientID);
        }, std::move(done));
    };
    hooks.add = [held](const ShortMessage& m, std::function<void(bool)> done) {
        Ask<bool>(held, [m](CommandSession& s, bool&) { return AddMessage(s, HeldCaption(s), m, s.machine().ClientID); },
                  [done](bool ok, const bool&) { done(ok); });
    };
    hooks.remove = [held](int slot, std::function<void(bool)> done) {
        Ask<bool>(held, [slot](CommandSession& s, bool&) {
            return DeleteMessage(s, HeldCaption(s), static_cast<quint8>(slot), s.machine().ClientID);
        }, [done](bool ok, const bool&) { done(ok); });
    };
    hooks.staffExists = [this](const QString& userid) { return StaffExists(w_.dm().database(), userid); };
    hooks.staffNames = [this](const QString& userid) {
        const StaffNames n = StaffNamesOf(w_.dm().database(), userid);
        return qMakePair(n.dept, n.name);
    };
    {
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
    if (!started) {
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
        return;
    }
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
    if (!held_->start(w_, [](OperationContext&) { return true; }, [this, clientId] { showLogViewer(clientId); }))
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
}

void TerminalCommands::showLogViewer(const QString& clientId)
{
    {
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
            return OpenSelectedTerminal(ctx, *host, row, env, kPicturesFeature, false);
        },
        [this] { showPictures(); });
    if (!started)
        w_.prompter().info(w_.window(), w_.infoCaption(), w_.busyText());
}

void TerminalCommands::showPictures()
{
    HeldPictures terminal(w_, held_, w_.programSettings().DBConnection);
    {
        TFrmAttPic dialog(w_.dm().MemAttPic, terminal, QDir(ProgramDir()).filePath(QStringLiteral("AttPic")),
                          &w_.prompter(), w_.language(), w_.fontSet(), w_.infoCaption(), w_.confirmCaption(),
                          w_.window());
        w_.runDialog(dialog);
    }
    held_->release();
}

}  // namespace quorvel
