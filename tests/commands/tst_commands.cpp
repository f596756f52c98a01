// The terminal command routines against the terminal simulator over TCP: the
// bytes each one sends, what it makes of the reply, the log line it writes for
// success and for each way of failing, and what the simulated terminal did.

#include "CommandRigs.h"
#include "Commands.h"
#include "ControlCommands.h"
#include "CountCommands.h"
#include "InfoCommands.h"
#include "LogCommands.h"
#include "PictureCommands.h"
#include "RecordSendCommands.h"
#include "LinkRig.h"
#include "SimFrame.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <mutex>

using namespace quorvel;
using testing::Ms;

// addColumn() and QFETCH handle values by their meta-type, so the two enums are declared to it.
// The macro specialises a Qt template and must stay at global scope, outside the namespaces, and
// ahead of the first use.
Q_DECLARE_METATYPE(sim::Fault::Kind)
Q_DECLARE_METATYPE(CommandFailure)

namespace {

// Four different bytes, so that a wrong byte order would show: the header of a frame to this
// terminal reads A5 01 02 03 04.
constexpr quint32 kMachine = 0x01020304;
// The fixed clock behind kStamp. Its one-digit month, day, hour, minute and second also show that
// the stamp pads each of them to two digits.
const QDateTime kNow(QDate(2024, 3, 9), QTime(8, 5, 7));
const QString kCaption = QStringLiteral("3[Gate]");
const QString kStamp = QStringLiteral("[2024-03-09 08:05:07]");
// A picture of user 12345 at 0x65F1A2B3 seconds.
constexpr char kPictureKey[] = "000000303965F1A2B3";

using testing::Bytes;
using testing::Hex;

// The TCP rig with its clock at kNow, which makes the stamps of log lines predictable. setUp()
// comes first in each test and is checked, before the session or the terminal is used.
struct Rig : testing::TcpRig {
    Rig() : testing::TcpRig(kNow) {}
    bool setUp(quint32 machine = kMachine) { return testing::TcpRig::setUp(machine); }
};

using Routine = std::function<bool(CommandSession&)>;

// Every routine of the exchange table, called as a caller would.
const std::map<QString, Routine>& Routines()
{
    // Built once, on first use, and read from then on. The keys must match the names in Cases():
    // the tests look them up with at(), which throws for a name that is not there.
    static const std::map<QString, Routine> routines = [] {
        std::map<QString, Routine> r;
        r["SetTerminalTime"] = [](CommandSession& s) { return SetTerminalTime(s, kCaption, kMachine); };
        r["InitTerminal"] = [](CommandSession& s) { return InitTerminal(s, kCaption, kMachine); };
        r["OpenDoor"] = [](CommandSession& s) { return OpenDoor(s, kCaption, kMachine); };
        r["ClearAdmins"] = [](CommandSession& s) { return ClearAdmins(s, kCaption, kMachine); };
        // The counts go into a local that is dropped, which gives the routines one common
        // signature. Tests that look at the values read call the routine directly.
        r["GetRecordCounts"] = [](CommandSession& s) {
            TerminalCounts c;
            return GetRecordCounts(s, kCaption, c, kMachine);
        };
        r["ClearReadRecords(0)"] = [](CommandSession& s) { return ClearReadRecords(s, kCaption, 0, kMachine); };
        r["ClearReadRecords(25)"] = [](CommandSession& s) { return ClearReadRecords(s, kCaption, 25, kMachine); };
        r["ClearAllRecords"] = [](CommandSession& s) { return ClearAllRecords(s, kCaption, kMachine); };
        r["GetCompareImageCount"] = [](CommandSession& s) {
            qint32 n = 0;
            return GetCompareImageCount(s, kCaption, n, kMachine);
        };
        // Both forms of the deletion send nine data bytes: the 18 hexadecimal digits of one key,
        // or FF nine times for all pictures.
        r["DeleteCompareImages(all)"] = [](CommandSession& s) {
            return DeleteCompareImages(s, kCaption, QString::fromLatin1(kAllCompareImages), kMachine);
        };
        r["DeleteCompareImages(one)"] = [](CommandSession& s) {
            return DeleteCompareImages(s, kCaption, QStringLiteral("000000303965F1A2B3"), kMachine);
        };
        r["GetModelName"] = [](CommandSession& s) { return GetModelName(s, kCaption, kMachine); };
        r["GetFirmwareVersion"] = [](CommandSession& s) {
            QByteArray block;
            return GetFirmwareVersion(s, kCaption, block, kMachine);
        };
        r["GetMachineSID"] = [](CommandSession& s) {
            QString t;
            return GetMachineSID(s, kCaption, t, kMachine);
        };
        r["GetMachineSIDEx"] = [](CommandSession& s) {
            QString t;
            return GetMachineSIDEx(s, kCaption, t, kMachine);
        };
        // The new number equals the old one, so the terminal still answers to kMachine when
        // exchange() runs the routine a second time.
        r["SetMachineSID"] = [](CommandSession& s) { return SetMachineSID(s, kCaption, kMachine, kMachine); };
        r["SetMachineSIDEx"] = [](CommandSession& s) { return SetMachineSIDEx(s, kCaption, kMachine, kMachine); };
        r["GetSerialText"] = [](CommandSession& s) {
            QString t;
            return GetSerialText(s, kCaption, t, kMachine);
        };
        // One day and one second after 2000-01-02 00:00, the zero of record times: 86400 + 1 =
        // 86401, which is 00 01 51 81 on the wire.
        r["WriteRecordToTerminal"] = [](CommandSession& s) {
            return WriteRecordToTerminal(s, {123, QDateTime(QDate(2000, 1, 3), QTime(0, 0, 1))}, kMachine);
        };
        // The page itself is dropped and has_value() gives the result. The flag decides the first
        // data byte, 01 to begin and 00 to go on; the second byte is the page size, here 8.
        r["ReadMachineLogPage(first)"] = [](CommandSession& s) { return ReadMachineLogPage(s, kMachine, true).has_value(); };
        r["ReadMachineLogPage(next)"] = [](CommandSession& s) { return ReadMachineLogPage(s, kMachine, false).has_value(); };
        r["ReadCompareImagePage(first, 50)"] = [](CommandSession& s) {
            return ReadCompareImagePage(s, kMachine, true, 50).has_value();
        };
        r["ReadCompareImagePage(next, 20)"] = [](CommandSession& s) {
            return ReadCompareImagePage(s, kMachine, false, 20).has_value();
        };
        r["ReadCompareImagePacket(first)"] = [](CommandSession& s) {
            return ReadCompareImagePacket(s, kMachine, true, QString::fromLatin1(kPictureKey)).has_value();
        };
        return r;
    }();
    return routines;
}

// A message key with the built-in text. A null key means that the routine writes no line for that
// outcome.
struct TextRef {
    const char* key = nullptr;
    const char* text = nullptr;
};

// One routine: its name in Routines(), the wire bytes (command, length, data)
// it must send, its texts, and how many reply data bytes it decodes.
struct Case {
    const char* routine;
    const char* wire;
    TextRef success;
    TextRef failure;
    // Zero when the routine reads nothing from the reply data; exchange_data() then makes no
    // short-reply row.
    int decoded;
};

// The one table behind both exchange_data() and WriteKeyedLanguage(), so a routine added here is
// also tested for its message keys. It needs an entry of the same name in Routines().
const QList<Case>& Cases()
{
    // The clock of the rig is 2024-03-09 08:05:07.
    static const QList<Case> cases = {
        {"SetTerminalTime", "39 00 06 18 03 09 08 05 07", {"Msg2", "同步时间成功"}, {"Msg1", "同步时间失败"}, 0},
        {"InitTerminal", "4F 00 00", {"Msg4", "初始化成功"}, {"Msg3", "初始化失败"}, 0},
        {"OpenDoor", "5E 00 00", {"Msg6", "软件开门成功"}, {"Msg5", "软件开门失败"}, 0},
        {"ClearAdmins", "3D 00 00", {"Msg164", "清除管理员成功"}, {"Msg163", "清除管理员失败"}, 0},
        {"GetRecordCounts", "3C 00 00", {}, {"Msg119", "读取考勤机上的记录数信息失败"}, 18},
        {"ClearReadRecords(0)", "4E 00 04 01 00 00 00", {}, {}, 0},
        {"ClearReadRecords(25)", "4E 00 04 02 00 00 19", {}, {}, 0},
        {"ClearAllRecords", "4E 00 04 00 00 00 00", {"Msg116", "清除考勤记录成功"}, {"Msg117", "清除考勤记录失败"}, 0},
        {"GetCompareImageCount", "2A 00 00", {}, {"Msg179", "读取考勤机上的图像记录数失败"}, 3},
        {"DeleteCompareImages(all)", "2D 00 09 FF FF FF FF FF FF FF FF FF", {}, {}, 0},
        {"DeleteCompareImages(one)", "2D 00 09 00 00 00 30 39 65 F1 A2 B3", {}, {}, 0},
        {"GetModelName", "48 00 00", {}, {"Msg165", "获取终端型号失败"}, 1},
        {"GetFirmwareVersion", "30 00 00", {}, {"Msg46", "获取终端参数失败"}, 18},
        {"GetMachineSID", "46 00 00", {}, {"Msg139", "获取终端信息失败！"}, 4},
        {"GetMachineSIDEx", "74 00 00", {}, {"Msg139", "获取终端信息失败！"}, 4},
        {"SetMachineSID", "47 00 04 01 02 03 04", {"Msg192", "设置机器号成功！"}, {"Msg191", "设置机器号失败！"}, 0},
        {"SetMachineSIDEx", "75 00 04 01 02 03 04", {"Msg192", "设置机器号成功！"}, {"Msg191", "设置机器号失败！"}, 0},
        {"GetSerialText", "24 00 00", {}, {"Msg139", "获取终端信息失败！"}, 1},
        // User 123 at 2000-01-03 00:00:01, a first-fingerprint check-in; no text.
        {"WriteRecordToTerminal", "41 00 0E 00 00 00 00 7B 00 01 51 81 01 00 00 00 00", {}, {}, 0},
        // The page reads leave their texts to the transfers that call them.
        {"ReadMachineLogPage(first)", "13 00 02 01 08", {}, {}, 1},
        {"ReadMachineLogPage(next)", "13 00 02 00 08", {}, {}, 1},
        {"ReadCompareImagePage(first, 50)", "2B 00 02 01 32", {}, {}, 1},
        {"ReadCompareImagePage(next, 20)", "2B 00 02 00 14", {}, {}, 1},
        {"ReadCompareImagePacket(first)", "2C 00 0A 01 00 00 00 30 39 65 F1 A2 B3", {}, {}, 1},
    };
    return cases;
}

// A language file in which every text of the table is its own key in brackets.
void WriteKeyedLanguage(const QString& dir)
{
    QFile f(dir + QStringLiteral("/Keys.ini"));
    // A failed QVERIFY leaves this helper alone: the test counts as failed, but the calling test
    // function goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray text = "[Message]\r\n";
    // Some keys occur more than once, Msg139 for one. Their lines are simply repeated with the
    // same value, so it makes no difference which of them is read.
    for (const Case& c : Cases()) {
        for (const TextRef& t : {c.success, c.failure}) {
            if (t.key)
                text += QByteArray(t.key) + "=<" + t.key + ">\r\n";
        }
    }
    // The file is closed when `f` goes out of scope, so its content is complete before the caller
    // loads it.
    f.write(text);
}

}  // namespace

