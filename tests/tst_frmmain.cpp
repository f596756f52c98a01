// The main window: its frame, captions from the language file, colour schemes,
// start-up messages, and what closing asks and writes.

#include "CodePage.h"
#include "FrmMain.h"
#include "IniFile.h"
#include "LanguageUi.h"
#include "ProgramDir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace quorvel;

namespace {

// Stands in for the message boxes: each call is appended to a list and returns at once, so a case
// runs on without anybody to press a button. The cases declare it before their TFrmMain, because
// the form is given its address and must be destroyed first.
class TestPrompter : public Prompter {
public:
    // One recorded call. The kind is the name of the method that was called: info, error or
    // confirm.
    struct Box {
        QString kind;
        QString caption;
        QString text;
    };
    // Kept in call order, so a case can check which message came first as well as how many there
    // were.
    QList<Box> boxes;
    // What confirm() returns from now on. The default accepts, so closing a form goes through
    // unless a case sets this to false.
    bool answer = true;

    void info(QWidget*, const QString& caption, const QString& text) override { boxes.append({"info", caption, text}); }
    void error(QWidget*, const QString& caption, const QString& text) override { boxes.append({"error", caption, text}); }
    // Records the question before answering it. The last parameter has no name because the answer
    // comes from the field alone, whatever the caller passes there.
    bool confirm(QWidget*, const QString& caption, const QString& text, bool) override
    {
        boxes.append({"confirm", caption, text});
        return answer;
    }
};

// The built-in wording, expected where the language file in use brings no LinkDBError of its own.
const QString kDbMessage = QStringLiteral("数据库连接失败，请重新配置数据库！");

}  // namespace

// Each case gets an empty program folder from init(), puts the files it needs there, and then
// builds a form with a recording prompter. Files must be in place before FormCreate(), which reads
// the settings, the language and the database. The program folder, the ANSI code page and the
// logging rules belong to the process and not to the form, so init() sets all three again before
// each case.
class TestFrmMain : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;

    // Writes the bytes unchanged, so a case decides the encoding, the byte order mark and the line
    // ends itself. An existing file is cut to nothing first. A file that cannot be opened ends the
    // whole run through qFatal, since the case after it would test the wrong thing.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(home_->filePath(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(name));
        f.write(bytes);
    }

    // The settings file in this case's folder, as a new object on each call. Cases use it both to
    // prepare settings before FormCreate() and to look at what the form left behind.
    IniFile settingsFile() const { return IniFile(home_->filePath(QStringLiteral("RADidov.dat"))); }

