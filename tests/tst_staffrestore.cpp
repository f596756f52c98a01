// The staff sent to one terminal and taken off it, against the terminal
// simulator over loopback TCP with fresh SQLite and PostgreSQL databases:
// the user record of every layout filled from a staff member's values (the
// restore's and the upload's rules), members that cannot travel, the restore
// in every layout with its pages and templates, the department step with its
// pages, repeats and refusals, the page result word, the upload and the
// deletion of chosen staff that hold a right, a refusing terminal, the stop.

#include "CodePage.h"
#include "BackendRows.h"
#include "StaffRestore.h"
#include "StaffRigs.h"
#include "areas/DepartmentArea.h"
#include "areas/TemplateArea.h"
#include "areas/UserArea.h"

#include <QTest>

using namespace quorvel;
using namespace ::testing::staff;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;
using ::testing::Bytes;
using ::testing::Hex;

Q_DECLARE_METATYPE(quorvel::UserLayout)
Q_DECLARE_METATYPE(quorvel::TransferEnd)
Q_DECLARE_METATYPE(quorvel::RecordSource)
Q_DECLARE_METATYPE(quorvel::RecordRefusal)
Q_DECLARE_METATYPE(quorvel::StaffRecordTexts)

namespace {

const QDateTime kNow(QDate(2024, 3, 9), QTime(8, 5, 7));
const QString kStamp = QStringLiteral("[2024-03-09 08:05:07]");
const QString kCaption = QStringLiteral("1[A]");

QString Line(const char* text)
{
    return kStamp + kCaption + QString::fromUtf8(text);
}

StaffRecordTexts Texts(const char* userid, const char* pwd, const char* card, const QString& name, const char* dept,
                       const char* group, const char* flag, const char* mg)
{
    return {QString::fromLatin1(userid), QString::fromLatin1(pwd), QString::fromLatin1(card), name,
            QString::fromLatin1(dept),   QString::fromLatin1(group), QString::fromLatin1(flag), QString::fromLatin1(mg)};
}

struct Rig : FrameDbRig {
    Rig() : FrameDbRig(kNow) {}
    std::unique_ptr<StaffRestore> restore() { return std::make_unique<StaffRestore>(*s, dm, settings, kClient); }
    sim::DepartmentArea& depts() { return terminal().area<sim::DepartmentArea>(); }
    bool addDepts(int n, int firstId = 1)
    {
        for (int i = 0; i < n; ++i) {
            if (!Exec(dm, QStringLiteral("Insert into Dept(Deptid,DeptName,SupDeptid) values(?,?,?)"),
                      {firstId + i, QStringLiteral("D%1").arg(firstId + i), i == 0 ? 0 : firstId}))
                return false;
        }
        return true;
    }
    // The record count of every user page written, in hexadecimal.
    QStringList pageCounts(UserLayout layout) const
    {
        QStringList out;
        for (const QString& r : Requests(const_cast<Rig*>(this)->terminal(), LayoutInfo(layout).writeCommand))
            out << r.left(2);
        return out;
    }
};

// What the terminal keeps of a member the restore sent it: the values and
// the templates of the fingers the model takes, the verification mode as the
// layout's rule makes it.
QList<sim::StaffMember> AsSent(QList<sim::StaffMember> members, UserLayout layout, const QString& model, int fingers)
{
    for (sim::StaffMember& m : members) {
        m.verifyMode = RecordVerifyMode(layout, QString::number(m.verifyMode), model, RecordSource::Database);
        for (int f = fingers; f < 10; ++f)
            m.fingers[size_t(f)].clear();
    }
    return members;
}

QList<sim::StaffMember> ById(QList<sim::StaffMember> members)
{
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return members;
}

}  // namespace

class TestStaffRestore : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabases> dbs_;

