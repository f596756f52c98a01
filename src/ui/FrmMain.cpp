/*
 * Puts the main window together from its widgets, the operation thread with its link, the inbound
 * server and the command objects, which reach the window through its WindowServices interface.
 * Long work goes to the operation thread by startOperation(); its reports come back as signals of
 * Host_, and its end arrives in operationEnded(), which frees the window for the next run.
 * Creating, showing, closing and destroying are sequences outside this class that are handed the
 * window, and many of the short methods here are single steps for them. Widgets must exist before
 * the command objects, which are given pointers and references to them.
 */
#include "FrmMain.h"

#include "AttendanceStatusCommands.h"
#include "BatchCommands.h"
#include "CodePage.h"
#include "ColorScheme.h"
#include "DeviceFamilyUi.h"
#include "DownloadCommands.h"
#include "ExportCommand.h"
#include "FrmLogin.h"
#include "GbkBig5.h"
#include "GprsCommands.h"
#include "DateTimeText.h"
#include "LanguageUi.h"
#include "ModelFeatures.h"
#include "NetworkSettingsCommands.h"
#include "Passwords.h"
#include "ParameterCommands.h"
#include "PopUp.h"
#include "ProgramDir.h"
#include "RecordQuery.h"
#include "RecordTestCommands.h"
#include "RemoteEnrolTest.h"
#include "RegistryCommands.h"
#include "Ribbon.h"
#include "RibbonView.h"
#include "SettingsCommands.h"
#include "StaffPanel.h"
#include "StaffEditCommands.h"
#include "StaffTransferCommands.h"
#include "StartOptions.h"
#include "TerminalCommands.h"
#include "TerminalPanel.h"
#include "TextFormat.h"
#include "UsbDiskCommands.h"
#include "UserRecords.h"
#include "WindowHost.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

namespace quorvel {

namespace {

// The caption used until a language supplies one, and whenever the language has no entry for it.
const char kBuiltInCaption[] = "通讯软件";
const char kApplicationTitleProperty[] = "quorvelApplicationTitle";


}  // namespace

void TFrmMain::setApplicationTitle(const QString& title)
{
    // The title lives on the application object, so it can be read without a window. With no
    // application object, setting does nothing and reading gives an empty text.
    if (qApp)
        qApp->setProperty(kApplicationTitleProperty, title);
}

QString TFrmMain::applicationTitle()
{
    return qApp ? qApp->property(kApplicationTitleProperty).toString() : QString();
}

TFrmMain::TFrmMain(Prompter* prompter, QWidget* parent)
    : QMainWindow(parent), prompter_(prompter), lang_(ProgramDir())
{
    // A prompter passed in is only borrowed and must outlive the window; without one the window
    // makes and owns its own.
    if (!prompter_) {
        ownPrompter_ = std::make_unique<Prompter>();
        prompter_ = ownPrompter_.get();
    }
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QString::fromUtf8(kBuiltInCaption));
    QFont f = font();
    f.setFamily(QStringLiteral("宋体"));
    f.setPointSize(9);
    setFont(f);
    Host_ = std::make_unique<TWindowHost>();
    commLog_ = std::make_unique<CommLog>(ProgramDir() + QStringLiteral("Log"));
    // The masks are registered before the log is handed to the server and the link, so neither can
    // write a line while they are still missing.
    RegisterStaffRecordMasks(commLog_->masks());
    RegisterParameterMasks(commLog_->masks());
    RegisterGprsMasks(commLog_->masks());
    server_ = std::make_unique<Server>();
    server_->setCommLog(commLog_.get());
    // The thread object is built on a reference to Host_, so Host_ has to be made first and stay
    // alive as long as the thread can report.
    Operations = std::make_unique<OperationThread>(*Host_);
    Operations->link().setCommLog(commLog_.get());
    // The link receives plain pointers to the log, the server and the face control. They remain
    // the window's, which is why the destructor ends the run before anything is released.
    Operations->link().setInboundLinks(server_.get());
    Operations->link().setFaceControl(&face_);
    buildWindow();
    buildCommandAreas();
    if (!listenPortHandler_) {
        // The connections made to the old port end once the new one listens.
        listenPortHandler_ = [this](int port) {
            QString error;
            // An empty text means that the move succeeded, so a failure without a reason still
            // needs words: for port 5010 it becomes "port 5010".
            if (!server_->moveTo(static_cast<quint16>(port), &error))
                return error.isEmpty() ? QStringLiteral("port %1").arg(port) : error;
            return QString();
        };
    }
}

