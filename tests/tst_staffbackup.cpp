// The staff transfers of one terminal against the terminal simulator over
// loopback TCP and the scripted face terminal, into fresh SQLite and
// PostgreSQL databases: the backup in every record layout with its pages,
// repeats and counts, the staff rows and rights it writes (ids with leading
// zeros included), the templates of the flagged fingers, a failed template
// with and without AutoDisconnect, the stop before a page and before a user;
// the face backup and restore; the template download of chosen staff and the
// face upload.

#include "CodePage.h"
#include "CommandRigs.h"
#include "StaffBackup.h"
#include "TemplateCommands.h"
#include "TemplateDownload.h"
#include "TemplateFiles.h"
#include "StaffFixtures.h"
#include "StaffRigs.h"
#include "TestDatabases.h"
#include "UserCommands.h"
#include "areas/UserArea.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <algorithm>

using namespace quorvel;
using quorvel::testing::Backend;
using quorvel::testing::TestDatabases;

// These types are columns of the data tables, and QTest passes columns through QVariant. The
// macros stand outside the namespaces and therefore use fully qualified names.
Q_DECLARE_METATYPE(quorvel::testing::Backend)
Q_DECLARE_METATYPE(quorvel::UserLayout)
Q_DECLARE_METATYPE(quorvel::TransferEnd)
Q_DECLARE_METATYPE(sim::Fault::Kind)

using namespace ::testing::staff;

namespace {

// The rigs run on this fixed time, which makes the stamp in front of the log lines exact. kStamp
// below is the same moment written out, so the two have to change together.
const QDateTime kNow(QDate(2024, 3, 9), QTime(8, 5, 7));
const QString kStamp = QStringLiteral("[2024-03-09 08:05:07]");
// Number and name as FrameRig::setUp gives them to the machine; the expected log lines rely on the
// match.
const QString kCaption = QStringLiteral("1[A]");

// A frame terminal on TCP, a database and a program folder.
struct FrameRig : FrameDbRig {
    FrameRig() : FrameDbRig(kNow) {}
    std::unique_ptr<StaffBackup> backup() { return std::make_unique<StaffBackup>(*s, dm, settings, kClient); }
    std::unique_ptr<TemplateDownload> download(const QStringList& selection)
    {
        return std::make_unique<TemplateDownload>(*s, dm, settings, kClient, selection);
    }
};

// The scripted face terminal, a database and a program folder.
struct FaceDbRig : ::testing::FaceRig, ::testing::ProgramFolder {
    TDM dm;
    StaffTransferSettings settings;

    FaceDbRig() : ::testing::FaceRig(kNow) {}
    bool setUp(TestDatabases& dbs, Backend backend)
    {
        if (!OpenDatabase(dbs, backend, dm))
            return false;
        if (!::testing::FaceRig::setUp())
            qFatal("no face terminal");
        settings.programDir = path;
        return true;
    }
};

using ::testing::Base64Text;
using ::testing::Pattern;

// A face request the terminal refuses.
sim::ScriptedFaceSdk::Answer Refused()
{
    sim::ScriptedFaceSdk::Answer a;
    a.result = 1;
    return a;
}

// The first 10 bytes of a version block: the firmware text, then the revision.
QByteArray Block(const char* firmware, const char* revision)
{
    // Both parts are padded and cut to a fixed width, so the revision begins at byte 8 whatever
    // the length of the version. V1.52 becomes five characters and three zero bytes, followed by
    // the two revision characters; a short revision is filled up with the character 0.
    return QByteArray(firmware).leftJustified(8, char(0), true) + QByteArray(revision).leftJustified(2, '0', true);
}

}  // namespace

class TestStaffBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabases> dbs_;

    static void addBackends()
    {
        QTest::addColumn<Backend>("backend");
    }
    // For tests whose only column is the backend. A table with more columns calls addBackends
    // alone and adds its own rows, since each row must fill all of its columns.
    static void backendRows()
    {
        addBackends();
        QTest::newRow("SQLite") << Backend::SQLite;
        QTest::newRow("PostgreSQL") << Backend::PostgreSQL;
    }

