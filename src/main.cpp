// quorvel: the PC-side management and communication program for attendance
// and access-control terminals.

#include "FrmMain.h"
#include "InboundServer.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "StartOptions.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // A second copy ends at once, without a word.
    quorvel::SingleInstance instance;
    if (!instance.acquire())
        return 0;
    // Each terminal connected in holds a descriptor; the inbound server's cap
    // keeps a reserve of them below this limit for the log and the database.
    quorvel::RaiseDescriptorLimit();
    quorvel::SetProgramDir(quorvel::ComputeProgramDir());
    {
        const quorvel::IniFile settings(quorvel::SettingsPath(quorvel::ProgramDir()));
        const bool unattended = !quorvel::ProgramParameters(argc, argv).isEmpty()
            || quorvel::ReadProgramSettings(settings, quorvel::ProgramDir()).AutoDownload == 1;
        quorvel::ChoosePlatformForUnattendedStart(unattended);
    }

    QApplication app(argc, argv);
    quorvel::TFrmMain::setApplicationTitle(QStringLiteral("Quorvel 管理软件"));

    quorvel::TFrmMain form;
    QStringList params = QApplication::arguments();
    params.removeFirst();
    form.setCommandLine(params);
    const quorvel::CreateResult created = form.FormCreate();
    const bool unattended = !params.isEmpty() || form.settings().AutoDownload == 1;
    if (created == quorvel::CreateResult::EndProgram)
        return unattended ? 3 : 0;
    // An unattended start that cannot reach its database ends at once, so a
    // scheduler learns of it.
    if (unattended && created != quorvel::CreateResult::Ready)
        return form.exitCode() ? form.exitCode() : 1;
    form.showMaximized();
    if (form.FormShow() == quorvel::ShowResult::Terminate)
        return form.exitCode();
    return app.exec();
}