void TFrmMain::buildCommandAreas()
{
    // The order below follows the dependencies: the status commands need batch_, the record tests
    // need downloads_, the staff commands need staff_ and the export needs records_.
    WindowServices& services = *this;
    terminals_ = new TerminalPanel(services, *TerminalRows, cxListView1, cxTreeView2, dxPopupMenu1, *server_, this);
    registry_ = new RegistryCommands(services, this);
    batch_ = new BatchCommands(services, this);
    selected_ = new TerminalCommands(services, this);
    network_ = new NetworkSettingsCommands(services, this);
    statuses_ = new AttendanceStatusCommands(services, *batch_, this);

    // The live records of monitoring, its counters and notices.
    qRegisterMetaType<MemRecordRow>();
    // Queued connections store copies of their arguments through the meta-type system, so both
    // record types are registered before the connections below can deliver them.
    qRegisterMetaType<RecordNotice>();
    // startSpeech() gives the same VoiceText to the voice thread. The sink therefore does not
    // depend on whether speech is running, or on its being switched on later.
    recordSink_ = std::make_unique<TRecordSink>(*VoiceText);
    downloads_ = new DownloadCommands(services, *recordSink_, exitCode_, this);
    downloads_->bindLiveGrid(cxGrid1, DM.MemRecord);
    // Queued, so the row is appended on the window's thread whichever thread emitted it; the grid
    // reads this model on that thread.
    connect(recordSink_.get(), &TRecordSink::rowReady, this, [this](const MemRecordRow& row) { DM.MemRecord.append(row); },
            Qt::QueuedConnection);
    connect(recordSink_.get(), &TRecordSink::counted, downloads_, &DownloadCommands::countRecord, Qt::QueuedConnection);
    recordTests_ = new RecordTestCommands(services, *downloads_, Button1, Button2, this);
    remoteEnrol_ = new RemoteEnrolTest(services, Button3, this);
    connect(recordSink_.get(), &TRecordSink::noticeReady, this,
            [this](const RecordNotice& n) {
                // The pop-up exists only from createSharedObjects() until freePopUp(). A notice
                // delivered outside that span is dropped. The one pop-up is reused, so each notice
                // sets all of its text, size and icon again.
                if (!PopUp)
                    return;
                PopUp->Title.clear();
                PopUp->TextAlignment = Qt::AlignLeft;
                PopUp->Text = n.text;
                PopUp->Width = n.size.width();
                PopUp->Height = n.size.height();
                PopUp->IconBitmap = QPixmap::fromImage(n.icon);
                PopUp->ShowPopUp();
            },
            Qt::QueuedConnection);

    SettingsCommands::Hooks hooks;
    hooks.speech = [this](bool on) { setSpeech(on); };
    // An empty text stands for success, and a missing handler counts as success too.
    hooks.listen = [this](int port) { return listenPortHandler_ ? listenPortHandler_(port) : QString(); };
    hooks.downloadTimesChanged = [this] { downloads_->LoadAutoDownloadTimes(); };
    // Only a database that was opened ends the program. After a failed change the window stays up
    // with DatabaseOpen false.
    hooks.databaseChanged = [this](bool opened) {
        DatabaseOpen = opened;
        if (opened)
            endForNewDatabase();
    };
    settingsCommands_ = new SettingsCommands(services, std::move(hooks), this);

    // The staff page, the record query and the export work on the views they are given.
    staff_ = new StaffPanel(DM, lang_, FontSet, prompter_, cxTreeView1, cxGrid2, this);
    staffTransfers_ = new StaffTransferCommands(services, *staff_, this);
    staffEdits_ = new StaffEditCommands(services, *staff_, this);
    usbDisk_ = new UsbDiskCommands(services, *staff_, this);
    records_ = new RecordQuery(DM, lang_, prompter_, cxGrid3, this);
    export_ = new ExportCommand(DM, lang_, prompter_, *records_, this);
    // The three hooks begin an export, tell whether it may go on and end it. An export does not
    // occupy the operation thread, so this flag is what makes operationRunning() true and sends
    // the Stop button to the export.
    export_->setOperationHooks({[this] {
                                    exportRunning_ = true;
                                    SP_Stop->setEnabled(true);
                                },
                                [this] { return exportRunning_; },
                                [this] {
                                    exportRunning_ = false;
                                    SP_Stop->setEnabled(false);
                                }});

    // Every command from one table.
    commands_.add(QStringLiteral("S_Exit"), [this] { S_ExitClick(); });
    commands_.add(QStringLiteral("S_blue"), [this] { S_blueClick(); });
    commands_.add(QStringLiteral("S_Black"), [this] { S_BlackClick(); });
    commands_.add(QStringLiteral("S_Silver"), [this] { S_SilverClick(); });
    terminals_->addCommands(commands_);
    registry_->addCommands(commands_);
    settingsCommands_->addCommands(commands_);
    batch_->addCommands(commands_);
    selected_->addCommands(commands_);
    network_->addCommands(commands_);
    statuses_->addCommands(commands_);
    downloads_->addCommands(commands_);
    staff_->addCommands(commands_);
    staffTransfers_->addCommands(commands_);
    staffEdits_->addCommands(commands_);
    usbDisk_->addCommands(commands_);
    commands_.add(QStringLiteral("S_Search"), [this] { records_->S_SearchClick(); });
    commands_.add(QStringLiteral("S_Export"), [this] { export_->S_ExportClick(); });
    // This comes last because it takes the actions that exist now and the table as filled above.
    // An action or command added later is not connected by this call.
    commands_.connectActions(findChildren<QAction*>(), CommandTable::missingHint(lang_));
}

TFrmMain::~TFrmMain()
{
    // A run still going is asked to stop and joined before the window goes.
    Operations->shutdown(5000);
    // The thread has been asked to end before this point, so the closing steps do not run beside
    // its work.
    RunFormDestroy(*this);
    stopSpeech();
    // freePopUp() sets the pointer to null, so this delete does nothing when the pop-up was freed
    // already.
    delete PopUp;
}