private slots:
    void init()
    {
        // Most cases start without a database on purpose; its failure is logged, not a fault here.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.database.warning=false"));
        // From here a warning that still gets through the filter fails the case. Qt drops this
        // setting after each test function, which is why it is made here and not once for the run.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // Assigning the new folder deletes the previous one with its contents, so no language
        // file, settings or database passes from one case to the next.
        home_ = std::make_unique<QTemporaryDir>();
        SetProgramDir(home_->path());
        // Clears the code page that an earlier case may have set by choosing a language.
        SetLanguageCodePage(0);
    }

    // The window with no files at all in its folder: built-in captions, the start state of the
    // commands, and the one message about the missing database.
    void frameAndCommands()
    {
        TestPrompter prompter;
        TFrmMain form(&prompter);
        // NoDatabase is not the end of the start: the window can still be shown, and FormShow()
        // below reports Shown.
        QCOMPARE(form.FormCreate(), CreateResult::NoDatabase);
        form.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.FormShow(), ShowResult::Shown);

        QCOMPARE(form.windowTitle(), QStringLiteral("通讯软件 V4.0.12"));
        QCOMPARE(TFrmMain::applicationTitle(), QStringLiteral("通讯软件 V4.0.12"));

        auto* ribbon = form.findChild<QTabWidget*>(QStringLiteral("dxRibbon1"));
        QVERIFY(ribbon);
        QStringList tabs;
        // Joins object name and caption, so a single comparison covers the order, names and texts
        // of the pages, and a failure shows which of them differs.
        for (int i = 0; i < ribbon->count(); ++i)
            tabs << ribbon->widget(i)->objectName() + u'=' + ribbon->tabText(i);
        QCOMPARE(tabs, (QStringList{"dxRibbon1Tab1=考勤机管理", "dxRibbon1Tab2=实时监控", "dxRibbon1Tab3=人员管理",
                                    "dxRibbon1Tab4=记录管理", "dxRibbon1Tab5=U 盘管理"}));
        QCOMPARE(ribbon->currentIndex(), 0);
        // Searching from the second page and not from the form also proves that the group sits on
        // that page.
        QCOMPARE(ribbon->widget(1)->findChild<QGroupBox*>(QStringLiteral("dxBarManager1Bar6"))->title(),
                 QStringLiteral("实时监控记录信息"));

        // A command that is missing gives a null action, and QVERIFY2 prints its name. Without
        // that the failure would not tell which entry of the list was meant.
        for (const char* name : {"S_AddC", "S_ModifyC", "S_DelC", "S_SyncTime", "S_Set", "S_SetRing", "S_SetGroup",
                                 "S_Status", "S_ReadNewRec", "S_ReadRec", "S_Backup", "S_Restore", "S_Start", "S_End",
                                 "S_AddU", "S_DownFP", "S_UpFP", "S_DelU2", "S_SearchU", "S_Search", "S_Export",
                                 "U_Refresh", "U_Record", "U_Restore", "U_Backup", "S_BaseSet", "S_State", "S_AutoDown",
                                 "S_OP", "S_DB", "S_Exit", "S_All", "S_Other", "S_MachineNumber", "S_Setlan",
                                 "S_UnitInfo", "S_OpenDoor", "S_Message", "S_AttPic", "S_ClearMG", "S_DownLoadLog",
                                 "S_ListLog", "Set_GPRS", "S_blue", "S_Black", "S_Silver"})
            QVERIFY2(form.action(QLatin1String(name)), name);
        QCOMPARE(form.action("S_SyncTime")->text(), QStringLiteral("同步时间"));
        // Start states of the commands.
        QVERIFY(!form.action("S_Init")->isVisible());
        QVERIFY(!form.action("S_DelRec")->isVisible());
        QVERIFY(!form.action("S_SearchDevice")->isVisible());
        QVERIFY(!form.action("S_UP")->isVisible());
        QVERIFY(!form.action("S_ModifyU")->isEnabled());
        QVERIFY(!form.action("S_Export")->isEnabled());
        // S_End is checked and disabled while S_Start is enabled: the pair starts in its stopped
        // position, where starting is the one step on offer.
        QVERIFY(form.action("S_End")->isChecked());
        QVERIFY(!form.action("S_End")->isEnabled());
        QVERIFY(form.action("S_Start")->isEnabled());
        QVERIFY(form.action("S_blue")->isChecked());
        QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("E_IN"))->text(), QStringLiteral("0"));
        // isHidden() asks for the widget's own hidden state. A test of !isVisible() would also
        // pass for a widget that merely lies on a ribbon page which is not in front.
        QVERIFY(form.findChild<QComboBox*>(QStringLiteral("C_DeviceType"))->isHidden());

        auto* views = form.findChild<QStackedWidget*>(QStringLiteral("Panel1"));
        QVERIFY(views);
        QCOMPARE(views->count(), 4);
        // The page in front is checked by object name, so the check does not depend on the order
        // in which the pages were added to the stack.
        QCOMPARE(views->currentWidget()->objectName(), QStringLiteral("cx_info"));
        for (const char* name : {"cxGrid1", "Panel2", "cxGrid3", "cxListView1", "cxTreeView2", "cxTreeView1", "SB_",
                                 "PB_", "cxSplitter1", "Panel4"})
            QVERIFY2(form.findChild<QWidget*>(QLatin1String(name)), name);
        QVERIFY(!form.findChild<QPushButton*>(QStringLiteral("SP_Stop"))->isEnabled());

        // The database of this folder is missing: one message, an empty window.
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes[0].kind, QStringLiteral("info"));
        QCOMPARE(prompter.boxes[0].caption, QStringLiteral("系统提示"));
        QCOMPARE(prompter.boxes[0].text, kDbMessage);
        QVERIFY(!form.databaseOpen());

        // The folders exist after start.
        for (const char* name : {"Template", "TemplatePhoto", "Log", "AttPic"})
            QVERIFY2(QFileInfo(home_->filePath(QLatin1String(name))).isDir(), name);

        // Saves a picture of the window to the path in this variable. Without the variable nothing
        // is written, and the outcome of the case does not depend on it.
        if (qEnvironmentVariableIsSet("QUORVEL_SCREENSHOT"))
            form.grab().save(qEnvironmentVariable("QUORVEL_SCREENSHOT"));
    }

    // The exchange log of the window's link hides the passwords of the user
    // records the staff commands send and receive.
    void exchangeLogHidesRecordPasswords()
    {
        // FormCreate() is not called here, so the log and its hiding of passwords must already be
        // in place once the form is constructed.
        TestPrompter prompter;
        TFrmMain form(&prompter);
        CommLog* log = form.operations().link().commLog();
        QVERIFY(log);
        // One 27-byte record written (0x43), password 40 00 2A at frame bytes 14..16.
        QByteArray write = QByteArray::fromHex("A5 00000001 43 001C 01 0000000007 40002A FFFFFF");
        write += QByteArray(16, char(0)) + QByteArray::fromHex("ABCD");
        // HexText gives three characters for each byte, a space and two digits. Byte 14 therefore
        // starts at character 42, and nine characters cover the three password bytes.
        QCOMPARE(log->HexText(FrameDirection::Request, write).mid(14 * 3, 9), QStringLiteral(" ** ** **"));
        // The reply has one more byte before its length field than the request, so the same record
        // sits one byte later: the password is at bytes 15 to 17, from character 45.
        QByteArray read = QByteArray::fromHex("A500000001C20000 1C 01 0000000007 40002A FFFFFF");
        read += QByteArray(16, char(0)) + QByteArray::fromHex("ABCD");
        QCOMPARE(log->HexText(FrameDirection::Reply, read).mid(15 * 3, 9), QStringLiteral(" ** ** **"));
    }

    // Captions are looked up as object name and property in the section named after the form. The
    // file here covers some objects and leaves others out, so both the replacing and the keeping
    // of built-in texts are seen.
    void languageFileByObjectName()
    {
        // A doubled backslash puts the characters \r\n themselves into the value, while the plain
        // ones end a line of the file. The reader has to turn the former into real breaks:
        // E_Format then gets three entries, and the database message two lines.
        writeFile(QStringLiteral("English.ini"),
                  "[LanguageOptions]\r\nPageCode=1252\r\nFontName=DejaVu Sans\r\nFontSize=10\r\n"
                  "[FrmMain]\r\nFrmMain.Caption=Terminal manager\r\nS_SyncTime.Caption=Set time\r\n"
                  "S_SyncTime.Hint=Set the clock of the checked terminals\r\ndxRibbon1Tab2.Caption=Live\r\n"
                  "dxBarManager1Bar2.Caption=Terminals\r\nE_Start.Caption=Started\r\nS_Exit.Caption=Exit\r\n"
                  "E_Format.Items.Text=Text\\r\\nCSV\\r\\nWorkbook\r\ncxGrid1DBTableView1Column2.Caption=Number\r\n"
                  "[Message]\r\nMsgCaption1=Information\r\nMsgCaption2=Please confirm\r\n"
                  "[Resource]\r\nLinkDBError=No database!\\r\\nSet it up again.\r\nExitSystem=Leave?\r\n");
        writeFile(QStringLiteral("Chinese.ini"), "[LanguageOptions]\r\nPageCode=936\r\n");
        // The setting holds the file name without its extension, the same text that the combo box
        // lists.
        settingsFile().writeString("SYSCONTROL", "Language", "English");

        TestPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        auto* combo = form.findChild<QComboBox*>(QStringLiteral("C_Language"));
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QStringLiteral("English"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Terminal manager V4.0.12"));
        // The application title is the caption from the file as it stands; the window title adds
        // the version to it.
        QCOMPARE(TFrmMain::applicationTitle(), QStringLiteral("Terminal manager"));
        QCOMPARE(form.action("S_SyncTime")->text(), QStringLiteral("Set time"));
        QCOMPARE(form.action("S_SyncTime")->toolTip(), QStringLiteral("Set the clock of the checked terminals"));
        QCOMPARE(form.action("S_Exit")->text(), QStringLiteral("Exit"));
        auto* ribbon = form.findChild<QTabWidget*>(QStringLiteral("dxRibbon1"));
        QCOMPARE(ribbon->tabText(1), QStringLiteral("Live"));
        // The file has no caption for the first page, so its built-in text stays beside the
        // translated second one.
        QCOMPARE(ribbon->tabText(0), QStringLiteral("考勤机管理"));
        QCOMPARE(form.findChild<QGroupBox*>(QStringLiteral("dxBarManager1Bar2"))->title(), QStringLiteral("Terminals"));
        auto* start = form.findChild<QLineEdit*>(QStringLiteral("E_Start"));
        QLabel* startLabel = nullptr;
        // A line edit has no caption of its own. The text for E_Start goes to the label that names
        // it as buddy, so the label is found through that link.
        for (QLabel* l : form.findChildren<QLabel*>())
            if (l->buddy() == start)
                startLabel = l;
        QVERIFY(startLabel);
        QCOMPARE(startLabel->text(), QStringLiteral("Started"));
        auto* format = form.findChild<QComboBox*>(QStringLiteral("E_Format"));
        QCOMPARE(format->count(), 3);
        QCOMPARE(format->itemText(2), QStringLiteral("Workbook"));
        auto* live = form.findChild<QTableView*>(QStringLiteral("cxGrid1"));
        QVERIFY(live->model());
        // Column2 in the file is section 1 of the header, which counts from zero. Section 2 has no
        // entry and keeps its text. The model has to exist even though no database was opened.
        QCOMPARE(live->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Number"));
        QCOMPARE(live->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("姓名"));
        QCOMPARE(form.settings().BaseSet.PageCode, 1252);
        QCOMPARE(form.fontSet().FontName, QStringLiteral("DejaVu Sans"));
        QCOMPARE(form.fontSet().FontSize, 10);
        QCOMPARE(form.infoCaption(), QStringLiteral("Information"));
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes[0].caption, QStringLiteral("Information"));
        // The message about the database already uses the texts from the file, so the language
        // must be applied before the database is tried.
        QCOMPARE(prompter.boxes[0].text, QStringLiteral("No database!\r\nSet it up again."));

        // Choosing languages again keeps one version text in the caption. A file
        // without a main caption gives the built-in one; a command caption it
        // lacks keeps the text the window already shows.
        combo->setCurrentIndex(combo->findText(QStringLiteral("Chinese")));
        QCOMPARE(form.windowTitle(), QStringLiteral("通讯软件 V4.0.12"));
        QCOMPARE(form.action("S_SyncTime")->text(), QStringLiteral("Set time"));
        QCOMPARE(form.settings().BaseSet.PageCode, 936);
        combo->setCurrentIndex(combo->findText(QStringLiteral("English")));
        // Sets the entry that is already current. The title must still end in a single V4.0.12, as
        // it must after going to Chinese and back.
        combo->setCurrentIndex(combo->findText(QStringLiteral("English")));
        QCOMPARE(form.windowTitle(), QStringLiteral("Terminal manager V4.0.12"));
        // The last argument is the default. Getting the text from the file and not "x" shows that
        // section and key were found.
        QCOMPARE(form.ReadLangString("Message", "MsgCaption2", "x"), QStringLiteral("Please confirm"));
    }

    // ApplyLanguageToForm() on a plain dialog, without the main window. The section is picked by
    // the dialog's object name, and the Label1 entry under [FrmMain] is there to show that another
    // form's section is not used.
    void languageOnADialog()
    {
        writeFile(QStringLiteral("English.ini"),
                  "[FrmBaseSet]\r\nFrmBaseSet.Caption=Basic settings\r\nLabel1.Caption=Port\r\nBtnOk.Caption=OK\r\n"
                  "CheckBox1.Caption=Speak\r\nGroupBox1.Caption=Link\r\nListView1.Columns[1].Caption=Name\r\n"
                  "cxGridColumn2.Caption=Time\r\n[FrmMain]\r\nLabel1.Caption=not this section\r\n");
        Language lang(home_->path());
        lang.setCurrent(QStringLiteral("English"));
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("FrmBaseSet"));
        dialog.setWindowTitle(QStringLiteral("基本参数设置"));
        // Names a widget and hands it back as QWidget, so each caller casts to the type it has
        // just created. The dialog is the parent of them all and deletes them.
        auto named = [&](QWidget* w, const char* name) {
            w->setObjectName(QLatin1String(name));
            return w;
        };
        auto* label = static_cast<QLabel*>(named(new QLabel(QStringLiteral("端口"), &dialog), "Label1"));
        auto* ok = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("确定"), &dialog), "BtnOk"));
        auto* cancel = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("取消"), &dialog), "BtnCancel"));
        auto* check = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("语音"), &dialog), "CheckBox1"));
        auto* group = static_cast<QGroupBox*>(named(new QGroupBox(QStringLiteral("连接"), &dialog), "GroupBox1"));
        auto* list = static_cast<QTreeWidget*>(named(new QTreeWidget(&dialog), "ListView1"));
        list->setHeaderLabels({QStringLiteral("编号"), QStringLiteral("名称")});
        auto* grid = static_cast<QTableView*>(named(new QTableView(&dialog), "cxGrid1"));
        QStandardItemModel model(0, 2);
        model.setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("时间")});
        grid->setModel(&model);
        // Header sections carry no object names, so the grid lists them in this property, in model
        // order. The second name, cxGridColumn2, leads to section 1, which becomes "Time"; the
        // first has no entry in the file and keeps its text.
        grid->setProperty(kColumnNamesProperty, QStringList{"cxGridColumn1", "cxGridColumn2"});
        // The font comes from the caller and not from the language file, which names none here.
        TFontSet font;
        font.FontName = QStringLiteral("DejaVu Sans");
        font.FontSize = 11;

        ApplyLanguageToForm(&dialog, lang, font);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Basic settings"));
        QCOMPARE(label->text(), QStringLiteral("Port"));
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        QCOMPARE(check->text(), QStringLiteral("Speak"));
        QCOMPARE(group->title(), QStringLiteral("Link"));
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("编号"));
        QCOMPARE(list->headerItem()->text(1), QStringLiteral("Name"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("编号"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Time"));
        QCOMPARE(dialog.font().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(dialog.font().pointSize(), 11);
    }

    // "english" does not match English.ini, so no entry is selected and nothing from that file is
    // applied. Captions, font and message titles all come from the built-in set.
    void unknownLanguageUsesBuiltInTexts()
    {
        writeFile(QStringLiteral("English.ini"), "[FrmMain]\r\nS_SyncTime.Caption=Set time\r\n");
        settingsFile().writeString("SYSCONTROL", "Language", "english");  // letter case counts here
        TestPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        QCOMPARE(form.findChild<QComboBox*>(QStringLiteral("C_Language"))->currentIndex(), -1);
        QCOMPARE(form.action("S_SyncTime")->text(), QStringLiteral("同步时间"));
        QCOMPARE(form.fontSet().FontName, QStringLiteral("宋体"));
        QCOMPARE(form.fontSet().FontSize, 9);
        QCOMPARE(form.fontSet().FontCharSet, 1);
        QCOMPARE(form.windowTitle(), QStringLiteral("通讯软件 V4.0.12"));
        QCOMPARE(form.confirmCaption(), QStringLiteral("请确认..."));
    }

    // Under C.UTF-8 (as the tests run) no locale names a code page: the
    // language file in use does.
    void languageFileGivesTheAnsiCodePage()
    {
        // No language is set in this case, and the form then takes Chinese.ini.
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_SHIPPED_LANGUAGE), home_->filePath(QStringLiteral("Chinese.ini"))));
        // A language file without a mark, in the code page it names.
        writeFile(QStringLiteral("Gbk.ini"),
                  "[LanguageOptions]\r\nPageCode=936\r\nFontName=\xCB\xCE\xCC\xE5\r\n"
                  "[FrmMain]\r\nS_Exit.Caption=\xC0\xEB\xBF\xAA\r\n");
        writeFile(QStringLiteral("English.ini"), "[LanguageOptions]\r\nPageCode=1252\r\n");
        TestPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        QCOMPARE(form.settings().BaseSet.PageCode, 936);
        QCOMPARE(AnsiCodePage(), 936);
        auto* combo = form.findChild<QComboBox*>(QStringLiteral("C_Language"));
        combo->setCurrentIndex(combo->findText(QStringLiteral("English")));
        QCOMPARE(AnsiCodePage(), 1252);
        // English was chosen just before, so the code page in force is 1252 when Gbk.ini is
        // opened. Decoding with that one would garble both texts checked below.
        combo->setCurrentIndex(combo->findText(QStringLiteral("Gbk")));
        QCOMPARE(AnsiCodePage(), 936);
        QCOMPARE(form.action("S_Exit")->text(), QStringLiteral("离开"));
        QCOMPARE(form.fontSet().FontName, QStringLiteral("宋体"));
    }

    void languageOptionThatIsNotANumber()
    {
        // The leading bytes are the UTF-8 mark, so the Chinese caption can be read although
        // PageCode holds no usable number. The error text has two places to fill: the path of the
        // file, then the section, key and value at fault.
        writeFile(QStringLiteral("Chinese.ini"), "\xEF\xBB\xBF[LanguageOptions]\r\nPageCode=big5\r\n[FrmMain]\r\nS_Exit.Caption=离开\r\n"
                                                 "[Resource]\r\nLanguageOptionError=Not a number in %s:\\r\\n%s\r\n");
        TestPrompter prompter;
        TFrmMain form(&prompter);
        QCOMPARE(form.FormCreate(), CreateResult::NoDatabase);
        // Reported once, and start-up went on to the database with the rest of the language applied.
        QCOMPARE(prompter.boxes.size(), 2);
        QCOMPARE(prompter.boxes[0].kind, QStringLiteral("error"));
        QCOMPARE(prompter.boxes[0].text, QStringLiteral("Not a number in %1:\r\n[LanguageOptions] PageCode = \"big5\"")
                                             .arg(QDir::toNativeSeparators(home_->filePath(QStringLiteral("Chinese.ini")))));
        QCOMPARE(prompter.boxes[1].text, kDbMessage);
        // A value that is not a number leaves the page code at 0; it is not guessed from the text.
        QCOMPARE(form.settings().BaseSet.PageCode, 0);
        QCOMPARE(form.action("S_Exit")->text(), QStringLiteral("离开"));
    }

    // A folder error takes the place of the database message: the start reports one box and ends
    // with NoDatabase, though the login has been asked for.
    void folderThatCannotBeMade()
    {
        // A plain file named Log takes the name that the program needs for a folder, so making the
        // folder fails with EEXIST.
        writeFile(QStringLiteral("Log"), "in the way");
        writeFile(QStringLiteral("Chinese.ini"), "[Resource]\r\nFolderError=Cannot make %s: %s\r\n");
        TestPrompter prompter;
        // Declared before the form, because the handler stored in the form keeps a reference to
        // it.
        bool asked = false;
        TFrmMain form(&prompter);
        form.setLoginHandler([&] {
            asked = true;
            return true;
        });
        QCOMPARE(form.FormCreate(), CreateResult::NoDatabase);
        QVERIFY(asked);
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes[0].kind, QStringLiteral("error"));
        // The system says why.
        QCOMPARE(prompter.boxes[0].text, QStringLiteral("Cannot make %1: %2")
                                             .arg(QDir::toNativeSeparators(home_->filePath(QStringLiteral("Log"))),
                                                  qt_error_string(EEXIST)));
        QVERIFY(!form.databaseOpen());
    }

    void startsWithTheShippedDatabase()
    {
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_SHIPPED_DB), home_->filePath(QStringLiteral("Att2003.db"))));
        // QFile::copy() also copies the permissions. From a read-only source folder the copy would
        // be read-only too, and the program could not write to its database.
        QFile::setPermissions(home_->filePath(QStringLiteral("Att2003.db")), QFile::ReadOwner | QFile::WriteOwner);
        settingsFile().writeString("SYSCONTROL", "EnableTTS", "1");
        // Turns the database warnings back on. With failOnWarning() from init(), a warning while
        // this database is opened now fails the case.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.database.warning=true"));
        TestPrompter prompter;
        TFrmMain form(&prompter);
        QCOMPARE(form.FormCreate(), CreateResult::Ready);
        QVERIFY(prompter.boxes.isEmpty());
        QVERIFY(form.databaseOpen());
        QCOMPARE(form.dm().Status.size(), 16);
        QVERIFY(form.speechRunning());
        QVERIFY(!form.findChild<QPushButton*>(QStringLiteral("SP_Stop"))->isEnabled());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.FormShow(), ShowResult::Shown);
        QSqlQuery q = form.dm().query();
        // The counts themselves are not looked at: exec() succeeds only if the table exists, and
        // that is the check.
        QVERIFY(q.exec(QStringLiteral("select count(*) from T_UpdateClient")));
        QVERIFY(q.exec(QStringLiteral("select count(*) from UserCtrlLog")));
        // The prompter accepts by default, so close() goes through. Speech, started because of
        // EnableTTS, has to be stopped by then.
        QVERIFY(form.close());
        QVERIFY(!form.speechRunning());
    }

    // The folder has no database, so trying to open one would have added a box. The empty list
    // therefore shows that the login comes first and that its refusal stops the start.
    void failedLoginEndsTheProgram()
    {
        TestPrompter prompter;
        TFrmMain form(&prompter);
        form.setLoginHandler([] { return false; });
        QCOMPARE(form.FormCreate(), CreateResult::EndProgram);
        QVERIFY(prompter.boxes.isEmpty());  // the database was never tried
    }

    // The scheme is taken from the settings at the start and then changed by command. The check
    // mark must move with it, and the style sheet must really change, not just the name.
    void colourSchemes()
    {
        settingsFile().writeString("System", "Style", "Black");
        TestPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        QCOMPARE(form.schemeName(), QStringLiteral("Black"));
        QVERIFY(form.action("S_Black")->isChecked());
        QVERIFY(!form.action("S_blue")->isChecked());
        const QString blackSheet = form.styleSheet();
        form.action("S_Silver")->trigger();
        QCOMPARE(form.schemeName(), QStringLiteral("Silver"));
        QVERIFY(form.action("S_Silver")->isChecked());
        QVERIFY(!form.action("S_Black")->isChecked());
        QVERIFY(form.styleSheet() != blackSheet);
        QVERIFY(form.styleSheet().contains(QStringLiteral("SP_Stop")));
    }

    // "black" is not taken for "Black". A name that is not known gives Blue, the same scheme as
    // when no style is set.
    void schemeNameIsComparedExactly()
    {
        settingsFile().writeString("System", "Style", "black");
        TestPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        QCOMPARE(form.schemeName(), QStringLiteral("Blue"));
        QVERIFY(form.action("S_blue")->isChecked());
    }

    void cancelOnExitKeepsRunning()
    {
        TestPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // FormCreate() has left the database message in the list. Clearing it makes the count
        // below stand for the exit question alone.
        prompter.boxes.clear();
        prompter.answer = false;
        form.action("S_Exit")->trigger();
        QVERIFY(form.isVisible());
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes[0].kind, QStringLiteral("confirm"));
        QCOMPARE(prompter.boxes[0].caption, QStringLiteral("请确认..."));
        QCOMPARE(prompter.boxes[0].text, QStringLiteral("确定要退出通讯软件吗？"));
        // The settings are written after the question is accepted, so a refused exit leaves no
        // LastRunTime behind.
        QVERIFY(!settingsFile().hasKey("System", "LastRunTime"));
    }

    void closingWritesTheSettings()
    {
        // This must come before writeString() below, because writeFile() cuts the file to nothing
        // and would take the Language entry with it. NETPort is there to show that a key which
        // closing does not change survives.
        writeFile(QStringLiteral("RADidov.dat"), "[SYSCONTROL]\r\nNETPort=6000\r\n");
        writeFile(QStringLiteral("English.ini"), "[LanguageOptions]\r\nPageCode=1252\r\n");
        settingsFile().writeString("SYSCONTROL", "Language", "English");
        TestPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        form.resize(900, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.action("S_Silver")->trigger();
        // The stored time has whole seconds, so it can lie before the moment of closing. A close
        // at 12:00:05.7 writes 12:00:05, which is earlier than the real start of the step; the
        // second taken off here, and one more below, allow for that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        prompter.answer = true;
        QVERIFY(form.close());

        const IniFile ini = settingsFile();
        const QDateTime written =
            QDateTime::fromString(ini.readString("System", "LastRunTime"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY(written.isValid());
        QVERIFY(written >= before.addSecs(-1) && written <= QDateTime::currentDateTime().addSecs(1));
        QCOMPARE(ini.readString("SYSCONTROL", "Language"), QStringLiteral("English"));
        // Compared with the size the form really has and not with 900 by 700, since the window
        // system may have given it another one.
        QCOMPARE(ini.readInteger("System", "FormWidth", 0), form.width());
        QCOMPARE(ini.readInteger("System", "FormHeight", 0), form.height());
        QCOMPARE(ini.readString("System", "Style"), QStringLiteral("Silver"));
        QCOMPARE(ini.readInteger("SYSCONTROL", "NETPort", 0), 6000);  // the rest of the file stays
    }

    void closingSaysWhenTheSettingsCannotBeWritten()
    {
        // A folder with the name of the settings file cannot be opened for writing, so saving
        // fails whatever rights the user has.
        QVERIFY(QDir(home_->path()).mkdir(QStringLiteral("RADidov.dat")));
        TestPrompter prompter;
        TFrmMain form(&prompter);
        form.FormCreate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Has to stand before close(). It exempts this one warning from failOnWarning(), and it
        // also fails the case if the warning does not come. The window must still close, so a
        // failed save does not keep the user in the program.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("settings could not all be written")));
        QVERIFY(form.close());
    }
};

// Supplies main() with a QApplication and runs the private slots in the order of their
// declaration, with init() before each. The moc file is included below because the Q_OBJECT class
// is defined in a source file and not in a header.
QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
