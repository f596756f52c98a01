#pragma once
// The main window: the ribbon of commands, the terminal list above four stacked
// views (log memo, live records, staff, record query), the status bar with
// progress and stop. Start-up and shutdown run in the fixed order of Lifecycle.
//
// The window is a frame: it builds the views, runs the start-up and close
// steps and wires each command, from one CommandTable, to the unit that owns
// its area (terminal list, registry, settings, batch commands, downloads,
// staff, record query, export). The units reach the window only through
// WindowServices.

#include "BatchRunner.h"
#include "CommandTable.h"
#include "CommLog.h"
#include "FaceSdk.h"
#include "InboundServer.h"
#include "Database.h"
#include "Language.h"
#include "Lifecycle.h"
#include "Operation.h"
#include "Prompter.h"
#include "Settings.h"
#include "TerminalList.h"
#include "VoiceThread.h"
#include "WindowServices.h"

#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QBoxLayout;
class QComboBox;
class QDialog;
class QListView;
class QMenu;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QTimer;
class QTableView;
class QTreeView;
class QTreeWidget;

namespace quorvel {

class TPopUp;
class TWindowHost;
class TRecordSink;
class ExportCommand;
class RecordQuery;
class StaffPanel;
class StaffTransferCommands;
class AttendanceStatusCommands;
class StaffEditCommands;
class BatchCommands;
class DownloadCommands;
class RecordTestCommands;
class RemoteEnrolTest;
class RegistryCommands;
class SettingsCommands;
class TerminalPanel;
class TerminalCommands;
class NetworkSettingsCommands;
class UsbDiskCommands;

class TFrmMain : public QMainWindow, private MainWindowSteps, private WindowServices {
    Q_OBJECT

public:
    // The prompter shows every message box; null gives the real boxes.
    explicit TFrmMain(Prompter* prompter = nullptr, QWidget* parent = nullptr);
    ~TFrmMain() override;

    CreateResult FormCreate();
    ShowResult FormShow();

    // Parameters left after Qt's own options; any one starts the unattended run.
    void setCommandLine(const QStringList& args) { commandLine_ = args; }
    // The administrator login; returns false when it failed or was cancelled.
    void setLoginHandler(std::function<bool()> handler) { loginHandler_ = std::move(handler); }

    QAction* action(const QString& name) const override { return actions_.value(name); }
    // Every command's name with a handler.
    const CommandTable& commands() const { return commands_; }
    const Language& language() const override { return lang_; }
    const ProgramSettings& settings() const { return settings_; }
    const TFontSet& fontSet() const override { return FontSet; }
    QString infoCaption() const override { return InfoCaption; }
    QString confirmCaption() const override { return ConfirmCaption; }
    QString schemeName() const { return scheme_; }
    // Monitoring runs while its start command is disabled.
    bool monitoringOn() const;
    QTimer* timer1() const;
    TPopUp* popUp() const { return PopUp; }
    TDM& dm() override { return DM; }
    // The text slot of the speech thread (VoiceText).
    VoiceSlot& voiceText() { return *VoiceText; }
    // What the speech thread speaks through; empty (the default) is the system's engine.
    void setSpeechEngine(std::function<void(const QString&)> speak) { speechEngine_ = std::move(speak); }
    bool speechRunning() const { return VoiceThread && VoiceThread->isRunning(); }
    void setDeviceType(int deviceType) { settings_.BaseSet.DeviceType = deviceType; }
    bool databaseOpen() const override { return DatabaseOpen; }
    // The application title (the taskbar text of the original), kept apart from
    // Qt's display name, which Qt would append to every window title.
    static QString applicationTitle();
    static void setApplicationTitle(const QString& title);

    QString ReadLangString(const QString& section, const QString& key, const QString& defaultValue) const
    {
        return lang_.ReadLangString(section, key, defaultValue);
    }

    // The terminal list: the rows behind cxListView1.
    TerminalListModel& terminalList() { return *TerminalRows; }
    void LoadTerminalList();
    // The number of checked rows; records LastCheckedIndex.
    int CountCheckedTerminals() override;
    int lastCheckedIndex() const { return LastCheckedIndex; }
    // The highlighted row, -1 for none.
    int selectedRow() const override;
    void selectRow(int index) override;

