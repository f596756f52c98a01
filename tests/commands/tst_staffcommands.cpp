// The staff-record and single-user commands against the terminal simulator
// over TCP: users written page by page in every layout and read back into
// MemUser, the page result word, the template of one finger downloaded into
// its file and uploaded from it, a user deleted; the exact request bytes,
// each way of failing, and the passwords hidden in the exchange log.

#include "CommandRigs.h"
#include "TemplateCommands.h"
#include "UserCommands.h"
#include "UserRecords.h"
#include "areas/TemplateArea.h"
#include "areas/UserArea.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

// Runs the user, template and delete commands against a simulated terminal over TCP and checks
// both ends of each exchange. A test builds its own Rig, fills the simulator's staff store or a
// template file, may set a fault, and calls one command. It then compares the result with the
// request last sent, the number of requests heard, and what the store or the program folder now
// holds. The slots ending in _data supply the rows for the slot of the same name. Refused users
// and faults must be set before the command runs, since they shape the reply to it.
Q_DECLARE_METATYPE(UserLayout)
Q_DECLARE_METATYPE(TextRegime)
Q_DECLARE_METATYPE(sim::Fault::Kind)

namespace {

// The same number goes to the rig's set-up and to every command, so the simulated terminal and the
// requests agree on the machine.
constexpr quint32 kMachine = 0x01020304;
const QDateTime kNow(QDate(2024, 3, 9), QTime(8, 5, 7));

using testing::Bytes;
using testing::Hex;

// Builds a template whose content depends on the seed: byte i is i * 11 + seed, cut to eight bits.
// With seed 1, bytes 1 and 2 are 0x0C and 0x17. Different seeds differ in every byte but the
// first, so a template that lands at the wrong finger or user shows up in a comparison.
QByteArray Template(int seed, qsizetype size = kFingerprintTemplateSize)
{
    QByteArray t(size, char(0));
    for (qsizetype i = 0; i < size; ++i)
        t[i] = char((i * 11 + seed) & 0xFF);
    t[0] = char(0xC0);  // a byte the file must escape
    return t;
}

// One simulated terminal with its connection, joined with a program folder for the template files.
// The short helpers below reach into the simulator's state directly, without sending a command, so
// they add nothing to the count of requests heard.
struct Rig : testing::TcpRig, testing::ProgramFolder {
    // Another name for the folder path of the base. The tests append relative names straight to
    // it, so it has to end in a separator.
    const QString& program = path;

    Rig() : testing::TcpRig(kNow) {}
    // With the masks the main window registers with its exchange log.
    bool setUp()
    {
        // The base must be set up first, because the masks are registered with the log of its
        // link. Without the masks the password checks on the log text would fail.
        if (!testing::TcpRig::setUp(kMachine))
            return false;
        RegisterStaffRecordMasks(link.log->masks());
        return true;
    }
    sim::StaffStore& staff() { return terminal().staff(); }
    sim::UserArea& users() { return terminal().area<sim::UserArea>(); }
    void fault(sim::Fault::Kind kind, int value = 0) { terminal().setFault({kind, value, -1}); }
    // Puts a member straight into the staff store. The finger keys are slots counted from 0,
    // whereas the commands count fingers from 1: slot 2 here is finger 3 in DownloadTemplate and
    // UploadTemplate.
    void member(quint64 id, QList<std::pair<int, QByteArray>> fingers = {})
    {
        sim::StaffMember m;
        m.id = id;
        for (const auto& [f, t] : fingers)
            m.fingers[size_t(f)] = t;
        staff().put(m);
    }
};

QString LayoutTag(UserLayout l)
{
    return QString::number(LayoutInfo(l).size);
}

// The users of a round trip: more than a page, with every field in use.
QList<TerminalUserRecord> Users(int n, TextRegime regime)
{
    // The names suit the regime: Chinese text for the two multi-byte ones, plain ASCII for Ansi.
    // They alternate from record to record, so neighbouring users never share a name.
    const QStringList names = regime == TextRegime::Utf8      ? QStringList{QString::fromUtf8("张三"), QString::fromUtf8("李四丰")}
                              : regime == TextRegime::GbkBig5 ? QStringList{QString::fromUtf8("張三"), QString::fromUtf8("王五")}
                                                              : QStringList{QStringLiteral("Ada"), QStringLiteral("Ben Okafor")};
    QList<TerminalUserRecord> out;
    for (int i = 0; i < n; ++i) {
        TerminalUserRecord u;
        // The first user has the largest id that fits, so the id field is tested with all its bits
        // set. The others count on from 1001.
        u.userId = i == 0 ? kMaxUserId : quint64(1000 + i);
        // Every third user has no password. The rest start with a zero, such as 07 for i = 1 and
        // 014 for i = 2, so an encoding that drops leading zeros is caught.
        u.password = i % 3 == 0 ? QString() : QStringLiteral("0%1").arg(i * 7);
        // Users at odd positions have no card, which must come back as an empty text and not as
        // card number 0.
        u.card = i % 2 ? QString() : QString::number(3041726 + i);
        u.name = names[i % names.size()];
        u.department = quint8(i * 3);
        u.group = quint8(i % 4);
        u.verifyMode = quint8(i);
        u.privilege = i % 5 == 0 ? kAdminLevel : kUserLevel;
        out << u;
    }
    return out;
}

}  // namespace

