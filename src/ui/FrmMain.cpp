#include "FrmMain.h"

#include "CodePage.h"
#include "ColorScheme.h"
#include "ControlCommands.h"
#include "ExportCommand.h"
#include "DeviceFamilyUi.h"
#include "FaceCommands.h"
#include "FrmAutoDown.h"
#include "FrmBaseSet.h"
#include "FrmDBLink.h"
#include "FrmLogin.h"
#include "FrmNew.h"
#include "FrmSetPwd.h"
#include "GbkBig5.h"
#include "DateTimeText.h"
#include "LanguageUi.h"
#include "ModelFeatures.h"
#include "Passwords.h"
#include "PopUp.h"
#include "ProgramDir.h"
#include "RecordQuery.h"
#include "Ribbon.h"
#include "StaffPanel.h"
#include "StartOptions.h"
#include "TextFormat.h"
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

const char kBuiltInCaption[] = "通讯软件";
const char kApplicationTitleProperty[] = "quorvelApplicationTitle";

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

void TFrmMain::setApplicationTitle(const QString& title)
{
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
    server_ = std::make_unique<Server>();
    server_->setCommLog(commLog_.get());
    Operations = std::make_unique<OperationThread>(*Host_);
    Operations->link().setCommLog(commLog_.get());
    Operations->link().setInboundLinks(server_.get());
    Operations->link().setFaceControl(&face_);
    buildWindow();

    // The staff page, the record query and the export work on the views they are given.
    staff_ = new StaffPanel(DM, lang_, FontSet, prompter_, cxTreeView1, cxGrid2, this);
    records_ = new RecordQuery(DM, lang_, prompter_, cxGrid3, this);
    export_ = new ExportCommand(DM, lang_, prompter_, *records_, this);
    export_->setOperationHooks({[this] {
                                    exportRunning_ = true;
                                    SP_Stop->setEnabled(true);
                                },
                                [this] { return exportRunning_; },
                                [this] {
                                    exportRunning_ = false;
                                    SP_Stop->setEnabled(false);
                                }});
    connect(action(QStringLiteral("S_DelU")), &QAction::triggered, staff_, &StaffPanel::S_DelUClick);
    connect(action(QStringLiteral("S_Move")), &QAction::triggered, staff_, &StaffPanel::S_MoveClick);
    connect(action(QStringLiteral("S_SearchU")), &QAction::triggered, staff_, &StaffPanel::S_SearchUClick);
    connect(action(QStringLiteral("S_Search")), &QAction::triggered, records_, &RecordQuery::S_SearchClick);
    connect(action(QStringLiteral("S_Export")), &QAction::triggered, export_, &ExportCommand::S_ExportClick);

    // The record commands, monitoring and the scheduled download.
    qRegisterMetaType<MemRecordRow>();
    qRegisterMetaType<RecordNotice>();
    recordSink_ = std::make_unique<TRecordSink>(VoiceText);
    connect(recordSink_.get(), &TRecordSink::rowReady, this, [this](const MemRecordRow& row) { DM.MemRecord.append(row); },
            Qt::QueuedConnection);
    connect(recordSink_.get(), &TRecordSink::counted, this,
            [this](int index) { addToCounter(index == 0 ? "E_IN" : index == 1 ? "E_Out" : "E_Other"); },
            Qt::QueuedConnection);
    connect(recordSink_.get(), &TRecordSink::noticeReady, this,
            [this](const RecordNotice& n) {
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
    connect(action(QStringLiteral("S_ReadRec")), &QAction::triggered, this, &TFrmMain::S_ReadRecClick);
    connect(action(QStringLiteral("S_ReadNewRec")), &QAction::triggered, this, &TFrmMain::S_ReadNewRecClick);
    connect(action(QStringLiteral("S_DelRec")), &QAction::triggered, this, &TFrmMain::S_DelRecClick);
    connect(action(QStringLiteral("S_Start")), &QAction::triggered, this, &TFrmMain::S_StartClick);
    connect(action(QStringLiteral("S_End")), &QAction::triggered, this, &TFrmMain::S_EndClick);
    connect(Timer1, &QTimer::timeout, this, &TFrmMain::Timer1Timer);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(1000);
    connect(Timer3, &QTimer::timeout, this, &TFrmMain::Timer3Timer);

    // Rows of terminals that connect in change on the GUI thread.
    connect(server_.get(), &Server::terminalOnline, this, &TFrmMain::inboundOnline, Qt::QueuedConnection);
    connect(server_.get(), &Server::terminalOffline, this, &TFrmMain::inboundOffline, Qt::QueuedConnection);
    connect(server_.get(), &Server::addressConflict, this,
            [this](qint64 machine, const QString& was, const QString& now, const QDateTime& at) {
                cx_info->appendPlainText(QStringLiteral("[%1]").arg(at.toString(QString::fromLatin1(kDateTimeFormat)))
                                         + QStringLiteral("%1: %2 -> %3").arg(machine).arg(was, now));
            },
            Qt::QueuedConnection);
    connect(TerminalRows, &QAbstractItemModel::modelReset, this, [this] { refreshKnownTerminals(); });
    connect(TerminalRows, &QAbstractItemModel::rowsInserted, this, [this] { refreshKnownTerminals(); });
    connect(TerminalRows, &QAbstractItemModel::rowsRemoved, this, [this] { refreshKnownTerminals(); });
    connect(TerminalRows, &QAbstractItemModel::dataChanged, this, [this] { refreshKnownTerminals(); });
    if (!listenPortHandler_) {
        listenPortHandler_ = [this](int port) {
            server_->disconnectAll();
            QString error;
            if (!server_->listen(static_cast<quint16>(port), &error))
                return error.isEmpty() ? QStringLiteral("port %1").arg(port) : error;
            return QString();
        };
    }
}

TFrmMain::~TFrmMain()
{
    // A run still going is asked to stop and joined before the window goes.
    Operations->shutdown(5000);
    RunFormDestroy(*this);
    stopSpeech();
    // A thread still inside the speech engine is left to the end of the process.
    if (VoiceThread)
        (void)VoiceThread.release();
    delete PopUp;
}

// ---------------------------------------------------------------- window

QAction* TFrmMain::makeAction(const QString& name, const QString& caption)
{
    if (QAction* existing = actions_.value(name))
        return existing;
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    actions_.insert(name, a);
    return a;
}

void TFrmMain::addField(QWidget* parent, QBoxLayout* layout, const RibbonItem& item)
{
    auto* label = new QLabel(item.caption, parent);
    QWidget* field = nullptr;
    switch (item.kind) {
    case ItemKind::ReadOnlyEdit:
    case ItemKind::Edit: {
        auto* edit = new QLineEdit(item.text, parent);
        edit->setReadOnly(item.kind == ItemKind::ReadOnlyEdit);
        edit->setMaximumWidth(140);
        field = edit;
        break;
    }
    case ItemKind::DateCombo: {
        auto* date = new QDateEdit(QDate::currentDate(), parent);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QString::fromLatin1(kDateFormat));
        field = date;
        break;
    }
    case ItemKind::CheckCombo:
    case ItemKind::Combo: {
        auto* combo = new QComboBox(parent);
        combo->setMinimumWidth(110);
        if (item.kind == ItemKind::CheckCombo)
            combo->setProperty(kCheckComboProperty, true);
        field = combo;
        break;
    }
    case ItemKind::Button:
    case ItemKind::CheckButton:
        return;
    }
    field->setObjectName(item.name);
    field->setEnabled(!item.disabled);
    label->setBuddy(field);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(field);
    layout->addLayout(row);
    if (item.hidden) {
        label->hide();
        field->hide();
    }
}

QWidget* TFrmMain::buildBar(const RibbonBar& bar)
{
    auto* box = new QGroupBox(bar.caption);
    box->setObjectName(bar.name);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    // Runs of buttons go on a tool bar, which shows and hides each button with
    // its command; fields stand three to a column, as on the ribbon.
    QToolBar* buttons = nullptr;
    QVBoxLayout* fields = nullptr;
    QActionGroup* checkGroup = nullptr;
    for (const RibbonItem& item : bar.items) {
        if (item.groupStart && !row->isEmpty()) {
            if (buttons && fields == nullptr)
                buttons->addSeparator();
            else
                row->addWidget(separator(box));
            fields = nullptr;
        }
        if (item.kind == ItemKind::Button || item.kind == ItemKind::CheckButton) {
            if (!buttons || fields) {
                buttons = new QToolBar(box);
                buttons->setToolButtonStyle(Qt::ToolButtonTextOnly);
                buttons->setMovable(false);
                buttons->setFloatable(false);
                row->addWidget(buttons);
                fields = nullptr;
            }
            QAction* a = makeAction(item.name, item.caption);
            a->setEnabled(!item.disabled);
            a->setVisible(!item.hidden);
            if (item.kind == ItemKind::CheckButton) {
                if (!checkGroup)
                    checkGroup = new QActionGroup(box);
                a->setCheckable(true);
                a->setChecked(item.down);
                checkGroup->addAction(a);
            }
            buttons->addAction(a);
        } else {
            if (!fields || fields->count() >= 3) {
                fields = new QVBoxLayout;
                row->addLayout(fields);
            }
            addField(box, fields, item);
        }
    }
    return box;
}

QWidget* TFrmMain::buildRibbon()
{
    dxRibbon1 = new QTabWidget;
    dxRibbon1->setObjectName(QStringLiteral("dxRibbon1"));
    dxRibbon1->setDocumentMode(true);
    dxRibbon1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    for (const RibbonTab& tab : RibbonTabs()) {
        auto* page = new QWidget;
        page->setObjectName(tab.name);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(2, 2, 2, 2);
        for (const QString& barName : tab.bars) {
            if (const RibbonBar* bar = FindRibbonBar(barName))
                row->addWidget(buildBar(*bar));
        }
        row->addStretch(1);
        dxRibbon1->addTab(page, tab.caption);
    }

    // The application menu, at the left of the tabs.
    auto* appButton = new QToolButton(dxRibbon1);
    appButton->setObjectName(QStringLiteral("dxRibbon1ApplicationButton"));
    appButton->setText(QStringLiteral("≡"));
    appButton->setPopupMode(QToolButton::InstantPopup);
    auto* appMenu = new QMenu(appButton);
    appMenu->setObjectName(ApplicationMenu().name);
    for (const RibbonItem& item : ApplicationMenu().items) {
        if (item.groupStart)
            appMenu->addSeparator();
        appMenu->addAction(makeAction(item.name, item.caption));
    }
    appButton->setMenu(appMenu);
    dxRibbon1->setCornerWidget(appButton, Qt::TopLeftCorner);

    // The quick access bar, at the right of the tabs.
    auto* quick = new QWidget(dxRibbon1);
    quick->setObjectName(QuickAccessBar().name);
    auto* quickRow = new QHBoxLayout(quick);
    quickRow->setContentsMargins(2, 0, 2, 0);
    schemeGroup_ = new QActionGroup(this);
    schemeGroup_->setExclusive(true);
    for (const RibbonItem& item : QuickAccessBar().items) {
        if (item.kind == ItemKind::CheckButton) {
            QAction* a = makeAction(item.name, item.caption);
            a->setCheckable(true);
            a->setChecked(item.down);
            schemeGroup_->addAction(a);
            auto* b = new QToolButton(quick);
            b->setDefaultAction(a);
            quickRow->addWidget(b);
        } else {
            addField(quick, quickRow, item);
        }
    }
    dxRibbon1->setCornerWidget(quick, Qt::TopRightCorner);
    C_Language = quick->findChild<QComboBox*>(QStringLiteral("C_Language"));
    C_DeviceType = quick->findChild<QComboBox*>(QStringLiteral("C_DeviceType"));
    C_DeviceType->setMaxVisibleItems(20);

    // Commands of the hidden bar exist, but have no place of their own.
    for (const RibbonItem& item : HiddenSystemBar().items)
        makeAction(item.name, item.caption);
    return dxRibbon1;
}

void TFrmMain::buildWindow()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Panel3"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildRibbon());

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
    cxListView1->setMovement(QListView::Static);
    cxListView1->setWrapping(true);
    cxListView1->setUniformItemSizes(true);
    cxListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    listRow->addWidget(cxTreeView2);
    listRow->addWidget(cxListView1, 1);

    dxPopupMenu1 = new QMenu(this);
    dxPopupMenu1->setObjectName(TerminalPopupMenu().name);
    for (const RibbonItem& item : TerminalPopupMenu().items) {
        if (item.groupStart)
            dxPopupMenu1->addSeparator();
        QAction* a = makeAction(item.name, item.caption);
        a->setVisible(!item.hidden);
        dxPopupMenu1->addAction(a);
    }
    connect(dxPopupMenu1, &QMenu::aboutToShow, this, &TFrmMain::dxPopupMenu1Popup);
    connect(cxListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { dxPopupMenu1->popup(cxListView1->viewport()->mapToGlobal(pos)); });
    connect(cxListView1, &QAbstractItemView::clicked, this, &TFrmMain::cxListView1Click);
    connect(cxListView1, &QAbstractItemView::doubleClicked, this, &TFrmMain::cxListView1DblClick);
    // Only the left button reloads; any button selects the node under it.
    connect(cxTreeView2, &QAbstractItemView::clicked, this, &TFrmMain::cxTreeView2Click);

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

    connect(action(QStringLiteral("S_Exit")), &QAction::triggered, this, &TFrmMain::S_ExitClick);
    connect(action(QStringLiteral("S_All")), &QAction::triggered, this, &TFrmMain::S_AllClick);
    connect(action(QStringLiteral("S_Other")), &QAction::triggered, this, &TFrmMain::S_OtherClick);
    connect(action(QStringLiteral("S_SyncTime")), &QAction::triggered, this, &TFrmMain::S_SyncTimeClick);
    connect(action(QStringLiteral("S_Init")), &QAction::triggered, this, &TFrmMain::S_InitClick);
    connect(action(QStringLiteral("S_AddC")), &QAction::triggered, this, &TFrmMain::S_AddCClick);
    connect(action(QStringLiteral("S_ModifyC")), &QAction::triggered, this, &TFrmMain::S_ModifyCClick);
    connect(action(QStringLiteral("S_DelC")), &QAction::triggered, this, &TFrmMain::S_DelCClick);
    connect(action(QStringLiteral("S_BaseSet")), &QAction::triggered, this, &TFrmMain::S_BaseSetClick);
    connect(action(QStringLiteral("S_DB")), &QAction::triggered, this, &TFrmMain::S_DBClick);
    connect(action(QStringLiteral("S_AutoDown")), &QAction::triggered, this, &TFrmMain::S_AutoDownClick);
    connect(SP_Stop, &QPushButton::clicked, this, &TFrmMain::SP_StopClick);

    // Reports of the operation thread, taken on this thread in the order they were made.
    connect(Host_.get(), &QueuedHost::logLineReady, this, [this](const QString& line) { cx_info->appendPlainText(line); });
    connect(Host_.get(), &QueuedHost::statusReady, statusText_, &QLabel::setText);
    connect(Host_.get(), &QueuedHost::progressReady, this, [this](int position, int maximum) {
        PB_->setRange(0, qMax(0, maximum));
        PB_->setValue(position);
    });
    connect(Host_.get(), &TWindowHost::rowMarked, this,
            [this](quint64 key, bool online) { TerminalRows->markOnline(TerminalRows->indexOfKey(key), online); });
    connect(Host_.get(), &TWindowHost::rowColumnSet, this, [this](quint64 key, int column, const QString& text) {
        TerminalRows->setColumn(TerminalRows->indexOfKey(key), column, text);
    });
    connect(Host_.get(), &TWindowHost::rowImageSet, this, [this](quint64 key, int image) {
        const int i = TerminalRows->indexOfKey(key);
        if (i < 0)
            return;
        TerminalRow row = TerminalRows->row(i);
        row.Image = image;
        TerminalRows->replace(i, row);
    });
    connect(Host_.get(), &TWindowHost::operatorTold, this, [this](const QString& text) {
        prompter_->info(this, InfoCaption, text);
        Host_->operatorAnswered();
    });
    connect(Operations.get(), &OperationThread::finished, this, &TFrmMain::operationEnded, Qt::QueuedConnection);
    connect(action(QStringLiteral("S_OP")), &QAction::triggered, this, &TFrmMain::S_OPClick);
    connect(action(QStringLiteral("S_blue")), &QAction::triggered, this, &TFrmMain::S_blueClick);
    connect(action(QStringLiteral("S_Black")), &QAction::triggered, this, &TFrmMain::S_BlackClick);
    connect(action(QStringLiteral("S_Silver")), &QAction::triggered, this, &TFrmMain::S_SilverClick);
    connect(C_Language, &QComboBox::currentIndexChanged, this, &TFrmMain::C_LanguageChange);
    connect(C_DeviceType, &QComboBox::currentIndexChanged, this, &TFrmMain::C_DeviceTypeChange);
    connect(dxRibbon1, &QTabWidget::currentChanged, this, &TFrmMain::dxRibbon1TabChanged);

    // Monitoring passes: re-armed only after a pass has ended, so they never overlap.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    Timer1->setSingleShot(true);
    applyScheme(scheme_);
}

