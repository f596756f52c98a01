/*
 * Opens the staff dialogs with the services they need and refreshes the staff panel after them.
 * Adding and modifying share openEditor(), and only the presence of a record tells them apart. The
 * editor gets a pointer to templates_ and a callback to loadTemplates(), which reads the
 * fingerprint list on the operation thread and merges it in when that ends. Since templates_
 * belongs to this object, the list is kept from one editor to the next.
 */
#include "StaffEditCommands.h"

#include "FrmEditUser.h"
#include "FrmSetPower.h"
#include "ProgramDir.h"
#include "StaffPanel.h"

namespace quorvel {

StaffEditCommands::StaffEditCommands(WindowServices& w, StaffPanel& staff, QObject* parent)
    : QObject(parent), w_(w), staff_(staff)
{
}

void StaffEditCommands::addCommands(CommandTable& table)
{
    table.add(QStringLiteral("S_AddU"), [this] { S_AddUClick(); });
    table.add(QStringLiteral("S_ModifyU"), [this] { S_ModifyUClick(); });
    table.add(QStringLiteral("S_SetPower"), [this] { S_SetPowerClick(); });
    table.add(QStringLiteral("S_Copypower"), [this] { S_CopyPowerClick(); });
}

DialogEnv StaffEditCommands::dialogEnv()
{
    DialogEnv env;
    env.dm = &w_.dm();
    env.lang = &w_.language();
    env.font = w_.fontSet();
    env.prompter = &w_.prompter();
    env.infoCaption = w_.infoCaption();
    env.confirmCaption = w_.confirmCaption();
    env.runDialog = [this](QDialog& d) { return w_.runDialog(d); };
    return env;
}

void StaffEditCommands::S_AddUClick()
{
    openEditor(std::nullopt);
}

void StaffEditCommands::S_ModifyUClick()
{
    // The editor edits the staff member of the grid's one selected row, and none without it.
    const QString userid = staff_.currentUserid();
    if (userid.isEmpty())
        return;
    QString error;
    // A missing record has two meanings: with an error text the read failed and the operator is
    // told, without one the row no longer exists and the grid is just refreshed.
    std::optional<StaffRecord> record = LoadStaffRecord(w_.dm().database(), userid, &error);
    if (!record) {
        if (!error.isEmpty())
            w_.prompter().error(w_.window(), w_.infoCaption(), error);
        // The row went meanwhile: the grid shows what is there now.
        staff_.refresh();
        return;
    }
    openEditor(std::move(record));
}

void StaffEditCommands::openEditor(std::optional<StaffRecord> record)
{
    const TBaseSet& base = w_.programSettings().BaseSet;
    TFrmEditUser::Env env;
    // Assigns only the DialogEnv part of env; the members that the editor's own Env adds are
    // filled in below.
    static_cast<DialogEnv&>(env) = dialogEnv();
    env.programDir = ProgramDir();
    env.family = base.DeviceType;
    env.reverseCard = base.ReverseCardNumber;
    env.enable1N = base.Enable1N;
    TerminalListModel& list = w_.terminals();
    // The terminals are passed as client numbers rather than list indexes, taken as they are
    // checked when the editor opens.
    for (int i : list.checkedIndexes())
        env.checkedTerminals << list.row(i).ClientNumber;
    env.treeDeptId = staff_.selectedDeptId();
    env.detectReader = detect_;
    env.templates = &templates_;
    // Passed as a function instead of a copied bool, because a load can finish while the editor is
    // open.
    env.templatesLoaded = [this] { return w_.programSettings().BaseSet.TemplatesLoaded; };
    env.loadTemplates = [this](std::shared_ptr<TemplateEngine> engine) { loadTemplates(std::move(engine)); };
    env.prompts = prompts_;
    env.clock = clock_;
    env.camera = camera_;
    TFrmEditUser dialog(std::move(env), std::move(record), w_.window());
    w_.runDialog(dialog);
    staff_.refresh();
}

void StaffEditCommands::loadTemplates(std::shared_ptr<TemplateEngine> engine)
{
    // Another run holds the operation thread: the list is loaded another time.
    if (!engine || w_.operationRunning())
        return;
    const Language& lang = w_.language();
    const QString dir = ProgramDir();
    // Shared by the worker, which fills it, and the completion handler, which reads it; it has to
    // outlive this function, which returns while the load may still be running.
    auto load = std::make_shared<TemplateLoad>();
    const bool started = w_.startOperation(
        [engine, dir, load](OperationContext& ctx) {
            ctx.progress(0, 100);
            *load = LoadTemplateList(
                dir, *engine, [&ctx] { return ctx.stopRequested(); }, [&ctx](int position) { ctx.progress(position, 100); });
        },
        [this, load](bool completed) {
            w_.setStopEnabled(false);
            // Both the operation and the loader must report completion. Otherwise the partial
            // result is dropped, and templates_ and TemplatesLoaded stay as they were.
            if (!completed || !load->completed) {
                w_.setStatusText(QString());
                w_.setProgress(0, 100);
                return;
            }
            // Fingers enrolled while the files were read stay in the list.
            TemplateList list = std::move(load->list);
            // The current entries are appended to the list read from the files, and templates_ is
            // replaced only once the combined list is ready.
            list.append(templates_);
            templates_ = std::move(list);
            w_.programSettings().BaseSet.TemplatesLoaded = true;
            w_.setProgress(100, 100);
            w_.setStatusText(w_.language().message(QStringLiteral("Msg154"), QStringLiteral("加载指纹模板完成")));
        });
    // The stop button is enabled only for an operation that started, because the completion
    // handler is what disables it again.
    if (!started)
        return;
    w_.setStatusText(lang.message(QStringLiteral("Msg153"), QStringLiteral("正在加载指纹模板...")));
    w_.setStopEnabled(true);
}

void StaffEditCommands::S_SetPowerClick()
{
    const QStringList ids = staff_.selectedUserids();
    TFrmSetPower dialog(w_.dm(), w_.language(), w_.fontSet(), &w_.prompter(), w_.infoCaption(), ids, w_.window());
    // Existing rights are loaded only for a single selected person; with none or several selected
    // the dialog gets an empty id.
    dialog.LoadUserRights(ids.size() == 1 ? ids.first() : QString());
    w_.runDialog(dialog);
    if (dialog.saved())
        staff_.refreshTerminals();
}

void StaffEditCommands::S_CopyPowerClick()
{
    TFrmCopyPower dialog(dialogEnv(), staff_.selectedUserids(), w_.window());
    w_.runDialog(dialog);
    if (dialog.copied())
        staff_.refresh();
}

}  // namespace quorvel