private slots:
    void initTestCase()
    {
        // Names travel in GBK on the frame terminals that do not keep UTF-8.
        qputenv("LC_ALL", "zh_CN.UTF-8");
        // 936 is the code page number of GBK. If the locale did not take effect, the failure here
        // stops the whole run; otherwise it would show up later as garbled names in unrelated
        // tests.
        QCOMPARE(AnsiCodePage(), 936);
        dbs_ = std::make_unique<TestDatabases>();
    }
    void cleanupTestCase() { dbs_.reset(); }

    // One choice for reading and writing: they part only where a model with
    // feature 2 has neither feature 17 nor a firmware "1" and a version
    // below 1.53 (read: 27 bytes, write: 40).
    void memberChoice_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<UserLayout>("read");
        QTest::addColumn<UserLayout>("write");
        const auto B27 = UserLayout::Bytes27, B30 = UserLayout::Bytes30, B40 = UserLayout::Bytes40,
                   B84 = UserLayout::Bytes84;
        QTest::newRow("feature 2, version 1.52") << "X628" << Block("V1.52", "00") << B27 << B27;
        QTest::newRow("feature 2, version 1.53") << "X628" << Block("V1.53", "00") << B30 << B30;
        QTest::newRow("feature 2, version 2.00") << "X628" << Block("V2.00", "00") << B40 << B40;
        QTest::newRow("feature 2, version 0.90") << "X628" << Block("V0.90", "00") << B27 << B40;
        QTest::newRow("feature 2 and 17, version 2.00") << "X8" << Block("V2.00", "00") << B30 << B30;
        QTest::newRow("feature 2 and 17, version 0.90") << "X8" << Block("V0.90", "00") << B27 << B27;
        QTest::newRow("feature 7, revision 01") << "J3" << Block("V1.00", "01") << B84 << B84;
        QTest::newRow("feature 7, revision 10") << "J5" << Block("V2.00", "10") << B84 << B84;
        QTest::newRow("feature 7, revision 00, feature 17") << "J3" << Block("V2.00", "00") << B30 << B30;
        QTest::newRow("feature 7, revision 00, firmware 1.x") << "J5" << Block("V1.00", "00") << B30 << B30;
        QTest::newRow("feature 7, revision 00") << "J5" << Block("V2.00", "00") << B40 << B40;
        QTest::newRow("neither, firmware 1.x") << "J744" << Block("V1.60", "05") << B30 << B30;
        QTest::newRow("neither, firmware 2.x") << "J744" << Block("V2.60", "05") << B40 << B40;
        QTest::newRow("neither, feature 17") << "ZK7444" << Block("V2.60", "05") << B30 << B30;
    }
    void memberChoice()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, block);
        QFETCH(UserLayout, read);
        QFETCH(UserLayout, write);
        QCOMPARE(ChooseUserLayout(model, block, LayoutUse::Read), read);
        QCOMPARE(ChooseUserLayout(model, block, LayoutUse::Write), write);
    }

    // Every layout pages through the terminal's users with its own command
    // and page size, writes the staff and rights, and fetches the templates.
    void backupEachLayout_data()
    {
        addBackends();
        QTest::addColumn<QString>("model");
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<int>("users");
        QTest::addColumn<QStringList>("pages");
        // The pages column lists the request data in hex: 01 for the first page or 00 for a
        // following one, then the number of users asked for. The last page asks just for the rest,
        // so 25 users in pages of 12 give 0c, 0c and 01, while 12 users fill one page and no empty
        // request follows.
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            const char* name = TestDatabases::name(b);
            QTest::addRow("%s 27 bytes, 25 users", name)
                << b << "X628" << UserLayout::Bytes27 << 25 << QStringList{"010c", "000c", "0001"};
            QTest::addRow("%s 30 bytes, 12 users", name) << b << "J3" << UserLayout::Bytes30 << 12 << QStringList{"010c"};
            QTest::addRow("%s 40 bytes, 17 users", name)
                << b << "X628" << UserLayout::Bytes40 << 17 << QStringList{"0108", "0008", "0001"};
            QTest::addRow("%s 84 bytes, 7 users", name) << b << "J3" << UserLayout::Bytes84 << 7 << QStringList{"0106", "0001"};
        }
    }
    void backupEachLayout()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, model);
        QFETCH(UserLayout, layout);
        QFETCH(int, users);
        QFETCH(QStringList, pages);
        FrameRig rig;
        if (!rig.setUp(*dbs_, backend, model))
            QSKIP("no PostgreSQL server");
        // The terminal has to send records of the size that the layout under test expects, so this
        // is set before the backup starts. Rows with 27 or 84 bytes take the value 30 as well.
        rig.terminal().area<sim::UserArea>().setRecordSize72(layout == UserLayout::Bytes40 ? 40 : 30);
        // The same list fills the terminal and yields the expected rows, rights and template
        // files, so the fixture can change without edits to the comparisons.
        const QList<sim::StaffMember> members = Staff(users);
        QVERIFY(rig.terminal().staff().setMembers(members));

        auto b = rig.backup();
        QCOMPARE(b->BackupUsers(layout, kCaption, 7), TransferEnd::Done);
        QCOMPARE(Requests(rig.terminal(), LayoutInfo(layout).readCommand), pages);
        QCOMPARE(b->TransferTotal, users);
        QCOMPARE(b->TransferOk, users);
        QCOMPARE(b->MemUser.rowCount(), users);
        QCOMPARE(Rows(rig.dm, kStaffColumns), ExpectedStaff(members));
        QCOMPARE(Rows(rig.dm, kRights), ExpectedRights(members));
        rig.verifyTemplates(members);
        // One arg() call fills both %1 places, so the line says that the number read equals the
        // number counted. The list is compared as a whole, so a surplus or misplaced line fails
        // too.
        QCOMPARE(rig.host.take(),
                 (QStringList{kStamp + kCaption + QStringLiteral("备份人员资料完成，记录总数：%1 ，读取成功：%1 ").arg(users),
                              kStamp + kCaption + QStringLiteral("开始备份人员指纹..."),
                              kStamp + kCaption + QStringLiteral("备份人员完成")}));
        QCOMPARE(rig.host.lastProgress, qMakePair(users, users));
    }

    // Spoiled replies are asked for again with mode 0x10, three times at
    // most; silence ends the backup at once. Nothing is stored unless every
    // page came.
    void pageRepeats_data()
    {
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("skip");
        QTest::addColumn<bool>("autoDisconnect");
        QTest::addColumn<TransferEnd>("end");
        QTest::addColumn<QStringList>("pages");
        // The fault skips the first page and spoils the next three replies: to 000c and to the
        // first two repeats. The third repeat comes through and the last page follows. With four
        // spoiled replies the third repeat is lost too, and no fifth request is made.
        QTest::newRow("bad CRC three times, then taken")
            << sim::Fault::BadCrc << 3 << 1 << false << TransferEnd::Done << QStringList{"010c", "000c", "100c", "100c", "100c", "0001"};
        QTest::newRow("bad CRC four times")
            << sim::Fault::BadCrc << 4 << 1 << false << TransferEnd::Failed << QStringList{"010c", "000c", "100c", "100c", "100c"};
        // A repeat of the first page also goes out with mode 10. The page after it continues with
        // mode 00, so a repeat must not start the listing over.
        QTest::newRow("first page cut short once")
            << sim::Fault::Truncated << 1 << 0 << false << TransferEnd::Done << QStringList{"010c", "100c", "000c", "0001"};
        QTest::newRow("no reply") << sim::Fault::NoReply << 1 << 1 << false << TransferEnd::Failed << QStringList{"010c", "000c"};
        // The same silence on the line ends as Disconnected instead of Failed purely because of
        // the setting; the requests are identical.
        QTest::newRow("no reply, AutoDisconnect")
            << sim::Fault::NoReply << 1 << 1 << true << TransferEnd::Disconnected << QStringList{"010c", "000c"};
        // A reply that arrives intact but carries a refusing status is final, so no repeat with
        // mode 10 is sent.
        QTest::newRow("refused by status") << sim::Fault::Status << 1 << 1 << false << TransferEnd::Failed << QStringList{"010c", "000c"};
    }
    void pageRepeats()
    {
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, times);
        QFETCH(int, skip);
        QFETCH(bool, autoDisconnect);
        QFETCH(TransferEnd, end);
        QFETCH(QStringList, pages);
        FrameRig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite));
        rig.settings.AutoDisconnect = autoDisconnect;
        const QList<sim::StaffMember> members = Staff(25);
        QVERIFY(rig.terminal().staff().setMembers(members));
        sim::Fault f;
        f.kind = fault;
        f.times = times;
        // Limits the fault to the requests for user pages, so skip counts pages and other commands
        // are answered normally.
        f.command = 0x42;
        f.skip = skip;
        rig.terminal().setFault(f);

        auto b = rig.backup();
        QCOMPARE(b->BackupUsers(UserLayout::Bytes27, kCaption, 7), end);
        QCOMPARE(Requests(rig.terminal(), 0x42), pages);
        const QStringList lines = rig.host.take();
        if (end == TransferEnd::Done) {
            // A repeated page must not be stored twice or leave a gap; the rows have to match the
            // 25 members exactly.
            QCOMPARE(Rows(rig.dm, kStaffColumns), ExpectedStaff(members));
        } else {
            QCOMPARE(lines, QStringList{kStamp + kCaption + QStringLiteral("备份人员失败")});
            QCOMPARE(Rows(rig.dm, kStaffColumns), QStringList());
            QCOMPARE(Rows(rig.dm, kRights), QStringList());
            // No template was requested either: fingers are fetched only after the complete list
            // of users is in.
            QCOMPARE(Requests(rig.terminal(), 0x44), QStringList());
        }
    }

    // TransferOk counts the users that came; a reply that holds more users
    // than were asked, or than its length carries, is refused.
    void replyCounts_data()
    {
        QTest::addColumn<int>("stored");       // members on the terminal
        QTest::addColumn<int>("counted");      // its staff counter
        QTest::addColumn<int>("overfill");
        QTest::addColumn<int>("shortData");    // the first page's data cut to this many bytes; 0 not
        QTest::addColumn<TransferEnd>("end");
        QTest::addColumn<int>("ok");
        // The counter says 20, so the pages ask for 12 and then 8, and the second brings just 2.
        // That is no error: the total stays 20 and 14 are reported as read.
        QTest::newRow("fewer than counted") << 14 << 20 << 0 << 0 << TransferEnd::Done << 14;
        // One user too many makes 13 in a reply to a request for 12, and the backup ends there.
        QTest::newRow("more than asked") << 25 << 25 << 1 << 0 << TransferEnd::Failed << 0;
        // Cut to 100 bytes, the data has room for a count byte and three whole records of 27,
        // while the count still speaks of more. The count must be checked against the length
        // before records are read from the data.
        QTest::newRow("count beyond the reply") << 25 << 25 << 0 << 100 << TransferEnd::Failed << 0;
    }
    void replyCounts()
    {
        QFETCH(int, stored);
        QFETCH(int, counted);
        QFETCH(int, overfill);
        QFETCH(int, shortData);
        QFETCH(TransferEnd, end);
        QFETCH(int, ok);
        FrameRig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite));
        const QList<sim::StaffMember> members = Staff(stored);
        QVERIFY(rig.terminal().staff().setMembers(members));
        // Sets the counters apart from the member list; the first of the four is the staff count
        // that the backup plans its pages by.
        rig.terminal().counts().setCounters({quint32(counted), 0, 0, 0});
        rig.terminal().area<sim::UserArea>().setOverfill(overfill);
        if (shortData > 0)
            rig.terminal().setFault({sim::Fault::ShortData, shortData, 1, 0x42});

        auto b = rig.backup();
        QCOMPARE(b->BackupUsers(UserLayout::Bytes27, kCaption, 7), end);
        QCOMPARE(b->TransferTotal, counted);
        // Users of a refused reply are not counted, not even those that were complete in it.
        QCOMPARE(b->TransferOk, ok);
        const QStringList lines = rig.host.take();
        if (end == TransferEnd::Done) {
            QCOMPARE(Requests(rig.terminal(), 0x42), (QStringList{"010c", "0008"}));
            QCOMPARE(lines.first(), kStamp + kCaption + QStringLiteral("备份人员资料完成，记录总数：20 ，读取成功：14 "));
            QCOMPARE(Rows(rig.dm, kStaffColumns), ExpectedStaff(members));
        } else {
            QCOMPARE(Requests(rig.terminal(), 0x42), QStringList{"010c"});
            QCOMPARE(lines, QStringList{kStamp + kCaption + QStringLiteral("备份人员失败")});
            QCOMPARE(Rows(rig.dm, kStaffColumns), QStringList());
        }
    }

    // A staff member already in the database keeps his row, whatever zeros
    // lead his Userid there: name and department stay, the terminal's
    // password, group, privilege and mode replace the stored ones, its card
    // only when it has one; his right is updated, not doubled. A second
    // backup changes nothing.
    void existingStaff_data()
    {
        backendRows();
    }
    void existingStaff()
    {
        QFETCH(Backend, backend);
        FrameRig rig;
        if (!rig.setUp(*dbs_, backend))
            QSKIP("no PostgreSQL server");
        const QString insert = QStringLiteral(
            "Insert into Userinfo(Userid,Name,Cardnum,Pwd,Groupid,MgFlag,UserFlag,Deptid) values(?,?,?,?,?,?,?,?)");
        // The terminal knows these two as 7 and 8. Their stored spellings with leading zeros make
        // sure that the match is made by number and not by text.
        QVERIFY(Exec(rig.dm, insert, {"007", "Old", "999", "1", 9, 1, 9, 5}));
        QVERIFY(Exec(rig.dm, insert, {"0008", "Eight", "888", "2", 9, 1, 9, 6}));
        QVERIFY(Exec(rig.dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                     {"007", kClient, 1}));
        // This right belongs to another client. It has to stay as it is, while the backup adds a
        // separate one for client 1.
        QVERIFY(Exec(rig.dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,?)"),
                     {"0008", "2", 1}));
        sim::StaffMember seven{7, QStringLiteral("New"), std::nullopt, QStringLiteral("42"), 3, 1, 2, 1, {}};
        sim::StaffMember eight{8, QStringLiteral("Acht"), 12345u, QString(), 1, 1, 0, 0, {}};
        sim::StaffMember nine{9, QStringLiteral("Nine"), 99u, QStringLiteral("9"), 1, 0, 1, 2, {}};
        QVERIFY(rig.terminal().staff().setMembers({seven, eight, nine}));

        // Member 8 has a card on the terminal, so 888 becomes 12345, and his empty password is
        // stored as null. Member 7 has none there, so 999 stays. Member 9 is new: he takes his
        // name from the terminal and gets no department, the last column.
        const QStringList staff{"0008|Eight|12345|<null>|0|1|0|6", "007|Old|999|42|2|3|1|5", "9|Nine|99|9|1|1|2|<null>"};
        // New rights use the spelling already in Userinfo, so the added row says 0008 and not 8;
        // otherwise the right would not match its owner when compared as text.
        const QStringList rights{"0008|1|1", "0008|2|1", "007|1|3", "9|1|1"};
        // The second round uses a new StaffBackup on the same database. Comparing with the same
        // lists shows that rows are updated in place and not added again.
        for (int run = 1; run <= 2; ++run) {
            auto b = rig.backup();
            QCOMPARE(b->BackupUsers(UserLayout::Bytes27, kCaption, 7), TransferEnd::Done);
            QCOMPARE(Rows(rig.dm, kStaffColumns), staff);
            QCOMPARE(Rows(rig.dm, kRights), rights);
        }
    }

    void fingers_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("announced");
        // Bits 0 and 2 of the flags stand for fingers 1 and 3. The request holds the user id in
        // five bytes, where 11 is 0b, and then the finger counted from 1.
        QTest::newRow("flags 00 05: fingers 1 and 3")
            << "X628" << UserLayout::Bytes27 << QStringList{"000000000b01", "000000000b03"} << true;
        // On this model the flagged fingers are not fetched in either layout, though the member
        // has two templates. Just the line announcing the fingers depends on the layout: it
        // appears with 27 bytes and not with 30.
        QTest::newRow("feature 3, 27 bytes: none, announced") << "ZJ844" << UserLayout::Bytes27 << QStringList() << true;
        QTest::newRow("feature 3, 30 bytes: none, not announced") << "ZJ844" << UserLayout::Bytes30 << QStringList() << false;
    }
    void fingers()
    {
        QFETCH(QString, model);
        QFETCH(UserLayout, layout);
        QFETCH(QStringList, asked);
        QFETCH(bool, announced);
        FrameRig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite, model));
        sim::StaffMember m{11, QStringLiteral("Eleven"), std::nullopt, QString(), 1, 0, 0, 0, {}};
        // The array counts fingers from 0, Template() and the protocol from 1, so index 0 goes
        // with finger 1 and index 2 with finger 3.
        m.fingers[0] = Template(11, 1);
        m.fingers[2] = Template(11, 3);
        QVERIFY(rig.terminal().staff().setMembers({m}));
        auto b = rig.backup();
        QCOMPARE(b->BackupUsers(layout, kCaption, 7), TransferEnd::Done);
        QCOMPARE(Requests(rig.terminal(), 0x44), asked);
        QCOMPARE(rig.host.take().contains(kStamp + kCaption + QStringLiteral("开始备份人员指纹...")), announced);
        QCOMPARE(Rows(rig.dm, kStaffColumns).size(), 1);
    }

    // A template that does not come is reported with the user and finger;
    // the backup goes on, or with AutoDisconnect ends there. The rows of the
    // user whose template failed are written all the same.
    void templateFailure_data()
    {
        QTest::addColumn<bool>("autoDisconnect");
        QTest::newRow("goes on") << false;
        QTest::newRow("AutoDisconnect") << true;
    }
    void templateFailure()
    {
        QFETCH(bool, autoDisconnect);
        FrameRig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite));
        rig.settings.AutoDisconnect = autoDisconnect;
        QList<sim::StaffMember> members;
        // Two fingers for each of three users make six template requests, in the order of users
        // and then fingers. The skip below relies on that order.
        for (quint64 id : {1, 2, 3}) {
            sim::StaffMember m{id, QStringLiteral("U%1").arg(id), std::nullopt, QString(), 1, 0, 0, 0, {}};
            m.fingers[0] = Template(id, 1);
            m.fingers[1] = Template(id, 2);
            members << m;
        }
        QVERIFY(rig.terminal().staff().setMembers(members));
        sim::Fault f;
        f.kind = sim::Fault::Status;
        f.value = 1;
        f.times = 1;
        f.command = 0x44;
        f.skip = 2;  // user 2, finger 1
        rig.terminal().setFault(f);

        auto b = rig.backup();
        QCOMPARE(b->BackupUsers(UserLayout::Bytes27, kCaption, 7),
                 autoDisconnect ? TransferEnd::Disconnected : TransferEnd::Done);
        const QStringList lines = rig.host.take();
        QVERIFY(lines.contains(QStringLiteral("2下载指纹 1 失败")));
        // Going on, the other finger of user 2 and both of user 3 are still requested, six in all.
        // With AutoDisconnect the failing third request is the last one.
        QCOMPARE(Requests(rig.terminal(), 0x44).size(), autoDisconnect ? 3 : 6);
        // With AutoDisconnect user 3 is not reached, so the rows of users 1 and 2 are there and
        // his is not.
        QCOMPARE(Rows(rig.dm, kStaffColumns).size(), autoDisconnect ? 2 : 3);
        QCOMPARE(lines.contains(kStamp + kCaption + QStringLiteral("备份人员完成")), !autoDisconnect);
        // File names count fingers from 0, so 2_1 is the second finger of user 2, the one after
        // the failed one. It exists only when the backup went on.
        QCOMPARE(rig.file(QStringLiteral("Template/2_1.kor")) != "<missing>", !autoDisconnect);
    }

    // The stop takes effect before the next page (nothing is stored) or the
    // next user (those before it are).
    void stop_data()
    {
        QTest::addColumn<bool>("duringUsers");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("stored");
        QTest::newRow("before a page") << false << 1 << 0;
        QTest::newRow("before a user") << true << 3 << 2;
    }
    void stop()
    {
        QFETCH(bool, duringUsers);
        QFETCH(int, pages);
        QFETCH(int, stored);
        FrameRig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite));
        QVERIFY(rig.terminal().staff().setMembers(Staff(25)));
        // Progress is reported from position 0 once for the pages and once more for the users, so
        // the second zero tells that the users have begun. Without this count, position 2 could
        // not be assigned to a phase.
        int zeros = 0;
        rig.host.onProgress = [&](int position, int) {
            zeros += position == 0;
            // Position 12 is reached after the first page, so the stop there leaves one request
            // and no rows. Position 2 of the second phase comes after all three pages, with two
            // users written.
            if ((!duringUsers && position == 12) || (duringUsers && zeros == 2 && position == 2))
                rig.stop = true;
        };
        auto b = rig.backup();
        QCOMPARE(b->BackupUsers(UserLayout::Bytes27, kCaption, 7), TransferEnd::Stopped);
        QCOMPARE(Requests(rig.terminal(), 0x42).size(), pages);
        QCOMPARE(Rows(rig.dm, kStaffColumns).size(), stored);
        QVERIFY(!rig.host.take().contains(kStamp + kCaption + QStringLiteral("备份人员完成")));
    }

    // The face terminal's users with their photos and features; a member
    // already stored keeps his name and gets a photo only when he has none.
    void faceBackup_data()
    {
        backendRows();
    }
    void faceBackup()
    {
        QFETCH(Backend, backend);
        FaceDbRig rig;
        if (!rig.setUp(*dbs_, backend))
            QSKIP("no PostgreSQL server");
        // Stored with a name and no picture, so the backup has to keep the name Keep over Carl and
        // still add the photo.
        QVERIFY(Exec(rig.dm, QStringLiteral("Insert into Userinfo(Userid,Name) values(?,?)"), {"1003", "Keep"}));
        const QByteArray photo = Pattern(200, 5);
        FaceUserInfo a;
        a.userId = 1001;
        a.userName = QStringLiteral("Ann");
        // Two groups of five decimal digits, the high and the low 16 bits of the card: 00001 and
        // 00002 give 1 * 65536 + 2 = 65538, the number expected in the database.
        a.cardNo = QStringLiteral("0000100002");
        a.regStatus = 1;
        a.photoType = 1;
        a.photoLen = qint32(photo.size());
        a.base64Photo = Base64Text(photo);
        FaceUserInfo bob;
        bob.userId = 1002;
        bob.userName = QStringLiteral("Bob");
        // Copies the first user with photo and regStatus; just the id, the name and the card are
        // changed, so he too brings a photo.
        FaceUserInfo c = a;
        c.userId = 1003;
        c.userName = QStringLiteral("Carl");
        c.cardNo = QString();
        rig.sdk.setUsers({a, bob, c});
        const QByteArray feature = Pattern(kFaceFeatureSize, 9);
        // User 1002 gets no feature, no photo and no regStatus. He must still be stored and given
        // a right, without a template file and without a failure line.
        rig.sdk.setFeature(1001, Base64Text(feature), qint32(feature.size()));
        rig.sdk.setFeature(1003, Base64Text(feature), qint32(feature.size()));

        StaffBackup b(*rig.s, rig.dm, rig.settings, QStringLiteral("9"));
        QCOMPARE(b.BackupUsersFace(QStringLiteral("9[F]"), 9), TransferEnd::Done);
        QCOMPARE(b.TransferTotal, 3);
        QCOMPARE(b.TransferOk, 3);
        // For 1003 the other columns stay null: the face backup does not fill in a row that is
        // already there, whereas the backup of a frame terminal replaces several of its columns.
        QCOMPARE(Rows(rig.dm, kStaffColumns),
                 (QStringList{"1001|Ann|65538|<null>|0|1|0|<null>", "1002|Bob|<null>|<null>|0|1|0|<null>",
                              "1003|Keep|<null>|<null>|<null>|<null>|<null>|<null>"}));
        QCOMPARE(Rows(rig.dm, kRights), (QStringList{"1001|9|1", "1002|9|1", "1003|9|1"}));
        QCOMPARE(Rows(rig.dm, QStringLiteral("Select Userid from Userinfo where Picture is not null")),
                 (QStringList{"1001", "1003"}));
        QCOMPARE(rig.file(QStringLiteral("Template/1001.dat")), feature);
        QCOMPARE(rig.file(QStringLiteral("Template/1003.dat")), feature);
        QCOMPARE(rig.file(QStringLiteral("Template/1002.dat")), QByteArray("<missing>"));
        const QString stamp = kStamp + QStringLiteral("9[F]");
        QCOMPARE(rig.host.take(), (QStringList{stamp + QStringLiteral("备份人员资料完成，记录总数：3 ，读取成功：3 "),
                                               stamp + QStringLiteral("开始备份人员特征模板..."),
                                               stamp + QStringLiteral("备份人员完成")}));
    }

    void faceBackupWithoutUsersOrFeature_data()
    {
        QTest::addColumn<int>("users");
        QTest::addColumn<bool>("autoDisconnect");
        QTest::addColumn<TransferEnd>("end");
        QTest::addColumn<QStringList>("lines");
        const QString stamp = kStamp + QStringLiteral("9[F]");
        // An empty terminal counts as a finished backup, but it has a line of its own in place of
        // the summary and the closing line.
        QTest::newRow("no users") << 0 << false << TransferEnd::Done << QStringList{stamp + QStringLiteral("没有人员")};
        QTest::newRow("feature refused, goes on")
            << 2 << false << TransferEnd::Done
            << QStringList{stamp + QStringLiteral("备份人员资料完成，记录总数：2 ，读取成功：2 "),
                           stamp + QStringLiteral("开始备份人员特征模板..."), QStringLiteral("1 下载模板失败"),
                           QStringLiteral("2 下载模板失败"), stamp + QStringLiteral("备份人员完成")};
        QTest::newRow("feature refused, AutoDisconnect")
            << 2 << true << TransferEnd::Disconnected
            << QStringList{stamp + QStringLiteral("备份人员资料完成，记录总数：2 ，读取成功：2 "),
                           stamp + QStringLiteral("开始备份人员特征模板..."), QStringLiteral("1 下载模板失败")};
    }
    void faceBackupWithoutUsersOrFeature()
    {
        QFETCH(int, users);
        QFETCH(bool, autoDisconnect);
        QFETCH(TransferEnd, end);
        QFETCH(QStringList, lines);
        FaceDbRig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite));
        rig.settings.AutoDisconnect = autoDisconnect;
        QList<FaceUserInfo> list;
        for (int i = 1; i <= users; ++i) {
            FaceUserInfo u;
            u.userId = i;
            // Marks the user as one whose feature is to be fetched; without that no request would
            // be made and there would be nothing to refuse.
            u.regStatus = 1;
            list << u;
        }
        rig.sdk.setUsers(list);
        // One scripted answer serves the later calls too, so both users are refused when the
        // backup goes on.
        rig.sdk.script(QStringLiteral("GetSingleUserFeature"), Refused());
        StaffBackup b(*rig.s, rig.dm, rig.settings, QStringLiteral("9"));
        QCOMPARE(b.BackupUsersFace(QStringLiteral("9[F]"), 9), end);
        QCOMPARE(rig.host.take(), lines);
        // A user's row is written before his feature is requested, so after the first refusal with
        // AutoDisconnect one row is there.
        QCOMPARE(Rows(rig.dm, kStaffColumns).size(), end == TransferEnd::Disconnected ? 1 : users);
    }

    void faceRestore_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("autoDisconnect");
        QTest::addColumn<TransferEnd>("end");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QStringList>("memo");
        // Two of the three stored members have a right on client 9, hence two calls. A refusal is
        // reported and the next member follows; with AutoDisconnect the first one ends the restore
        // after a single call.
        QTest::newRow("written") << false << false << TransferEnd::Done << 2 << QStringList();
        QTest::newRow("refused, goes on") << true << false << TransferEnd::Done << 2
                                          << QStringList{" 恢复人员资料失败(17)", " 恢复人员资料失败(18)"};
        QTest::newRow("refused, AutoDisconnect") << true << true << TransferEnd::Disconnected << 1
                                                 << QStringList{" 恢复人员资料失败(17)"};
    }
    void faceRestore()
    {
        QFETCH(bool, refuse);
        QFETCH(bool, autoDisconnect);
        QFETCH(TransferEnd, end);
        QFETCH(int, calls);
        QFETCH(QStringList, memo);
        FaceDbRig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite));
        rig.settings.AutoDisconnect = autoDisconnect;
        const QString insert = QStringLiteral("Insert into Userinfo(Userid,Name,Cardnum,IDCard) values(?,?,?,?)");
        QVERIFY(Exec(rig.dm, insert, {"17", "Ann", "65538", "P-1"}));
        QVERIFY(Exec(rig.dm, insert, {"18", "Bob", QVariant(), QVariant()}));
        QVERIFY(Exec(rig.dm, insert, {"19", "Other", QVariant(), QVariant()}));
        // Member 19 has a right on client 3 only and must not be sent to client 9.
        for (const auto& [user, client] : QList<QPair<QString, QString>>{{"17", "9"}, {"18", "9"}, {"19", "3"}})
            QVERIFY(Exec(rig.dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,1)"),
                         {user, client}));
        if (refuse)
            rig.sdk.script(QStringLiteral("AddUserAndFeature"), Refused());

        StaffBackup b(*rig.s, rig.dm, rig.settings, QStringLiteral("9"));
        QCOMPARE(b.RestoreUsersFace(QStringLiteral("9[F]"), 9), end);
        QCOMPARE(rig.sdk.callCount(QStringLiteral("AddUserAndFeature")), calls);
        QStringList expected = memo;
        // The closing line depends on reaching the end of the list, not on success, so it also
        // follows two refusals.
        if (end == TransferEnd::Done)
            expected << kStamp + QStringLiteral("9[F]恢复人员完成");
        QCOMPARE(rig.host.take(), expected);
        if (!refuse) {
            const QList<FaceUserToAdd> added = rig.sdk.addedUsers();
            QCOMPARE(added.size(), 2);
            QCOMPARE(added[0].userId, 17);
            // The way back from the backup: 65538 is 1 * 65536 + 2, written as 00001 and 00002,
            // five digits each.
            QCOMPARE(added[0].cardText, QStringLiteral("0000100002"));
            QCOMPARE(added[0].personNumber, QStringLiteral("P-1"));
            QCOMPARE(added[1].userId, 18);
            QCOMPARE(rig.host.status, QStringLiteral("9[F]恢复人员完成"));
        }
    }

    void faceRestoreWithoutStaff()
    {
        FaceDbRig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite));
        StaffBackup b(*rig.s, rig.dm, rig.settings, QStringLiteral("9"));
        // An empty selection ends as Done with a text of its own, which carries no time stamp, and
        // the terminal is not called.
        QCOMPARE(b.RestoreUsersFace(QStringLiteral("9[F]"), 9), TransferEnd::Done);
        QCOMPARE(rig.host.take(), QStringList{"9[F] 数据库中没有该机器的人员，无法恢复！"});
        QCOMPARE(rig.sdk.callCount(QStringLiteral("AddUserAndFeature")), 0);
    }

    // Only the chosen members with a right on the terminal are served, ids
    // compared as numbers; every finger the model may hold is asked for.
    void downloadSelected_data()
    {
        addBackends();
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("fingers");
        for (Backend b : {Backend::SQLite, Backend::PostgreSQL}) {
            QTest::addRow("%s, fingers 1 and 2", TestDatabases::name(b)) << b << "X628" << 2;
            QTest::addRow("%s, feature 6: fingers 1 to 10", TestDatabases::name(b)) << b << "J3" << 10;
        }
    }
    void downloadSelected()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, model);
        QFETCH(int, fingers);
        FrameRig rig;
        if (!rig.setUp(*dbs_, backend, model))
            QSKIP("no PostgreSQL server");
        QList<sim::StaffMember> members = Staff(3, 1);
        // The third member becomes number 7 with templates for fingers 1 and 10. Finger 10 is what
        // sets the two models apart: it is requested from the J3 and not from the X628.
        members[2].id = 7;
        members[2].fingers[0] = Template(7, 1);
        members[2].fingers[9] = Template(7, 10);
        QVERIFY(rig.terminal().staff().setMembers(members));
        // Member 7 is spelled 007 here and 7 in UserPower below, so he is served only if the ids
        // are compared as numbers. Member 2 gets no right and must be passed over.
        for (const char* id : {"1", "2", "007"})
            QVERIFY(Exec(rig.dm, QStringLiteral("Insert into Userinfo(Userid,Name) values(?,?)"), {id, "x"}));
        for (const char* id : {"1", "7"})
            QVERIFY(Exec(rig.dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,1)"),
                         {id, kClient}));
        // Taken before the download, because fetching templates must leave the staff rows as they
        // were.
        const QStringList before = Rows(rig.dm, kStaffColumns);

        auto d = rig.download({"1", "2", "007"});
        QCOMPARE(d->DownloadTemplates(kCaption, 7), TransferEnd::Done);
        // Fingers are requested whether or not a template is stored, so the list has 4 entries for
        // two fingers and 20 for ten. The finger is written in hex, which makes finger 10 end in
        // 0a.
        QStringList asked;
        for (const char* user : {"0000000001", "0000000007"}) {
            for (int f = 1; f <= fingers; ++f)
                asked << QString::fromLatin1(user) + QStringLiteral("%1").arg(f, 2, 16, QLatin1Char('0'));
        }
        QCOMPARE(Requests(rig.terminal(), 0x44), asked);
        // The member passed over counts in the progress too, so it ends at 3 of 3 with two served.
        QCOMPARE(rig.host.lastProgress, qMakePair(3, 3));
        QCOMPARE(rig.host.status, kCaption + QStringLiteral("下载指纹完成"));
        QCOMPARE(rig.host.take(), QStringList{kStamp + kCaption + QStringLiteral("下载指纹完成")});
        QCOMPARE(Rows(rig.dm, kStaffColumns), before);
        // Member 2 has no right here; fingers beyond 2 are asked for only where the model keeps them.
        QList<sim::StaffMember> served{members[0], members[2]};
        // The terminal holds finger 10 of member 7, but it is not requested here, so no file may
        // be expected for it.
        if (fingers == 2)
            served[1].fingers[9].clear();
        rig.verifyTemplates(served);
    }

    void downloadFace_data()
    {
        QTest::addColumn<bool>("featureFails");
        QTest::addColumn<qint32>("lastError");
        QTest::addColumn<QStringList>("memo");
        QTest::newRow("feature and photos") << false << 0 << QStringList();
        // A refusal is reported only if the last error has another value than kFaceLastErrorDone.
        // No template file is written in either case.
        QTest::newRow("refused, last error says done") << true << kFaceLastErrorDone << QStringList();
        QTest::newRow("refused") << true << 5 << QStringList{"1001 下载模板失败"};
    }
    void downloadFace()
    {
        QFETCH(bool, featureFails);
        QFETCH(qint32, lastError);
        QFETCH(QStringList, memo);
        FaceDbRig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite));
        // A right is enough for this download: 1001 has no row in Userinfo and is served, while
        // 1002 has no right and is left out.
        QVERIFY(Exec(rig.dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,1)"),
                     {"1001", "9"}));
        const QByteArray feature = Pattern(kFaceFeatureSize, 3);
        rig.sdk.setFeature(1001, Base64Text(feature), qint32(feature.size()));
        // The middle photo is empty and gets no file. Files are named by the position in this
        // list, so the gap remains and the others become 1001_0 and 1001_2, independent of the
        // first number of an entry.
        rig.sdk.setTemplatePhotos(1001, {{3, Base64Text("abc")}, {0, QString()}, {2, Base64Text("de")}});
        if (featureFails)
            rig.sdk.script(QStringLiteral("GetSingleUserFeature"), Refused());
        rig.sdk.setLastError(lastError);

        TemplateDownload d(*rig.s, rig.dm, rig.settings, QStringLiteral("9"), {"1001", "1002"});
        QCOMPARE(d.DownloadTemplatesFace(QStringLiteral("9[F]"), 9), TransferEnd::Done);
        QCOMPARE(rig.host.take(), memo + QStringList{kStamp + QStringLiteral("9[F]下载指纹完成")});
        QCOMPARE(rig.file(QStringLiteral("Template/1001.dat")), featureFails ? QByteArray("<missing>") : feature);
        QCOMPARE(rig.files(QStringLiteral("TemplatePhoto")), (QStringList{"1001_0.bmp", "1001_2.bmp"}));
        // Photos are requested once, for 1001, and a refused feature does not prevent it.
        QCOMPARE(rig.sdk.callCount(QStringLiteral("GetSingleUserTmplPhotos")), 1);
    }

    // The face upload sends the chosen members with a right on the terminal;
    // one whose staff row has gone is passed over without a text.
    void uploadUsersFace_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("autoDisconnect");
        QTest::addColumn<TransferEnd>("end");
        QTest::addColumn<QStringList>("lines");
        const QString done = kStamp + QStringLiteral("9[F]上传人员和指纹完成");
        QTest::newRow("sent") << false << false << TransferEnd::Done << QStringList{done};
        QTest::newRow("refused") << true << false << TransferEnd::Done
                                 << QStringList{" 上传人员资料失败(18)", " 上传人员资料失败(20)", done};
        QTest::newRow("refused, AutoDisconnect") << true << true << TransferEnd::Disconnected
                                                 << QStringList{" 上传人员资料失败(18)"};
    }
    void uploadUsersFace()
    {
        QFETCH(bool, refuse);
        QFETCH(bool, autoDisconnect);
        QFETCH(TransferEnd, end);
        QFETCH(QStringList, lines);
        FaceDbRig rig;
        QVERIFY(rig.setUp(*dbs_, Backend::SQLite));
        rig.settings.AutoDisconnect = autoDisconnect;
        // Of the four chosen, 17 has a right but no staff row and 19 a staff row but no right, so
        // neither is sent. 18 has both, and so has 020, whose right is stored as 20.
        for (const char* id : {"18", "19", "020"})
            QVERIFY(Exec(rig.dm, QStringLiteral("Insert into Userinfo(Userid,Name) values(?,?)"), {id, "x"}));
        for (const char* id : {"17", "18", "20"})
            QVERIFY(Exec(rig.dm, QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) values(?,?,1)"),
                         {id, "9"}));
        if (refuse)
            rig.sdk.script(QStringLiteral("AddUserAndFeature"), Refused());

        TemplateDownload d(*rig.s, rig.dm, rig.settings, QStringLiteral("9"), {"17", "18", "19", "020"});
        QCOMPARE(d.UploadUsersFace(QStringLiteral("9[F]"), 9), end);
        QCOMPARE(rig.host.take(), lines);
        // The simulated SDK records refused calls too, so the same list is expected whether the
        // uploads succeed or not. The third argument of the call is the user id, a number, so 020
        // appears as 20.
        QList<qint32> sent;
        for (const auto& c : rig.sdk.calls()) {
            if (c.method == QLatin1String("AddUserAndFeature"))
                sent << c.args.at(2).toInt();
        }
        // With AutoDisconnect the refusal of 18 ends the upload before 20 is tried.
        QCOMPARE(sent, autoDisconnect ? QList<qint32>{18} : (QList<qint32>{18, 20}));
    }
};

QTEST_GUILESS_MAIN(TestStaffBackup)
#include "tst_staffbackup.moc"