    // The operation thread with its link; one operation at a time.
    OperationThread& operations() override { return *Operations; }
    Server& inboundServer() { return *server_; }
    FaceControl& faceControl() { return face_; }
    // The exit status of the unattended run: 0 every terminal was read, 1 the
    // start failed (the database did not open, for one), 2 a terminal failed
    // or the terminal list could not be read, 3 the administrator login could
    // not be passed.
    int exitCode() const { return exitCode_; }
    // The clock of the schedule and the monitoring stamps (tests set one).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    bool operationRunning() const override;

    // The command areas.
    TerminalPanel& terminalPanel() { return *terminals_; }
    RegistryCommands& registryCommands() { return *registry_; }
    SettingsCommands& settingsCommands() { return *settingsCommands_; }
    BatchCommands& batchCommands() { return *batch_; }
    TerminalCommands& terminalCommands() { return *selected_; }
    NetworkSettingsCommands& networkCommands() { return *network_; }
    DownloadCommands& downloadCommands() { return *downloads_; }
    StaffPanel& staffPanel() { return *staff_; }
    StaffTransferCommands& staffTransfers() { return *staffTransfers_; }
    StaffEditCommands& staffEdits() { return *staffEdits_; }
    UsbDiskCommands& usbDiskCommands() { return *usbDisk_; }

    // The inbound server's listening port changed (basic settings); returns
    // why it cannot listen there, or an empty text.
    void setListenPortHandler(std::function<QString(int port)> handler) { listenPortHandler_ = std::move(handler); }
    // Shows a modal dialog; null shows it with exec(). Tests drive the dialogs through it.
    void setDialogRunner(std::function<int(QDialog& dialog)> runner) { dialogRunner_ = std::move(runner); }

signals:
    // An operation has ended and the window has taken its end (texts, marks, controls).
    void operationFinished();

public slots:
    void S_ExitClick();
    void S_blueClick();
    void S_BlackClick();
    void S_SilverClick();
    void C_LanguageChange(int index);
    void dxRibbon1TabChanged(int index);
    // Shows the commands, staff-grid columns and tabs of BaseSet.DeviceType.
    void ApplyDeviceFamilyUI();
    void C_DeviceTypeChange();
    void SP_StopClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // MainWindowSteps
    void setVersionText() override;
    void fillLanguageCombo() override;
    void loadSettings() override;
    void clearTemplatesLoaded() override;
    bool prepareFolders() override;
    void readAnsiCodePage() override;
    void initCodeTables() override;
    void createSharedObjects() override;
    void startSpeech() override;
    bool adminLogin() override;
    bool openDatabase() override;
    void reportDatabaseFailure() override;
    void markDatabaseOpen() override;
    void upgradeDatabase() override;
    void loadTerminalList() override { LoadTerminalList(); }
    void setTcpReadTimeout() override { applyLinkSettings(); }
    void loadStatusTable() override;
    void expandGroupTree() override;
    void openLiveRecords() override;
    void reopenRecStatus() override;
    void ensureUserCtrlLog() override;
    bool hasCommandLineParameter() const override { return !commandLine_.isEmpty(); }
    bool autoDownloadSet() const override { return settings_.AutoDownload == 1; }
    void applyDeviceFamily() override { ApplyDeviceFamilyUI(); }
    void loadDeptTree() override;
    void loadAutoDownloadTimes() override;
    void runUnattended() override;
    void loadExportSettings() override;
    bool confirmExit() override;
    void endMonitoring() override;
    void saveCloseSettings() override;
    void freePopUp() override;
    void stopSpeech() override;
    void startInboundServer() override;
    void disconnectInbound() override;
    void stopInboundServer() override;
    void initFaceControl() override;
    void releaseFaceControl() override;

    // WindowServices
    QWidget* window() override { return this; }
    Prompter& prompter() override { return *prompter_; }
    ProgramSettings& programSettings() override { return settings_; }
    QString settingsPath() const override;
    quint16 commPasswordKey() const override;
    QDateTime now() const override { return clock_ ? clock_() : QDateTime::currentDateTime(); }
    int runDialog(QDialog& dialog) override;
    QString currentTab() const override;
    TerminalListModel& terminals() override { return *TerminalRows; }
    void appendLog(const QString& line) override;
    void setStatusText(const QString& text) override;
    void setProgress(int position, int maximum) override;
    void setStopEnabled(bool enabled) override;
    void setWindowLocked(bool locked) override;
    QString busyText() const override;
    BatchEnv batchEnv() const override;
    TWindowHost& host() override { return *Host_; }
    bool startOperation(std::function<void(OperationContext&)> work, std::function<void(bool)> ended) override;
    void applyLinkSettings() override;
    void detectDeviceFamily() override;