// ---------------------------------------------------------------- window

void TFrmMain::buildWindow()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Panel3"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The ribbon and the pop-up menu further down are given the same actions_, so both add to one
    // set of command actions.
    const RibbonWidgets ribbon = BuildRibbon(this, actions_);
    dxRibbon1 = ribbon.ribbon;
    schemeGroup_ = ribbon.schemes;
    C_Language = ribbon.language;
    C_DeviceType = ribbon.deviceType;
    column->addWidget(dxRibbon1);

    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName(QStringLiteral("cxSplitter1"));

    auto* panel4 = new QWidget(splitter);
    panel4->setObjectName(QStringLiteral("Panel4"));
    auto* listRow = new QHBoxLayout(panel4);
    listRow->setContentsMargins(0, 0, 0, 0);
    cxTreeView2 = new QTreeWidget(panel4);
    cxTreeView2->setObjectName(QStringLiteral("cxTreeView2"));
    cxTreeView2->setHeaderHidden(true);
    cxTreeView2->setFixedWidth(139);
    cxTreeView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTreeView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    {
        // Node index 0 lists every terminal, 1..5 the groups (Floorid 0..4).
        auto* all = new QTreeWidgetItem(cxTreeView2, {QStringLiteral("所有组")});
        for (int g = 1; g <= 5; ++g)
            new QTreeWidgetItem(all, {QStringLiteral("第%1组").arg(g)});
    }
    TerminalRows = new TerminalListModel(this);
    cxListView1 = new QListView(panel4);
    cxListView1->setObjectName(QStringLiteral("cxListView1"));
    cxListView1->setModel(TerminalRows);
    cxListView1->setViewMode(QListView::IconMode);
    cxListView1->setIconSize(QSize(48, 48));
    cxListView1->setResizeMode(QListView::Adjust);
    // Icon mode lets the operator drag items about by default; Static keeps them in the order of
    // the rows.
    cxListView1->setMovement(QListView::Static);
    cxListView1->setWrapping(true);
    // Each item as wide as its own caption.
    cxListView1->setUniformItemSizes(false);
    cxListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    // With this policy the view shows no menu itself and only signals the request. The list and
    // the menu are both handed to the terminal panel.
    cxListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    listRow->addWidget(cxTreeView2);
    listRow->addWidget(cxListView1, 1);
    // Test commands of the record area: present, but never offered.
    Button1 = new QPushButton(QStringLiteral("测试记录"), panel4);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->hide();
    Button2 = new QPushButton(QStringLiteral("恢复记录"), panel4);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->hide();
    // The remote enrolment test, never offered either.
    Button3 = new QPushButton(QStringLiteral("登记指纹"), panel4);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->hide();

    dxPopupMenu1 = new QMenu(this);
    dxPopupMenu1->setObjectName(TerminalPopupMenu().name);
    for (const RibbonItem& item : TerminalPopupMenu().items) {
        if (item.groupStart)
            dxPopupMenu1->addSeparator();
        // A hidden item gets its action all the same; only the visibility differs.
        QAction* a = MakeCommandAction(this, actions_, item.name, item.caption);
        a->setVisible(!item.hidden);
        dxPopupMenu1->addAction(a);
    }

    // The object names of the pages are used, not just decoration: dxRibbon1TabChanged() finds the
    // view of a tab by name among the direct children of this stack. A renamed or more deeply
    // nested page would no longer be shown.
    Panel1 = new QStackedWidget(splitter);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    cx_info = new QPlainTextEdit(Panel1);
    cx_info->setObjectName(QStringLiteral("cx_info"));
    cx_info->setReadOnly(true);
    cxGrid1 = new QTableView(Panel1);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    {
        auto* staffRow = new QHBoxLayout(Panel2);
        staffRow->setContentsMargins(0, 0, 0, 0);
        auto* staffSplit = new QSplitter(Qt::Horizontal, Panel2);
        cxTreeView1 = new QTreeWidget(staffSplit);
        cxTreeView1->setObjectName(QStringLiteral("cxTreeView1"));
        cxTreeView1->setHeaderHidden(true);
        cxGrid2 = new QTableView(staffSplit);
        cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
        staffSplit->setStretchFactor(1, 1);
        staffRow->addWidget(staffSplit);
    }
    cxGrid3 = new QTableView(Panel1);
    cxGrid3->setObjectName(QStringLiteral("cxGrid3"));
    for (QWidget* view : {static_cast<QWidget*>(cx_info), static_cast<QWidget*>(cxGrid1), Panel2,
                          static_cast<QWidget*>(cxGrid3)})
        Panel1->addWidget(view);
    Panel1->setCurrentWidget(cx_info);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    column->addWidget(splitter, 1);
    setCentralWidget(central);
    // The window is shown maximised; a minimum size from its contents would only
    // keep it from shrinking when restored.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);

    SB_ = new QStatusBar(this);
    SB_->setObjectName(QStringLiteral("SB_"));
    statusText_ = new QLabel(SB_);
    statusText_->setFixedWidth(250);
    SB_->addWidget(statusText_);
    PB_ = new QProgressBar(SB_);
    PB_->setObjectName(QStringLiteral("PB_"));
    PB_->setRange(0, 0);
    PB_->setValue(0);
    PB_->setTextVisible(false);
    PB_->setRange(0, 100);
    SB_->addWidget(PB_, 1);
    SP_Stop = new QPushButton(QStringLiteral("停止"), SB_);
    SP_Stop->setObjectName(QStringLiteral("SP_Stop"));
    SP_Stop->setFlat(true);
    SP_Stop->setEnabled(false);
    SB_->addPermanentWidget(SP_Stop);
    setStatusBar(SB_);

    connect(SP_Stop, &QPushButton::clicked, this, &TFrmMain::SP_StopClick);

    // Reports of the operation thread, taken on this thread in the order they were made.
    connect(Host_.get(), &QueuedHost::logLineReady, this, [this](const QString& line) { cx_info->appendPlainText(line); });
    connect(Host_.get(), &QueuedHost::statusReady, statusText_, &QLabel::setText);
    connect(Host_.get(), &QueuedHost::progressReady, this, [this](int position, int maximum) {
        // A maximum of 0 makes QProgressBar show its moving busy display. A negative maximum is
        // raised to 0 and so looks the same.
        PB_->setRange(0, qMax(0, maximum));
        PB_->setValue(position);
    });
    // Reports name a row by key, not by position, because the list can change between the report
    // and its arrival here. The key is turned into the current index only at that moment.
    connect(Host_.get(), &TWindowHost::rowMarked, this,
            [this](quint64 key, bool online) { terminals_->markRow(TerminalRows->indexOfKey(key), online); });
    connect(Host_.get(), &TWindowHost::rowColumnSet, this, [this](quint64 key, int column, const QString& text) {
        TerminalRows->setColumn(TerminalRows->indexOfKey(key), column, text);
    });
    connect(Host_.get(), &TWindowHost::rowImageSet, this, [this](quint64 key, int image) {
        const int i = TerminalRows->indexOfKey(key);
        // The terminal may have left the list since the report was made.
        if (i < 0)
            return;
        // The image is changed in a copy and the whole row is replaced, so the change passes
        // through the model.
        TerminalRow row = TerminalRows->row(i);
        row.Image = image;
        TerminalRows->replace(i, row);
    });
    connect(Host_.get(), &TWindowHost::operatorTold, this, [this](const QString& text) {
        prompter_->info(this, InfoCaption, text);
        // Reported only after the box has returned, so whoever waits for the answer goes on once
        // the operator has closed it.
        Host_->operatorAnswered();
    });
    // Queued, so the end of a run is handled from the event loop on the window's thread.
    // startOperation() relies on this to store its callback after the start.
    connect(Operations.get(), &OperationThread::finished, this, &TFrmMain::operationEnded, Qt::QueuedConnection);
    connect(C_Language, &QComboBox::currentIndexChanged, this, &TFrmMain::C_LanguageChange);
    connect(C_DeviceType, &QComboBox::currentIndexChanged, this, &TFrmMain::C_DeviceTypeChange);
    connect(dxRibbon1, &QTabWidget::currentChanged, this, &TFrmMain::dxRibbon1TabChanged);

    // Gives the window a look before the settings are read; loadSettings() applies the stored
    // scheme over it.
    applyScheme(scheme_);
}