// ---------------------------------------------------------------- colour schemes

void TFrmMain::applyScheme(const QString& name)
{
    const ColorScheme& s = SchemeByName(name);
    scheme_ = s.name;
    setStyleSheet(s.styleSheet + QStringLiteral("QPushButton#SP_Stop { color: %1; }").arg(s.text.name()));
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
    return !action(QStringLiteral("S_Start"))->isEnabled();
}

void TFrmMain::closeRecordQuery()
{
    records_->closeRecordQuery();
}

void TFrmMain::cxTreeView1Click()
{
    staff_->cxTreeView1Click();
}

void TFrmMain::loadDeptTree()
{
    staff_->LoadDeptTree();
    staff_->cxTreeView1Click();
}

void TFrmMain::loadExportSettings()
{
    export_->loadExportSettings();
}

void TFrmMain::endMonitoringAndTimer()
{
    if (monitoringOn())
        action(QStringLiteral("S_End"))->trigger();
    Timer1->stop();
}

void TFrmMain::dxRibbon1TabChanged(int index)
{
    const QList<RibbonTab>& tabs = RibbonTabs();
    if (index < 0 || index >= tabs.size())
        return;
    const QString tab = tabs[index].name;
    if (tab == QLatin1String("dxRibbon1Tab5"))
        action(QStringLiteral("U_Refresh"))->trigger();
    if (QWidget* view = Panel1->findChild<QWidget*>(tabs[index].view, Qt::FindDirectChildrenOnly))
        Panel1->setCurrentWidget(view);
    // The record tab keeps its query open, so the last result stays on view.
    if (tab != QLatin1String("dxRibbon1Tab4"))
        closeRecordQuery();
    if (tab == QLatin1String("dxRibbon1Tab2")) {
        if (monitoringOn())
            Timer1->start();
        return;
    }
    // Monitoring lives only while the real-time tab is in front.
    endMonitoringAndTimer();
    if (tab == QLatin1String("dxRibbon1Tab3"))
        cxTreeView1Click();
}