private slots:
    void initTestCase()
    {
        // Names travel in GBK on the frame terminals that do not keep UTF-8.
        qputenv("LC_ALL", "zh_CN.UTF-8");
        QCOMPARE(AnsiCodePage(), 936);
        dbs_ = std::make_unique<TestDatabases>();
    }
    void cleanupTestCase() { dbs_.reset(); }

    // Whole records of each layout from a member's values.
    void fillRecords_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<QString>("model");
        QTest::addColumn<RecordSource>("source");
        QTest::addColumn<StaffRecordTexts>("member");
        QTest::addColumn<QByteArray>("record");
        const auto db = RecordSource::Database;
        const auto grid = RecordSource::Grid;
        // Leading zeros count in the length, not in the value; no card is
        // three 0xFF bytes; department 300 goes as 44; administrator 0xC0.
        QTest::newRow("27 bytes") << UserLayout::Bytes27 << "X628" << db
                                  << Texts("1", "0123", "", "Ada", "300", "2", "3", "3")
                                  << Bytes("0000000001 40007B FFFFFF 41646100000000000000 2C 02 03 0000 C0");
        // A group that is no number is 0; UserFlag 6 without features 7 and 8 is 0; card byte 8 is 0: no 0x10.
        QTest::newRow("30 bytes, GBK") << UserLayout::Bytes30 << "X628" << db
                                       << Texts("70000", "", "123456", QString::fromUtf8("张三"), "1", "x", "6", "1")
                                       << Bytes("0000011170 FFFFFF 0001E240 D5C5C8FD000000000000 01 00 00 0000 0000 40");
        // Twelve Chinese characters: their first ten bytes; no card adds 0x10 to the privilege.
        QTest::newRow("30 bytes, long name, feature 8")
            << UserLayout::Bytes30 << "ZK7444" << db
            << Texts("5", "9", "", QString::fromUtf8("一二三四五六七八九十百千"), "", "", "0", "3")
            << Bytes("0000000005 100009 FFFFFFFF D2BBB6FEC8FDCBC4CEE5 00 00 F9 0000 0000 D0");
        QTest::newRow("40 bytes, wide name") << UserLayout::Bytes40 << "J5" << db
                                             << Texts("1099511627775", "1048575", "4294967294", QString::fromUtf8("张三"),
                                                      "255", "7", "0", "0")
                                             << Bytes("FFFFFFFFFF 7FFFFF FFFFFFFE 5F204E09 00000000000000000000000000000000"
                                                      " FF 07 FC 0000 0000 50");
        QTest::newRow("84 bytes, UTF-8 name") << UserLayout::Bytes84 << "J3" << grid
                                              << Texts("42", "", "0", QString::fromUtf8("张三"), "2", "1", "", "3")
                                              << Bytes("000000002A FFFFFF 00000000 E5BCA0E4B889" + QByteArray(116, '0')
                                                       + " 02 01 06 0000 0000 C0");
        // The grid's administrator is the text "3" only; a Deptid that is no number is 0.
        QTest::newRow("27 bytes from the grid") << UserLayout::Bytes27 << "X628" << grid
                                                << Texts("7", "", "16711679", "B", "x", "1", "2", "03")
                                                << Bytes("0000000007 FFFFFF FEFFFF 42000000000000000000 00 01 02 0000 40");
    }
    void fillRecords()
    {
        QFETCH(UserLayout, layout);
        QFETCH(QString, model);
        QFETCH(RecordSource, source);
        QFETCH(StaffRecordTexts, member);
        QFETCH(QByteArray, record);
        RecordRefusal why = RecordRefusal::Card;
        quint64 id = 0;
        const auto r = FillUserRecord(layout, member, model, source, &id, &why);
        QCOMPARE(Hex(r.value_or("none")), Hex(record));
        QCOMPARE(record.size(), LayoutInfo(layout).size);
        QCOMPARE(id, member.userid.toULongLong());
        QCOMPARE(why, RecordRefusal::None);
    }

    // The verification-mode byte by layout, model and where the value comes from.
    void verifyModes_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<QString>("model");
        QTest::addColumn<RecordSource>("source");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("byte");
        const auto db = RecordSource::Database;
        const auto grid = RecordSource::Grid;
        const auto B27 = UserLayout::Bytes27, B30 = UserLayout::Bytes30, B40 = UserLayout::Bytes40,
                   B84 = UserLayout::Bytes84;
        QTest::newRow("30 feature 8, 0") << B30 << "ZK7444" << db << "0" << 0xF9;
        QTest::newRow("30 feature 8, 6") << B30 << "ZK7444" << db << "6" << 6;
        QTest::newRow("30 feature 8, grid 6") << B30 << "ZK7444" << grid << "6" << 0xF9;
        QTest::newRow("30 feature 8, grid empty") << B30 << "ZK7444" << grid << "" << 0xF9;
        QTest::newRow("30 feature 8, grid 3") << B30 << "ZK7444" << grid << "3" << 3;
        QTest::newRow("40 feature 8, 6") << B40 << "ZK7444" << db << "6" << 0;
        QTest::newRow("40 feature 8, grid 6") << B40 << "ZK7444" << grid << "6" << 0xF9;
        QTest::newRow("30 plain, 6") << B30 << "X628" << db << "6" << 0;
        QTest::newRow("30 plain, grid 2") << B30 << "X628" << grid << "2" << 2;
        QTest::newRow("30 plain, grid 7") << B30 << "X628" << grid << "7" << 0;
        QTest::newRow("30 feature 7, 0") << B30 << "J3" << db << "0" << 0xFC;
        QTest::newRow("30 feature 7, grid empty") << B30 << "J3" << grid << "" << 0xFC;
        QTest::newRow("30 feature 7, null") << B30 << "J3" << db << "" << 0xFC;
        QTest::newRow("30 iris model") << B30 << "NDNG7444" << db << "3" << 0;
        QTest::newRow("30 iris model, grid") << B30 << "NDNG7444" << grid << "0" << 0;
        QTest::newRow("40 iris model, 0") << B40 << "NDNG7444" << db << "0" << 0xF9;
        QTest::newRow("40 feature 7, 0") << B40 << "J5" << db << "0" << 0xFC;
        QTest::newRow("40 feature 7, 5") << B40 << "J5" << db << "5" << 0;
        QTest::newRow("84 feature 7, 0") << B84 << "J3" << db << "0" << 6;
        QTest::newRow("84 feature 7, grid empty") << B84 << "J3" << grid << "" << 6;
        QTest::newRow("84 feature 7, 5") << B84 << "J3" << db << "5" << 5;
        QTest::newRow("27, 3") << B27 << "X628" << db << "3" << 3;
        QTest::newRow("27, grid no number") << B27 << "X628" << grid << "x" << 0;
        QTest::newRow("27, no number") << B27 << "X628" << db << "x" << 0;
    }
    void verifyModes()
    {
        QFETCH(UserLayout, layout);
        QFETCH(QString, model);
        QFETCH(RecordSource, source);
        QFETCH(QString, flag);
        QFETCH(int, byte);
        QCOMPARE(int(RecordVerifyMode(layout, flag, model, source)), byte);
    }

    // Values a record cannot carry are refused whole: nothing spills into
    // the next field.
    void refusedValues_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<StaffRecordTexts>("member");
        QTest::addColumn<RecordRefusal>("why");
        const auto B27 = UserLayout::Bytes27, B30 = UserLayout::Bytes30;
        QTest::newRow("id not a number") << B30 << Texts("A12", "", "", "", "", "", "", "") << RecordRefusal::UserId;
        QTest::newRow("no id") << B30 << Texts("", "", "", "", "", "", "", "") << RecordRefusal::UserId;
        QTest::newRow("id above 40 bits") << B30 << Texts("1099511627776", "", "", "", "", "", "", "") << RecordRefusal::UserId;
        QTest::newRow("password not digits") << B30 << Texts("1", "12a", "", "", "", "", "", "") << RecordRefusal::Password;
        QTest::newRow("password above 20 bits") << B30 << Texts("1", "1048576", "", "", "", "", "", "") << RecordRefusal::Password;
        QTest::newRow("password of 16 digits") << B30 << Texts("1", "0000000000000001", "", "", "", "", "", "")
                                               << RecordRefusal::Password;
        QTest::newRow("card not digits") << B30 << Texts("1", "", "12x", "", "", "", "", "") << RecordRefusal::Card;
        QTest::newRow("card above 32 bits") << B30 << Texts("1", "", "4294967296", "", "", "", "", "") << RecordRefusal::Card;
        QTest::newRow("card that reads back as none") << B30 << Texts("1", "", "4294967295", "", "", "", "", "")
                                                      << RecordRefusal::Card;
        QTest::newRow("card above 24 bits") << B27 << Texts("1", "", "16777216", "", "", "", "", "") << RecordRefusal::Card;
        QTest::newRow("24-bit card with byte FF") << B27 << Texts("1", "", "16711680", "", "", "", "", "") << RecordRefusal::Card;
    }
    void refusedValues()
    {
        QFETCH(UserLayout, layout);
        QFETCH(StaffRecordTexts, member);
        QFETCH(RecordRefusal, why);
        RecordRefusal got = RecordRefusal::None;
        QVERIFY(!FillUserRecord(layout, member, QStringLiteral("X628"), RecordSource::Database, nullptr, &got));
        QCOMPARE(got, why);
    }

    // Every layout: its write command, pages of its size, the departments
    // first where the layout and the model take them, then the templates of
    // the fingers the model takes; the terminal keeps what it was sent.
    void restoreEachLayout_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("model");
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<int>("users");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<bool>("departments");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            const char* name = TestDatabases::name(b);
            QTest::addRow("%s 27 bytes, 13 users", name)
                << b << "X628" << UserLayout::Bytes27 << 13 << QStringList{"0c", "01"} << false;
            QTest::addRow("%s 30 bytes, 12 users", name) << b << "J3" << UserLayout::Bytes30 << 12 << QStringList{"0c"} << true;
            QTest::addRow("%s 40 bytes, 13 users", name)
                << b << "X628" << UserLayout::Bytes40 << 13 << QStringList{"08", "05"} << false;
            QTest::addRow("%s 84 bytes, 7 users", name) << b << "J3" << UserLayout::Bytes84 << 7 << QStringList{"06", "01"} << false;
        }
    }
    void restoreEachLayout()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, model);
        QFETCH(UserLayout, layout);
        QFETCH(int, users);
        QFETCH(QStringList, pages);
        QFETCH(bool, departments);
        Rig rig;
        if (!rig.setUp(*dbs_, backend, model))
            QSKIP("no PostgreSQL server");
        rig.terminal().area<sim::UserArea>().setRecordSize72(layout == UserLayout::Bytes40 ? 40 : 30);
        const QList<sim::StaffMember> members = Staff(users);
        QVERIFY(StoreStaff(rig.dm, members, {kClient, "2"}, rig.path));
        QVERIFY(rig.addDepts(3));

        QCOMPARE(rig.restore()->RestoreUsers(layout, kCaption, 7), TransferEnd::Done);
        QCOMPARE(rig.pageCounts(layout), pages);
        const int fingers = model == "J3" ? 10 : 2;
        QCOMPARE(ById(rig.terminal().staff().members()), ById(AsSent(members, layout, model, fingers)));
        QCOMPARE(Requests(rig.terminal(), 0x62).size(), departments ? 1 : 0);
        QCOMPARE(rig.depts().departments().size(), departments ? 3 : 0);
        QStringList log{Line("恢复人员完成")};
        if (departments)
            log = QStringList{Line("上传部门资料..."), Line("上传部门完成")} + log;
        QCOMPARE(rig.host.take(), log);
        const int maximum = users + (layout == UserLayout::Bytes84 ? 3 : 6);
        QCOMPARE(rig.host.lastProgress, qMakePair(maximum, maximum));
        QCOMPARE(rig.host.status, kCaption + QStringLiteral("恢复人员完成"));
    }

    // A terminal without staff in the database: the departments all the same, then Msg101.
    void restoreWithoutStaff()
    {
        Rig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, "J3"));
        QCOMPARE(rig.restore()->RestoreUsers(UserLayout::Bytes30, kCaption, 7), TransferEnd::Done);
        QCOMPARE(Requests(rig.terminal(), 0x62).size(), 1);
        QCOMPARE(Requests(rig.terminal(), 0x73), QStringList());
        QCOMPARE(rig.host.take(), (QStringList{Line("上传部门资料..."), Line("上传部门完成"),
                                               kCaption + QStringLiteral(" 数据库中没有该机器的人员，无法恢复！")}));
    }

    // Pages of 20 departments, no empty page after a full one, numbers
    // above 65535 passed over while the progress still moves.
    void departmentPages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("firstId");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("none") << 0 << 1 << QList<int>{};
        QTest::newRow("20") << 20 << 1 << QList<int>{20};
        QTest::newRow("21") << 21 << 1 << QList<int>{20, 1};
        QTest::newRow("numbers above 65535") << 3 << 65534 << QList<int>{2};
    }
    void departmentPages()
    {
        QFETCH(int, count);
        QFETCH(int, firstId);
        QFETCH(QList<int>, pages);
        Rig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, "J3"));
        QVERIFY(rig.addDepts(count, firstId));
        QCOMPARE(rig.restore()->SendDepartments(kCaption, 7), TransferEnd::Done);
        QCOMPARE(rig.depts().uploadCounts(), pages);
        QCOMPARE(rig.host.take(), (QStringList{Line("上传部门资料..."), Line("上传部门完成")}));
        QCOMPARE(rig.host.lastProgress, qMakePair(count + 10, count + 10));
    }

    // A model without departments, or a terminal that refuses to delete
    // them, gets none and no text; the users go all the same.
    void departmentsSkipped_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("deleteRefused");
        QTest::addColumn<int>("deletes");
        QTest::newRow("no feature 6") << "X628" << false << 0;
        QTest::newRow("deletion refused") << "J3" << true << 1;
    }
    void departmentsSkipped()
    {
        QFETCH(QString, model);
        QFETCH(bool, deleteRefused);
        QFETCH(int, deletes);
        Rig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, model));
        rig.depts().setDeleteRefused(deleteRefused);
        QVERIFY(rig.addDepts(2));
        QVERIFY(StoreStaff(rig.dm, Staff(2), {kClient}, rig.path));
        QCOMPARE(rig.restore()->RestoreUsers(UserLayout::Bytes30, kCaption, 7), TransferEnd::Done);
        QCOMPARE(Requests(rig.terminal(), 0x62).size(), deletes);
        QCOMPARE(Requests(rig.terminal(), 0x61), QStringList());
        QCOMPARE(rig.terminal().staff().members().size(), 2);
        QCOMPARE(rig.host.take(), QStringList{Line("恢复人员完成")});
    }

    // A refused page is tried three times with the pause after each; a full
    // page's failure is the bare text, the last page's a log line; with
    // AutoDisconnect the transfer ends there.
    void departmentRefusals_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("autoDisconnect");
        QTest::addColumn<TransferEnd>("end");
        QTest::addColumn<int>("sendings");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("last page") << 3 << false << TransferEnd::Done << 3
                                   << QStringList{Line("上传部门资料..."), Line(" 上传部门资料失败"), Line("上传部门完成")};
        QTest::newRow("full pages") << 40 << false << TransferEnd::Done << 6
                                    << QStringList{Line("上传部门资料..."), QString::fromUtf8(" 上传部门资料失败"),
                                                   QString::fromUtf8(" 上传部门资料失败"), Line("上传部门完成")};
        QTest::newRow("full page, AutoDisconnect")
            << 40 << true << TransferEnd::Disconnected << 3
            << QStringList{Line("上传部门资料..."), QString::fromUtf8(" 上传部门资料失败")};
    }
    void departmentRefusals()
    {
        QFETCH(int, count);
        QFETCH(bool, autoDisconnect);
        QFETCH(TransferEnd, end);
        QFETCH(int, sendings);
        QFETCH(QStringList, log);
        Rig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, "J3"));
        rig.settings.AutoDisconnect = autoDisconnect;
        rig.settings.delayMs = 30;
        rig.depts().setUploadStatus(1);
        QVERIFY(rig.addDepts(count));
        QElapsedTimer t;
        t.start();
        QCOMPARE(rig.restore()->SendDepartments(kCaption, 7), end);
        QVERIFY(t.elapsed() >= 30 * sendings);
        QCOMPARE(Requests(rig.terminal(), 0x61).size(), sendings);
        QCOMPARE(rig.host.take(), log);
    }

    // The page result word: members it leaves out are named, and only
    // those it took get their templates; a page not taken gets none.
    void pageResults_data()
    {
        QTest::addColumn<bool>("autoDisconnect");
        QTest::addColumn<bool>("pageRefused");
        QTest::addColumn<TransferEnd>("end");
        QTest::addColumn<QStringList>("uploads");
        QTest::addColumn<QStringList>("memo");
        QTest::newRow("member 2 refused") << false << false << TransferEnd::Done
                                          << QStringList{"000000000301", "00000000030a"}
                                          << QStringList{QString::fromUtf8(" 恢复人员资料失败(2)")};
        QTest::newRow("page refused") << false << true << TransferEnd::Done << QStringList{}
                                      << QStringList{QString::fromUtf8(" 恢复人员资料失败")};
        QTest::newRow("page refused, AutoDisconnect") << true << true << TransferEnd::Disconnected << QStringList{}
                                                      << QStringList{QString::fromUtf8(" 恢复人员资料失败")};
    }
    void pageResults()
    {
        QFETCH(bool, autoDisconnect);
        QFETCH(bool, pageRefused);
        QFETCH(TransferEnd, end);
        QFETCH(QStringList, uploads);
        QFETCH(QStringList, memo);
        Rig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, "J3"));
        rig.settings.AutoDisconnect = autoDisconnect;
        rig.depts().setDeleteRefused(true);
        // Members 2 and 3 have templates (fingers 1, and 1 and 10).
        QVERIFY(StoreStaff(rig.dm, Staff(3), {kClient}, rig.path));
        if (pageRefused)
            rig.terminal().setFault({sim::Fault::Status, 1, -1, 0x73});
        else
            rig.terminal().area<sim::UserArea>().setRefusedUsers({2});
        QCOMPARE(rig.restore()->RestoreUsers(UserLayout::Bytes30, kCaption, 7), end);
        QStringList sent;
        for (const QString& r : Requests(rig.terminal(), 0x45))
            sent << r.left(12);
        QCOMPARE(sent, uploads);
        QStringList lines = rig.host.take();
        lines.removeAll(Line("恢复人员完成"));
        QCOMPARE(lines, memo);
    }

    // A template the terminal refuses is named with its finger; the next
    // finger follows, or with AutoDisconnect the transfer ends.
    void templateRefused_data()
    {
        QTest::addColumn<bool>("autoDisconnect");
        QTest::addColumn<TransferEnd>("end");
        QTest::addColumn<int>("uploads");
        QTest::newRow("goes on") << false << TransferEnd::Done << 3;
        QTest::newRow("AutoDisconnect") << true << TransferEnd::Disconnected << 1;
    }
    void templateRefused()
    {
        QFETCH(bool, autoDisconnect);
        QFETCH(TransferEnd, end);
        QFETCH(int, uploads);
        Rig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, "J3"));
        rig.settings.AutoDisconnect = autoDisconnect;
        QVERIFY(StoreStaff(rig.dm, Staff(3), {kClient}, rig.path));
        rig.terminal().area<sim::TemplateArea>().setRefusedTemplates({2});
        QCOMPARE(rig.restore()->RestoreUsers(UserLayout::Bytes84, kCaption, 7), end);
        QCOMPARE(Requests(rig.terminal(), 0x45).size(), uploads);
        QVERIFY(rig.host.take().contains(QString::fromUtf8("2 上传指纹 1 失败")));
    }

    // Members whose values cannot travel are left out with a line that
    // names them; the others go in one page and the restore ends well.
    void membersThatCannotTravel()
    {
        Rig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, "X628"));
        QVERIFY(StoreStaff(rig.dm, Staff(2), {kClient}, rig.path));
        for (const auto& [id, pwd, card] : QList<std::tuple<QString, QString, QString>>{
                 {"A7", "", ""}, {"8", "12345678", ""}, {"9", "", "4294967296"}, {"2000000000000", "", ""}}) {
            QVERIFY(Exec(rig.dm, QStringLiteral("Insert into Userinfo(Userid,Pwd,Cardnum) values(?,?,?)"), {id, pwd, card}));
            QVERIFY(Exec(rig.dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,0)"),
                         {id, kClient}));
        }
        QCOMPARE(rig.restore()->RestoreUsers(UserLayout::Bytes30, kCaption, 7), TransferEnd::Done);
        QCOMPARE(rig.pageCounts(UserLayout::Bytes30), QStringList{"02"});
        QStringList lines = rig.host.take();
        lines.sort();
        QStringList expected{Line("人员卡号无法写入机器，未发送：9"), Line("人员密码无法写入机器，未发送：8"),
                             Line("人员编号无法写入机器，未发送：2000000000000"), Line("人员编号无法写入机器，未发送：A7"),
                             Line("恢复人员完成")};
        expected.sort();
        QCOMPARE(lines, expected);
        // The password of member 8 appears nowhere.
        QVERIFY(!lines.join(u' ').contains(QStringLiteral("12345678")));
    }

    // The stop before a user: the page being filled is not sent.
    void stopInsideAPage()
    {
        Rig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, "X628"));
        QVERIFY(StoreStaff(rig.dm, Staff(12), {kClient}, rig.path));
        rig.host.onProgress = [&](int position, int) {
            if (position == 5)
                rig.stop = true;
        };
        QCOMPARE(rig.restore()->RestoreUsers(UserLayout::Bytes30, kCaption, 7), TransferEnd::Stopped);
        QCOMPARE(Requests(rig.terminal(), 0x73), QStringList());
    }

    // The upload: only the selected members with a right on the terminal,
    // with the grid's values; the progress moves for everyone selected.
    void uploadSelection_data()
    {
        quorvel::testing::BackendRows();
    }
    void uploadSelection()
    {
        QFETCH(Backend, backend);
        Rig rig;
        if (!rig.setUp(*dbs_, backend, "X628"))
            QSKIP("no PostgreSQL server");
        rig.terminal().area<sim::UserArea>().setRecordSize72(40);
        const QList<sim::StaffMember> staff = Staff(16);
        // Members 1 to 14 hold a right on this terminal (client "1"), 15 and 16 on another one.
        QVERIFY(StoreStaff(rig.dm, staff.mid(0, 14), {kClient}, rig.path));
        QVERIFY(StoreStaff(rig.dm, staff.mid(14), {"2"}, rig.path));
        QList<StaffRecordTexts> selection;
        for (const sim::StaffMember& m : staff) {
            if (m.id == 3)
                continue;  // not selected
            selection << StaffRecordTexts{QString::number(m.id),
                                          m.password,
                                          m.card ? QString::number(*m.card) : QString(),
                                          m.name,
                                          QString::number(m.department),
                                          QString::number(m.group),
                                          QString::number(m.verifyMode),
                                          QString::number(m.privilege)};
        }
        selection.insert(4, Texts("B12", "", "", "", "", "", "", ""));  // not a number: left out with a line
        QCOMPARE(rig.restore()->UploadSelectedUsers(UserLayout::Bytes40, kCaption, 7, selection), TransferEnd::Done);
        // 13 members with a right: a page of 8 and one of 5.
        QCOMPARE(rig.pageCounts(UserLayout::Bytes40), (QStringList{"08", "05"}));
        QList<sim::StaffMember> sent = staff.mid(0, 14);
        sent.removeAt(2);
        QCOMPARE(ById(rig.terminal().staff().members()), ById(AsSent(sent, UserLayout::Bytes40, "X628", 2)));
        QCOMPARE(rig.host.take(), (QStringList{Line("人员编号无法写入机器，未发送：B12"), Line("上传人员和指纹完成")}));
        QCOMPARE(rig.host.lastProgress, qMakePair(16 + 6, 16 + 6));
        QCOMPARE(rig.host.status, kCaption + QStringLiteral("上传人员和指纹完成"));
    }

    // No selected member with a right on a terminal with departments: they
    // are sent all the same, no user page, and the upload ends well.
    void uploadWithoutRights()
    {
        Rig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, "J3"));
        QVERIFY(rig.addDepts(2));
        QVERIFY(StoreStaff(rig.dm, Staff(2), {"2"}, rig.path));
        QCOMPARE(rig.restore()->UploadSelectedUsers(UserLayout::Bytes27, kCaption, 7,
                                                    {Texts("1", "", "", "", "", "", "", ""), Texts("2", "", "", "", "", "", "", "")}),
                 TransferEnd::Done);
        QCOMPARE(rig.depts().uploadCounts(), QList<int>{2});
        QCOMPARE(Requests(rig.terminal(), 0x43), QStringList());
        QCOMPARE(rig.host.take(), (QStringList{Line("上传部门资料..."), Line("上传部门完成"), Line("上传人员和指纹完成")}));
    }

    // The deletion: a member without a right is not touched, even when the
    // terminal keeps him; one the terminal refuses keeps his right and is
    // named; the others lose theirs; a second run sends nothing.
    void deleteSelection_data()
    {
        quorvel::testing::BackendRows();
    }
    void deleteSelection()
    {
        QFETCH(Backend, backend);
        Rig rig;
        if (!rig.setUp(*dbs_, backend, "X628"))
            QSKIP("no PostgreSQL server");
        const QList<sim::StaffMember> staff = Staff(20);
        QVERIFY(rig.terminal().staff().setMembers(staff));
        QVERIFY(StoreStaff(rig.dm, staff.mid(0, 18), {kClient, "2"}, rig.path));
        // Member 19 has a right kept with leading zeros; 20 none on this terminal.
        QVERIFY(Exec(rig.dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values('019',?,0)"), {kClient}));
        rig.terminal().area<sim::TemplateArea>().setRefusedDeletions({17});
        const QStringList selection{"17", "20", "x5", "19", "3"};

        QCOMPARE(rig.restore()->DeleteSelectedUsers(kCaption, 7, selection), TransferEnd::Done);
        QCOMPARE(Requests(rig.terminal(), 0x4C), (QStringList{"0000000011ff", "0000000013ff", "0000000003ff"}));
        QCOMPARE(rig.host.take(), (QStringList{QStringLiteral("17删除失败"), Line("人员编号无法写入机器，未发送：x5"),
                                               Line("从设备删除人员完成")}));
        QCOMPARE(rig.host.lastProgress, qMakePair(5, 5));
        QVERIFY(rig.terminal().staff().member(17));
        QVERIFY(rig.terminal().staff().member(20));
        QVERIFY(!rig.terminal().staff().member(19));
        QVERIFY(!rig.terminal().staff().member(3));
        const QStringList rights = Rows(rig.dm, QStringLiteral("Select Userid from UserPower where ClientNumber='1'"));
        QVERIFY(rights.contains("17"));
        QVERIFY(!rights.contains("3"));
        QVERIFY(!rights.contains("019"));
        QCOMPARE(rights.size(), 17);
        // The other terminal's rights stay.
        QCOMPARE(Rows(rig.dm, QStringLiteral("Select Userid from UserPower where ClientNumber='2'")).size(), 18);

        rig.terminal().area<sim::TemplateArea>().setRefusedDeletions({});
        QCOMPARE(rig.restore()->DeleteSelectedUsers(kCaption, 7, {"19", "3"}), TransferEnd::Done);
        QCOMPARE(Requests(rig.terminal(), 0x4C).size(), 3);
    }

    // With AutoDisconnect the first refused deletion ends the transfer.
    void deleteRefusedAutoDisconnect()
    {
        Rig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, "X628"));
        rig.settings.AutoDisconnect = true;
        QVERIFY(rig.terminal().staff().setMembers(Staff(3)));
        QVERIFY(StoreStaff(rig.dm, Staff(3), {kClient}, rig.path));
        rig.terminal().setFault({sim::Fault::Status, 1, -1, 0x4C});
        QCOMPARE(rig.restore()->DeleteSelectedUsers(kCaption, 7, {"1", "2"}), TransferEnd::Disconnected);
        QCOMPARE(Requests(rig.terminal(), 0x4C).size(), 1);
        QCOMPARE(Rows(rig.dm, kRights).size(), 3);
    }

    // A face terminal deletes through its SDK with the member's id.
    void deleteOnFaceTerminal()
    {
        TDM dm;
        QVERIFY(OpenDatabase(*dbs_, Backend::SQLite, dm));
        ::testing::FaceRig face(kNow);
        QVERIFY(face.setUp());
        ::testing::ProgramFolder folder;
        QVERIFY(StoreStaff(dm, Staff(2), {kClient}, folder.path));
        StaffRestore r(*face.s, dm, {}, kClient);
        QCOMPARE(r.DeleteSelectedUsers(kCaption, 9, {"2", "5"}), TransferEnd::Done);
        QCOMPARE(face.methods(), QStringList{"DelSingleUser"});
        QCOMPARE(Rows(dm, kRights), QStringList{"1|1|3"});
    }
};

QTEST_GUILESS_MAIN(TestStaffRestore)
#include "tst_staffrestore.moc"