// ---------------------------------------------------------------- colour schemes

void TFrmMain::applyScheme(const QString& name)
{
    const ColorScheme& s = SchemeByName(name);
    // The name of the scheme found is kept, not the argument, so saveCloseSettings() stores the
    // scheme really in effect.
    scheme_ = s.name;
    // One style sheet holds everything, so the rule for the Stop button has to be appended to the
    // scheme's sheet; setting it separately on the window would replace the scheme.
    setStyleSheet(s.styleSheet + QStringLiteral("QPushButton#SP_Stop { color: %1; }").arg(s.text.name()));
    // Any name other than Black or Silver checks the blue button, which keeps the ribbon in step
    // when the scheme came from the settings and not from a click.
    const char* button = s.name == QLatin1String("Black") ? "S_Black" : s.name == QLatin1String("Silver") ? "S_Silver" : "S_blue";
    if (QAction* a = action(QString::fromLatin1(button)))
        a->setChecked(true);
    SB_->update();
}

void TFrmMain::S_blueClick()
{
    applyScheme(QStringLiteral("Blue"));
}

void TFrmMain::S_BlackClick()
{
    applyScheme(QStringLiteral("Black"));
}

void TFrmMain::S_SilverClick()
{
    applyScheme(QStringLiteral("Silver"));
}

// ---------------------------------------------------------------- ribbon tabs and device families

bool TFrmMain::monitoringOn() const
{
    return downloads_->monitoringOn();
}

QTimer* TFrmMain::timer1() const
{
    return downloads_->timer1();
}

void TFrmMain::loadDeptTree()
{
    staff_->LoadDeptTree();
    // Loading the tree is no click, so the click handler is run by hand to bring the rest of the
    // staff page in line with the new tree.
    staff_->cxTreeView1Click();
}

void TFrmMain::loadExportSettings()
{
    export_->loadExportSettings();
}

QString TFrmMain::currentTab() const
{
    // Gives the object name of the page, such as dxRibbon1Tab3, not its caption, so comparisons
    // hold in every language.
    return dxRibbon1->currentWidget() ? dxRibbon1->currentWidget()->objectName() : QString();
}