// Qt Test calls the private slots one by one, and once per row where a _data slot exists. No state
// passes between them, as the rig lives inside the test function. A failed QVERIFY or QCOMPARE
// returns from the slot at once, so later checks there may rely on the earlier ones.
class TestStaffCommands : public QObject {
    Q_OBJECT

private slots:
    // Users written page by page reach the terminal as they were, come back
    // the same from its read pages, and never show a password in the log.
    void userPagesRoundTrip_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<TextRegime>("regime");
        for (const UserLayoutInfo& l : UserLayouts()) {
            for (const auto& [regime, tag] : QList<std::pair<TextRegime, const char*>>{
                     {TextRegime::Utf8, "utf-8"}, {TextRegime::GbkBig5, "gbk/big5"}, {TextRegime::Ansi, "ansi"}})
                QTest::addRow("%d %s", l.size, tag) << l.layout << regime;
        }
    }
    void userPagesRoundTrip()
    {
        QFETCH(UserLayout, layout);
        QFETCH(TextRegime, regime);
        const UserLayoutInfo& info = LayoutInfo(layout);
        Rig rig;
        QVERIFY(rig.setUp());
        // The Ansi rows also use the simulator's GBK names. Their names are pure ASCII, which has
        // the same bytes in GBK.
        rig.users().setNames(regime == TextRegime::Utf8 ? sim::UserArea::Names::Utf8 : sim::UserArea::Names::Gbk);
        // The simulator has to be told whether such records are 30 or 40 bytes long. Layouts of
        // any other size leave it at 30.
        rig.users().setRecordSize72(layout == UserLayout::Bytes40 ? 40 : 30);
        // Three users more than a page force a second, partly filled page. For the 27-byte layout
        // that is 15 users, sent as 12 and then 3.
        const QList<TerminalUserRecord> users = Users(info.perPage + 3, regime);

        for (qsizetype at = 0; at < users.size(); at += info.perPage) {
            QByteArray page;
            const qsizetype n = qMin<qsizetype>(info.perPage, users.size() - at);
            for (qsizetype i = at; i < at + n; ++i)
                page += EncodeUserRecord(layout, users[i], regime).value();
            PageResultMask mask = 0;
            QVERIFY(WriteUser(*rig.s, layout, page, kMachine, mask));
            QCOMPARE(mask, kPageAllTaken);
            // Command, length c * s + 1, the count, the records.
            QByteArray head(1, char(info.writeCommand));
            PutU16BE(head, quint16(n * info.size + 1));
            head.append(char(n));
            QCOMPARE(rig.lastFrame().mid(5, 4), head);
            QCOMPARE(rig.lastFrame().mid(9, page.size()), page);
        }
        // The terminal read the records with its own layout code.
        const QList<sim::StaffMember> kept = rig.staff().members();
        QCOMPARE(kept.size(), users.size());
        // Members are compared by position. The first user has the largest id, so this holds only
        // while the store keeps the order of arrival and does not sort by id.
        for (qsizetype i = 0; i < users.size(); ++i) {
            QCOMPARE(kept[i].id, users[i].userId);
            QCOMPARE(kept[i].password, users[i].password);
            QCOMPARE(kept[i].card ? QString::number(*kept[i].card) : QString(), users[i].card);
            QCOMPARE(kept[i].privilege, users[i].privilege);
            QCOMPARE(kept[i].department, users[i].department);
            QCOMPARE(kept[i].group, users[i].group);
            QCOMPARE(kept[i].verifyMode, users[i].verifyMode);
        }
        // Templates give finger flags on the way back.
        QVERIFY(rig.staff().setTemplate(users[1].userId, 0, Template(1)));
        // Slots 0 and 9 are the two ends of the ten fingers. They set bits 0 and 9 of the finger
        // mask, 0x0001 + 0x0200 = 0x0201, so both flag bytes of the record are used. The other
        // users must show no flag.
        QVERIFY(rig.staff().setTemplate(users[1].userId, 9, Template(2)));

        TMemUser mem;
        int pages = 0;
        for (int read = 0; read < users.size(); read += info.perPage, ++pages) {
            const int ask = qMin<int>(info.perPage, int(users.size()) - read);
            // The first request starts the listing and the later ones continue it, so the pages
            // must be asked for in this order. On the wire the flag is 1 for the first and 0 for
            // the next, followed by the number of records wanted.
            const auto data = ReadUserPage(*rig.s, layout, kMachine, read == 0 ? UserReadFirst : UserReadNext, ask);
            QVERIFY(data);
            QCOMPARE(rig.lastWire(), Hex(QByteArray(1, char(info.readCommand)) + Bytes("0002")
                                         + QByteArray(1, char(read == 0 ? 1 : 0)) + QByteArray(1, char(ask))));
            // Each call adds its rows behind those already in the table, so both pages end up in
            // one MemUser and the row count below equals the number of users.
            QVERIFY(ParseUserRecords(layout, *data, regime, mem));
        }
        QCOMPARE(pages, 2);
        QCOMPARE(mem.rowCount(), users.size());
        for (qsizetype i = 0; i < users.size(); ++i) {
            // The expected row is made from the original record directly, without the terminal. A
            // difference therefore points to the encoding, the exchange or the parsing.
            const MemUserRow expected = MemUserOf(users[i]);
            const MemUserRow& got = mem.at(int(i));
            QCOMPARE(got.Ucode, expected.Ucode);
            QCOMPARE(got.Uname, expected.Uname);
            QCOMPARE(got.Upwd, expected.Upwd);
            QCOMPARE(got.UCardNo, expected.UCardNo);
            QCOMPARE(got.UAuth, expected.UAuth);
            QCOMPARE(got.Udept, expected.Udept);
            QCOMPARE(got.Ugroup, expected.Ugroup);
            QCOMPARE(got.Uattmode, expected.Uattmode);
            QCOMPARE(FingerMask(quint8(got.UFP1), quint8(got.UFP2)), quint16(i == 1 ? 0x0201 : 0));
        }
        // The page asked again comes as it was.
        const auto again = ReadUserPage(*rig.s, layout, kMachine, UserReadAgain, 3);
        QVERIFY(again);
        QCOMPARE(quint8(again->at(0)), quint8(3));

        // Every password in the log is masked: each record written or read
        // shows " ** ** **" at its password, and no written password's bytes.
        const QByteArray log = rig.link.logText();
        // Each user is logged once when written and once when read, and the repeated page adds 3
        // more. With 15 users that makes 15 * 2 + 3 = 33 masks. Users without a password count as
        // well, since the mask covers the field whatever it holds.
        QCOMPARE(int(log.count(" ** ** **")), int(users.size()) * 2 + 3);
        for (const TerminalUserRecord& u : users) {
            if (u.password.isEmpty())
                continue;
            // The password takes three bytes after the five of the id, at the same place in every
            // layout. The spaces around the hex text make the search match whole bytes only.
            const QByteArray packed = Hex(EncodeUserRecord(layout, u, regime)->mid(5, 3));
            QVERIFY2(!log.contains(" " + packed + " "), packed.constData());
        }
    }

    // The Part's example: status 2 with data 00 0F takes records 0 to 3.
    void pageResultWord()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        const QList<TerminalUserRecord> users = Users(12, TextRegime::Ansi);
        // The terminal is told to refuse users 4 to 11 of the page, so bits 0 to 3 of the result
        // stay set: 1 + 2 + 4 + 8 = 0x000F. A partly refused page still makes WriteUser return
        // true, so a caller has to look at the mask to learn which records were taken.
        QSet<quint64> refused;
        QByteArray page;
        for (int i = 0; i < 12; ++i) {
            page += EncodeUserRecord(UserLayout::Bytes27, users[i], TextRegime::Ansi).value();
            if (i >= 4)
                refused.insert(users[i].userId);
        }
        rig.users().setRefusedUsers(refused);
        PageResultMask mask = 0;
        QVERIFY(WriteUser(*rig.s, UserLayout::Bytes27, page, kMachine, mask));
        QCOMPARE(mask, PageResultMask(0x000F));
        QCOMPARE(rig.staff().members().size(), 4);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(RecordAccepted(mask, i), i < 4);
    }

    void writeUserFailures_data()
    {
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("refuseOne");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("mask");
        // The outcome has two parts. The result is false when no usable reply came, and the mask
        // then holds kPageNoValidReply. It is true when the terminal answered for the page, and
        // the mask then tells the records apart.
        QTest::newRow("no reply") << sim::Fault::NoReply << 0 << false << false << int(kPageNoValidReply);
        QTest::newRow("another command's reply") << sim::Fault::WrongCode << 0 << false << false << int(kPageNoValidReply);
        QTest::newRow("bad CRC") << sim::Fault::BadCrc << 0 << false << false << int(kPageNoValidReply);
        QTest::newRow("status 1") << sim::Fault::Status << 1 << false << false << int(kPageNoValidReply);
        // Status 3 counts as success even though no result word comes with it, and all records are
        // then taken as accepted.
        QTest::newRow("status 3 without a word") << sim::Fault::Status << 3 << false << true << int(kPageAllTaken);
        // User 0 of the two is refused and user 1 accepted, so only bit 1 is set: 0x0002.
        QTest::newRow("status 2 with its word") << sim::Fault::None << 0 << true << true << 0x0002;
        // The result word needs two bytes. With the data cut to one, the status alone is not
        // enough and the whole reply is discarded.
        QTest::newRow("status 2, one byte of a word") << sim::Fault::ShortData << 1 << true << false
                                                      << int(kPageNoValidReply);
    }
    void writeUserFailures()
    {
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(bool, refuseOne);
        QFETCH(bool, ok);
        QFETCH(int, mask);
        Rig rig;
        QVERIFY(rig.setUp());
        const QList<TerminalUserRecord> users = Users(2, TextRegime::Ansi);
        if (refuseOne)
            rig.users().setRefusedUsers({users[0].userId});
        rig.fault(fault, value);
        const QByteArray page = EncodeUserRecord(UserLayout::Bytes84, users[0], TextRegime::Ansi).value()
                                + EncodeUserRecord(UserLayout::Bytes84, users[1], TextRegime::Ansi).value();
        PageResultMask got = 0;
        QCOMPARE(WriteUser(*rig.s, UserLayout::Bytes84, page, kMachine, got), ok);
        QCOMPARE(int(got), mask);
        QCOMPARE(rig.host.take(), QStringList());  // its callers write the texts
    }

    void writeUserSendsOnlyWholePages_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<int>("bytes");
        QTest::newRow("no record") << UserLayout::Bytes27 << 0;
        QTest::newRow("13 records of 27") << UserLayout::Bytes27 << 13 * 27;
        QTest::newRow("9 records of 40") << UserLayout::Bytes40 << 9 * 40;
        // Seven records make 588 bytes, and with the 11 bytes around them a frame of 599. A check
        // against a 600-byte buffer alone would let this through, so the limit on records per page
        // has to stop it.
        QTest::newRow("7 records of 84") << UserLayout::Bytes84 << 7 * 84;
        // 45 bytes are not a multiple of 30. The record count is derived from the length of the
        // page, so a remainder has to be refused.
        QTest::newRow("a record and a half") << UserLayout::Bytes30 << 45;
    }
    void writeUserSendsOnlyWholePages()
    {
        QFETCH(UserLayout, layout);
        QFETCH(int, bytes);
        Rig rig;
        QVERIFY(rig.setUp());
        PageResultMask got = 0;
        QVERIFY(!WriteUser(*rig.s, layout, QByteArray(bytes, char(1)), kMachine, got));
        QCOMPARE(got, kPageNoValidReply);
        QCOMPARE(rig.s->lastFailure(), CommandFailure::BadInput);
        // The refusal comes before anything is sent, so the terminal hears no request. BadInput
        // sets this case apart from a failed exchange, although the mask is the same as when no
        // valid reply came.
        QCOMPARE(rig.heard(), 0);
    }

    void fullPagesOfEveryLayout_data()
    {
        QTest::addColumn<UserLayout>("layout");
        for (const UserLayoutInfo& l : UserLayouts())
            QTest::newRow(qPrintable(LayoutTag(l.layout))) << l.layout;
    }
    void fullPagesOfEveryLayout()
    {
        // A full page of the largest records fits the 600-byte buffers.
        QFETCH(UserLayout, layout);
        const UserLayoutInfo& info = LayoutInfo(layout);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.users().setRecordSize72(info.size == 40 ? 40 : 30);
        QByteArray page;
        for (const TerminalUserRecord& u : Users(info.perPage, TextRegime::Utf8))
            page += EncodeUserRecord(layout, u, TextRegime::Utf8).value();
        PageResultMask mask = 0;
        QVERIFY(WriteUser(*rig.s, layout, page, kMachine, mask));
        // Eleven bytes surround the records: five before the command, the command, two of length,
        // the count and two at the end. Twelve records of 27 bytes give 324 + 11 = 335.
        QCOMPARE(rig.lastFrame().size(), 11 + page.size());
        QVERIFY(rig.lastFrame().size() <= kFrameBufferSize);
        const auto data = ReadUserPage(*rig.s, layout, kMachine, UserReadFirst, info.perPage);
        QVERIFY(data);
        // The reply data are the count byte and the records, so a full page read is one byte
        // longer than the page written.
        QCOMPARE(data->size(), 1 + page.size());
    }

    void readUserPageFailures_data()
    {
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("failure");
        QTest::newRow("no reply") << sim::Fault::NoReply << 0 << int(CommandFailure::NoReply);
        QTest::newRow("status 1") << sim::Fault::Status << 1 << int(CommandFailure::BadStatus);
        QTest::newRow("another command's reply") << sim::Fault::WrongCode << 0 << int(CommandFailure::WrongReply);
        // The count says two records, the data hold one and a half.
        QTest::newRow("count above its records") << sim::Fault::ShortData << 1 + 30 + 15 << int(CommandFailure::ShortReply);
        QTest::newRow("no count byte") << sim::Fault::ShortData << 0 << int(CommandFailure::ShortReply);
    }
    void readUserPageFailures()
    {
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(int, failure);
        Rig rig;
        QVERIFY(rig.setUp());
        // Two members are stored so that a full page of two exists. Each failure then comes from
        // the fault and not from missing users.
        rig.member(1);
        rig.member(2);
        rig.fault(fault, value);
        QVERIFY(!ReadUserPage(*rig.s, UserLayout::Bytes30, kMachine, UserReadFirst, 2));
        QCOMPARE(int(rig.s->lastFailure()), failure);
    }

    void readUserPageAsksOnlyAPage()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Nine is above a page of the 40-byte layout and 0 asks for nothing. Both are refused
        // before sending, so no request is heard.
        QVERIFY(!ReadUserPage(*rig.s, UserLayout::Bytes40, kMachine, UserReadFirst, 9));
        QVERIFY(!ReadUserPage(*rig.s, UserLayout::Bytes27, kMachine, UserReadFirst, 0));
        QCOMPARE(rig.heard(), 0);
        // A terminal without users answers a page of none.
        const auto data = ReadUserPage(*rig.s, UserLayout::Bytes27, kMachine, UserReadFirst, 12);
        QVERIFY(data);
        TMemUser mem;
        QVERIFY(ParseUserRecords(UserLayout::Bytes27, *data, TextRegime::Ansi, mem));
        QCOMPARE(mem.rowCount(), 0);
    }

    // Finger 3 of user 1024 arrives as Template/1024_2.kor (or .irs).
    void downloadTemplate_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("size");
        QTest::newRow("fingerprint") << "X628" << "Template/1024_2.kor" << int(kFingerprintTemplateSize);
        QTest::newRow("iris") << "NDNG7444" << "Template/1024_2.irs" << int(kIrisTemplateSize);
    }
    void downloadTemplate()
    {
        QFETCH(QString, model);
        QFETCH(QString, file);
        QFETCH(int, size);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.terminal().setModel(model.toLatin1());
        // The model is set on both sides, because the terminal and the command each pick the kind
        // of template, and with it size and file type, from their own copy.
        rig.machine().ModelName = model;
        const QByteArray t = Template(5, size);
        rig.member(1024, {{2, t}});
        QVERIFY(rig.put(file, "old"));
        QVERIFY(DownloadTemplate(*rig.s, rig.program, 3, kMachine, 1024));
        // Command 44, length 6, the id in five bytes with the high byte first (1024 is 04 00),
        // then the finger. The finger goes out as 3, counted from 1, while the file name and the
        // store use 2.
        QCOMPARE(rig.lastWire(), QByteArray("44 00 06 00 00 00 04 00 03"));
        const TemplateKind kind = TemplateKindOf(model);
        QCOMPARE(ReadTemplateFile(rig.program + file, kind).value_or(QByteArray()), t);
        // An iris template is stored byte for byte. A fingerprint goes through EncodeTemplateFile,
        // so its file must be decoded before its content can be compared with a template.
        if (kind == TemplateKind::Iris)
            QCOMPARE(rig.file(file), t);
        else
            QCOMPARE(rig.file(file), EncodeTemplateFile(t).value());
        QCOMPARE(rig.host.take(), QStringList());
    }

    void downloadTemplateOutcomes_data()
    {
        QTest::addColumn<int>("finger");        // of user 1024, who has fingers 1 and 3
        QTest::addColumn<qint64>("user");
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("replaced");    // the old file was replaced
        QTest::addColumn<int>("heard");
        // A true result does not mean that a file was written. Status 2 says that the finger has
        // no template; this is also a success and leaves the old file alone.
        QTest::newRow("status 0 replaces the file") << 1 << qint64(1024) << sim::Fault::None << 0 << true << true << 1;
        QTest::newRow("status 2: no template, file untouched")
            << 2 << qint64(1024) << sim::Fault::None << 0 << true << false << 1;
        QTest::newRow("status 1: refused, file untouched")
            << 1 << qint64(77) << sim::Fault::None << 0 << false << false << 1;
        // A whole fingerprint template has 338 bytes, so 337 is one short. The size must be
        // checked before the old file is touched.
        QTest::newRow("status 0 with a cut template: file untouched")
            << 1 << qint64(1024) << sim::Fault::ShortData << 337 << false << false << 1;
        QTest::newRow("no reply") << 1 << qint64(1024) << sim::Fault::NoReply << 0 << false << false << 1;
        QTest::newRow("another command's reply") << 1 << qint64(1024) << sim::Fault::WrongCode << 0 << false << false << 1;
        QTest::newRow("finger 0 is not sent") << 0 << qint64(1024) << sim::Fault::None << 0 << false << false << 0;
        QTest::newRow("finger 11 is not sent") << 11 << qint64(1024) << sim::Fault::None << 0 << false << false << 0;
        QTest::newRow("user 0 is not sent") << 1 << qint64(0) << sim::Fault::None << 0 << false << false << 0;
        QTest::newRow("user above 40 bits is not sent")
            << 1 << qint64(kMaxUserId + 1) << sim::Fault::None << 0 << false << false << 0;
    }
    void downloadTemplateOutcomes()
    {
        QFETCH(int, finger);
        QFETCH(qint64, user);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(bool, ok);
        QFETCH(bool, replaced);
        QFETCH(int, heard);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.member(1024, {{0, Template(1)}, {2, Template(3)}});
        const QString file = QStringLiteral("Template/%1_%2.kor").arg(user).arg(finger - 1);
        // Only a finger from 1 to 10 and an id from 1 to kMaxUserId name a file. For the other
        // rows no old file is laid down, and the folder must stay empty.
        const bool named = finger >= 1 && finger <= 10 && user >= 1 && user <= qint64(kMaxUserId);
        if (named)
            QVERIFY(rig.put(file, "old"));
        rig.fault(fault, value);
        QCOMPARE(DownloadTemplate(*rig.s, rig.program, finger, kMachine, user), ok);
        QCOMPARE(rig.heard(), heard);
        if (named)
            QCOMPARE(rig.file(file) != "old", replaced);
        // Nothing else appears in the folder, not even a half-written file.
        QCOMPARE(QDir(rig.program + QStringLiteral("Template")).entryList(QDir::Files).size(), named ? 1 : 0);
    }

    void uploadTemplate_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("head");
        // The length covers the six bytes of id and finger as well as the template: 01 58 is 344 =
        // 6 + 338 for a fingerprint, and 05 06 is 1286 = 6 + 1280 for an iris.
        QTest::newRow("fingerprint") << "X628" << "Template/1024_0.kor" << int(kFingerprintTemplateSize)
                                     << QByteArray("45 01 58 00 00 00 04 00 01");
        QTest::newRow("iris") << "NDNG7444" << "Template/1024_0.irs" << int(kIrisTemplateSize)
                              << QByteArray("45 05 06 00 00 00 04 00 01");
    }
    void uploadTemplate()
    {
        QFETCH(QString, model);
        QFETCH(QString, file);
        QFETCH(int, size);
        QFETCH(QByteArray, head);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.terminal().setModel(model.toLatin1());
        rig.machine().ModelName = model;
        rig.member(1024);
        const QByteArray t = Template(8, size);
        QVERIFY(SaveTemplateFile(rig.program + file, t, TemplateKindOf(model)));
        QVERIFY(UploadTemplate(*rig.s, rig.program, 1, kMachine, 1024));
        QVERIFY(rig.lastWire().startsWith(head));
        // Ten bytes frame the data: five before the command, the command, two of length and two at
        // the end. The fingerprint frame is thus 10 + 6 + 338 = 354 bytes long.
        QCOMPARE(rig.lastFrame().size(), 10 + 6 + size);
        QVERIFY(rig.lastFrame().size() <= kTemplateBufferSize);
        QCOMPARE(rig.staff().templateOf(1024, 0), t);
    }

    void uploadTemplateOutcomes_data()
    {
        QTest::addColumn<QString>("content");  // "good", "none", "bad sum", "350 bytes"
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("refused");     // the terminal refuses this user's templates
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("heard");
        // A missing or unusable file is passed over with a true result and no request. Callers
        // cannot take true as proof that the terminal received a template; only a refusal or a
        // failed exchange gives false.
        QTest::newRow("no file: nothing sent") << "none" << sim::Fault::None << 0 << false << true << 0;
        QTest::newRow("wrong sum: nothing sent") << "bad sum" << sim::Fault::None << 0 << false << true << 0;
        QTest::newRow("350 bytes: nothing sent") << "350 bytes" << sim::Fault::None << 0 << false << true << 0;
        QTest::newRow("status 1 refuses") << "good" << sim::Fault::None << 0 << true << false << 1;
        QTest::newRow("status 2 counts as taken") << "good" << sim::Fault::Status << 2 << false << true << 1;
        QTest::newRow("no reply") << "good" << sim::Fault::NoReply << 0 << false << false << 1;
        QTest::newRow("another command's reply") << "good" << sim::Fault::WrongCode << 0 << false << false << 1;
    }
    void uploadTemplateOutcomes()
    {
        QFETCH(QString, content);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(bool, refused);
        QFETCH(bool, ok);
        QFETCH(int, heard);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.member(9);
        if (refused)
            rig.terminal().area<sim::TemplateArea>().setRefusedTemplates({9});
        QByteArray file = EncodeTemplateFile(Template(4)).value();
        if (content == QLatin1String("bad sum"))
            file[60] = char(file[60] ^ 0x10);
        else if (content == QLatin1String("350 bytes"))
            file = file.left(350);
        if (content != QLatin1String("none"))
            QVERIFY(rig.put(QStringLiteral("Template/9_4.kor"), file));
        rig.fault(fault, value);
        QCOMPARE(UploadTemplate(*rig.s, rig.program, 5, kMachine, 9), ok);
        QCOMPARE(rig.heard(), heard);
    }

    // A template downloaded from one terminal's user goes up again unchanged.
    void templateRoundTrip()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        const QByteArray t = Template(0xDB);
        rig.member(5, {{9, t}});
        rig.member(6);
        QVERIFY(DownloadTemplate(*rig.s, rig.program, 10, kMachine, 5));
        // The owner and slot are known from the file name, so a copy under another id hands the
        // template to user 6. Finger 10 is slot 9 in both names.
        QVERIFY(QFile::copy(rig.program + QStringLiteral("Template/5_9.kor"), rig.program + QStringLiteral("Template/6_9.kor")));
        QVERIFY(UploadTemplate(*rig.s, rig.program, 10, kMachine, 6));
        QCOMPARE(rig.staff().templateOf(6, 9), t);
    }

    void deleteUser_data()
    {
        QTest::addColumn<qint64>("user");
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("gone");
        QTest::newRow("status 0 deletes") << qint64(17) << sim::Fault::None << 0 << true << true;
        // Not a success: the caller keeps the member's right on the terminal.
        QTest::newRow("status 1 (no such user) is a refusal") << qint64(18) << sim::Fault::None << 0 << false << false;
        QTest::newRow("status 2 is a refusal") << qint64(17) << sim::Fault::Status << 2 << false << false;
        QTest::newRow("no reply") << qint64(17) << sim::Fault::NoReply << 0 << false << false;
        QTest::newRow("another command's reply") << qint64(17) << sim::Fault::WrongCode << 0 << false << false;
    }
    void deleteUser()
    {
        QFETCH(qint64, user);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(bool, ok);
        QFETCH(bool, gone);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.member(17);
        // The simulator deletes before its reply is spoiled (or left out).
        const bool deletesAnyway = fault != sim::Fault::None;
        rig.fault(fault, value);
        QCOMPARE(DeleteUser(*rig.s, kMachine, user), ok);
        // The id is written as four zero bytes and one low byte, which is enough for the ids 17
        // and 18 of the rows. The closing FF stands where the template commands have the finger
        // number.
        QCOMPARE(rig.lastWire(), Hex(Bytes("4C 0006 00000000") + QByteArray(1, char(user)) + Bytes("FF")));
        QCOMPARE(!rig.staff().member(17).has_value(), gone || deletesAnyway);
        QCOMPARE(rig.host.take(), QStringList());
    }

    void deleteUserIdRange()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.member(kMaxUserId);
        // One above kMaxUserId no longer fits the five id bytes, and a negative id has no form on
        // the wire. Both are refused unsent, as the count of 0 shows.
        QVERIFY(!DeleteUser(*rig.s, kMachine, qint64(kMaxUserId) + 1));
        QVERIFY(!DeleteUser(*rig.s, kMachine, -1));
        QCOMPARE(rig.heard(), 0);
        QVERIFY(DeleteUser(*rig.s, kMachine, qint64(kMaxUserId)));
        // The largest id fills all five bytes with FF. The sixth FF is the closing byte found in
        // every delete request checked here, not part of the id.
        QCOMPARE(rig.lastWire(), QByteArray("4C 00 06 FF FF FF FF FF FF"));
        QCOMPARE(rig.staff().members().size(), 0);
    }
};

// The sockets need an application object, and this main creates one without a GUI, so the tests
// also run where there is no display.
QTEST_GUILESS_MAIN(TestStaffCommands)
#include "tst_staffcommands.moc"
