// quorvel: the PC-side management and communication program for attendance
// and access-control terminals.

#include "FrmMain.h"
#include "InboundServer.h"
#include "IniFile.h"
#include "Language.h"
#include "ProgramDir.h"
#include "Prompter.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "StartOptions.h"

#include <QApplication>

#include <exception>

namespace {

int run(int argc, char* argv[], bool unattended, quorvel::Prompter* prompter)
{
    QApplication app(argc, argv);
    quorvel::TFrmMain::setApplicationTitle(QStringLiteral("Quorvel 管理软件"));

    quorvel::TFrmMain form(prompter);
    QStringList params = QApplication::arguments();
    params.removeFirst();
    form.setCommandLine(params);
    const quorvel::CreateResult created = form.FormCreate();
    unattended = unattended || !params.isEmpty() || form.settings().AutoDownload == 1;
    if (created == quorvel::CreateResult::EndProgram)
        return unattended ? quorvel::ExitLoginNeeded : 0;
    // An unattended start that cannot reach its database ends at once, so a
    // scheduler learns of it.
    if (unattended && created != quorvel::CreateResult::Ready)
        return form.exitCode();
    form.showMaximized();
    if (form.FormShow() == quorvel::ShowResult::Terminate)
        return form.exitCode();
    return app.exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    using namespace quorvel;
    const QStringList parameters = ProgramParameters(argc, argv);
    SetProgramDir(ComputeProgramDir());
    const ProgramSettings stored = ReadProgramSettings(IniFile(SettingsPath(ProgramDir())), ProgramDir());
    // The texts of the start come from the stored language, which also takes
    // part in the ANSI code page from here on.
    const Language language = StartLanguage(ProgramDir(), stored.Language);
    UseLanguageOptions(language);

    switch (RequestOf(parameters)) {
    case StartRequest::Usage:
        WriteLine(stdout, UsageText(language));
        return 0;
    case StartRequest::Version:
        WriteLine(stdout, VersionLine());
        return 0;
    case StartRequest::Run:
        break;
    }

    const bool unattended = !parameters.isEmpty() || stored.AutoDownload == 1;
    SingleInstance instance(ProgramDir());
    switch (instance.acquire()) {
    case SingleInstance::State::Held:
        break;
    case SingleInstance::State::OtherCopy:
        // A second copy ends at once, without a word, unless a scheduler started
        // it: that one must learn that nothing was read.
        if (!unattended)
            return 0;
        WriteLine(stderr, AnotherCopyText(language));
        return ExitAnotherCopy;
    case SingleInstance::State::Unavailable:
        qWarning("no lock file can be made in %s; a second copy would not be noticed",
                 qPrintable(ProgramDir()));
        break;
    }
    // Each terminal connected in holds a descriptor; the inbound server's cap
    // keeps a reserve of them below this limit for the log and the database.
    RaiseDescriptorLimit();
    ChoosePlatformForUnattendedStart(unattended);

    // An unattended start shows no box: nobody would be there to close it.
    std::unique_ptr<Prompter> quiet;
    if (unattended)
        quiet = std::make_unique<StderrPrompter>();
    try {
        return run(argc, argv, unattended, quiet.get());
    } catch (const std::exception& e) {
        qCritical("%s", e.what());
    } catch (...) {
        qCritical("the start failed");
    }
    return ExitStartFailed;
}