void TFrmMain::dxRibbon1TabChanged(int index)
{
    // The tab's position is used as an index into RibbonTabs(), so the ribbon must hold its tabs
    // in that order. Hiding a tab does not shift the positions. The index is -1 when no tab is
    // current.
    const QList<RibbonTab>& tabs = RibbonTabs();
    if (index < 0 || index >= tabs.size())
        return;
    const QString tab = tabs[index].name;
    // Triggering the action takes the same path as a click on the command, so both entries behave
    // alike.
    if (tab == QLatin1String("dxRibbon1Tab5"))
        action(QStringLiteral("U_Refresh"))->trigger();
    // A tab whose view name matches no page leaves the present view standing.
    if (QWidget* view = Panel1->findChild<QWidget*>(tabs[index].view, Qt::FindDirectChildrenOnly))
        Panel1->setCurrentWidget(view);
    // The record tab keeps its query open, so the last result stays on view.
    if (tab != QLatin1String("dxRibbon1Tab4"))
        records_->closeRecordQuery();
    downloads_->tabChanged(tab);
    if (tab == QLatin1String("dxRibbon1Tab3"))
        staff_->cxTreeView1Click();
}
void TFrmMain::setGridColumnVisible(QTableView* grid, const QString& column, bool visible)
{
    // The position of a name in this property must equal the column's index in the model. An
    // unknown name, or a grid without the property, gives -1 and changes nothing.
    const int index = grid->property(kColumnNamesProperty).toStringList().indexOf(column);
    if (index >= 0)
        grid->setColumnHidden(index, !visible);
}

void TFrmMain::ApplyDeviceFamilyUI()
{
    // Everything that a family may hide is shown first, then the current family's set is hidden.
    // Without the first step, commands hidden for the previous family would stay hidden after a
    // change. A command that some family hides therefore belongs in the reset list too, and each
    // listed name needs an existing action.
    for (const QString& name : FamilyResetCommands())
        action(name)->setVisible(true);
    const FamilyCommandSet set = FamilyCommandSetFor(settings_.BaseSet.DeviceType);
    for (const QString& name : set.hiddenCommands)
        action(name)->setVisible(false);
    setGridColumnVisible(cxGrid2, QString::fromLatin1(kCardColumn), set.cardColumn);
    for (const QString& c : FingerprintColumns12())
        setGridColumnVisible(cxGrid2, c, set.fingerprints12);
    for (const QString& c : FingerprintColumns3to10())
        setGridColumnVisible(cxGrid2, c, set.fingerprints3to10);
    // The tab is looked up by object name because setTabVisible() wants a position.
    for (int i = 0; i < dxRibbon1->count(); ++i) {
        if (dxRibbon1->widget(i)->objectName() == QLatin1String("dxRibbon1Tab5"))
            dxRibbon1->setTabVisible(i, set.usbTab);
    }
}

void TFrmMain::C_DeviceTypeChange()
{
    ApplyDeviceFamilyUI();
    IniFile ini(settingsPath());
    ini.writeString(QStringLiteral("SYSTEM"), QStringLiteral("DeviceTypeName"), C_DeviceType->currentText());
}

// ---------------------------------------------------------------- language

void TFrmMain::applyMainCaption()
{
    const QString caption =
        lang_.ReadLangString(QStringLiteral("FrmMain"), QStringLiteral("FrmMain.Caption"), QString::fromUtf8(kBuiltInCaption));
    setWindowTitle(caption + VersionText);
    // With a caption in the language file the title is that caption without the version. Without
    // one the fallback is the window title set just above, version included, so these two lines
    // must keep their order.
    setApplicationTitle(lang_.ReadLangString(QStringLiteral("FrmMain"), QStringLiteral("FrmMain.Caption"), windowTitle()));
    // These two captions head the message boxes, so they are renewed with each change of language.
    InfoCaption = lang_.message(QStringLiteral("MsgCaption1"), QStringLiteral("系统提示"));
    ConfirmCaption = lang_.message(QStringLiteral("MsgCaption2"), QStringLiteral("请确认..."));
}

void TFrmMain::C_LanguageChange(int index)
{
    // The language has to be switched before its options are read below. A negative index stands
    // for no chosen language and gives an empty name.
    lang_.setCurrent(index >= 0 ? C_Language->itemText(index) : QString());
    settings_.BaseSet.PageCode = 0;
    const Language::Options options = UseLanguageOptions(lang_);
    settings_.BaseSet.PageCode = options.PageCode;
    FontSet = options.Font;
    QFont f = font();
    f.setFamily(FontSet.FontName);
    // A size of 0 or less is no usable point size, so the present size stays and only the family
    // changes.
    if (FontSet.FontSize > 0)
        f.setPointSize(FontSet.FontSize);
    setFont(f);
    ApplyLanguage(this, lang_);
    // Done before the message below, so that its box already carries the caption of the new
    // language.
    applyMainCaption();
    if (!options.problems.isEmpty()) {
        // The language still applies; only the values that are not numbers fall back.
        prompter_->error(this, InfoCaption,
                         FormatTextV(lang_.resource(QStringLiteral("LanguageOptionError"),
                                                    QStringLiteral("语言文件 %s 中的设置不是整数，已使用默认值：\r\n%s")),
                                     QDir::toNativeSeparators(lang_.filePath()), options.problems.join(QStringLiteral("\r\n"))));
    }
}