void TFrmMain::setGridColumnVisible(QTableView* grid, const QString& column, bool visible)
{
    const int index = grid->property(kColumnNamesProperty).toStringList().indexOf(column);
    if (index >= 0)
        grid->setColumnHidden(index, !visible);
}

void TFrmMain::ApplyDeviceFamilyUI()
{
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
    setApplicationTitle(lang_.ReadLangString(QStringLiteral("FrmMain"), QStringLiteral("FrmMain.Caption"), windowTitle()));
    InfoCaption = lang_.message(QStringLiteral("MsgCaption1"), QStringLiteral("系统提示"));
    ConfirmCaption = lang_.message(QStringLiteral("MsgCaption2"), QStringLiteral("请确认..."));
}

void TFrmMain::C_LanguageChange(int index)
{
    lang_.setCurrent(index >= 0 ? C_Language->itemText(index) : QString());
    settings_.BaseSet.PageCode = 0;
    const Language::Options options = lang_.readOptions();
    settings_.BaseSet.PageCode = options.PageCode;
    FontSet = options.Font;
    QFont f = font();
    f.setFamily(FontSet.FontName);
    if (FontSet.FontSize > 0)
        f.setPointSize(FontSet.FontSize);
    setFont(f);
    ApplyLanguage(this, lang_);
    applyMainCaption();
    if (!options.problems.isEmpty()) {
        // The language still applies; only the values that are not numbers fall back.
        prompter_->error(this, InfoCaption,
                         FormatTextV(QStringLiteral("语言文件 %s 中的设置不是整数，已使用默认值：\r\n%s"),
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
    VersionText = QStringLiteral(" V4.0.12");
}

void TFrmMain::fillLanguageCombo()
{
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
    const int index = C_Language->findText(settings_.Language, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        if (C_Language->currentIndex() == index)
            C_LanguageChange(index);
        else
            C_Language->setCurrentIndex(index);  // applies the language file
    } else {
        FontSet = TFontSet();
        settings_.BaseSet.PageCode = 0;
        lang_.setCurrent(QString());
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
                         FormatTextV(QStringLiteral("无法创建文件夹 %s：%s"), QDir::toNativeSeparators(r.folder), r.reason));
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
    if (settings_.BaseSet.EnableTTS && !VoiceThread) {
        VoiceThread = std::make_unique<TVoiceThread>(VoiceText);
        VoiceThread->start();
    }
}

void TFrmMain::stopSpeech()
{
    // Joined with a bound: a speech engine that hangs cannot hold up the close.
    if (VoiceThread && VoiceThread->stop(2000))
        VoiceThread.reset();
}

void TFrmMain::freePopUp()
{
    delete PopUp;
    PopUp = nullptr;
}

void TFrmMain::initCodeTables()
{
    InitCodeTables();
}

bool TFrmMain::adminLogin()
{
    if (loginHandler_)
        return loginHandler_();
    IniFile ini(settingsPath());
    if (unattended() && NoDisplay() && AdminPassword(ini).isSet()) {
        // Nobody can answer the login here; the run ends without the database.
        qWarning("the administrator login cannot be asked without a display");
        exitCode_ = 3;
        return false;
    }
    return AdminLogin(ini, prompter_, lang_, FontSet, InfoCaption, scheme_, this);
}

bool TFrmMain::openDatabase()
{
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
        prompter_->error(this, InfoCaption, DM.lastError());
}

void TFrmMain::expandGroupTree()
{
    cxTreeView2->expandAll();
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

void TFrmMain::S_OPClick()
{
    IniFile ini(settingsPath());
    AdminPassword password(ini);
    TFrmSetPwd dialog(password, prompter_, lang_, FontSet, InfoCaption, this);
    dialog.exec();
}

void TFrmMain::reportDatabaseFailure()
{
    exitCode_ = 1;
    if (unattended() && NoDisplay()) {
        // A box nobody can close would hold the scheduler's run for ever.
        qWarning("%s", qPrintable(DM.lastError()));
        return;
    }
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

bool TFrmMain::confirmExit()
{
    return prompter_->confirm(this, ConfirmCaption,
                              lang_.resource(QStringLiteral("ExitSystem"), QStringLiteral("确定要退出通讯软件吗？")));
}

void TFrmMain::endMonitoring()
{
    QAction* end = action(QStringLiteral("S_End"));
    if (end && end->isEnabled())
        end->trigger();
}

void TFrmMain::saveCloseSettings()
{
    IniFile ini(settingsPath());
    CloseSettings s;
    s.LastRunTime = QDateTime::currentDateTime().toString(QString::fromLatin1(kDateTimeFormat));
    s.Language = C_Language->currentText();
    s.FormWidth = width();
    s.FormHeight = height();
    s.Style = scheme_;
    WriteCloseSettings(ini, s);
}

void TFrmMain::closeEvent(QCloseEvent* event)
{
    if (RunFormClose(*this))
        event->accept();
    else
        event->ignore();
}

// ---------------------------------------------------------------- terminal list

quint16 TFrmMain::commPasswordKey() const
{
    return ReadPasswordKeys(IniFile(settingsPath())).terminal;
}

void TFrmMain::fillTerminalList(int groupNode)
{
    TerminalRows->clear();
    cxListView1->setToolTip(QString());
    QList<TerminalRow> rows;
    QString error;
    const bool ok = LoadTerminalRows(DM, groupNode, commPasswordKey(), rows, &error);
    // The rows read before a failure stay listed.
    for (const TerminalRow& r : std::as_const(rows))
        TerminalRows->append(r);
    if (!ok)
        prompter_->error(this, InfoCaption, error);
}

void TFrmMain::LoadTerminalList()
{
    fillTerminalList(0);
}

void TFrmMain::refreshKnownTerminals()
{
    // Coalesced: one reading of the table however many rows changed at once.
    if (knownTerminalsPending_)
        return;
    knownTerminalsPending_ = true;
    QTimer::singleShot(0, this, [this] {
        knownTerminalsPending_ = false;
        if (!DM.isOpen())
            return;
        QHash<qint64, qint32> known;
        QSqlQuery q = DM.query();
        if (q.exec(QStringLiteral("Select ClientID, Clientnumber from FingerClient"))) {
            while (q.next()) {
                bool okId = false;
                bool okNumber = false;
                const qint64 id = q.value(0).toString().trimmed().toLongLong(&okId);
                const qint32 number = q.value(1).toString().trimmed().toInt(&okNumber);
                if (okId && okNumber)
                    known.insert(id, number);
            }
        }
        server_->setKnownTerminals(known);
    });
}

void TFrmMain::inboundOnline(qint64 machineNumber, const QString& address, const QDateTime& at)
{
    for (int i = 0; i < TerminalRows->count(); ++i) {
        if (TerminalRows->row(i).ClientID.trimmed().toLongLong() != machineNumber)
            continue;
        TerminalRows->markOnline(i, true);
        TerminalRows->setColumn(i, 4, address);
        TerminalRows->setColumn(i, 11, at.toString(QString::fromLatin1(kDateTimeFormat)));
    }
}

void TFrmMain::inboundOffline(qint64 machineNumber, const QDateTime& at)
{
    for (int i = 0; i < TerminalRows->count(); ++i) {
        if (TerminalRows->row(i).ClientID.trimmed().toLongLong() != machineNumber)
            continue;
        TerminalRows->markOnline(i, false);
        TerminalRows->setColumn(i, 11, at.toString(QString::fromLatin1(kDateTimeFormat)));
    }
}

void TFrmMain::startInboundServer()
{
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

void TFrmMain::S_DBClick()
{
    TFrmDBLink dialog(settings_.DBConnection, lang_, FontSet, this);
    runDialog(dialog);
    const QString edited = dialog.connectionString();
    IniFile ini(settingsPath());
    const DbSettingResult r =
        ChangeDatabaseConnection(settings_.DBConnection, edited, ini, DM, prompter_, this, lang_, InfoCaption);
    if (r == DbSettingResult::Unchanged)
        return;
    settings_.DBConnection = edited;
    DatabaseOpen = r == DbSettingResult::Opened;
    if (DatabaseOpen)
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);  // the program starts again with the new database
}

void TFrmMain::S_AutoDownClick()
{
    TFrmAutoDown dialog(DM.database(), prompter_, lang_, FontSet, InfoCaption, [this] { LoadAutoDownloadTimes(); },
                        this);
    runDialog(dialog);
}

// ---------------------------------------------------------------- record commands

void TFrmMain::S_ReadRecClick()
{
    runRecordCommand(RecordCommandKind::ReadAll);
}

void TFrmMain::S_ReadNewRecClick()
{
    runRecordCommand(RecordCommandKind::ReadNew);
}

void TFrmMain::S_DelRecClick()
{
    runRecordCommand(RecordCommandKind::Clear);
}

bool TFrmMain::ReadAllMachinesUnattended()
{
    if (!DatabaseOpen) {
        exitCode_ = 1;
        return false;
    }
    if (CountCheckedTerminals() == 0)
        return true;
    QEventLoop wait;
    connect(this, &TFrmMain::operationFinished, &wait, &QEventLoop::quit);
    if (!runRecordCommand(RecordCommandKind::Unattended)) {
        exitCode_ = 2;
        return false;
    }
    // Nobody waits at a window here: the run ends the program once it is done.
    wait.exec();
    return exitCode_ == 0;
}

void TFrmMain::addToCounter(const char* name)
{
    if (auto* edit = findChild<QLineEdit*>(QLatin1String(name)))
        edit->setText(QString::number(edit->text().toInt() + 1));
}

bool TFrmMain::runRecordCommand(RecordCommandKind kind)
{
    const bool asks = kind == RecordCommandKind::ReadAll || kind == RecordCommandKind::ReadNew
        || kind == RecordCommandKind::Clear;
    if (operationRunning()) {
        if (asks)
            prompter_->info(this, InfoCaption, busyText());
        return false;
    }
    const int n = CountCheckedTerminals();
    if (n == 0) {
        if (asks)
            prompter_->info(this, InfoCaption, lang_.message(QStringLiteral("Msg40"), QStringLiteral("尚未选择考勤机！")));
        return false;
    }
    QStringList captions;
    QList<BatchRow> rows;
    for (int i : TerminalRows->checkedIndexes()) {
        captions << TerminalRows->row(i).caption();
        rows.append({TerminalRows->keyAt(i), TerminalRows->row(i)});
    }
    if (asks) {
        const QString question = FormatTextV(
            lang_.message(QStringLiteral("Msg00"), QStringLiteral("本操作将处理所有选择的机器：%s确定要继续吗？")),
            CheckedCaptionsText(captions));
        if (!prompter_->confirm(this, ConfirmCaption, question, kind == RecordCommandKind::Clear))
            return false;
        if (operationRunning()) {
            prompter_->info(this, InfoCaption, busyText());
            return false;
        }
    }
    const QString reading = lang_.message(QStringLiteral("Msg61"), QStringLiteral("读取考勤记录..."));
    setWindowLocked(true);
    if (kind == RecordCommandKind::Clear) {
        PB_->setRange(0, n);
        const QString clearing = lang_.message(QStringLiteral("Msg118"), QStringLiteral("清除考勤记录..."));
        statusText_->setText(clearing);
        cx_info->appendPlainText(LogLineText(now(), QString(), clearing));
    } else {
        PB_->setRange(0, 100);
        if (kind == RecordCommandKind::Monitor || kind == RecordCommandKind::Scheduled)
            statusText_->setText(reading);
        if (kind == RecordCommandKind::Scheduled)
            cx_info->appendPlainText(LogLineText(now(), QString(), reading));
    }
    PB_->setValue(0);

    RecordRunEnv env;
    env.batch = batchEnv();
    env.connection = settings_.DBConnection;
    env.status = DM.Status;
    env.download.AutoDelRec = settings_.BaseSet.AutoDelRec;
    env.download.EnableTTS = settings_.BaseSet.EnableTTS;
    env.download.programDir = ProgramDir();
    if (kind == RecordCommandKind::Monitor) {
        env.sink = recordSink_.get();
        TWindowHost* host = Host_.get();
        env.terminalState = [host](quint64 key, int state) {
            host->markRow(key, state != 0);
            if (state == 2)
                host->setRowImage(key, kImageFlagged);
        };
    }
    auto outcome = std::make_shared<RecordRunOutcome>();
    TWindowHost* host = Host_.get();
    if (kind == RecordCommandKind::Monitor) {
        // A silent terminal holds a pass up for at most three seconds.
        LinkSettings l = Operations->link().settings();
        l.tcpReadTimeoutMs = 3000;
        Operations->link().setSettings(l);
    }
    const bool started = Operations->start(
        [kind, rows, env, outcome, host](OperationContext& ctx) { *outcome = RunRecordRows(ctx, *host, kind, rows, env); });
    if (!started) {
        setWindowLocked(false);
        if (asks)
            prompter_->info(this, InfoCaption, busyText());
        return false;
    }
    running_ = Running{};
    running_.kind = Running::Kind::Records;
    running_.records = kind;
    running_.recordOutcome = outcome;
    SP_Stop->setEnabled(true);
    return true;
}

// ---------------------------------------------------------------- monitoring and the schedule

void TFrmMain::S_StartClick()
{
    QAction* start = action(QStringLiteral("S_Start"));
    QAction* end = action(QStringLiteral("S_End"));
    if (operationRunning()) {
        cx_info->appendPlainText(LogLineText(now(), QString(),
                                             lang_.message(QStringLiteral("Msg111"),
                                                           QStringLiteral("正在执行其他操作，本次定时下载被忽略！"))));
        start->setChecked(false);
        end->setChecked(true);
        return;
    }
    start->setEnabled(false);
    end->setEnabled(true);
    start->setChecked(true);
    findChild<QLineEdit*>(QStringLiteral("E_Start"))->setText(now().toString(QString::fromLatin1(kDateTimeFormat)));
    findChild<QLineEdit*>(QStringLiteral("E_End"))->clear();
    for (const char* name : {"E_IN", "E_Out", "E_Other"})
        findChild<QLineEdit*>(QLatin1String(name))->setText(QStringLiteral("0"));
    QSqlQuery q = DM.query();
    if (q.exec(QStringLiteral("select count(*) as Usercount from Userinfo")) && q.next())
        findChild<QLineEdit*>(QStringLiteral("E_UserCount"))->setText(q.value(0).toString());
    Timer1->start();
}

void TFrmMain::S_EndClick()
{
    QAction* start = action(QStringLiteral("S_Start"));
    QAction* end = action(QStringLiteral("S_End"));
    start->setEnabled(true);
    end->setEnabled(false);
    end->setChecked(true);
    findChild<QLineEdit*>(QStringLiteral("E_End"))->setText(now().toString(QString::fromLatin1(kDateTimeFormat)));
    Timer1->stop();
}

void TFrmMain::Timer1Timer()
{
    // A pass that finds another operation running only waits for the next tick.
    if (!operationRunning() && runRecordCommand(RecordCommandKind::Monitor))
        return;
    if (monitoringOn() && dxRibbon1->currentWidget()->objectName() == QLatin1String("dxRibbon1Tab2"))
        Timer1->start();
}

void TFrmMain::LoadAutoDownloadTimes()
{
    NextDownloadTime.clear();
    Timer3->stop();
    if (!DM.isOpen())
        return;
    const BaseParaSchedule s = ReadBaseParaSchedule(DM.database());
    schedule_.load(s.found && s.IsAutoDownRec, s.DownRecTime, now());
    if (schedule_.planned()) {
        NextDownloadTime = schedule_.nextText();
        Timer3->start();
    }
}

void TFrmMain::Timer3Timer()
{
    const QDateTime at = now();
    if (!schedule_.due(at))
        return;
    if (operationRunning() || monitoringOn()) {
        cx_info->appendPlainText(LogLineText(at, QString(),
                                             lang_.message(QStringLiteral("Msg111"),
                                                           QStringLiteral("正在执行其他操作，本次定时下载被忽略！"))));
        schedule_.advance(at);
        NextDownloadTime = schedule_.nextText();
        return;
    }
    Timer3->stop();
    if (!runRecordCommand(RecordCommandKind::Scheduled)) {
        schedule_.advance(at);
        NextDownloadTime = schedule_.nextText();
        Timer3->start();
    }
}

void TFrmMain::cxTreeView2Click()
{
    QTreeWidgetItem* node = cxTreeView2->currentItem();
    if (!node || !node->isSelected())
        return;
    // Absolute index: the root is 0, its children 1..5.
    const int index = node->parent() ? node->parent()->indexOfChild(node) + 1 : 0;
    fillTerminalList(index);
}

int TFrmMain::CountCheckedTerminals()
{
    return TerminalRows->countChecked(&LastCheckedIndex);
}

int TFrmMain::selectedRow() const
{
    const QModelIndexList selected = cxListView1->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TFrmMain::selectRow(int index)
{
    if (index < 0 || index >= TerminalRows->count()) {
        cxListView1->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex at = TerminalRows->index(index);
    cxListView1->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
}

void TFrmMain::S_AllClick()
{
    TerminalRows->setAllChecked();
}

void TFrmMain::S_OtherClick()
{
    TerminalRows->invertChecks();
}

void TFrmMain::cxListView1Click()
{
    const int i = selectedRow();
    // Rebuilt only here; the hint then shows whenever the mouse rests on the list.
    cxListView1->setToolTip(i < 0 ? QString() : TerminalHintText(TerminalRows->row(i), lang_));
}

void TFrmMain::cxListView1DblClick()
{
    QAction* door = action(QStringLiteral("S_OpenDoor"));
    const int family = settings_.BaseSet.DeviceType;
    if (selectedRow() < 0 || !door->isVisible() || family == 0 || family == 1)
        return;
    door->trigger();  // does nothing while the command is disabled
}

void TFrmMain::dxPopupMenu1Popup()
{
    const bool selected = selectedRow() >= 0;
    for (const char* name : {"S_Setlan", "S_UnitInfo", "S_OpenDoor", "S_Message", "S_ClearMG", "S_AttPic",
                             "S_DownLoadLog", "S_ListLog", "S_MachineNumber", "Set_GPRS"})
        action(QLatin1String(name))->setEnabled(selected);
}

void TFrmMain::detectDeviceFamily()
{
    QList<FamilyRow> rows;
    for (int i = 0; i < TerminalRows->count(); ++i) {
        const TerminalRow& r = TerminalRows->row(i);
        rows.append({r.DeviceType, r.ModelName, r.Firmware});
    }
    IniFile ini(settingsPath());
    if (UpdateDeviceFamily(rows, settings_.BaseSet, ini))
        ApplyDeviceFamilyUI();
}

// ---------------------------------------------------------------- operations and the batch runner

bool TFrmMain::operationRunning() const
{
    return Operations->OperationRunning() || running_.kind != Running::Kind::None || exportRunning_;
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

void TFrmMain::setWindowLocked(bool locked)
{
    dxRibbon1->setEnabled(!locked);
    cxListView1->setEnabled(!locked);
    cxTreeView2->setEnabled(!locked);
}

bool TFrmMain::RunBatch(const BatchMember& member)
{
    // One run at a time: a second one would share the current terminal and the link.
    if (operationRunning()) {
        prompter_->info(this, InfoCaption, busyText());
        return false;
    }
    const int n = CountCheckedTerminals();
    if (n == 0) {
        prompter_->info(this, InfoCaption, lang_.message(QStringLiteral("Msg40"), QStringLiteral("尚未选择考勤机！")));
        return false;
    }
    QStringList captions;
    QList<BatchRow> rows;
    for (int i : TerminalRows->checkedIndexes()) {
        captions << TerminalRows->row(i).caption();
        rows.append({TerminalRows->keyAt(i), TerminalRows->row(i)});
    }
    const QString question =
        FormatTextV(lang_.message(QStringLiteral("Msg00"), QStringLiteral("本操作将处理所有选择的机器：%s确定要继续吗？")),
                    CheckedCaptionsText(captions));
    if (!prompter_->confirm(this, ConfirmCaption, question, member.cancelDefault()))
        return false;
    if (operationRunning()) {
        prompter_->info(this, InfoCaption, busyText());
        return false;
    }

    if (member.locksWindow())
        setWindowLocked(true);
    PB_->setRange(0, n);
    PB_->setValue(0);
    statusText_->setText(member.startText);
    cx_info->appendPlainText(LogLineText(QDateTime::currentDateTime(), QString(), member.startText));

    auto outcome = std::make_shared<BatchOutcome>();
    TWindowHost* host = Host_.get();
    const BatchEnv env = batchEnv();
    const bool started = Operations->start([member, rows, env, outcome, host](OperationContext& ctx) {
        *outcome = RunBatchRows(ctx, *host, member, rows, env);
    });
    if (!started) {
        if (member.locksWindow())
            setWindowLocked(false);
        prompter_->info(this, InfoCaption, busyText());
        return false;
    }
    running_ = Running{};
    running_.kind = Running::Kind::Batch;
    running_.member = member;
    running_.outcome = outcome;
    SP_Stop->setEnabled(member.stoppable());
    return true;
}

void TFrmMain::operationEnded(bool completed)
{
    const Running r = std::exchange(running_, Running{});
    if (r.kind == Running::Kind::Batch) {
        // A run that ended by an exception is reported as one that was stopped.
        const bool stopped = !completed || (r.outcome && r.outcome->stopped);
        const QString end =
            stopped ? lang_.message(QStringLiteral("Msg110"), QStringLiteral("结束当前操作")) : r.member.doneText;
        if (stopped)
            cx_info->appendPlainText(LogLineText(QDateTime::currentDateTime(), QString(), end));
        statusText_->setText(end);
        SP_Stop->setEnabled(false);
        if (r.member.kind == BatchMember::Kind::SyncTime && settings_.BaseSet.AutoSetDeviceType)
            detectDeviceFamily();
        if (r.member.locksWindow())
            setWindowLocked(false);
    } else if (r.kind == Running::Kind::Records) {
        const RecordRunOutcome o = r.recordOutcome ? *r.recordOutcome : RecordRunOutcome{};
        const bool stopped = !completed || o.stopped;
        const QString done = r.records == RecordCommandKind::Clear
            ? lang_.message(QStringLiteral("Msg122"), QStringLiteral("清除考勤记录完成"))
            : lang_.message(QStringLiteral("Msg63"), QStringLiteral("读取考勤记录完成"));
        const QString end = stopped ? lang_.message(QStringLiteral("Msg110"), QStringLiteral("结束当前操作")) : done;
        statusText_->setText(end);
        if (stopped || r.records == RecordCommandKind::Scheduled)
            cx_info->appendPlainText(LogLineText(now(), QString(), end));
        SP_Stop->setEnabled(false);
        setWindowLocked(false);
        if (r.records == RecordCommandKind::Unattended)
            exitCode_ = o.databaseFailed ? 1 : (o.failed > 0 || stopped) ? 2 : 0;
        if (r.records == RecordCommandKind::Monitor) {
            applyLinkSettings();
            if (monitoringOn() && dxRibbon1->currentWidget()->objectName() == QLatin1String("dxRibbon1Tab2"))
                Timer1->start();
        }
        if (r.records == RecordCommandKind::Scheduled) {
            schedule_.advance(now());
            NextDownloadTime = schedule_.nextText();
            if (schedule_.planned())
                Timer3->start();
        }
    } else if (r.kind == Running::Kind::Check) {
        if (r.adding && r.linkOpened && *r.linkOpened && settings_.BaseSet.AutoSetDeviceType)
            detectDeviceFamily();
    }
    if (linkSettingsPending_)
        applyLinkSettings();
    emit operationFinished();
}

void TFrmMain::SP_StopClick()
{
    if (exportRunning_) {
        if (prompter_->confirm(this, ConfirmCaption,
                               lang_.message(QStringLiteral("Msg109"), QStringLiteral("确定要结束当前的操作吗？"))))
            export_->stop();
        return;
    }
    if (!operationRunning())
        return;
    if (!prompter_->confirm(this, ConfirmCaption,
                            lang_.message(QStringLiteral("Msg109"), QStringLiteral("确定要结束当前的操作吗？"))))
        return;
    Operations->requestStop();
    SP_Stop->setEnabled(false);
}

void TFrmMain::S_SyncTimeClick()
{
    BatchMember m;
    m.kind = BatchMember::Kind::SyncTime;
    m.startText = lang_.message(QStringLiteral("Msg41"), QStringLiteral("同步考勤机时间..."));
    m.doneText = lang_.message(QStringLiteral("Msg43"), QStringLiteral("同步考勤机完成"));
    m.command = SetTerminalTime;
    const QString ntpServer = settings_.BaseSet.ntpServer;
    m.faceCommand = [ntpServer](CommandSession& s, const QString& caption, qint64 sid) {
        return SetTerminalTimeFace(s, caption, sid, ntpServer);
    };
    RunBatch(m);
}

void TFrmMain::S_InitClick()
{
    BatchMember m;
    m.kind = BatchMember::Kind::Initialise;
    m.startText = lang_.message(QStringLiteral("Msg44"), QStringLiteral("初始化考勤机..."));
    m.doneText = lang_.message(QStringLiteral("Msg45"), QStringLiteral("初始化考勤机完成"));
    m.command = InitTerminal;
    m.faceCommand = InitTerminalFace;
    RunBatch(m);
}

void TFrmMain::applyLinkSettings()
{
    // The link belongs to the operation thread; a run going on keeps its time-outs.
    if (Operations->OperationRunning()) {
        linkSettingsPending_ = true;
        return;
    }
    linkSettingsPending_ = false;
    const LinkSettings from = LinkSettings::From(settings_);
    LinkSettings l = Operations->link().settings();
    l.netPort = from.netPort;
    l.tcpReadTimeoutMs = from.tcpReadTimeoutMs;
    l.inboundReplyTimeoutMs = from.inboundReplyTimeoutMs;
    l.serialSilenceMs = from.serialSilenceMs;
    Operations->link().setSettings(l);
}

// ---------------------------------------------------------------- terminal registry

int TFrmMain::runDialog(QDialog& dialog)
{
    return dialogRunner_ ? dialogRunner_(dialog) : dialog.exec();
}

void TFrmMain::replaceComboItems(QComboBox* combo, const QString& key)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QString text = lang_.ReadLangString(QStringLiteral("FrmNew"), key, items.join(QStringLiteral("\r\n")));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(text.split(u'\n'));
    combo->setCurrentIndex(0);
}

void TFrmMain::S_AddCClick()
{
    QString error;
    const std::optional<int> next = NextTerminalNumber(DM, &error);
    if (!next) {
        prompter_->error(this, InfoCaption, error);
        return;
    }
    TFrmNew::Hooks hooks;
    hooks.save = [this](const TerminalEdit& e, bool adding, QString* err) { return saveTerminal(e, adding, err); };
    hooks.storedAddress = [this](const QString& number) { return StoredNetworkAddress(DM, number); };
    TFrmNew dialog(hooks, prompter_, lang_, FontSet, InfoCaption, this);
    const QString number = QString::number(*next);
    dialog.E_ID->setText(number);
    dialog.E_Name->setText(number);
    dialog.E_SID->setText(number);
    replaceComboItems(dialog.E_Group, QStringLiteral("E_Group.Items.Text"));
    replaceComboItems(dialog.E_ZT, QStringLiteral("E_ZT.Items.Text"));
    replaceComboItems(dialog.E_Type, QStringLiteral("E_Type.Items.Text"));
    dialog.F_IP->setText(QStringLiteral("192.168.0.218"));
    dialog.E_IP->setText(QStringLiteral("192.168.0.218"));
    if (settings_.BaseSet.DeviceType == kFaceFamily) {
        const QSignalBlocker block(dialog.E_Type);
        dialog.E_Type->setCurrentIndex(1);
        dialog.E_TypeChange(1);
    }
    runDialog(dialog);
}

void TFrmMain::S_ModifyCClick()
{
    if (CountCheckedTerminals() != 1) {
        prompter_->info(this, InfoCaption, lang_.message(QStringLiteral("Msg52"), QStringLiteral("请只选择一个考勤机！")));
        return;
    }
    const TerminalRow row = TerminalRows->row(TerminalRows->checkedIndexes().first());
    TFrmNew::Hooks hooks;
    hooks.save = [this](const TerminalEdit& e, bool adding, QString* err) { return saveTerminal(e, adding, err); };
    hooks.storedAddress = [this](const QString& number) { return StoredNetworkAddress(DM, number); };
    TFrmNew dialog(hooks, prompter_, lang_, FontSet, InfoCaption, this);
    auto indexIn = [](QComboBox* combo, const QString& text, int offset = 0) {
        bool ok = false;
        const int i = text.trimmed().toInt(&ok) + offset;
        combo->setCurrentIndex(ok && i >= 0 && i < combo->count() ? i : 0);
    };
    replaceComboItems(dialog.E_Type, QStringLiteral("E_Type.Items.Text"));
    {
        const QSignalBlocker block(dialog.E_Type);
        indexIn(dialog.E_Type, row.DeviceType);
    }
    dialog.E_TypeChange(dialog.E_Type->currentIndex());
    dialog.E_ID->setEnabled(false);
    dialog.E_ID->setText(row.ClientNumber);
    dialog.E_Name->setText(row.ClientName);
    dialog.E_SID->setText(row.ClientID);
    replaceComboItems(dialog.E_Group, QStringLiteral("E_Group.Items.Text"));
    indexIn(dialog.E_Group, row.FloorID);
    replaceComboItems(dialog.E_ZT, QStringLiteral("E_ZT.Items.Text"));
    indexIn(dialog.E_ZT, row.RecStatus);
    const QString& mode = row.Linkmode;
    if (mode == QLatin1String("0")) {
        dialog.RB1->setChecked(true);
    } else if (mode == QLatin1String("1")) {
        dialog.RB2->setChecked(true);
        dialog.E_IP->setText(row.IPaddress);
        dialog.F_IP->setText(row.IPaddress);
    } else if (mode == QLatin1String("2")) {
        dialog.RB3->setChecked(true);
        indexIn(dialog.E_Com2, row.IPaddress, -1);
    } else if (mode == QLatin1String("3")) {
        dialog.RB4->setChecked(true);
    } else if (mode == QLatin1String("4")) {
        dialog.RB5->setChecked(true);
    }
    dialog.F_pwd->setText(row.CommPWD);
    dialog.F_Port->setText(row.CommPort);
    runDialog(dialog);
}

SaveResult TFrmMain::saveTerminal(const TerminalEdit& edit, bool adding, QString* error)
{
    const quint16 key = commPasswordKey();
    const SaveResult r = SaveTerminal(DM, edit, adding, key, error);
    if (r != SaveResult::Saved)
        return r;
    // The list shows the row as stored.
    QString readError;
    const std::optional<TerminalRow> stored = LoadTerminalRow(DM, edit.ClientNumber, key, &readError);
    int index = -1;
    if (!stored) {
        cx_info->appendPlainText(readError);
    } else if (adding) {
        TerminalRows->append(*stored);
        index = TerminalRows->count() - 1;
    } else {
        const QList<int> checked = TerminalRows->checkedIndexes();
        if (!checked.isEmpty()) {
            index = checked.first();
            TerminalRow row = TerminalRows->row(index);
            for (int c : {ColClientName, ColClientID, ColLinkmode, ColIPaddress, ColBaudrate, ColRecStatus, ColFloorID,
                          ColDeviceType, ColCommPWD, ColCommPort})
                row.setColumn(c, stored->column(c));
            TerminalRows->replace(index, row);
        }
    }
    DM.openQryRecStatus();
    if (index >= 0) {
        selectRow(index);
        // An inbound terminal is given time to connect before it is tried.
        const bool inbound = adding && edit.DeviceType != 1 && edit.LinkButton == 4;
        startCheck(adding, inbound ? 3000 : 0);
    }
    return SaveResult::Saved;
}

bool TFrmMain::CheckSelectedMachine()
{
    return startCheck(false, 0);
}

bool TFrmMain::startCheck(bool adding, int waitBeforeMs)
{
    const int i = selectedRow();
    if (i < 0)
        return false;
    if (operationRunning()) {
        prompter_->info(this, InfoCaption, busyText());
        return false;
    }
    const BatchRow row{TerminalRows->keyAt(i), TerminalRows->row(i)};
    auto opened = std::make_shared<bool>(false);
    TWindowHost* host = Host_.get();
    const BatchEnv env = batchEnv();
    if (!Operations->start([row, env, opened, host, waitBeforeMs](OperationContext& ctx) {
            *opened = CheckTerminalRow(ctx, *host, row, env, waitBeforeMs);
        })) {
        prompter_->info(this, InfoCaption, busyText());
        return false;
    }
    running_ = Running{};
    running_.kind = Running::Kind::Check;
    running_.linkOpened = opened;
    running_.adding = adding;
    return true;
}

void TFrmMain::S_DelCClick()
{
    if (CountCheckedTerminals() == 0) {
        prompter_->info(this, InfoCaption, lang_.message(QStringLiteral("Msg40"), QStringLiteral("尚未选择考勤机！")));
        return;
    }
    // Collected first, last row first, so nothing that happens meanwhile shifts them.
    QList<int> checked = TerminalRows->checkedIndexes();
    QStringList captions;
    for (int i : std::as_const(checked))
        captions << TerminalRows->row(i).caption();
    const QString question =
        FormatTextV(lang_.message(QStringLiteral("Msg00"), QStringLiteral("本操作将处理所有选择的机器：%s确定要继续吗？")),
                    CheckedCaptionsText(captions));
    if (!prompter_->confirm(this, ConfirmCaption, question))
        return;
    QStringList numbers;
    QList<quint64> keys;
    for (auto it = checked.crbegin(); it != checked.crend(); ++it) {
        numbers << TerminalRows->row(*it).ClientNumber;
        keys << TerminalRows->keyAt(*it);
    }
    setWindowLocked(true);
    QString error;
    const QStringList deleted = DeleteTerminals(DM, numbers, &error);
    for (qsizetype n = 0; n < deleted.size(); ++n)
        TerminalRows->removeAt(TerminalRows->indexOfKey(keys[n]));
    setWindowLocked(false);
    DM.openQryRecStatus();
    DM.openQryMachine();
    if (deleted.size() < numbers.size())
        prompter_->error(this, InfoCaption, error);
}

// ---------------------------------------------------------------- basic settings

QString TFrmMain::applyBaseSettings(const TBaseSet& next)
{
    TBaseSet& b = settings_.BaseSet;
    const bool timeouts = next.COM_RespTimeout != b.COM_RespTimeout || next.NET_RespTimeout != b.NET_RespTimeout;
    const bool speech = next.EnableTTS != b.EnableTTS;
    const bool port = next.NETPort != b.NETPort;
    b.COM_RespTimeout = next.COM_RespTimeout;
    b.NET_RespTimeout = next.NET_RespTimeout;
    b.EnableTTS = next.EnableTTS;
    b.AutoDisconnect = next.AutoDisconnect;
    b.AutoDelRec = next.AutoDelRec;
    b.NETPort = next.NETPort;
    b.ntpServer = next.ntpServer;
    if (speech) {
        if (b.EnableTTS) {
            startSpeech();
        } else if (VoiceThread) {
            // A thread still inside the speech engine is left to end on its own.
            if (!VoiceThread->stop(2000))
                (void)VoiceThread.release();
            VoiceThread.reset();
        }
    }
    // Unchanged time-outs leave the link alone (monitoring shortens them for its passes).
    if (timeouts || port)
        applyLinkSettings();
    IniFile ini(settingsPath());
    if (!WriteBaseSettings(ini, b))
        return FormatTextV(QStringLiteral("无法保存设置文件 %s！"), QDir::toNativeSeparators(ini.path()));
    if (port && listenPortHandler_)
        return listenPortHandler_(b.NETPort);
    return {};
}

void TFrmMain::S_BaseSetClick()
{
    TFrmBaseSet dialog(settings_.BaseSet, [this](const TBaseSet& next) { return applyBaseSettings(next); }, prompter_,
                       lang_, FontSet, InfoCaption, this);
    runDialog(dialog);
}

}  // namespace quorvel
