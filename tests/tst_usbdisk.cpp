// The USB-disk tab worked as an operator works it, on SQLite and PostgreSQL:
// a folder laid out as a disk stands in for the removable drive; bringing the
// tab to the front lists it in C_U, U_Restore reads its staff and templates,
// U_Record its records (twice: stored once), U_Backup writes the database's
// staff back, and a failed or stopped backup leaves the last good one.

#include "FrmMain.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "StaffFixtures.h"
#include "StaffPanel.h"
#include "TemplateFiles.h"
#include "TerminalTime.h"
#include "TestDatabases.h"
#include "BackendRows.h"
#include "DiskFixtures.h"
#include "TestTimeouts.h"
#include "UsbDiskCommands.h"
#include "UsbDiskFiles.h"
#include "WindowRig.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace quorvel;
using namespace ::testing::staff;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;
using ::testing::Ms;

using ::testing::FileBytes;
using ::testing::DiskStaff;
using ::testing::PutFile;
using ::testing::TestTemplate;
using ::testing::RecordingPrompter;
using ::testing::WindowRig;

namespace {

QByteArray StaffFile(DiskFileKind kind, const QList<UsbStaffRecord>& staff)
{
    QList<QByteArray> records;
    for (const UsbStaffRecord& s : staff)
        records << *EncodeUsbStaffRecord(kind, s);
    return *WriteDiskFile(kind, records);
}

// A KQ record of a staff member at a time, with a status byte.
QByteArray KqRecord(quint64 id, const QDateTime& at, quint8 status, quint8 flags = 1, quint32 workCode = 0)
{
    return EncodeAttRecord({id, *EncodeTerminalTime(at), flags, status, workCode});
}

QDateTime At(const char* text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeZone(QTimeZone::utc());
    return t;
}

QString TextOf(const QVariant& v)
{
    const QDateTime t = DateTimeValue(v);
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : Null(v);
}

QStringList Records(TDM& dm)
{
    QSqlQuery q = dm.query();
    if (!q.exec("Select Sensorid, Userid, CheckTime, CheckType, WorkType, AttFlag from Checkinout"))
        qFatal("%s", qPrintable(q.lastError().text()));
    QStringList out;
    while (q.next())
        out << QStringList{TextOf(q.value(0)), TextOf(q.value(1)), TextOf(q.value(2)), TextOf(q.value(3)),
                           TextOf(q.value(4)), TextOf(q.value(5))}
                   .join(u'|');
    out.sort();
    return out;
}

QStringList TemplateNames(const QString& home)
{
    return QDir(QDir(home).filePath("Template")).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class TestUsbDisk : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QTemporaryDir> disk_;
    std::unique_ptr<TestDatabases> dbs_;
    RecordingPrompter prompter_;
    QStringList drives_;

    std::unique_ptr<TFrmMain> window(Backend backend, int family = 0)
    {
        QString why;
        const QString connection = dbs_->fresh(backend, &why);
        if (connection.isEmpty())
            return nullptr;
        IniFile(home_->filePath("RADidov.dat")).writeString("SYSCONTROL", "DBConnection", connection);
        auto form = std::make_unique<TFrmMain>(&prompter_);
        form->setLoginHandler([] { return true; });
        if (form->FormCreate() != CreateResult::Ready || form->FormShow() != ShowResult::Shown)
            return nullptr;
        form->setDeviceType(family);
        form->usbDiskCommands().setDriveSource([this] { return drives_; });
        return form;
    }

    QString disk(const QString& name) const { return QDir(disk_->path()).filePath(name); }

    static QString log(TFrmMain& form) { return WindowRig::log(form); }
    static QStringList logLines(TFrmMain& form) { return WindowRig::logLines(form); }
    static QComboBox* driveCombo(TFrmMain& form) { return form.findChild<QComboBox*>("C_U"); }

    // The operator brings the USB-disk tab to the front.
    static void showUsbTab(TFrmMain& form)
    {
        auto* ribbon = form.findChild<QTabWidget*>("dxRibbon1");
        for (int i = 0; i < ribbon->count(); ++i) {
            if (ribbon->widget(i)->objectName() == QLatin1String("dxRibbon1Tab5"))
                ribbon->setCurrentIndex(i);
        }
    }

    // Runs an enabled ribbon command and waits for its end.
    static bool runCommand(TFrmMain& form, const char* name)
    {
        return form.action(QString::fromLatin1(name))->isEnabled() && WindowRig::runCommand(form, name);
    }

    // A disk as a terminal of family 0 leaves it, with records for machine
    // 12 and machine 0 and a records.csv, and files that must not be read.
    void layOutDisk()
    {
        // Staff: bak.yg5 first, then bak.yg2, in the root and in folder 12.
        QVERIFY(PutFile(disk("bak.yg5"), StaffFile(DiskFileKind::Staff39,
                                               {DiskStaff(25, "张三", "1234", 1000, 3, 2, 1), DiskStaff(26, "李四", "", 0, 1, 0, 0),
                                                DiskStaff(7, "Seven", "0077", 0, 1, 1, 0)})));
        // 25 again without a name: the name stays.
        QVERIFY(PutFile(disk("bak.yg2"), StaffFile(DiskFileKind::Staff28, {DiskStaff(25, "", "1234", 1000, 3, 3, 1)})));
        QVERIFY(PutFile(disk("12/BAK.YG2"), StaffFile(DiskFileKind::Staff28, {DiskStaff(28, "Wang", "99", 0, 1, 0, 2)})));
        // Templates: user 25 finger 1 and user 26 finger 10; finger 0 and 11
        // are skipped; the header counts one entry more than the file holds.
        QList<QByteArray> entries;
        for (const UsbTemplateEntry& e : QList<UsbTemplateEntry>{
                 {25, 1, TestTemplate(1)}, {26, 10, TestTemplate(2)}, {25, 0, TestTemplate(3)}, {25, 11, TestTemplate(4)}})
            entries << *EncodeUsbTemplateEntry(e);
        QByteArray zw = *WriteDiskFile(DiskFileKind::Templates, entries);
        zw[2] = char(5);
        QVERIFY(PutFile(disk("bak.zw"), zw));

        // Records of the exchange folder (machine 0): 0x81 is status entry 1.
        QVERIFY(PutFile(disk("Korbe-C/20240506KQ.dat"),
                    *WriteDiskFile(DiskFileKind::KqRecords,
                                   {KqRecord(25, At("2024-05-06 08:00:00"), 0x81, 8, 0x123456),
                                    KqRecord(26, At("2024-05-06 08:01:00"), 0x00), KqRecord(99, At("2024-05-06 08:02:00"), 0),
                                    KqRecord(25, At("2024-05-06 08:03:00"), 16)})));
        // Machine 12: the same record of 25 is another terminal's.
        QVERIFY(PutFile(disk("12/bak.kq"), *WriteDiskFile(DiskFileKind::KqRecords,
                                                     {KqRecord(25, At("2024-05-06 08:00:00"), 0x00, 1)})));
        // Not read: a record file in the root, in an 11-digit folder, in a
        // folder named with letters, an 18-byte file.
        const QByteArray other = *WriteDiskFile(DiskFileKind::KqRecords, {KqRecord(25, At("2024-01-01 00:00:00"), 0)});
        QVERIFY(PutFile(disk("bak.kq"), other));
        QVERIFY(PutFile(disk("12345678901/bak.kq"), other));
        QVERIFY(PutFile(disk("abc/bak.kq"), other));
        QVERIFY(PutFile(disk("Korbe-C/broken-KQ"), other + "x"));
        QVERIFY(PutFile(disk("Records.csv"), "No,Dept,Id,Name,Card,Date,Time,a,b,c,d,Status\r\n"
                                         "1,x,28,Wang,,2024-05-06,09:30:00,,,,,0\r\n"
                                         "2,x,007,Seven,,2024-5-6,9:31,,,,,1\r\n"
                                         "3,x,abc,,,2024-05-06,09:32:00,,,,,0\r\n"
                                         "4,x,26,,,2024-05-06,09:33:00,,,,,x\r\n"
                                         "5,x,26,,,2024-05-06,09:34:00,,,,,20\r\n"
                                         "\r\n"
                                         "6,x,26,,,2024-05-06,09:35:00,,,,,0\r\n"));
    }

private slots:
    void initTestCase()
    {
        qputenv("LC_ALL", "zh_CN.UTF-8");
        dbs_ = std::make_unique<TestDatabases>();
    }
    void cleanupTestCase() { dbs_.reset(); }

    void init()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.database.warning=false"));
        home_ = std::make_unique<QTemporaryDir>();
        disk_ = std::make_unique<QTemporaryDir>();
        SetProgramDir(home_->path());
        prompter_.boxes.clear();
        drives_ = QStringList{disk_->path()};
    }