// ---------------------------------------------------------------- start-up steps

CreateResult TFrmMain::FormCreate()
{
    return RunFormCreate(*this);
}

ShowResult TFrmMain::FormShow()
{
    return RunFormShow(*this);
}

QString TFrmMain::settingsPath() const
{
    return SettingsPath(ProgramDir());
}

void TFrmMain::setVersionText()
{
    // applyMainCaption() appends this text to the window title, so it must be set before the first
    // caption that is to show it.
    VersionText = QString::fromLatin1(kVersionText);
}

void TFrmMain::fillLanguageCombo()
{
    // Adding entries to an empty combo box selects the first one and would apply that language at
    // once. With the signals blocked and the index put back to -1, nothing is applied until
    // loadSettings() chooses.
    const QSignalBlocker block(C_Language);
    C_Language->clear();
    C_Language->addItems(ListLanguageFiles(ProgramDir()));
    C_Language->setCurrentIndex(-1);
}

void TFrmMain::loadSettings()
{
    const IniFile ini(settingsPath());
    settings_ = ReadProgramSettings(ini, ProgramDir());
    applyScheme(settings_.Style);
    // The stored text must match a listed language exactly, case included; otherwise the built-in
    // texts are used.
    const int index = C_Language->findText(settings_.Language, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        // The combo box signals only a change of index. If the stored language is selected
        // already, no signal would come, so the handler is called directly. Either way the
        // language is applied once.
        if (C_Language->currentIndex() == index)
            C_LanguageChange(index);
        else
            C_Language->setCurrentIndex(index);  // applies the language file
    } else {
        // No listed language matches: the font set and code page go back to their defaults and the
        // empty language name is set, after which the captions are renewed as they would be for a
        // chosen language.
        FontSet = TFontSet();
        settings_.BaseSet.PageCode = 0;
        lang_.setCurrent(QString());
        UseLanguageOptions(lang_);
        applyMainCaption();
    }
}

void TFrmMain::clearTemplatesLoaded()
{
    settings_.BaseSet.TemplatesLoaded = false;
}

bool TFrmMain::prepareFolders()
{
    const FolderResult r = PrepareFolders(ProgramDir());
    if (!r.ok) {
        prompter_->error(this, InfoCaption,
                         FormatTextV(lang_.resource(QStringLiteral("FolderError"), QStringLiteral("无法创建文件夹 %s：%s")),
                                     QDir::toNativeSeparators(r.folder), r.reason));
    }
    return r.ok;
}

void TFrmMain::readAnsiCodePage()
{
    AnsiCodePage_ = AnsiCodePage();
}

void TFrmMain::createSharedObjects()
{
    // Owned by no window, so notices outlive a closed dialog.
    PopUp = new TPopUp();
}

void TFrmMain::startSpeech()
{
    // A thread that exists already is kept, so calling this again, for instance when the settings
    // are saved unchanged, starts no second one.
    if (settings_.BaseSet.EnableTTS && !VoiceThread) {
        VoiceThread = std::make_unique<TVoiceThread>(VoiceText, speechEngine_);
        VoiceThread->start();
    }
}

void TFrmMain::setSpeech(bool on)
{
    if (on)
        startSpeech();
    else
        stopSpeech();
}

void TFrmMain::stopSpeech()
{
    if (!VoiceThread)
        return;
    // Joined with a bound: a thread still inside a speech engine that hangs is
    // left to end on its own (it keeps the slot it shares), and nothing waits
    // for it again or destroys it while it runs.
    if (!VoiceThread->stop(2000))
        (void)VoiceThread.release();
    // After a release there is nothing left to destroy here; otherwise this destroys the thread
    // that has ended. The pointer is null in both cases, so startSpeech() can make a new thread.
    VoiceThread.reset();
}

void TFrmMain::freePopUp()
{
    delete PopUp;
    // Notices still queued test this pointer, and the destructor deletes it again, so it must not
    // keep the old address.
    PopUp = nullptr;
}

void TFrmMain::initCodeTables()
{
    InitCodeTables();
}

bool TFrmMain::adminLogin()
{
    // A handler set from outside replaces the whole login, including the check for a missing
    // display.
    if (loginHandler_)
        return loginHandler_();
    IniFile ini(settingsPath());
    // All three conditions are needed: without a password AdminLogin() passes by itself and asks
    // nothing, and with a display somebody may be there to answer.
    if (unattended() && NoDisplay() && AdminPassword(ini).isSet()) {
        // Nobody can answer the login here; the run ends without the database.
        qWarning("the administrator login cannot be asked without a display");
        // Differs from the 1 of reportDatabaseFailure(), so the two ways of ending without a
        // database can be told apart by the exit code.
        exitCode_ = 3;
        return false;
    }
    return AdminLogin(ini, prompter_, lang_, FontSet, InfoCaption, scheme_, this);
}

bool TFrmMain::openDatabase()
{
    // Cleared before the attempt and not set on success: markDatabaseOpen() does that as a step of
    // its own, so whatever runs between the two still sees false.
    DatabaseOpen = false;
    return DM.open(settings_.DBConnection);
}

