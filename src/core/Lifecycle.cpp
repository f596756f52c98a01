#include "Lifecycle.h"

#include <exception>

namespace quorvel {

CreateResult RunFormCreate(MainWindowSteps& s)
{
    s.setVersionText();
    s.forceDateTimeFormats();
    s.alignViews();
    s.createSharedObjects();
    s.fillLanguageCombo();
    s.loadSettings();
    s.clearTemplatesLoaded();
    // Without its folders the program cannot keep templates or logs; it stays up
    // without the database, but the login is still asked first.
    const bool foldersOk = s.prepareFolders();
    s.readAnsiCodePage();
    s.initCodeTables();
    if (!s.adminLogin())
        return CreateResult::EndProgram;
    if (!foldersOk)
        return CreateResult::NoDatabase;
    if (!s.openDatabase()) {
        s.reportDatabaseFailure();
        return CreateResult::NoDatabase;
    }
    s.markDatabaseOpen();
    s.upgradeDatabase();
    s.loadTerminalList();
    s.loadStatusTable();
    s.loadAutoDownloadTimes();
    s.expandGroupTree();
    s.setTcpReadTimeout();
    s.startSpeech();
    // A port already in use only means no inbound terminals this run.
    try {
        s.startInboundServer();
    } catch (const std::exception&) {
    }
    return CreateResult::Ready;
}

ShowResult RunFormShow(MainWindowSteps& s)
{
    if (!s.databaseOpen())
        return ShowResult::Shown;
    s.initFaceControl();
    s.openLiveRecords();
    s.loadDeptTree();
    s.reopenRecStatus();
    s.loadExportSettings();
    s.applyDeviceFamily();
    s.ensureUserCtrlLog();
    if (s.hasCommandLineParameter() || s.autoDownloadSet()) {
        // Whatever happens in the run, the program ends afterwards.
        try {
            s.runUnattended();
        } catch (...) {
        }
        return ShowResult::Terminate;
    }
    return ShowResult::Shown;
}

bool RunFormClose(MainWindowSteps& s)
{
    if (!s.confirmExit())
        return false;
    s.endMonitoring();
    // The settings are written before anything below can fail.
    s.saveCloseSettings();
    s.freePopUp();
    try {
        s.stopSpeech();
    } catch (...) {
    }
    try {
        s.disconnectInbound();
    } catch (...) {
    }
    try {
        s.stopInboundServer();
    } catch (...) {
    }
    return true;
}

void RunFormDestroy(MainWindowSteps& s)
{
    try {
        s.releaseFaceControl();
    } catch (...) {
    }
}

}  // namespace quorvel
