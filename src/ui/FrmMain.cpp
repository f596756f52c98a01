#include "FrmMain.h"

#include "CodePage.h"
#include "ColorScheme.h"
#include "DeviceFamilyUi.h"
#include "FrmLogin.h"
#include "FrmSetPwd.h"
#include "GbkBig5.h"
#include "DateTimeText.h"
#include "LanguageUi.h"
#include "PopUp.h"
#include "ProgramDir.h"
#include "Ribbon.h"
#include "TextFormat.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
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
    buildWindow();
}

TFrmMain::~TFrmMain()
{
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
    cxTreeView2->setMaximumWidth(200);
    cxListView1 = new QTreeView(panel4);
    cxListView1->setObjectName(QStringLiteral("cxListView1"));
    cxListView1->setRootIsDecorated(false);
    cxListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    listRow->addWidget(cxTreeView2);
    listRow->addWidget(cxListView1, 1);

    auto* popup = new QMenu(this);
    popup->setObjectName(TerminalPopupMenu().name);
    for (const RibbonItem& item : TerminalPopupMenu().items) {
        if (item.groupStart)
            popup->addSeparator();
        QAction* a = makeAction(item.name, item.caption);
        a->setVisible(!item.hidden);
        popup->addAction(a);
    }
    connect(cxListView1, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& pos) { popup->popup(cxListView1->viewport()->mapToGlobal(pos)); });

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
    // The record query comes with the record grid.
}

void TFrmMain::cxTreeView1Click()
{
    // Reloads the staff of the selected department once the staff grid exists.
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
    prompter_->info(this, InfoCaption,
                    lang_.resource(QStringLiteral("LinkDBError"), QStringLiteral("数据库连接失败，请重新配置数据库！")));
}

void TFrmMain::markDatabaseOpen()
{
    DatabaseOpen = true;
    OperationRunning = false;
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

}  // namespace quorvel
