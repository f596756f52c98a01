#pragma once
// The main window: the ribbon of commands, the terminal list above four stacked
// views (log memo, live records, staff, record query), the status bar with
// progress and stop. Start-up and shutdown run in the fixed order of Lifecycle.

#include "BatchRunner.h"
#include "CommLog.h"
#include "FaceSdk.h"
#include "InboundServer.h"
#include "Database.h"
#include "DownloadSchedule.h"
#include "RecordCommands.h"
#include "Language.h"
#include "Lifecycle.h"
#include "Operation.h"
#include "Prompter.h"
#include "Settings.h"
#include "TerminalList.h"
#include "VoiceThread.h"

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
struct RibbonBar;
struct RibbonItem;

class TFrmMain : public QMainWindow, private MainWindowSteps {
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

    QAction* action(const QString& name) const { return actions_.value(name); }
    const Language& language() const { return lang_; }
    const ProgramSettings& settings() const { return settings_; }
    const TFontSet& fontSet() const { return FontSet; }
    const QString& infoCaption() const { return InfoCaption; }
    const QString& confirmCaption() const { return ConfirmCaption; }
    QString schemeName() const { return scheme_; }
    // Monitoring runs while its start command is disabled.
    bool monitoringOn() const;
    QTimer* timer1() const { return Timer1; }
    TPopUp* popUp() const { return PopUp; }
    TDM& dm() { return DM; }
    // The text slot of the speech thread (VoiceText).
    VoiceSlot& voiceText() { return VoiceText; }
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
    // The number of checked rows; records LastCheckedIndex.
    int CountCheckedTerminals();
    int lastCheckedIndex() const { return LastCheckedIndex; }
    // The highlighted row, -1 for none.
    int selectedRow() const;
    void selectRow(int index);

    // The operation thread with its link; one operation at a time.
    OperationThread& operations() { return *Operations; }
    Server& inboundServer() { return *server_; }
    FaceControl& faceControl() { return face_; }
    // The unattended run: reads the new records of every checked terminal and
    // waits for the end. The exit status of the program afterwards: 0 every
    // terminal was read, 1 the database did not open, 2 a terminal failed,
    // 3 the administrator login could not be passed.
    bool ReadAllMachinesUnattended();
    int exitCode() const { return exitCode_; }
    // The clock of the schedule and the monitoring stamps (tests set one).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    QTimer* timer3() const { return Timer3; }
    QString nextDownloadTime() const { return NextDownloadTime; }
    bool operationRunning() const;
    // Runs a batch member over the checked terminals: refusal, confirmation,
    // progress, stop and end texts. False when it did not start.
    bool RunBatch(const BatchMember& member);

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
    void cxTreeView1Click();
    void S_OPClick();

    void LoadTerminalList();
    void cxTreeView2Click();
    void cxListView1Click();
    void cxListView1DblClick();
    void dxPopupMenu1Popup();
    void S_AllClick();
    void S_OtherClick();
    void S_SyncTimeClick();
    void S_InitClick();
    void SP_StopClick();
    void S_AddCClick();
    void S_ModifyCClick();
    void S_DelCClick();
    // Connects to the selected terminal once and marks its row; false when
    // the check could not start.
    bool CheckSelectedMachine();
    void S_BaseSetClick();
    void S_DBClick();
    void S_AutoDownClick();
    void S_ReadRecClick();
    void S_ReadNewRecClick();
    void S_DelRecClick();
    void S_StartClick();
    void S_EndClick();
    void Timer1Timer();
    void Timer3Timer();
    void LoadAutoDownloadTimes();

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
    void loadAutoDownloadTimes() override { LoadAutoDownloadTimes(); }
    void runUnattended() override { ReadAllMachinesUnattended(); }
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

    void buildWindow();
    QWidget* buildRibbon();
    QWidget* buildBar(const RibbonBar& bar);
    QAction* makeAction(const QString& name, const QString& caption);
    void addField(QWidget* parent, QBoxLayout* layout, const RibbonItem& item);
    void applyScheme(const QString& name);
    void applyMainCaption();
    void closeRecordQuery();
    void endMonitoringAndTimer();
    void setGridColumnVisible(QTableView* grid, const QString& column, bool visible);
    QString settingsPath() const;

    void fillTerminalList(int groupNode);
    quint16 commPasswordKey() const;
    QString busyText() const;
    int runDialog(QDialog& dialog);
    void setWindowLocked(bool locked);
    void detectDeviceFamily();
    void refreshKnownTerminals();
    void inboundOnline(qint64 machineNumber, const QString& address, const QDateTime& at);
    void inboundOffline(qint64 machineNumber, const QDateTime& at);
    void applyLinkSettings();
    void operationEnded(bool completed);
    bool startCheck(bool adding, int waitBeforeMs);
    void replaceComboItems(QComboBox* combo, const QString& key);
    SaveResult saveTerminal(const TerminalEdit& edit, bool adding, QString* error);
    QString applyBaseSettings(const TBaseSet& next);
    BatchEnv batchEnv() const;
    bool runRecordCommand(RecordCommandKind kind);
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }
    void addToCounter(const char* edit);
    bool unattended() const { return hasCommandLineParameter() || autoDownloadSet(); }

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
    QComboBox* C_DeviceType = nullptr;
    QTimer* Timer1 = nullptr;
    TPopUp* PopUp = nullptr;
    VoiceSlot VoiceText;
    std::unique_ptr<TVoiceThread> VoiceThread;

    std::function<QString(int)> listenPortHandler_;
    std::function<int(QDialog&)> dialogRunner_;
    // What the running operation needs at its end.
    struct Running {
        enum class Kind { None, Batch, Check, Records } kind = Kind::None;
        RecordCommandKind records = RecordCommandKind::ReadNew;
        std::shared_ptr<RecordRunOutcome> recordOutcome;
        BatchMember member;
        std::shared_ptr<BatchOutcome> outcome;
        std::shared_ptr<bool> linkOpened;
        bool adding = false;
    };
    Running running_;
    bool linkSettingsPending_ = false;
    // The day's exchange log, the inbound server and the face control serve the
    // operation thread's link, so they outlive it.
    std::unique_ptr<CommLog> commLog_;
    std::unique_ptr<Server> server_;
    FaceControl face_;
    bool knownTerminalsPending_ = false;
    StaffPanel* staff_ = nullptr;
    RecordQuery* records_ = nullptr;
    ExportCommand* export_ = nullptr;
    bool exportRunning_ = false;
    std::unique_ptr<TRecordSink> recordSink_;
    DownloadSchedule schedule_;
    QTimer* Timer3 = nullptr;
    QString NextDownloadTime;
    int exitCode_ = 0;
    std::function<QDateTime()> clock_;
    // Declared last: the operation thread ends before anything it reports to goes.
    std::unique_ptr<TWindowHost> Host_;
    std::unique_ptr<OperationThread> Operations;
};

}  // namespace quorvel