void TFrmMain::upgradeDatabase()
{
    // Each step that failed is in the program's log already; the operator sees a summary.
    const UpgradeReport report = DM.upgradeDatabase();
    for (const QString& failure : report.failures())
        cx_info->appendPlainText(failure);
}

void TFrmMain::loadStatusTable()
{
    if (!DM.loadStatusTable())
        prompter_->error(this, InfoCaption, DatabaseFailureText(DM, lang_, DM.lastError()));
}

void TFrmMain::expandGroupTree()
{
    cxTreeView2->expandAll();
    // The terminal query is opened in this step as well.
    DM.openQryMachine();
}

void TFrmMain::openLiveRecords()
{
    DM.MemRecord.clear();
}

void TFrmMain::reopenRecStatus()
{
    DM.openQryRecStatus();
}

void TFrmMain::ensureUserCtrlLog()
{
    DM.ensureUserCtrlLog();
}

void TFrmMain::reportDatabaseFailure()
{
    exitCode_ = 1;
    prompter_->info(this, InfoCaption,
                    lang_.resource(QStringLiteral("LinkDBError"), QStringLiteral("数据库连接失败，请重新配置数据库！")));
}

void TFrmMain::markDatabaseOpen()
{
    DatabaseOpen = true;
    SP_Stop->setEnabled(false);
}

// ---------------------------------------------------------------- shutdown

void TFrmMain::S_ExitClick()
{
    close();
}

void TFrmMain::endForNewDatabase()
{
    // The operator was told that the program must start again on the new
    // database; nothing more may run on it before its upgrade, and the close
    // asks nothing.
    closeUnasked_ = true;
    close();
    // Closing the window ends the event loop only when it was the last one and Qt is set to quit
    // then; the explicit call does not depend on that.
    QCoreApplication::quit();
}

bool TFrmMain::confirmExit()
{
    if (closeUnasked_)
        return true;
    return prompter_->confirm(this, ConfirmCaption,
                              lang_.resource(QStringLiteral("ExitSystem"), QStringLiteral("确定要退出通讯软件吗？")));
}

void TFrmMain::endMonitoring()
{
    downloads_->endMonitoring();
}

void TFrmMain::saveCloseSettings()
{
    IniFile ini(settingsPath());
    CloseSettings s;
    s.LastRunTime = QDateTime::currentDateTime().toString(QString::fromLatin1(kDateTimeFormat));
    // Stored as the combo box's text, which loadSettings() looks up again at the next start. With
    // no language chosen the text is empty and the built-in texts come back.
    s.Language = C_Language->currentText();
    s.FormWidth = width();
    s.FormHeight = height();
    s.Style = scheme_;
    // A failed write is only logged; it does not hold up the closing.
    if (!WriteCloseSettings(ini, s))
        qWarning("the settings could not all be written to %s", qPrintable(ini.path()));
}

void TFrmMain::closeEvent(QCloseEvent* event)
{
    // A false result keeps the window open, since Qt closes it unless the event is ignored.
    if (RunFormClose(*this))
        event->accept();
    else
        event->ignore();
}

// ---------------------------------------------------------------- terminal list

quint16 TFrmMain::commPasswordKey() const
{
    // Read from the file at each call and not from settings_, so a changed key counts from the
    // next call on.
    return ReadPasswordKeys(IniFile(settingsPath())).terminal;
}

void TFrmMain::LoadTerminalList()
{
    terminals_->LoadTerminalList();
}

int TFrmMain::CountCheckedTerminals()
{
    // Besides giving the count, this hands LastCheckedIndex to the model to be filled in, so
    // callers may use that member after the call.
    return TerminalRows->countChecked(&LastCheckedIndex);
}

int TFrmMain::selectedRow() const
{
    return terminals_->selectedRow();
}

void TFrmMain::selectRow(int index)
{
    terminals_->selectRow(index);
}

void TFrmMain::detectDeviceFamily()
{
    QList<FamilyRow> rows;
    for (int i = 0; i < TerminalRows->count(); ++i) {
        const TerminalRow& r = TerminalRows->row(i);
        rows.append({r.DeviceType, r.ModelName, r.Firmware});
    }
    IniFile ini(settingsPath());
    // The commands and columns are set up again only when the update returns true; otherwise the
    // ribbon stays as it is.
    if (UpdateDeviceFamily(rows, settings_.BaseSet, ini))
        ApplyDeviceFamilyUI();
}

void TFrmMain::loadAutoDownloadTimes()
{
    downloads_->LoadAutoDownloadTimes();
}

void TFrmMain::runUnattended()
{
    // Terminals that connect in had no time to do so since the program started.
    terminals_->waitForInboundTerminals(LinkSettings::From(settings_).inboundReplyTimeoutMs);
    downloads_->ReadAllMachinesUnattended(terminals_->listRead());
}

void TFrmMain::startInboundServer()
{
    // The terminals are known before the first one can connect: most connect
    // again the moment the PC is back.
    server_->setKnownTerminals(terminals_->knownTerminals());
    // A port in use only means no inbound terminals this run.
    server_->listen(static_cast<quint16>(settings_.BaseSet.NETPort));
}

void TFrmMain::disconnectInbound()
{
    server_->disconnectAll();
}

