#pragma once
// The fixed order in which the main window brings the system up and down. The
// window supplies each step; the order, and what stops it, live here once so
// that later steps can be filled in without reordering anything.

#include <QString>

namespace quorvel {

class MainWindowSteps {
public:
    virtual ~MainWindowSteps() = default;

    // FormCreate
    virtual void setVersionText() {}
    virtual void forceDateTimeFormats() {}
    virtual void alignViews() {}
    virtual void createSharedObjects() {}  // pop-up notifier, frame lock, inbound connection list
    virtual void fillLanguageCombo() {}
    // Reads the settings and applies the stored language. A value it cannot use
    // is reported and replaced by its default; start-up goes on.
    virtual void loadSettings() {}
    virtual void clearTemplatesLoaded() {}
    // Returns false when a folder cannot be made.
    virtual bool prepareFolders() { return true; }
    virtual void readAnsiCodePage() {}
    virtual void initCodeTables() {}
    // True when no administrator password is set or it was entered; false ends the program.
    virtual bool adminLogin() { return true; }
    virtual bool openDatabase() { return false; }
    virtual void reportDatabaseFailure() {}
    virtual void markDatabaseOpen() {}  // DatabaseOpen, OperationRunning, stop button
    virtual void upgradeDatabase() {}
    virtual void loadTerminalList() {}
    virtual void loadStatusTable() {}
    virtual void loadAutoDownloadTimes() {}
    virtual void expandGroupTree() {}
    virtual void setTcpReadTimeout() {}
    virtual void startSpeech() {}
    virtual void startInboundServer() {}

    // FormShow
    virtual bool databaseOpen() const { return false; }
    virtual void initFaceControl() {}
    virtual void openLiveRecords() {}
    virtual void loadDeptTree() {}
    virtual void reopenRecStatus() {}
    virtual void loadExportSettings() {}
    virtual void applyDeviceFamily() {}
    virtual void ensureUserCtrlLog() {}
    virtual bool hasCommandLineParameter() const { return false; }
    virtual bool autoDownloadSet() const { return false; }
    virtual void runUnattended() {}

    // FormClose
    virtual bool confirmExit() { return true; }
    virtual void endMonitoring() {}
    virtual void saveCloseSettings() {}
    virtual void freePopUp() {}
    virtual void stopSpeech() {}
    virtual void disconnectInbound() {}
    virtual void stopInboundServer() {}

    // FormDestroy
    virtual void releaseFaceControl() {}
};

enum class CreateResult {
    Ready,           // database open, everything loaded
    NoDatabase,      // the window runs empty: the database did not open, or a folder could not be made
    EndProgram,      // the administrator login failed or was cancelled
};

enum class ShowResult {
    Shown,
    Terminate,  // the unattended run has finished; the program ends
};

CreateResult RunFormCreate(MainWindowSteps& steps);
ShowResult RunFormShow(MainWindowSteps& steps);
// Returns true when the window may close.
bool RunFormClose(MainWindowSteps& steps);
void RunFormDestroy(MainWindowSteps& steps);

}  // namespace quorvel