    void buildWindow();
    void buildCommandAreas();
    void applyScheme(const QString& name);
    void applyMainCaption();
    void setGridColumnVisible(QTableView* grid, const QString& column, bool visible);
    void setSpeech(bool on);
    void operationEnded(bool completed);
    bool unattended() const { return hasCommandLineParameter() || autoDownloadSet(); }
    // A database change succeeded: the program ends without the close question.
    void endForNewDatabase();

    Prompter* prompter_;
    std::unique_ptr<Prompter> ownPrompter_;
    std::function<bool()> loginHandler_;
    QStringList commandLine_;

    QString VersionText;
    QString InfoCaption = QStringLiteral("系统提示");
    QString ConfirmCaption = QStringLiteral("请确认...");
    bool DatabaseOpen = false;
    int LastCheckedIndex = 0;
    int AnsiCodePage_ = 1252;
    ProgramSettings settings_;
    TFontSet FontSet;
    Language lang_;
    QString scheme_ = QStringLiteral("Blue");

    TDM DM;
    QHash<QString, QAction*> actions_;
    CommandTable commands_;
    QActionGroup* schemeGroup_ = nullptr;
    QTabWidget* dxRibbon1 = nullptr;
    QComboBox* C_Language = nullptr;
    QTreeWidget* cxTreeView2 = nullptr;
    QListView* cxListView1 = nullptr;
    TerminalListModel* TerminalRows = nullptr;
    QMenu* dxPopupMenu1 = nullptr;
    QStackedWidget* Panel1 = nullptr;
    QPlainTextEdit* cx_info = nullptr;
    QTableView* cxGrid1 = nullptr;
    QWidget* Panel2 = nullptr;
    QTreeWidget* cxTreeView1 = nullptr;
    QTableView* cxGrid2 = nullptr;
    QTableView* cxGrid3 = nullptr;
    QStatusBar* SB_ = nullptr;
    QLabel* statusText_ = nullptr;
    QProgressBar* PB_ = nullptr;
    QPushButton* SP_Stop = nullptr;
    // The record area's test commands, on Panel4 but never shown.
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;  // the remote enrolment test, never shown
    QComboBox* C_DeviceType = nullptr;
    TPopUp* PopUp = nullptr;
    std::shared_ptr<VoiceSlot> VoiceText = std::make_shared<VoiceSlot>();
    std::unique_ptr<TVoiceThread> VoiceThread;
    std::function<void(const QString&)> speechEngine_;

    std::function<QString(int)> listenPortHandler_;
    std::function<int(QDialog&)> dialogRunner_;
    // The end of the running operation, taken on this thread; empty when none runs.
    std::function<void(bool completed)> operationEnd_;
    bool linkSettingsPending_ = false;
    // The day's exchange log, the inbound server and the face control serve the
    // operation thread's link, so they outlive it.
    std::unique_ptr<CommLog> commLog_;
    std::unique_ptr<Server> server_;
    FaceControl face_;
    TerminalPanel* terminals_ = nullptr;
    RegistryCommands* registry_ = nullptr;
    SettingsCommands* settingsCommands_ = nullptr;
    BatchCommands* batch_ = nullptr;
    TerminalCommands* selected_ = nullptr;
    NetworkSettingsCommands* network_ = nullptr;
    AttendanceStatusCommands* statuses_ = nullptr;
    DownloadCommands* downloads_ = nullptr;
    RecordTestCommands* recordTests_ = nullptr;
    RemoteEnrolTest* remoteEnrol_ = nullptr;
    StaffPanel* staff_ = nullptr;
    StaffTransferCommands* staffTransfers_ = nullptr;
    StaffEditCommands* staffEdits_ = nullptr;
    UsbDiskCommands* usbDisk_ = nullptr;
    RecordQuery* records_ = nullptr;
    ExportCommand* export_ = nullptr;
    bool exportRunning_ = false;
    bool closeUnasked_ = false;
    std::unique_ptr<TRecordSink> recordSink_;
    // A failure until the run says otherwise, so an exception on the way out is not a success.
    int exitCode_ = 1;
    std::function<QDateTime()> clock_;
    // Declared last: the operation thread ends before anything it reports to goes.
    std::unique_ptr<TWindowHost> Host_;
    std::unique_ptr<OperationThread> Operations;
};

}  // namespace quorvel