void TFrmMain::stopInboundServer()
{
    server_->close();
}

void TFrmMain::initFaceControl()
{
    face_.Initialize();
}

void TFrmMain::releaseFaceControl()
{
    face_.Release();
}


// ---------------------------------------------------------------- the frame's views

void TFrmMain::appendLog(const QString& line)
{
    // Writes straight to the widget, like the three setters after it, so it may be called only on
    // the window's thread. Work on the operation thread reports through Host_ instead.
    cx_info->appendPlainText(line);
}

void TFrmMain::setStatusText(const QString& text)
{
    statusText_->setText(text);
}

void TFrmMain::setProgress(int position, int maximum)
{
    PB_->setRange(0, qMax(0, maximum));
    PB_->setValue(position);
}

void TFrmMain::setStopEnabled(bool enabled)
{
    SP_Stop->setEnabled(enabled);
}

void TFrmMain::setWindowLocked(bool locked)
{
    // The Stop button sits in the status bar, outside the three locked widgets, so a run can still
    // be stopped while the window is locked. The views below the list stay usable too.
    dxRibbon1->setEnabled(!locked);
    cxListView1->setEnabled(!locked);
    cxTreeView2->setEnabled(!locked);
}

int TFrmMain::runDialog(QDialog& dialog)
{
    // A runner set from outside takes the place of the modal loop and supplies the result code
    // itself.
    return dialogRunner_ ? dialogRunner_(dialog) : dialog.exec();
}

// ---------------------------------------------------------------- operations

bool TFrmMain::operationRunning() const
{
    // The thread may have finished while its queued end has not arrived yet. operationEnd_ is
    // still set in that gap, so the window counts as busy until the callback has been taken.
    return Operations->OperationRunning() || operationEnd_ || exportRunning_;
}

QString TFrmMain::busyText() const
{
    return lang_.message(QStringLiteral("MsgBusy"), QStringLiteral("正在执行其他操作，请稍后再试！"));
}

BatchEnv TFrmMain::batchEnv() const
{
    BatchEnv env;
    env.lang = lang_;
    env.deviceFamily = settings_.BaseSet.DeviceType;
    return env;
}

bool TFrmMain::startOperation(std::function<void(OperationContext&)> work, std::function<void(bool)> ended)
{
    // operationEnd_ is tested first, so a refused call leaves the thread alone. False means that
    // nothing was started and that `ended` will not be called.
    if (operationEnd_ || !Operations->start(std::move(work)))
        return false;
    // Setting this after the start is in time, because the end arrives through the event loop and
    // so not before this method has returned. An empty callback is replaced by one that does
    // nothing, since a set operationEnd_ is also the mark of a run in progress.
    operationEnd_ = ended ? std::move(ended) : [](bool) {};
    return true;
}

void TFrmMain::operationEnded(bool completed)
{
    // The member is emptied before the call, so the callback may itself start the next operation;
    // with the old value still in place startOperation() would refuse.
    const std::function<void(bool)> end = std::exchange(operationEnd_, nullptr);
    if (end)
        end(completed);
    // If the callback has just started another run, applyLinkSettings() sees it and leaves the
    // change pending until that one ends.
    if (linkSettingsPending_)
        applyLinkSettings();
    emit operationFinished();
}

void TFrmMain::SP_StopClick()
{
    // The export is tested first because operationRunning() counts it too, while requestStop()
    // below is addressed to the operation thread.
    if (exportRunning_) {
        if (prompter_->confirm(this, ConfirmCaption,
                               lang_.message(QStringLiteral("Msg109"), QStringLiteral("确定要结束当前的操作吗？"))))
            export_->stop();
        return;
    }
    // The run may have ended between the click and its handling; then there is nothing to ask.
    if (!operationRunning())
        return;
    if (!prompter_->confirm(this, ConfirmCaption,
                            lang_.message(QStringLiteral("Msg109"), QStringLiteral("确定要结束当前的操作吗？"))))
        return;
    Operations->requestStop();
    // The request is made once; the button stays off while the run winds down, which it does in
    // its own time.
    SP_Stop->setEnabled(false);
}

void TFrmMain::applyLinkSettings()
{
    const LinkSettings from = LinkSettings::From(settings_);
    // The server takes its new time-out at once, even when the link has to wait for the end of a
    // run.
    server_->setReplyTimeoutMs(from.inboundReplyTimeoutMs);
    // The link belongs to the operation thread; a run going on keeps its time-outs.
    if (Operations->OperationRunning()) {
        // operationEnded() calls this method again. The values are then worked out anew from
        // settings_, so after several changes during one run the latest counts.
        linkSettingsPending_ = true;
        return;
    }
    linkSettingsPending_ = false;
    // Starts from the link's present settings and replaces only the fields below, so that the
    // link's other settings keep their values.
    LinkSettings l = Operations->link().settings();
    l.netPort = from.netPort;
    l.tcpReadTimeoutMs = from.tcpReadTimeoutMs;
    l.inboundReplyTimeoutMs = from.inboundReplyTimeoutMs;
    l.serialSilenceMs = from.serialSilenceMs;
    l.delayTimeMs = from.delayTimeMs;
    l.usbSignature = from.usbSignature;
    Operations->link().setSettings(l);
}

}  // namespace quorvel