    void importFromDisk_data() { quorvel::testing::BackendRows(); }
    void importFromDisk()
    {
        QFETCH(Backend, backend);
        auto form = window(backend);
        if (!form && backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
            QSKIP("no PostgreSQL server");
        QVERIFY(form);
        // Staff 7 is kept as "007": the import updates that row.
        QVERIFY(Exec(form->dm(), "Insert into Userinfo(Userid,Name,Deptid) values('007','Old',3)"));
        layOutDisk();

        showUsbTab(*form);
        QCOMPARE(driveCombo(*form)->currentText(), disk_->path());

        QVERIFY(runCommand(*form, "U_Restore"));
        QCOMPARE(Rows(form->dm(), kStaffColumns),
                 (QStringList{"007|Seven|<null>|0077|1|1|0|3", "25|张三|1000|1234|3|3|1|<null>", "26|李四|<null>|<null>|0|1|0|<null>",
                              "28|Wang|<null>|99|0|1|2|<null>"}));
        QCOMPARE(TemplateNames(home_->path()), (QStringList{"25_0.kor", "26_9.kor"}));
        QCOMPARE(*ReadTemplateFile(QDir(home_->path()).filePath("Template/25_0.kor"), TemplateKind::Fingerprint), TestTemplate(1));
        QCOMPARE(*ReadTemplateFile(QDir(home_->path()).filePath("Template/26_9.kor"), TemplateKind::Fingerprint), TestTemplate(2));
        QStringList lines = logLines(*form);
        for (const char* line : {"开始读取人员资料...", "人员资料总数：3 ；读取成功：3", "人员资料总数：1 ；读取成功：1",
                                 "开始读取指纹模板...", "文件只含 4 条资料，少于文件头所记的 5 条，已读取文件中的资料",
                                 "人员编号或指纹编号不正确的模板 25 0", "人员编号或指纹编号不正确的模板 25 11",
                                 "指纹模板总数：5 ；读取成功：2", "人员编号或指纹编号不正确的模板：2 个，未保存"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
        QVERIFY(prompter_.boxes.isEmpty());
        // The staff page shows them.
        QCOMPARE(form->staffPanel().model()->rowCount(), 4);

        QVERIFY(runCommand(*form, "U_Record"));
        QStringList stored = Records(form->dm());
        // Terminal, user, time, status, work code, verification flags; staff "007" is stored as 7.
        QCOMPARE(stored, (QStringList{"0|25|2024-05-06 08:00:00|O|1193046|8", "0|26|2024-05-06 08:01:00|I|0|1",
                                      "12|25|2024-05-06 08:00:00|I|0|1", "|28|2024-05-06 09:30:00|I|0|0",
                                      "|7|2024-05-06 09:31:00|O|0|0"}));
        lines = logLines(*form);
        for (const char* line : {"开始读取记录...", "人员编号不存在 99 2024-05-06 08:02:00", "考勤状态不存在 25 2024-05-06 08:03:00",
                                 "考勤记录总数：4 ；读取成功：2", "考勤状态不存在的记录：1 条，未保存", "考勤记录总数：1 ；读取成功：1",
                                 "文件内容不正确！", "人员编号不存在 abc 2024-05-06 09:32:00", "重复记录： 26 2024-05-06 09:33:00",
                                 "考勤状态不存在 26 2024-05-06 09:34:00", "考勤记录总数：5 ；读取成功：2"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
        // The files that are not data files were not read.
        QVERIFY(!log(*form).contains("12345678901"));
        QVERIFY(!log(*form).contains(QDir::toNativeSeparators(disk("abc"))));
        QVERIFY(!lines.contains(QDir::toNativeSeparators(disk("bak.kq"))));
        QVERIFY(lines.contains(QDir::toNativeSeparators(disk("12/bak.kq"))));

        // A second import stores nothing twice.
        QVERIFY(runCommand(*form, "U_Record"));
        QCOMPARE(Records(form->dm()), stored);
        lines = logLines(*form);
        for (const char* line : {"重复记录： 25 2024-05-06 08:00:00", "考勤记录总数：4 ；读取成功：0", "考勤记录总数：1 ；读取成功：0",
                                 "重复记录： 28 2024-05-06 09:30:00", "考勤记录总数：5 ；读取成功：0"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
        QVERIFY(prompter_.boxes.isEmpty());
        QVERIFY(!form->findChild<QPushButton*>("SP_Stop")->isEnabled());
        QVERIFY(form->findChild<QTabWidget*>("dxRibbon1")->isEnabled());
    }

    // A staff member or record the database refuses for reasons of its own
    // costs itself alone.
    void refusedRows_data() { quorvel::testing::BackendRows(); }
    void refusedRows()
    {
        QFETCH(Backend, backend);
        auto form = window(backend);
        if (!form && backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
            QSKIP("no PostgreSQL server");
        QVERIFY(form);
        QVERIFY(Exec(form->dm(), "Insert into Userinfo(Userid) values('25')"));
        QVERIFY(Exec(form->dm(), "Insert into Userinfo(Userid) values('26')"));
        QVERIFY(quorvel::testing::RefuseInserts(form->dm(), "Checkinout", "Userid", "26"));
        QVERIFY(PutFile(disk("KORBE-C/KQ"), *WriteDiskFile(DiskFileKind::KqRecords,
                                                          {KqRecord(25, At("2024-05-06 08:00:00"), 0),
                                                           KqRecord(26, At("2024-05-06 08:01:00"), 0),
                                                           KqRecord(25, At("2024-05-06 08:02:00"), 1)})));
        showUsbTab(*form);
        QVERIFY(runCommand(*form, "U_Record"));
        QCOMPARE(Records(form->dm()), (QStringList{"0|25|2024-05-06 08:00:00|I|0|1", "0|25|2024-05-06 08:02:00|O|0|1"}));
        const QStringList lines = logLines(*form);
        QVERIFY(lines.contains(QString::fromUtf8("考勤记录总数：3 ；读取成功：2")));
        const auto refused = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith(QString::fromUtf8("记录保存失败：26 2024-05-06 08:01:00: ")) && l.contains("refused");
        });
        QVERIFY2(refused != lines.end(), qPrintable(lines.join('\n')));

        QVERIFY(quorvel::testing::RefuseInserts(form->dm(), "Userinfo", "Userid", "27"));
        QVERIFY(PutFile(disk("bak.yg2"), StaffFile(DiskFileKind::Staff28, {DiskStaff(27, "A", "", 0, 1), DiskStaff(28, "B", "", 0, 1),
                                                                           DiskStaff(25, "C", "", 0, 3)})));
        QVERIFY(runCommand(*form, "U_Restore"));
        QCOMPARE(Rows(form->dm(), "Select Userid, Name, MgFlag from Userinfo"), (QStringList{"25|C|3", "26|<null>|<null>", "28|B|1"}));
        QVERIFY(logLines(*form).contains(QString::fromUtf8("人员资料总数：3 ；读取成功：2")));
        QVERIFY(log(*form).contains(QString::fromUtf8("人员资料保存失败：27: ")));
    }

    // Families 5, 10, 11 and 14 read the exchange folder's YG and its ZW, and nothing of the root.
    void exchangeFolderStaff()
    {
        auto form = window(Backend::SQLite, 5);
        QVERIFY(form);
        QVERIFY(PutFile(disk("KORBE-C/yg"), StaffFile(DiskFileKind::Staff82, {DiskStaff(25, "欧阳 Nadège", "", 0, 3, 1, 6)})));
        QVERIFY(PutFile(disk("KORBE-C/ZW"), *WriteDiskFile(DiskFileKind::Templates, {*EncodeUsbTemplateEntry({25, 2, TestTemplate(5)})})));
        QVERIFY(PutFile(disk("bak.yg5"), StaffFile(DiskFileKind::Staff39, {DiskStaff(26, "Not read", "", 0, 1, 0, 0)})));
        showUsbTab(*form);
        QVERIFY(runCommand(*form, "U_Restore"));
        QCOMPARE(Rows(form->dm(), kStaffColumns), QStringList{"25|欧阳 Nadège|<null>|<null>|1|3|6|<null>"});
        QCOMPARE(TemplateNames(home_->path()), QStringList{"25_1.kor"});

        // The other families read the root and not the exchange folder.
        form->setDeviceType(0);
        QVERIFY(runCommand(*form, "U_Restore"));
        QCOMPARE(Rows(form->dm(), kStaffColumns).size(), 2);
    }

    // No disk, and a disk without files of the command's kind.
    void nothingToRead()
    {
        auto form = window(Backend::SQLite);
        QVERIFY(form);
        drives_.clear();
        showUsbTab(*form);
        QCOMPARE(driveCombo(*form)->count(), 0);
        for (const char* command : {"U_Record", "U_Restore", "U_Backup"}) {
            form->action(QString::fromLatin1(command))->trigger();
            QVERIFY(!form->operationRunning());
            QCOMPARE(prompter_.boxes.takeLast().text, QStringLiteral("请先插入U盘！"));
        }

        // The commands refresh an empty list before they give up.
        drives_ = QStringList{disk_->path()};
        QVERIFY(runCommand(*form, "U_Record"));
        QCOMPARE(driveCombo(*form)->currentText(), disk_->path());
        QCOMPARE(prompter_.boxes.takeLast().text, QStringLiteral("U盘中不存在考勤记录文件  ！"));
        QVERIFY(runCommand(*form, "U_Restore"));
        QCOMPARE(prompter_.boxes.takeLast().text, QStringLiteral("U盘中不存在人员资料文件  ！"));
        QVERIFY(runCommand(*form, "U_Backup"));
        QCOMPARE(prompter_.boxes.takeLast().text, QStringLiteral("数据库中没有人员！"));
        QCOMPARE(QDir(disk_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // The backup writes every staff member and template the files can hold,
    // and a restore of what it wrote gives the staff back.
    void backupAndRestore_data() { quorvel::testing::BackendRows(); }
    void backupAndRestore()
    {
        QFETCH(Backend, backend);
        auto form = window(backend);
        if (!form && backend == Backend::PostgreSQL && !TestDatabases::postgresRequired())
            QSKIP("no PostgreSQL server");
        QVERIFY(form);
        const QString insert = "Insert into Userinfo(Userid,Name,Cardnum,MgFlag,Pwd,UserFlag,Groupid,Deptid) values(?,?,?,?,?,?,?,?)";
        QVERIFY(Exec(form->dm(), insert, {"8", "张三丰ABCDEFGH", "", 3, "1234", 0, 2, 3}));
        QVERIFY(Exec(form->dm(), insert, {"9", "Nadège", "16777216", 1, "", 7, 300, 258}));
        QVERIFY(Exec(form->dm(), insert, {"10", "Ten", "1000", 1, "0007", 2, 1, 1}));
        // Values the files cannot hold: left out and named.
        QVERIFY(Exec(form->dm(), insert, {"abc", "Letters", "", 1, "", 0, 0, 0}));
        QVERIFY(Exec(form->dm(), insert, {"11", "Card", "4294967296", 1, "", 0, 0, 0}));
        QVERIFY(Exec(form->dm(), insert, {"12", "Password", "", 1, "1048576", 0, 0, 0}));
        for (const auto& [id, finger] : {std::pair{8, 0}, std::pair{8, 3}, std::pair{9, 1}, std::pair{10, 9}})
            QVERIFY(SaveTemplateFile(TemplateFilePath(home_->path(), id, finger, TemplateKind::Fingerprint), TestTemplate(id * 10 + finger),
                                     TemplateKind::Fingerprint));
        // A raw 338-byte file is a template too; a broken one is left out.
        QVERIFY(PutFile(TemplateFilePath(home_->path(), 10, 0, TemplateKind::Fingerprint), TestTemplate(100)));
        QVERIFY(PutFile(TemplateFilePath(home_->path(), 9, 0, TemplateKind::Fingerprint), "broken"));
        // The iris model was served last: the backup still reads fingerprint files.
        form->operations().link().CurMachine.ModelName = QStringLiteral("NDNG7444");

        showUsbTab(*form);
        QVERIFY(runCommand(*form, "U_Backup"));
        const QStringList lines = logLines(*form);
        for (const char* line : {"开始 备份人员信息到U盘...", "人员 abc 的人员编号超出U盘文件的范围，未备份",
                                 "人员 11 的卡号超出U盘文件的范围，未备份", "人员 12 的密码超出U盘文件的范围，未备份",
                                 "备份人员信息到U盘 完成！"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);

        // YG: staff 10, 8, 9 in the order of Userid (as text).
        const DiskFile yg = ReadDiskFile(DiskFileKind::Staff82, FileBytes(disk("KORBE-C/YG")));
        QCOMPARE(FileBytes(disk("KORBE-C/YG")).left(6).toHex(), QByteArray("a50125000003"));
        QCOMPARE(yg.records.size(), 3);
        QCOMPARE(yg.records[1].left(12).toHex(), QByteArray("00000000084004d2ffffffff"));
        QCOMPARE(quint8(yg.records[1][76]), quint8(0));     // department
        QCOMPARE(quint8(yg.records[1][77]), quint8(1));     // group
        QCOMPARE(quint8(yg.records[1][78]), quint8(6));     // UserFlag 0
        QCOMPARE(quint8(yg.records[1][81]), quint8(0xC0));  // MgFlag 3, no card
        QCOMPARE(quint8(yg.records[2][78]), quint8(7));
        QCOMPARE(quint8(yg.records[2][81]), quint8(0x50));  // card 2^24
        QCOMPARE(quint8(yg.records[0][81]), quint8(0x40));  // card 1000
        const DiskFile yg2 = ReadDiskFile(DiskFileKind::Staff28, FileBytes(disk("bak.yg2")));
        QCOMPARE(yg2.records.size(), 3);
        QCOMPARE(yg2.records[1].mid(12, 10), QByteArray("\xd5\xc5\xc8\xfd\xb7\xe1" "ABCD"));
        QCOMPARE(quint8(yg2.records[1][24]), quint8(0));  // UserFlag 0
        QCOMPARE(quint8(yg2.records[2][24]), quint8(0));  // UserFlag 7 outside family 6
        QCOMPARE(quint8(yg2.records[2][22]), quint8(258 & 0xFF));
        QCOMPARE(quint8(yg2.records[2][23]), quint8(300 & 0xFF));
        const DiskFile yg5 = ReadDiskFile(DiskFileKind::Staff39, FileBytes(disk("bak.yg5")));
        QCOMPARE(DecodeUsbStaffRecord(DiskFileKind::Staff39, yg5.records[1]).name, QStringLiteral("张三丰ABCDEFG"));

        const auto entries = [](const QString& path) {
            QStringList out;
            for (const QByteArray& e : ReadDiskFile(DiskFileKind::Templates, FileBytes(path)).records) {
                const UsbTemplateEntry t = DecodeUsbTemplateEntry(e);
                out << QStringLiteral("%1/%2").arg(t.userId).arg(t.finger);
            }
            return out;
        };
        QCOMPARE(entries(disk("KORBE-C/ZW")), (QStringList{"10/1", "10/10", "8/1", "8/4", "9/2"}));
        // The drive root keeps fingers 1 and 2 outside family 6.
        QCOMPARE(entries(disk("bak.zw")), (QStringList{"10/1", "8/1", "9/2"}));
        QCOMPARE(FileBytes(disk("bak.zw")).left(3).toHex(), QByteArray("000003"));
        QCOMPARE(DecodeUsbTemplateEntry(ReadDiskFile(DiskFileKind::Templates, FileBytes(disk("bak.zw"))).records[1]).data, TestTemplate(80));

        // Family 6 keeps ten fingers and every verification mode in the drive root too.
        form->setDeviceType(6);
        QVERIFY(runCommand(*form, "U_Backup"));
        QCOMPARE(entries(disk("bak.zw")), (QStringList{"10/1", "10/10", "8/1", "8/4", "9/2"}));
        QCOMPARE(quint8(ReadDiskFile(DiskFileKind::Staff28, FileBytes(disk("bak.yg2"))).records[2][24]), quint8(7));

        // Restored into an empty database and folder, the staff come back.
        QVERIFY(Exec(form->dm(), "Delete from Userinfo"));
        QVERIFY(QDir(QDir(home_->path()).filePath("Template")).removeRecursively());
        QVERIFY(QDir(home_->path()).mkdir("Template"));
        QVERIFY(runCommand(*form, "U_Restore"));
        QCOMPARE(Rows(form->dm(), kStaffColumns),
                 (QStringList{"10|Ten|1000|0007|1|1|2|<null>", "8|张三丰ABCD|<null>|1234|2|3|0|<null>",
                              "9|Nadège|16777216|<null>|44|1|7|<null>"}));
        QCOMPARE(TemplateNames(home_->path()), (QStringList{"10_0.kor", "10_9.kor", "8_0.kor", "8_3.kor", "9_1.kor"}));
        QCOMPARE(*ReadTemplateFile(QDir(home_->path()).filePath("Template/10_0.kor"), TemplateKind::Fingerprint), TestTemplate(100));
    }

    // A backup that fails or is stopped replaces nothing: the last good
    // backup stays on the disk, and no half-written file is left beside it.
    void lastGoodBackupStays()
    {
        auto form = window(Backend::SQLite);
        QVERIFY(form);
        QSqlDatabase db = form->dm().database();
        QVERIFY(db.transaction());
        for (int i = 1; i <= 3000; ++i)
            QVERIFY(Exec(form->dm(), "Insert into Userinfo(Userid,Name) values(?,?)", {QString::number(i), "Name"}));
        QVERIFY(db.commit());
        const QStringList names{"KORBE-C/YG", "KORBE-C/ZW", "bak.yg2", "bak.yg5", "bak.zw"};
        for (const QString& n : names)
            QVERIFY(PutFile(disk(n), "old " + n.toLatin1()));
        const auto unchanged = [&] {
            for (const QString& n : names)
                QCOMPARE(FileBytes(disk(n)), "old " + n.toLatin1());
            QCOMPARE(QDir(disk_->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"bak.yg2", "bak.yg5", "bak.zw"}));
            QCOMPARE(QDir(disk("KORBE-C")).entryList(QDir::Files | QDir::Hidden), (QStringList{"YG", "ZW"}));
        };
        showUsbTab(*form);

        // Stopped.
        QSignalSpy finished(form.get(), &TFrmMain::operationFinished);
        form->action("U_Backup")->trigger();
        QVERIFY(form->findChild<QPushButton*>("SP_Stop")->isEnabled());
        form->SP_StopClick();
        QVERIFY(finished.wait(Ms(60000)));
        QCOMPARE(logLines(*form).last(), QStringLiteral("结束当前操作"));
        unchanged();

        // A file that cannot be written.
        QVERIFY(QFile::remove(disk("bak.yg5")));
        QVERIFY(QDir().mkdir(disk("bak.yg5")));
        QVERIFY(runCommand(*form, "U_Backup"));
        QVERIFY(logLines(*form).contains(QString::fromUtf8("备份人员信息到U盘 未完成，U盘上原有的备份未改变")));
        for (const QString n : {"KORBE-C/YG", "KORBE-C/ZW", "bak.yg2", "bak.zw"})
            QCOMPARE(FileBytes(disk(n)), "old " + n.toLatin1());
        QVERIFY(QDir(disk("bak.yg5")).removeRecursively());

        // An exchange folder that cannot be made.
        QVERIFY(QDir(disk("KORBE-C")).removeRecursively());
        QVERIFY(PutFile(disk("KORBE-C"), "a file"));
        QVERIFY(runCommand(*form, "U_Backup"));
        QVERIFY(logLines(*form).contains(QString::fromUtf8("备份人员信息到U盘 未完成，U盘上原有的备份未改变")));
        QCOMPARE(FileBytes(disk("bak.yg2")), QByteArray("old bak.yg2"));

        // Nor is anything written through a link the disk holds.
        QVERIFY(QFile::remove(disk("KORBE-C")));
        QTemporaryDir elsewhere;
        QVERIFY(PutFile(elsewhere.filePath("target"), "kept"));
        QVERIFY(QFile::link(elsewhere.filePath("target"), disk("BAK.ZW")));
        QVERIFY(QFile::remove(disk("bak.zw")));
        QVERIFY(runCommand(*form, "U_Backup"));
        QVERIFY(logLines(*form).contains(QString::fromUtf8("备份人员信息到U盘 未完成，U盘上原有的备份未改变")));
        QCOMPARE(FileBytes(elsewhere.filePath("target")), QByteArray("kept"));
        QCOMPARE(FileBytes(disk("bak.yg2")), QByteArray("old bak.yg2"));
        QVERIFY(QFile::remove(disk("BAK.ZW")));

        // Once it can, the backup replaces the old files.
        QVERIFY(runCommand(*form, "U_Backup"));
        QCOMPARE(ReadDiskFile(DiskFileKind::Staff82, FileBytes(disk("KORBE-C/YG"))).records.size(), 3000);
        QCOMPARE(ReadDiskFile(DiskFileKind::Staff39, FileBytes(disk("bak.yg5"))).records.size(), 3000);
    }
};

QTEST_MAIN(TestUsbDisk)
#include "tst_usbdisk.moc"