// The tests that talk to a terminal each build their own Rig, and with it a fresh simulator, so no
// row depends on what an earlier one did.
class TestCommands : public QObject {
    Q_OBJECT

private slots:
    // Every routine, for success and for each way of failing: the bytes on the
    // wire, the result, why it failed and the log line.
    void exchange_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<CommandFailure>("failure");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");

        using F = sim::Fault;
        for (const Case& c : Cases()) {
            // Adds one outcome of the routine as a row, named for example "OpenDoor/no reply". The
            // outcome picks the success or the failure text, and null pointers become empty
            // strings, which exchange() takes as no log line expected.
            auto row = [&](const char* outcome, F::Kind fault, int value, bool ok, CommandFailure why) {
                const TextRef t = ok ? c.success : c.failure;
                QTest::newRow(qPrintable(QString::fromLatin1(c.routine) + QLatin1Char('/') + QLatin1String(outcome)))
                    << QString::fromLatin1(c.routine) << QByteArray(c.wire) << fault << value << ok << why
                    << QString::fromLatin1(t.key ? t.key : "") << QString::fromUtf8(t.text ? t.text : "");
            };
            // The value goes with the fault: the code or status the reply carries, or the number
            // of data bytes left in it. Each way of failing must give a reason of its own, not
            // just false.
            row("success", F::None, 0, true, CommandFailure::None);
            row("no reply", F::NoReply, 0, false, CommandFailure::NoReply);
            row("wrong reply code", F::WrongCode, 2, false, CommandFailure::WrongReply);
            row("status 1", F::Status, 1, false, CommandFailure::BadStatus);
            // One byte fewer than the routine decodes is the closest miss: GetRecordCounts needs
            // 18 and gets 17, GetModelName needs 1 and gets none.
            if (c.decoded > 0)
                row("short reply", F::ShortData, c.decoded - 1, false, CommandFailure::ShortReply);
        }
    }
    void exchange()
    {
        QFETCH(QString, routine);
        QFETCH(QByteArray, wire);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(bool, ok);
        QFETCH(CommandFailure, failure);
        QFETCH(QString, key);
        QFETCH(QString, text);

        Rig rig;
        QVERIFY(rig.setUp());
        // Thirty records of which none is taken, so the 25 of ClearReadRecords(25) are there to be
        // marked.
        rig.terminal().records().setRecords(30, 0);
        // The stored picture has the key that the routines for a single picture ask for.
        rig.terminal().pictures().setCompareImages({Bytes(kPictureKey)});
        // With the count -1 the fault outlasts the first run, so the run with the keyed language
        // below meets the same outcome.
        rig.terminal().setFault({fault, value, -1});
        const Routine& run = Routines().at(routine);

        QCOMPARE(run(*rig.s), ok);
        QCOMPARE(rig.s->lastFailure(), failure);
        // Compared for the failing rows as well. For the page reads this also shows that none of
        // these faults leads to a repeat, since the last request would then carry mode 0x10 in
        // place of 01 or 00.
        QCOMPARE(rig.lastWire(), wire);
        // The whole frame is what an encoder written apart from ours makes of it.
        const QByteArray data = Bytes(wire.constData()).mid(3);
        // The expected text holds command, length and data; mid(3) leaves the data, from which the
        // simulator's encoder builds the frame with its own length and checksum.
        QCOMPARE(Hex(rig.lastFrame()), Hex(sim::RequestFrame(kMachine, quint8(Bytes(wire.constData())[0]), data)));
        const QStringList expected = text.isEmpty() ? QStringList() : QStringList{kStamp + kCaption + text};
        // take() also empties the host's list; the comparison at the end relies on it, as it
        // expects the line of the second run alone.
        QCOMPARE(rig.host.take(), expected);

        // The texts come from the language file under their keys.
        if (fault == sim::Fault::NoReply || key.isEmpty())
            return;
        // The directory is deleted with this object, so it has to outlive the use of the language
        // loaded from it.
        QTemporaryDir dir;
        WriteKeyedLanguage(dir.path());
        Language keyed(dir.path());
        // The language is chosen by the file's base name, "Keys" for Keys.ini.
        keyed.setCurrent(QStringLiteral("Keys"));
        // A second session on the same context, so link, clock and fault stay as they were and the
        // language alone differs. OpenDoor, for one, must now log <Msg6> where it logged its
        // built-in text before.
        CommandSession s(*rig.ctx, keyed);
        QCOMPARE(run(s), ok);
        QCOMPARE(rig.host.take(), QStringList{kStamp + kCaption + QLatin1Char('<') + key + QLatin1Char('>')});
    }

    // The clock request carries one reading of the PC clock, which the terminal then keeps.
    void clock_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QDateTime>("kept");
        // The year travels as one byte counted from 2000: 2024 gives 18, which is 24, and 2255
        // gives FF.
        QTest::newRow("2000 gives year byte 0") << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)) << Bytes("00 01 01 00 00 00")
                                                << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0));
        QTest::newRow("last second of a leap year") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))
                                                    << Bytes("18 0C 1F 17 3B 3B")
                                                    << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59));
        QTest::newRow("2255 gives 255") << QDateTime(QDate(2255, 6, 1), QTime(12, 0, 0)) << Bytes("FF 06 01 0C 00 00")
                                        << QDateTime(QDate(2255, 6, 1), QTime(12, 0, 0));
        // 2256 - 2000 = 256 does not fit the byte and is sent as 00. The routine still reports
        // success, and the terminal ends up in the year 2000.
        QTest::newRow("2256 wraps to 0") << QDateTime(QDate(2256, 6, 1), QTime(12, 0, 0)) << Bytes("00 06 01 0C 00 00")
                                         << QDateTime(QDate(2000, 6, 1), QTime(12, 0, 0));
    }
    void clock()
    {
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, data);
        QFETCH(QDateTime, kept);
        Rig rig;
        QVERIFY(rig.setUp());
        // Changed after setUp() and still used: the session asks for the time when the command is
        // built, not when the rig is set up.
        rig.now = now;
        QVERIFY(SetTerminalTime(*rig.s, kCaption, kMachine));
        // The raw bytes show what was sent, and the decoded clock what the terminal makes of them;
        // for 2256 the two years differ by 256.
        QCOMPARE(Hex(rig.terminal().control().clockBytes()), Hex(data));
        QCOMPARE(rig.terminal().control().clock(), kept);
    }

    void terminalState_data()
    {
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("stateByte");
        QTest::addColumn<int>("result");
        // Bit 0 alone decides: FE has the seven other bits set and still gives 1. The result is 1
        // for clear, 2 for set and 0 when the state could not be read.
        QTest::newRow("bit 0 clear") << sim::Fault::None << 0xFE << 1;
        QTest::newRow("bit 0 set") << sim::Fault::None << 0x01 << 2;
        QTest::newRow("no reply") << sim::Fault::NoReply << 0x01 << 0;
        QTest::newRow("status 1") << sim::Fault::Status << 0x01 << 0;
        QTest::newRow("no data byte") << sim::Fault::ShortData << 0x01 << 0;
    }
    void terminalState()
    {
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, stateByte);
        QFETCH(int, result);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.terminal().control().setStateByte(quint8(stateByte));
        // For ShortData the value 0 is the number of data bytes left, so the reply arrives without
        // its state byte.
        rig.terminal().setFault({fault, 0, -1});
        QCOMPARE(QueryTerminalState(*rig.s, kMachine), result);
        QCOMPARE(rig.lastWire(), QByteArray("2F 00 00"));
        // The query writes no line for any outcome, failures included; its result is all a caller
        // gets.
        QVERIFY(rig.host.take().isEmpty());
    }

    // What the control commands do to the terminal.
    void controlCommandsReachTheTerminal()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Records and a picture are put in first, since finding none after InitTerminal() would
        // prove nothing otherwise.
        rig.terminal().records().setRecords(12, 4);
        rig.terminal().pictures().setCompareImages({QByteArray(9, 'a')});
        QVERIFY(OpenDoor(*rig.s, kCaption, kMachine));
        QVERIFY(ClearAdmins(*rig.s, kCaption, kMachine));
        // Initialising empties the records and the pictures, while the simulator's tallies of door
        // openings and cleared administrators go on counting.
        QVERIFY(InitTerminal(*rig.s, kCaption, kMachine));
        QCOMPARE(rig.terminal().control().doorOpenings(), 1);
        QCOMPARE(rig.terminal().control().adminClears(), 1);
        QCOMPARE(rig.terminal().control().initialisations(), 1);
        QCOMPARE(rig.terminal().records().recordCount(), 0);
        QVERIFY(rig.terminal().pictures().compareImages().isEmpty());
        // A command addressed to another terminal gets no answer.
        QVERIFY(!OpenDoor(*rig.s, kCaption, kMachine + 1));
        // Still 1, so the command for the other number was not merely left unanswered but not
        // carried out either.
        QCOMPARE(rig.terminal().control().doorOpenings(), 1);
    }

    void counts_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QList<int>>("counts");
        // Six counters of three bytes each. The last is 00 01 02, so 0 * 65536 + 1 * 256 + 2 =
        // 258, and the one before it 00 01 00, so 256.
        QTest::newRow("new records 00 01 02 are 258")
            << Bytes("00 00 05 00 00 09 00 00 00 00 00 02 00 01 00 00 01 02") << QList<int>{5, 9, 0, 2, 256, 258};
        // FF FF FF must come out as 16777215 and not as -1: the top bit of a three-byte counter is
        // no sign.
        QTest::newRow("three bytes each, most significant first")
            << Bytes("FF FF FF 01 00 00 00 01 00 00 00 01 12 34 56 00 00 00")
            << QList<int>{16777215, 65536, 256, 1, 0x123456, 0};
        // Bytes beyond the six counters are not read.
        QTest::newRow("longer reply") << Bytes("00 00 01 00 00 02 00 00 03 00 00 04 00 00 05 00 00 06 AA BB")
                                      << QList<int>{1, 2, 3, 4, 5, 6};
    }
    void counts()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QList<int>, counts);
        Rig rig;
        QVERIFY(rig.setUp());
        // Sets the reply data outright, in place of the counts the simulator would work out from
        // its records.
        rig.terminal().counts().setRawCounts(raw);
        TerminalCounts c;
        QVERIFY(GetRecordCounts(*rig.s, kCaption, c, kMachine));
        // The values are compared in the order of the reply, which is the order the names in
        // TerminalCounts index.
        QCOMPARE(QList<int>(c.value.begin(), c.value.end()), counts);
    }

    void countsFollowTheRecordsTaken()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Four counters are set by hand; the other two follow from the records: 60 in all, of
        // which 10 are taken, leave 50 new.
        rig.terminal().counts().setCounters({7, 11, 2, 3});
        rig.terminal().records().setRecords(60, 10);
        TerminalCounts c;
        QVERIFY(GetRecordCounts(*rig.s, kCaption, c, kMachine));
        QCOMPARE(c[TerminalCounts::Staff], 7);
        QCOMPARE(c[TerminalCounts::Fingerprints], 11);
        QCOMPARE(c[TerminalCounts::Passwords], 2);
        QCOMPARE(c[TerminalCounts::Cards], 3);
        QCOMPARE(c[TerminalCounts::AllRecords], 60);
        QCOMPARE(c[TerminalCounts::NewRecords], 50);

        // Marks 25 of the 50 new records as taken, which leaves 25. The records stay on the
        // terminal, so the total is still 60.
        QVERIFY(ClearReadRecords(*rig.s, kCaption, 25, kMachine));
        // A count of 0 goes out in another form, with 01 as its first data byte instead of 02, and
        // leaves the 25 new records as they are.
        QVERIFY(ClearReadRecords(*rig.s, kCaption, 0, kMachine));
        QVERIFY(GetRecordCounts(*rig.s, kCaption, c, kMachine));
        QCOMPARE(c[TerminalCounts::AllRecords], 60);
        QCOMPARE(c[TerminalCounts::NewRecords], 25);

        QVERIFY(ClearAllRecords(*rig.s, kCaption, kMachine));
        QCOMPARE(rig.terminal().records().recordCount(), 0);
        // A single line for the whole sequence: reading the counts and marking records as taken
        // write nothing when they succeed.
        QVERIFY(rig.host.take() == QStringList{kStamp + kCaption + QStringLiteral("清除考勤记录成功")});
    }

    void failedCountsLeaveTheirOutput()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Two data bytes are too few for either routine, 18 for the record counts and 3 for the
        // picture count, so one fault serves both calls.
        rig.terminal().setFault({sim::Fault::ShortData, 2, -1});
        TerminalCounts c;
        // Values that a partial decode would disturb. The output may be written once the reply is
        // known to be complete, so a caller keeps its earlier counts after a failure.
        c.value = {1, 2, 3, 4, 5, 6};
        QVERIFY(!GetRecordCounts(*rig.s, kCaption, c, kMachine));
        QCOMPARE(c.value, (std::array<qint32, 6>{1, 2, 3, 4, 5, 6}));
        qint32 images = 42;
        QVERIFY(!GetCompareImageCount(*rig.s, kCaption, images, kMachine));
        QCOMPARE(images, 42);
    }

    // While monitoring is on, the counts are silent and so is the success of
    // clearing; the failure of clearing is always written.
    void monitoringSilencesSomeTexts_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("counts fail") << "GetRecordCounts" << sim::Fault::Status << "";
        QTest::newRow("counts short") << "GetRecordCounts" << sim::Fault::ShortData << "";
        QTest::newRow("clearing succeeds") << "ClearAllRecords" << sim::Fault::None << "";
        QTest::newRow("clearing fails") << "ClearAllRecords" << sim::Fault::Status << "清除考勤记录失败";
        // The picture count is not among the silenced texts: its failure is written with
        // monitoring on, unlike that of the record counts.
        QTest::newRow("picture count fails") << "GetCompareImageCount" << sim::Fault::Status
                                             << "读取考勤机上的图像记录数失败";
    }
    void monitoringSilencesSomeTexts()
    {
        QFETCH(QString, routine);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.s->setMonitoring(true);
        // The 1 is read by kind of fault: a status of 1, or a reply cut to one data byte where the
        // counts need 18.
        rig.terminal().setFault({fault, 1, -1});
        // Monitoring changes what is written, not what is returned, so callers still learn of the
        // failure.
        QCOMPARE(Routines().at(routine)(*rig.s), fault == sim::Fault::None);
        QCOMPARE(rig.host.take(), text.isEmpty() ? QStringList() : QStringList{kStamp + kCaption + text});
    }

    // Values that cannot travel are refused before anything is sent.
    void refusedArguments_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative taken count") << "clear -1" << "";
        // 16777216 is 2 to the 24th, one more than the three bytes FF FF FF can hold.
        QTest::newRow("taken count beyond 3 bytes") << "clear 16777216" << "";
        // A key is exactly 18 hexadecimal digits, nine bytes. One digit too few or too many is
        // refused rather than padded or cut, and so is a sign or a blank in the place of a digit.
        QTest::newRow("key of 17 digits") << "key FFFFFFFFFFFFFFFFF" << "";
        QTest::newRow("key of 19 digits") << "key 0FFFFFFFFFFFFFFFFFF" << "";
        QTest::newRow("key with a sign") << "key +FFFFFFFFFFFFFFFFF" << "";
        QTest::newRow("key with a blank") << "key  FFFFFFFFFFFFFFFFF" << "";
        QTest::newRow("key not hexadecimal") << "key FFFFFFFFFFFFFFFFFG" << "";
        // 4294967296 is 2 to the 32nd, the first number that does not fit the four data bytes.
        // Unlike the other refusals here, this one writes the routine's usual failure text.
        QTest::newRow("machine number beyond 32 bits") << "sid 4294967296" << "设置机器号失败！";
        QTest::newRow("negative machine number") << "sid -1" << "设置机器号失败！";
    }
    void refusedArguments()
    {
        QFETCH(QString, call);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY(rig.setUp());
        const QString verb = call.section(QLatin1Char(' '), 0, 0);
        // Everything after one blank, so the row with two blanks hands the routine a key that
        // begins with a blank.
        const QString arg = call.mid(verb.size() + 1);
        bool ok = true;
        // The number types are wide enough for the values under test, 16777216 here and 4294967296
        // for the machine number, so it is the routine that refuses them and not the conversion.
        if (verb == QLatin1String("clear"))
            ok = ClearReadRecords(*rig.s, kCaption, arg.toInt(), kMachine);
        else if (verb == QLatin1String("key"))
            ok = DeleteCompareImages(*rig.s, kCaption, arg, kMachine);
        else
            ok = SetMachineSID(*rig.s, kCaption, kMachine, arg.toLongLong());
        QVERIFY(!ok);
        QCOMPARE(rig.s->lastFailure(), CommandFailure::BadInput);
        QCOMPARE(rig.heard(), 0);
        QCOMPARE(rig.host.take(), text.isEmpty() ? QStringList() : QStringList{kStamp + kCaption + text});
    }

    // A record written onto the terminal: the 24-byte request, and the
    // terminal keeps the record as a new one. Records that would arrive as
    // another user or another time are not sent.
    void writeRecord_data()
    {
        QTest::addColumn<qulonglong>("user");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QByteArray>("record");  // the 14 data bytes; empty: refused
        const QDate base(2000, 1, 2);
        // Five bytes of user number, four of seconds since 2000-01-02 00:00, then 01 and four zero
        // bytes: 7B is user 123, and the base day's midnight is second 0.
        QTest::newRow("user 123 at the base day's midnight")
            << 123ull << QDateTime(base, QTime(0, 0)) << Bytes("00 00 00 00 7B 00 00 00 00 01 00 00 00 00");
        QTest::newRow("a day and a second later")
            << 123ull << QDateTime(QDate(2000, 1, 3), QTime(0, 0, 1)) << Bytes("00 00 00 00 7B 00 01 51 81 01 00 00 00 00");
        // The time is rounded to whole seconds, not cut: 500 ms give second 1, and 499 ms in the
        // next row give second 0.
        QTest::newRow("half a second rounds up")
            << 1ull << QDateTime(base, QTime(0, 0, 0, 500)) << Bytes("00 00 00 00 01 00 00 00 01 01 00 00 00 00");
        QTest::newRow("less than half rounds down")
            << 1ull << QDateTime(base, QTime(0, 0, 0, 499)) << Bytes("00 00 00 00 01 00 00 00 00 01 00 00 00 00");
        // FF five times is the highest user number that fits. The time lies 8833 days and 29107
        // seconds after the base, so 8833 * 86400 + 29107 = 763200307, which is 2D 7D 83 33.
        QTest::newRow("the largest user id, five bytes")
            << 0xFFFFFFFFFFull << QDateTime(QDate(2024, 3, 9), QTime(8, 5, 7))
            << Bytes("FF FF FF FF FF 2D 7D 83 33 01 00 00 00 00");
        QTest::newRow("user id beyond five bytes") << 0x10000000000ull << QDateTime(base, QTime(0, 0)) << QByteArray();
        // One second before the base would be -1, which as an unsigned number would turn into a
        // date far in the future.
        QTest::newRow("before the base day") << 1ull << QDateTime(QDate(2000, 1, 1), QTime(23, 59, 59)) << QByteArray();
        // 49710 days and 06:28:16 after the base, exactly 4294967296 seconds: the first moment
        // that no longer fits 32 bits and would wrap to the base day itself.
        QTest::newRow("beyond 32 bits of seconds") << 1ull << QDateTime(QDate(2136, 2, 8), QTime(6, 28, 16))
                                                  << QByteArray();
        QTest::newRow("no time") << 1ull << QDateTime() << QByteArray();
    }
    void writeRecord()
    {
        QFETCH(qulonglong, user);
        QFETCH(QDateTime, time);
        QFETCH(QByteArray, record);
        Rig rig;
        QVERIFY(rig.setUp());
        // Both records count as taken, so a record found among the new ones afterwards can only be
        // the one written here.
        rig.terminal().records().setRecords(2, 2);
        const bool ok = WriteRecordToTerminal(*rig.s, {user, time}, kMachine);
        // Neither a refusal nor a success writes a line, so this holds for the rows of both kinds.
        QVERIFY(rig.host.take().isEmpty());
        if (record.isEmpty()) {
            QVERIFY(!ok);
            QCOMPARE(rig.s->lastFailure(), CommandFailure::BadInput);
            QCOMPARE(rig.heard(), 0);
            QCOMPARE(rig.terminal().records().recordCount(), 2);
            return;
        }
        QVERIFY(ok);
        const QByteArray frame = rig.lastFrame();
        // Eight bytes of header, 14 of data and two of checksum.
        QCOMPARE(frame.size(), 24);
        QCOMPARE(Hex(frame.left(8)), QByteArray("A5 01 02 03 04 41 00 0E"));
        QCOMPARE(Hex(frame.mid(8, 14)), Hex(record));
        // The checksum covers the 22 bytes before it and follows with its low byte first, unlike
        // the machine number and the length, which travel with the high byte first.
        const std::uint16_t crc = sim::Crc(frame.left(22));
        QCOMPARE(quint8(frame[22]), quint8(crc & 0xFF));
        QCOMPARE(quint8(frame[23]), quint8(crc >> 8));
        // The terminal keeps it beside its own records, as one not yet taken.
        QCOMPARE(rig.terminal().records().recordCount(), 3);
        QCOMPARE(rig.terminal().records().records().last(), record);
        QCOMPARE(rig.terminal().records().newRecords(), QList<QByteArray>{record});
    }

    void compareImages()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        const QByteArray a = Bytes("00 00 00 30 39 65 F1 A2 B3");
        const QByteArray b = Bytes("00 00 00 30 3A 65 F1 A2 B4");
        rig.terminal().pictures().setCompareImages({a, b});
        qint32 n = 0;
        QVERIFY(GetCompareImageCount(*rig.s, kCaption, n, kMachine));
        QCOMPARE(n, 2);
        // The key is given in lower case here and still matches: it is the nine bytes that count,
        // not the spelling. The other picture must stay.
        QVERIFY(DeleteCompareImages(*rig.s, kCaption, QStringLiteral("000000303965f1a2b3"), kMachine));
        QCOMPARE(rig.terminal().pictures().compareImages(), QList<QByteArray>{b});
        QVERIFY(DeleteCompareImages(*rig.s, kCaption, QString::fromLatin1(kAllCompareImages), kMachine));
        QVERIFY(GetCompareImageCount(*rig.s, kCaption, n, kMachine));
        QCOMPARE(n, 0);
        QVERIFY(rig.host.take().isEmpty());
    }

    // A log page as the terminal keeps it; a count the page cannot hold
    // fails before anything is decoded.
    void machineLogPage_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("countByte");  // -1: the real count
        QTest::addColumn<bool>("ok");
        QTest::newRow("empty log") << 0 << -1 << true;
        QTest::newRow("three entries") << 3 << -1 << true;
        QTest::newRow("a full page") << 8 << -1 << true;
        // Nine entries are more than the eight asked for, so the page is refused by its count
        // alone.
        QTest::newRow("count above 8") << 8 << 9 << false;
        // The count is within the limit, but the fourth entry it promises lies beyond the end of
        // the data.
        QTest::newRow("count beyond the data") << 3 << 4 << false;
    }
    void machineLogPage()
    {
        QFETCH(int, entries);
        QFETCH(int, countByte);
        QFETCH(bool, ok);
        Rig rig;
        QVERIFY(rig.setUp());
        // Three patterns that strain the decoding: a text with multi-byte UTF-8 characters, a text
        // that fills its 64 bytes and so has no end mark beside a user number that needs five
        // bytes, and an empty text.
        const QList<MachineLogEntry> kept = {
            {0, 0x01020304, QStringLiteral("开机 ✓")},
            {1099511627774ULL, 0xFFFFFFFF, QString(64, u'A')},  // 64 bytes without a 0 byte
            {25, 86400, QString()},
        };
        QList<QByteArray> bytes;
        for (int i = 0; i < entries; ++i) {
            // The patterns repeat to fill longer logs: in a page of eight, entry 7 is pattern 7 %
            // 3 = 1.
            const MachineLogEntry& e = kept[i % kept.size()];
            bytes << sim::LogEntryBytes(e.UserId, e.Seconds, e.Text.toUtf8());
        }
        rig.terminal().logs().setLogEntries(bytes);
        rig.terminal().logs().setPageCountByte(countByte);
        const auto page = ReadMachineLogPage(*rig.s, kMachine, true);
        QCOMPARE(page.has_value(), ok);
        // An impossible count is final: the frame came in whole, so the page is not asked for
        // again as one with a bad checksum would be.
        QCOMPARE(rig.heard(), 1);
        if (!ok) {
            QCOMPARE(rig.s->lastFailure(), CommandFailure::ShortReply);
            return;
        }
        QCOMPARE(page->size(), entries);
        for (int i = 0; i < entries; ++i) {
            const MachineLogEntry& e = kept[i % kept.size()];
            QCOMPARE(page->at(i).UserId, e.UserId);
            QCOMPARE(page->at(i).Seconds, e.Seconds);
            QCOMPARE(page->at(i).Text, e.Text);
        }
        QVERIFY(rig.host.take().isEmpty());
    }

    // A page whose reply came back spoilt is asked for again with mode 0x10,
    // at most four sendings in all; silence and a refusal are not asked again.
    void pagesAreAskedAgain_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("ok");
        // The requests are compared as toHex() writes them, which is in lower case.
        const QString key = QString::fromLatin1(kPictureKey).toLower();
        using F = sim::Fault;
        // Each text is the data of one request: mode 01 and page size 08, then mode 10 for the
        // repeat.
        QTest::newRow("log, bad CRC once") << "log" << F::BadCrc << 1 << QStringList{"0108", "1008"} << true;
        QTest::newRow("log, bad CRC three times") << "log" << F::BadCrc << 3 << QStringList{"0108", "1008", "1008", "1008"}
                                                  << true;
        // The fourth sending is the last one. Its reply is spoilt too, so the read fails, whereas
        // in the row above the fourth reply is good.
        QTest::newRow("log, bad CRC four times") << "log" << F::BadCrc << 4 << QStringList{"0108", "1008", "1008", "1008"}
                                                 << false;
        // The fault never runs out here, so a single request shows that the routine gave up by
        // itself.
        QTest::newRow("log, no reply") << "log" << F::NoReply << -1 << QStringList{"0108"} << false;
        QTest::newRow("log, status 1") << "log" << F::Status << -1 << QStringList{"0108"} << false;
        QTest::newRow("list, noise inside") << "list" << F::NoiseInside << 1
                                                     << QStringList{"0132", "1032"} << true;
        QTest::newRow("packet, bad CRC twice") << "packet" << F::BadCrc << 2
                                               << QStringList{"01" + key, "10" + key, "10" + key} << true;
    }
    void pagesAreAskedAgain()
    {
        QFETCH(QString, read);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, times);
        QFETCH(QStringList, sent);
        QFETCH(bool, ok);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.terminal().logs().setLogEntries({sim::LogEntryBytes(7, 100, "x")});
        rig.terminal().pictures().setCompareImages({Bytes(kPictureKey)});
        // `times` is the number of replies spoilt before the terminal answers properly again; -1
        // sets no end.
        rig.terminal().setFault({fault, 0, times});
        bool got = false;
        if (read == QLatin1String("log"))
            got = ReadMachineLogPage(*rig.s, kMachine, true).has_value();
        else if (read == QLatin1String("list"))
            got = ReadCompareImagePage(*rig.s, kMachine, true, 50).has_value();
        else
            got = ReadCompareImagePacket(*rig.s, kMachine, true, QString::fromLatin1(kPictureKey)).has_value();
        QCOMPARE(got, ok);
        // What the terminal received, in order of arrival, so the number of sendings is compared
        // along with their data.
        QStringList data;
        for (const sim::Request& r : rig.terminal().requests())
            data << QString::fromLatin1(r.data.toHex());
        QCOMPARE(data, sent);
    }

    // The list in pages of what was asked; a picture in packets, in order.
    void compareImagePagesAndPackets()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Five bytes of user number and four of seconds: 19 is user 25, and FF FF FF FF FE further
        // down is 1099511627774, which needs more than 32 bits.
        const QByteArray a = Bytes("00 00 00 00 19 16 A1 B2 C3");
        const QByteArray b = Bytes(kPictureKey);
        const QByteArray c = Bytes("FF FF FF FF FE 00 00 00 01");
        sim::PictureArea& pictures = rig.terminal().pictures();
        pictures.setCompareImages({a, b, c});
        // Three pictures in pages of two: the first request brings two, and the next one, with its
        // flag false, the single one that is left.
        const auto first = ReadCompareImagePage(*rig.s, kMachine, true, 2);
        QVERIFY(first && first->size() == 2);
        QCOMPARE(first->at(0).UserId, 25u);
        QCOMPARE(first->at(0).Seconds, 0x16A1B2C3u);
        QCOMPARE(CompareImageKeyText(first->at(1)), QString::fromLatin1(kPictureKey));
        const auto next = ReadCompareImagePage(*rig.s, kMachine, false, 2);
        QVERIFY(next && next->size() == 1);
        QCOMPARE(next->at(0).UserId, 1099511627774ULL);
        // Back in text form a key is 18 digits in upper case, with leading zeros kept, so it can
        // be passed on to the routines that take a key.
        QCOMPARE(CompareImageKeyText(next->at(0)), QStringLiteral("FFFFFFFFFE00000001"));
        // More entries than were asked for cannot be the answer.
        pictures.setListCountByte(3);
        QVERIFY(!ReadCompareImagePage(*rig.s, kMachine, true, 2));
        QCOMPARE(rig.s->lastFailure(), CommandFailure::ShortReply);

        QByteArray picture;
        // The pattern repeats every 251 bytes, which does not divide the packet size of 500, so a
        // packet that was lost, doubled or out of order would change the joined bytes.
        for (int i = 0; i < 1100; ++i)
            picture.append(char(i % 251));
        pictures.setPicture(b, picture);
        // 1100 bytes in packets of 500 make 500, 500 and 100, so the third packet must be the one
        // marked as last.
        pictures.setPacketBytes(500);
        QByteArray got;
        QList<bool> last;
        for (int packet = 0; packet < 3; ++packet) {
            // The first request starts the picture and the later ones continue it, so the packets
            // have to be fetched in sequence.
            const auto p = ReadCompareImagePacket(*rig.s, kMachine, packet == 0, QString::fromLatin1(kPictureKey));
            QVERIFY(p);
            got += p->bytes;
            last << p->last;
        }
        QCOMPARE(last, (QList<bool>{false, false, true}));
        QCOMPARE(got, picture);
        QVERIFY(rig.host.take().isEmpty());
    }

    void modelName_data()
    {
        QTest::addColumn<QByteArray>("reported");
        QTest::addColumn<int>("replyBytes");  // the reply holds only so many data bytes; -1 all eight
        QTest::addColumn<QString>("name");
        QTest::newRow("eight characters") << QByteArray("ABCDEFGH") << -1 << "ABCDEFGH";
        // The length is given because the text holds a 0 byte, at which the constructor would
        // otherwise stop; X9 behind it must not reach the name.
        QTest::newRow("ends at the first 0") << QByteArray("J3\0X9", 5) << -1 << "J3";
        QTest::newRow("first byte 0") << QByteArray("\0ZK", 3) << -1 << "";
        QTest::newRow("a shorter answer with its 0") << QByteArray("X24") << 4 << "X24";
        // Cut to four bytes and without a 0 to end it, the name ends where the data does.
        QTest::newRow("a shorter answer, read to its end") << QByteArray("QY94ABCD") << 4 << "QY94";
    }
    void modelName()
    {
        QFETCH(QByteArray, reported);
        QFETCH(int, replyBytes);
        QFETCH(QString, name);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.terminal().setModel(reported);
        if (replyBytes >= 0)
            rig.terminal().setFault({sim::Fault::ShortData, replyBytes, -1, 0x48});
        // Left-overs of an earlier terminal. The read has to replace the name, even by an empty
        // one, and to clear the flag for these models.
        rig.machine().ModelName = QStringLiteral("earlier");
        rig.machine().UseTemplate1 = true;
        QVERIFY(GetModelName(*rig.s, kCaption, kMachine));
        QCOMPARE(rig.machine().ModelName, name);
        QVERIFY(!rig.machine().UseTemplate1);
    }

    void modelIsCachedInTheRow()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.terminal().setModel("ZK9444");
        TerminalCache row;
        QVERIFY(GetModelCached(*rig.s, row, kCaption, kMachine));
        // Answered from the row that the first call filled, so the terminal hears one request for
        // the two calls.
        QVERIFY(GetModelCached(*rig.s, row, kCaption, kMachine));
        QCOMPARE(rig.heard(), 1);
        QCOMPARE(row.model, QStringLiteral("ZK9444"));
        QCOMPARE(rig.machine().ModelName, QStringLiteral("ZK9444"));

        // Another row served on the same link asks its own terminal.
        TerminalCache other{QStringLiteral("J3"), {}};
        // The row brings its model along, so nothing is sent, yet the link's current model has to
        // change to it: the link is shared and the row is not.
        QVERIFY(GetModelCached(*rig.s, other, kCaption, kMachine));
        QCOMPARE(rig.machine().ModelName, QStringLiteral("J3"));
        QCOMPARE(rig.heard(), 1);
    }

    void failedModelReadAsksAgain()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        rig.machine().ModelName = QStringLiteral("J3");
        // The fault lasts for one reply, so the second attempt further down gets its answer.
        rig.terminal().setFault({sim::Fault::NoReply, 0, 1});
        TerminalCache row;
        QVERIFY(!GetModelCached(*rig.s, row, kCaption, kMachine));
        QVERIFY(row.model.isEmpty());
        // The capability tests must not go by the model of an earlier terminal.
        QVERIFY(rig.machine().ModelName.isEmpty());
        QCOMPARE(rig.host.take(), QStringList{kStamp + kCaption + QStringLiteral("获取终端型号失败")});
        QVERIFY(GetModelCached(*rig.s, row, kCaption, kMachine));
        // The model the simulator reports when no test has set another.
        QCOMPARE(row.model, QStringLiteral("X628"));
        // Two requests: a failed read leaves the row empty, so the next call asks the terminal
        // again.
        QCOMPARE(rig.heard(), 2);
    }

    void firmwareVersionBlock()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Version text, basic parameters, an unused byte, the further version byte.
        rig.terminal().setFirmware(QByteArray("V1.02.7F") + Bytes("11 22 33 44 55 66 77 88 99 0A"));
        QByteArray block;
        QVERIFY(GetFirmwareVersion(*rig.s, kCaption, block, kMachine));
        // The reply is rearranged: the eight characters of the version, then its last byte 0A as
        // the two characters "0A", then the eight parameter bytes. The 99 between them is dropped,
        // and the block comes to 8 + 2 + 8 = 18 bytes.
        QCOMPARE(Hex(block), Hex(QByteArray("V1.02.7F0A") + Bytes("11 22 33 44 55 66 77 88")));
        QCOMPARE(rig.machine().FirmwareVersion, QStringLiteral("V1.02.7F"));
        // Bytes 6 and 7 are "7F", which sorts before "80".
        QVERIFY(!rig.machine().RecTimeSeconds);
    }

    // The record-time rule from a cached block: the model's feature 11, else
    // the two characters at bytes 6 and 7 compared as text with "80".
    void recTimeFromTheCache_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("cached");
        QTest::addColumn<bool>("seconds");
        QTest::newRow("7F") << "X628" << QByteArray("V2.08.7F12") << false;
        QTest::newRow("80") << "X628" << QByteArray("V2.08.8012") << true;
        // "A0" sorts after "80" because the character A follows the digits; it is a comparison of
        // text, so no number has to be parsed.
        QTest::newRow("A0") << "X628" << QByteArray("V2.08.A012") << true;
        // By its text "00" the block would give false, so the result here comes from the model.
        QTest::newRow("feature 11 whatever the block") << "J3" << QByteArray("V2.08.0012") << true;
        QTest::newRow("0 bytes in the block") << "X628" << QByteArray("V2\0\0\0\0\0\0\0\0", 10) << false;
    }
    void recTimeFromTheCache()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, cached);
        QFETCH(bool, seconds);
        Rig rig;
        QVERIFY(rig.setUp());
        TerminalCache row{model, QString::fromLatin1(cached)};
        // A filler in the eighteen bytes shows which of them the routine touches: the ten from the
        // cache and not the parameter bytes after them.
        QByteArray block(18, char(0x55));
        // Comes first because it makes the row's model the current one, and the rule for the
        // record time looks at the model before the version.
        QVERIFY(GetModelCached(*rig.s, row, kCaption, kMachine));
        // Set to the opposite of what is expected, so the test passes only if the call itself sets
        // the flag.
        rig.machine().RecTimeSeconds = !seconds;
        QVERIFY(GetFirmwareCached(*rig.s, row, kCaption, block, kMachine));
        QCOMPARE(rig.heard(), 0);
        QCOMPARE(rig.machine().RecTimeSeconds, seconds);
        QCOMPARE(Hex(block.first(10)), Hex(cached));
        QCOMPARE(Hex(block.sliced(10)), Hex(QByteArray(8, char(0x55))));
        QCOMPARE(rig.machine().FirmwareVersion, QString::fromLatin1(cached.first(8)));
    }

    void firmwareIsCachedWithItsZeroBytes()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // The literal is split because "\03" would be read as a single octal escape, and its
        // length is given because it holds 0 bytes.
        const QByteArray text("V\0" "3.0\0" "80", 8);
        // Eighteen bytes again: eight of text, nine zeros and the last byte, 02, which the cache
        // holds as the characters "02".
        rig.terminal().setFirmware(text + QByteArray(9, char(0)) + QByteArray(1, char(0x02)));
        TerminalCache row;
        QByteArray block;
        QVERIFY(GetModelCached(*rig.s, row, kCaption, kMachine));
        QVERIFY(GetFirmwareCached(*rig.s, row, kCaption, block, kMachine));
        QCOMPARE(rig.heard(), 2);
        // Ten characters, 0 bytes included. Ended at the first 0, the cached version would be just
        // "V", and the characters at 6 and 7 would be lost.
        QCOMPARE(row.version.size(), 10);
        QCOMPARE(Hex(row.version.toLatin1()), Hex(text + "02"));
        QVERIFY(rig.machine().RecTimeSeconds);

        // Read back from the cache unchanged, with nothing sent.
        rig.machine().FirmwareVersion.clear();
        QByteArray again;
        QVERIFY(GetFirmwareCached(*rig.s, row, kCaption, again, kMachine));
        QCOMPARE(rig.heard(), 2);
        // The first ten bytes are all that can be compared: the row holds the version text and not
        // the parameter bytes.
        QCOMPARE(Hex(again.first(10)), Hex(block.first(10)));
        QCOMPARE(rig.machine().FirmwareVersion.toLatin1(), text);
    }

    // Each terminal is served with its own version, never with one left from
    // the terminal before it.
    void versionBelongsToTheTerminalServed()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        TerminalCache first{QStringLiteral("X628"), QStringLiteral("02.07.8012")};
        QByteArray block;
        QVERIFY(GetFirmwareCached(*rig.s, first, kCaption, block, kMachine));
        QCOMPARE(rig.machine().FirmwareVersion, QStringLiteral("02.07.80"));

        rig.terminal().setFault({sim::Fault::NoReply, 0, -1});
        TerminalCache second{QStringLiteral("X628"), {}};
        // A known content, to show that a failed read leaves the caller's block alone.
        QByteArray secondBlock = Bytes("01");
        QVERIFY(!GetFirmwareCached(*rig.s, second, kCaption, secondBlock, kMachine));
        QVERIFY(second.version.isEmpty());
        QCOMPARE(Hex(secondBlock), Hex(Bytes("01")));
        // The version of the first terminal must be gone even though the second one did not
        // answer. Otherwise its records would be read by the first one's time rule, which the "80"
        // in 02.07.8012 had switched on.
        QVERIFY(rig.machine().FirmwareVersion.isEmpty());
        QVERIFY(!rig.machine().RecTimeSeconds);
        QCOMPARE(rig.host.take(), QStringList{kStamp + kCaption + QStringLiteral("获取终端参数失败")});

        // The next call asks again and fills the cache.
        rig.terminal().setFault({});
        // The failure left the row without a version, so this call goes to the terminal, which
        // answers with the simulator's default version.
        QVERIFY(GetFirmwareCached(*rig.s, second, kCaption, secondBlock, kMachine));
        QCOMPARE(second.version, QStringLiteral("V2.08.8012"));
        QCOMPARE(rig.machine().FirmwareVersion, QStringLiteral("V2.08.80"));
    }

    void machineNumberText_data()
    {
        QTest::addColumn<bool>("ex");
        QTest::addColumn<quint32>("machine");
        QTest::addColumn<QString>("text");
        // Read as a signed number, the four bytes would give -1.
        QTest::newRow("all bits set is never negative") << false << 0xFFFFFFFFu << "4294967295";
        // 01 02 03 04 is 16909060; taken in the reverse order it would be 67305985.
        QTest::newRow("most significant byte first") << false << 0x01020304u << "16909060";
        QTest::newRow("Ex: all bits set") << true << 0xFFFFFFFFu << "4294967295";
        QTest::newRow("Ex: one") << true << 1u << "1";
    }
    void machineNumberText()
    {
        QFETCH(bool, ex);
        QFETCH(quint32, machine);
        QFETCH(QString, text);
        Rig rig;
        // The terminal gets the very number the request is addressed to, as it does not answer to
        // another.
        QVERIFY(rig.setUp(machine));
        QString got = QStringLiteral("unchanged");
        QVERIFY(ex ? GetMachineSIDEx(*rig.s, kCaption, got, machine) : GetMachineSID(*rig.s, kCaption, got, machine));
        QCOMPARE(got, text);
        QVERIFY(rig.host.take().isEmpty());

        // Three of the four bytes: the number must be refused as a whole, and the caller's text
        // must stay.
        rig.terminal().setFault({sim::Fault::ShortData, 3, -1});
        got = QStringLiteral("unchanged");
        QVERIFY(!(ex ? GetMachineSIDEx(*rig.s, kCaption, got, machine) : GetMachineSID(*rig.s, kCaption, got, machine)));
        QCOMPARE(got, QStringLiteral("unchanged"));
    }

    void machineNumberChanges_data()
    {
        QTest::addColumn<bool>("ex");
        QTest::newRow("0x47") << false;
        QTest::newRow("0x75") << true;
    }
    void machineNumberChanges()
    {
        QFETCH(bool, ex);
        Rig rig;
        QVERIFY(rig.setUp(5));
        // The highest number that fits. The type is 64 bits wide, as the routine takes numbers
        // beyond 32 bits in order to refuse them.
        const qint64 next = 0xFFFFFFFFLL;
        QVERIFY(ex ? SetMachineSIDEx(*rig.s, kCaption, 5, next) : SetMachineSID(*rig.s, kCaption, 5, next));
        QCOMPARE(rig.lastWire(), QByteArray(ex ? "75 00 04 FF FF FF FF" : "47 00 04 FF FF FF FF"));
        // The frame is still addressed to the old number 5; the new one travels in the data.
        QCOMPARE(Hex(QByteArrayView(rig.lastFrame()).first(5)), QByteArray("A5 00 00 00 05"));
        QCOMPARE(rig.terminal().machine(), 0xFFFFFFFFu);
        QCOMPARE(rig.host.take(), QStringList{kStamp + kCaption + QStringLiteral("设置机器号成功！")});
        // The terminal now answers to its new number only.
        QString text;
        QVERIFY(GetMachineSID(*rig.s, kCaption, text, next));
        QCOMPARE(text, QStringLiteral("4294967295"));
        // Fails for want of a reply. A caller therefore has to switch to the new number as soon as
        // the change has succeeded.
        QVERIFY(!GetMachineSID(*rig.s, kCaption, text, 5));
    }

    void serialText_data()
    {
        QTest::addColumn<QByteArray>("reported");
        QTest::addColumn<int>("replyBytes");  // the reply holds only so many data bytes; -1 all sixteen
        QTest::addColumn<QString>("text");
        QTest::newRow("sixteen characters") << QByteArray("0123456789ABCDEF") << -1 << "0123456789ABCDEF";
        // The length 8 carries the text past its 0 byte; XYZ behind it must not appear.
        QTest::newRow("bytes after the first 0 are ignored") << QByteArray("AB12\0XYZ", 8) << -1 << "AB12";
        QTest::newRow("empty") << QByteArray() << -1 << "";
        QTest::newRow("a shorter answer with its 0") << QByteArray("SN42") << 5 << "SN42";
        // Six bytes without a 0 are taken as they are: the text ends with the data and is not
        // treated as too short.
        QTest::newRow("a shorter answer, read to its end") << QByteArray("0123456789ABCDEF") << 6 << "012345";
    }
    void serialText()
    {
        QFETCH(QByteArray, reported);
        QFETCH(int, replyBytes);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.terminal().info().setSerial(reported);
        if (replyBytes >= 0)
            rig.terminal().setFault({sim::Fault::ShortData, replyBytes, -1, 0x24});
        // A start value that no row expects, so the "empty" row shows that an empty text is really
        // written.
        QString got = QStringLiteral("unchanged");
        QVERIFY(GetSerialText(*rig.s, kCaption, got, kMachine));
        QCOMPARE(got, text);
    }
};

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
