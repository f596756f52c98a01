// The status switch and status list routines against the terminal simulator
// over TCP: the bytes they send, what they make of the replies, their log
// lines, the narrow and wide list forms with their 10-byte cuts, and what the
// simulated terminal then holds.

#include "CodePage.h"
#include "CommandRigs.h"
#include "InfoCommands.h"
#include "SimFrame.h"
#include "StatusCommands.h"
#include "areas/StatusArea.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QTest>

#include <map>

using namespace quorvel;
using testing::Bytes;
using testing::Hex;

// The data tables carry these types in QVariant columns, which requires them to be registered as
// metatypes. The macro has to stand outside any namespace and ahead of the first addColumn or
// QFETCH that names the type.
Q_DECLARE_METATYPE(sim::Fault::Kind)
Q_DECLARE_METATYPE(CommandFailure)
Q_DECLARE_METATYPE(quorvel::StatusTexts)

namespace {

// Taken from the gate rig, so that the lines Rig::line builds match what the routines log for this
// machine and caption.
constexpr quint32 kMachine = testing::kGateMachine;
const QString kCaption = testing::kGateCaption;

// GBK is requested by name because QStringConverter has no constant for it. The Chinese characters
// used here take two bytes each, so five of them fill a 10-byte text.
QByteArray Gbk(const QString& s)
{
    QStringEncoder e("GBK");
    return e.encode(s);
}

QByteArray Utf16BE(const QString& s)
{
    QByteArray out;
    // High byte first, with no byte order mark and no terminator: U+4E0A becomes 4E 0A. It works
    // on UTF-16 units, two bytes each.
    for (QChar c : s) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

// A list block written from the layout: the count, then each entry's bytes at
// 1 + size * index, the rest 0.
QByteArray ListBlock(qsizetype total, qsizetype entrySize, int count, const std::map<int, QByteArray>& entries)
{
    QByteArray b(total, char(0));
    b[0] = char(count);
    // replace() overwrites as many bytes as it puts in, so the block keeps its size as long as the
    // entry fits. Entry 15 of the narrow form starts at 151 and ends at 160, the last byte. An
    // entry longer than its slot would spill into the next one.
    for (const auto& [i, bytes] : entries)
        b.replace(1 + entrySize * i, bytes.size(), bytes);
    return b;
}

// 161 bytes: the count and 16 entries of 10 bytes.
QByteArray Narrow(int count, const std::map<int, QByteArray>& entries)
{
    return ListBlock(161, 10, count, entries);
}

// 321 bytes: the count and 16 entries of 20 bytes, room for ten UTF-16 units each.
QByteArray Wide(int count, const std::map<int, QByteArray>& entries)
{
    return ListBlock(321, 20, count, entries);
}

// An 18-byte version block with the given version text.
QByteArray VersionBlock(const QByteArray& version)
{
    // 8 bytes of text, 8 of FF, then 00 and 12. leftJustified pads a short text but does not cut a
    // long one, so a version of more than 8 characters would push the rest out of place.
    return version.leftJustified(8, char(0)) + QByteArray(8, char(0xFF)) + QByteArray(1, 0) + QByteArray(1, char(0x12));
}

using Texts = std::map<int, QString>;

// A status whose text is its own number counts as not customised, so this is the neutral list. The
// changes are laid over it afterwards, and each one that differs from its number and is not empty
// is a customised text.
StatusTexts OwnNumbers(const Texts& changed = {})
{
    StatusTexts t;
    for (int i = 0; i < kStatusCount; ++i)
        t[size_t(i)] = QString::number(i);
    for (const auto& [i, text] : changed)
        t[size_t(i)] = text;
    return t;
}

// days[1] is Tuesday, so the week starts with Monday at 0. The four numbers are the start hour and
// minute, then the end hour and minute: 13:05 to 18:00.
StatusSwitchEntry TuesdayEntry()
{
    StatusSwitchEntry e;
    e.number = 16;
    e.days[1] = {13, 5, 18, 0};
    e.status = 1;
    return e;
}

struct Rig : testing::GateRig {
    sim::StatusArea& statuses() { return terminal().area<sim::StatusArea>(); }
    // The model and version of the terminal, read as a batch reads them.
    bool identify()
    {
        // The block itself is thrown away; what matters is what the two reads leave behind in the
        // session. SetStatusList has no parameter for model or version, so this has to run before
        // it for the right list form to be chosen.
        QByteArray block;
        return GetModelName(*s, kCaption, kMachine) && GetFirmwareVersion(*s, kCaption, block, kMachine);
    }
};

}  // namespace

// Every slot that talks to a terminal starts its own rig and simulator, so stored entries, faults
// and log lines do not carry over. The one thing shared is the language code page set in
// initTestCase.
class TestStatusCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The wide form measures its texts in the ANSI code page: GBK here.
        SetLanguageCodePage(936);
        // A skip inside initTestCase skips the whole class. Under another code page the GBK byte
        // counts in the tables below would not hold.
        if (AnsiCodePage() != 936)
            QSKIP("the locale names another ANSI code page");
    }

    // Entry 16, Tuesday 13:05 to 18:00, status 1: the request bytes, what the
    // terminal keeps, and the same entry read back.
    void switchEntryRoundTrip()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        QVERIFY(SetStatusSwitch(*rig.s, kCaption, TuesdayEntry(), kMachine));
        // Command 21, then length 00 1E, which is 30: the entry number 10 (16), 28 bytes for seven
        // days of four, and the status. Monday's four zeros come first, then 0D 05 12 00 for 13:05
        // to 18:00.
        QCOMPARE(rig.lastWire(), QByteArray("21 00 1E 10 00 00 00 00 0D 05 12 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                            "00 00 00 00 00 00 00 00 01"));
        // The terminal keeps 29 bytes, the request without its entry number: 4 for Monday, 4 for
        // Tuesday, 20 for the other five days and 1 for the status.
        QCOMPARE(Hex(rig.statuses().switchEntry(16)),
                 Hex(QByteArray(4, 0) + Bytes("0D 05 12 00") + QByteArray(20, 0) + Bytes("01")));
        QCOMPARE(rig.host.take(), QStringList{Rig::line(QStringLiteral("设置考勤状态切换成功"))});

        StatusSwitchEntry read;
        // Cleared so that the comparison with entry 16 below holds only if the read fills in the
        // number itself.
        read.number = 0;
        QVERIFY(GetStatusSwitch(*rig.s, kCaption, 16, read, kMachine));
        QCOMPARE(rig.lastWire(), QByteArray("20 00 01 10"));
        QVERIFY(read == TuesdayEntry());
        QCOMPARE(rig.host.take(), QStringList{Rig::line(QStringLiteral("获取考勤状态切换设置成功"))});
    }

    // A read takes every byte as the terminal holds it; only the dialog judges the times.
    void switchReadKeepsTheTerminalsBytes()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Monday is 08:00 to 12:30, the next five days are zero, and Sunday's 19 3D 17 3B reads
        // 25:61 to 23:59, a time no clock shows.
        rig.statuses().setSwitchEntry(3, Bytes("08 00 0C 1E") + QByteArray(20, 0) + Bytes("19 3D 17 3B") + Bytes("05"));
        StatusSwitchEntry e;
        QVERIFY(GetStatusSwitch(*rig.s, kCaption, 3, e, kMachine));
        QCOMPARE(rig.lastWire(), QByteArray("20 00 01 03"));
        QCOMPARE(e.number, 3);
        QVERIFY(e.days[0] == (StatusSwitchDay{8, 0, 12, 30}));
        QVERIFY(e.days[6] == (StatusSwitchDay{25, 61, 23, 59}));
        // valid() is a separate question put to a day; the read above succeeded although Sunday's
        // answer is no.
        QVERIFY(!e.days[6].valid() && e.days[0].valid());
        QCOMPARE(e.status, 5);
    }

    void switchFailures_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("status");
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<CommandFailure>("failure");
        QTest::addColumn<int>("sent");
        using F = sim::Fault;
        for (bool write : {false, true}) {
            const QByteArray what = write ? "set/" : "get/";
            // The last column is the number of requests the terminal hears. One means that a
            // failed exchange is not repeated, zero that the input was turned down before anything
            // was sent.
            QTest::newRow(what + "no reply") << write << 16 << 1 << F::NoReply << 0 << CommandFailure::NoReply << 1;
            QTest::newRow(what + "wrong code") << write << 16 << 1 << F::WrongCode << 2 << CommandFailure::WrongReply << 1;
            QTest::newRow(what + "status 1") << write << 16 << 1 << F::Status << 1 << CommandFailure::BadStatus << 1;
            // Entry numbers run from 1 to 16, so 0 and 17 are the nearest values outside, for
            // reading as well as writing.
            QTest::newRow(what + "entry 0 is not sent") << write << 0 << 1 << F::None << 0 << CommandFailure::BadInput << 0;
            QTest::newRow(what + "entry 17 is not sent") << write << 17 << 1 << F::None << 0 << CommandFailure::BadInput << 0;
        }
        // A switch entry is 29 bytes, so 28 is the closest reply that is too short. The row after
        // it tries status 16, just past the last of the 16 statuses counted from 0.
        QTest::newRow("get/28 bytes of 29") << false << 2 << 0 << F::ShortData << 28 << CommandFailure::ShortReply << 1;
        QTest::newRow("set/status 16 is not sent") << true << 2 << 16 << F::None << 0 << CommandFailure::BadInput << 0;
    }
    void switchFailures()
    {
        QFETCH(bool, write);
        QFETCH(int, number);
        QFETCH(int, status);
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(CommandFailure, failure);
        QFETCH(int, sent);
        Rig rig;
        QVERIFY(rig.setUp());
        // Entry 2 gets bytes that differ from the caller's entry, so the short read would show if
        // it stored any of them.
        rig.statuses().setSwitchEntry(2, QByteArray(29, 7));
        rig.terminal().setFault({fault, value, -1});
        StatusSwitchEntry e = TuesdayEntry();
        e.number = number;
        e.status = status;
        // The same variable is the input of a write and the target of a read, so its state is kept
        // for the comparison after the failure.
        StatusSwitchEntry before = e;
        const bool ok = write ? SetStatusSwitch(*rig.s, kCaption, e, kMachine)
                              : GetStatusSwitch(*rig.s, kCaption, number, e, kMachine);
        QVERIFY(!ok);
        QCOMPARE(rig.s->lastFailure(), failure);
        QCOMPARE(rig.heard(), sent);
        QVERIFY(e == before);  // nothing taken from a failed read
        // One text for each direction, whatever the cause; the cause itself is found in
        // lastFailure(). Input that is not sent logs the same line.
        const QString text = write ? QStringLiteral("设置考勤状态切换失败") : QStringLiteral("获取考勤状态切换设置失败");
        QCOMPARE(rig.host.take(), QStringList{Rig::line(text)});
    }

    // The list's form follows the served terminal's model and version; its
    // count is the last customised status; texts are cut to 10 bytes.
    void setStatusList_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<StatusTexts>("texts");
        QTest::addColumn<QByteArray>("data");

        // The count is the highest customised index plus one, here 3 + 1. Statuses 0 to 2 lie
        // within the count, but their entries stay zero.
        QTest::newRow("only status 3 customised gives count 4")
            << QByteArray("X628") << QByteArray("V1.01.02") << OwnNumbers({{3, "Overtime"}})
            << Narrow(4, {{3, "Overtime"}});
        QTest::newRow("every text its own number gives count 0")
            << QByteArray("X628") << QByteArray("V1.01.02") << OwnNumbers() << Narrow(0, {});
        // Status 5 is blank and does not raise the count, so status 2 is the last customised one
        // and the count is 3.
        QTest::newRow("an empty text is not customised")
            << QByteArray("X628") << QByteArray("V1.01.02") << OwnNumbers({{2, "Out"}, {5, ""}})
            << Narrow(3, {{2, "Out"}});
        QTest::newRow("narrow: 12 characters cut to 10 bytes")
            << QByteArray("X628") << QByteArray("V1.01.02") << OwnNumbers({{0, "ABCDEFGHIJKL"}})
            << Narrow(1, {{0, "ABCDEFGHIJ"}});
        // Six characters make 12 GBK bytes; the first five fill the 10 exactly.
        QTest::newRow("narrow: GBK texts cut to 10 bytes")
            << QByteArray("X628") << QByteArray("V1.01.02") << OwnNumbers({{1, QStringLiteral("上班签到打卡")}})
            << Narrow(2, {{1, Gbk(QStringLiteral("上班签到打"))}});
        // In UTF-8 each of these characters takes three bytes. Three make 9 and a fourth would
        // need 12, so the tenth byte stays 0 instead of holding a piece of a character. Index 15
        // also gives the highest count, 16.
        QTest::newRow("narrow: UTF-8 texts (J3) cut on a character")
            << QByteArray("J3") << QByteArray("V2.08.80") << OwnNumbers({{15, QStringLiteral("上班签到")}})
            << Narrow(16, {{15, QStringLiteral("上班签").toUtf8()}});
        // The same version with model X628 gives the wide form in the next row, so here the model
        // decides.
        QTest::newRow("narrow for an X8 model whatever its version")
            << QByteArray("X8K") << QByteArray("V2.08.80") << OwnNumbers({{4, "ABC"}}) << Narrow(5, {{4, "ABC"}});
        QTest::newRow("wide: 12 characters cut to 10")
            << QByteArray("X628") << QByteArray("V2.08.80") << OwnNumbers({{0, "ABCDEFGHIJKL"}})
            << Wide(1, {{0, Utf16BE("ABCDEFGHIJ")}});
        // The limit is measured in GBK but the text is sent as UTF-16: five characters are 10 GBK
        // bytes and also 10 of the 20 bytes in the slot. Status 2 holds its own number, so the
        // count stays at 2.
        QTest::newRow("wide: the characters that fit 10 GBK bytes")
            << QByteArray("X628") << QByteArray("V2.08.80") << OwnNumbers({{1, QStringLiteral("上班签到打卡")}, {2, "2"}})
            << Wide(2, {{1, Utf16BE(QStringLiteral("上班签到打"))}});
    }
    void setStatusList()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, version);
        QFETCH(StatusTexts, texts);
        QFETCH(QByteArray, data);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.terminal().setModel(model);
        rig.terminal().setFirmware(VersionBlock(version));
        // The simulated terminal takes only its own form.
        rig.statuses().setForm(data.size() == 161 ? sim::StatusArea::Form::Narrow : sim::StatusArea::Form::Wide);
        // Has to come after setModel and setFirmware, or the session would know the simulator's
        // earlier identity and might choose the other form.
        QVERIFY(rig.identify());

        QVERIFY(SetStatusList(*rig.s, kCaption, texts, kMachine));
        // Command 71 with the length high byte first: 161 is 00 A1, 321 is 01 41.
        const QByteArray length = data.size() == 161 ? "71 00 A1 " : "71 01 41 ";
        QCOMPARE(rig.lastWire(), length + Hex(data));
        QCOMPARE(Hex(rig.statuses().statusList()), Hex(data));
        QCOMPARE(rig.host.take(), QStringList{Rig::line(QStringLiteral("设置终端状态列表成功"))});
    }

    void setStatusListFails()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        QVERIFY(rig.identify());
        // Set after identify, so that the fault meets the list write and not the two reads before
        // it.
        rig.terminal().setFault({sim::Fault::Status, 1, -1});
        QVERIFY(!SetStatusList(*rig.s, kCaption, OwnNumbers({{0, "In"}}), kMachine));
        QCOMPARE(rig.s->lastFailure(), CommandFailure::BadStatus);
        QCOMPARE(rig.host.take(), QStringList{Rig::line(QStringLiteral("设置终端状态列表失败"))});
    }

    void getStatusList_data()
    {
        QTest::addColumn<QByteArray>("held");   // the terminal's list block
        QTest::addColumn<QByteArray>("block");  // what the program makes of it
        // Entry 0 fills all ten bytes and leaves no zero at its end. Entry 15, at 151 to 160, is
        // then overwritten with FF, which is no text at all; both must come back byte for byte.
        QByteArray full = Narrow(16, {{0, "ABCDEFGHIJ"}, {7, Gbk(QStringLiteral("加班"))}});
        full.replace(151, 10, QByteArray(10, char(0xFF)));
        QTest::newRow("narrow: copied unchanged, tenth bytes too") << full << full;
        // Converting from the wide form keeps at most 9 bytes, so the tenth is left as a zero. The
        // letter J is lost here, whereas the narrow block above keeps it.
        QTest::newRow("wide: 10 characters give 9 bytes")
            << Wide(3, {{0, Utf16BE("ABCDEFGHIJ")}}) << Narrow(3, {{0, "ABCDEFGHI"}});
        // The fifth character would bring the text to 10 GBK bytes, one over the 9, so four
        // characters and 8 bytes remain.
        QTest::newRow("wide: GBK cut on a character")
            << Wide(16, {{2, Utf16BE(QStringLiteral("上班签到打卡"))}, {15, Utf16BE(QStringLiteral("加班"))}})
            << Narrow(16, {{2, Gbk(QStringLiteral("上班签到"))}, {15, Gbk(QStringLiteral("加班"))}});
    }
    void getStatusList()
    {
        QFETCH(QByteArray, held);
        QFETCH(QByteArray, block);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.statuses().setStatusList(held);
        QByteArray got;
        // identify() is not called here: the caller gets the 161-byte narrow layout with GBK texts
        // for either form the terminal holds.
        QVERIFY(GetStatusList(*rig.s, kCaption, got, kMachine));
        QCOMPARE(rig.lastWire(), QByteArray("70 00 00"));
        QCOMPARE(Hex(got), Hex(block));
        // A successful list read logs nothing, unlike a read of a switch entry.
        QVERIFY(rig.host.take().isEmpty());
    }

    void getStatusListFails_data()
    {
        QTest::addColumn<sim::Fault::Kind>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<CommandFailure>("failure");
        QTest::newRow("no reply") << sim::Fault::NoReply << 0 << CommandFailure::NoReply;
        QTest::newRow("status 1") << sim::Fault::Status << 1 << CommandFailure::BadStatus;
        // Each length is one byte below a full form, 161 or 321. The 320 bytes are more than a
        // narrow list needs and must still be refused, not read as a narrow list with a tail.
        QTest::newRow("a list of 160 bytes") << sim::Fault::ShortData << 160 << CommandFailure::ShortReply;
        QTest::newRow("a list of 320 bytes") << sim::Fault::ShortData << 320 << CommandFailure::ShortReply;
    }
    void getStatusListFails()
    {
        QFETCH(sim::Fault::Kind, fault);
        QFETCH(int, value);
        QFETCH(CommandFailure, failure);
        Rig rig;
        QVERIFY(rig.setUp());
        // The wide form gives the simulator 321 bytes to shorten, enough for both the 160 and the
        // 320 row.
        rig.statuses().setForm(sim::StatusArea::Form::Wide);
        rig.terminal().setFault({fault, value, -1});
        // Recognisable content, so that a failed read that cleared or partly filled the caller's
        // block would be noticed.
        QByteArray block("untouched");
        QVERIFY(!GetStatusList(*rig.s, kCaption, block, kMachine));
        QCOMPARE(rig.s->lastFailure(), failure);
        QCOMPARE(block, QByteArray("untouched"));
        QCOMPARE(rig.host.take(), QStringList{Rig::line(QStringLiteral("获取终端状态列表失败"))});
    }

    // What a state file gives the terminal is what the routines read.
    void stateFileKeys()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Covers both keys at once: a wide list with three texts, and switch entry 2 with two of
        // its seven days given. The hour 25 is deliberate, since a state file may hold any byte
        // value.
        const QByteArray json = R"({
            "statusList": {"form": "wide", "texts": ["上班", "下班", "外出"], "count": 3},
            "statusSwitch": [{"entry": 2, "status": 4, "days": ["08:00-12:00", "25:00-18:00"]}]
        })";
        QString error;
        QVERIFY2(rig.terminal().load(QJsonDocument::fromJson(json).object(), &error), qPrintable(error));
        QVERIFY(!rig.statuses().narrow());
        QCOMPARE(rig.statuses().statusText(2), QStringLiteral("外出"));
        QByteArray block;
        QVERIFY(GetStatusList(*rig.s, kCaption, block, kMachine));
        // The wide texts arrive converted to GBK in the narrow layout, with the count of 3 from
        // the state file.
        QCOMPARE(Hex(block), Hex(Narrow(3, {{0, Gbk(QStringLiteral("上班"))},
                                            {1, Gbk(QStringLiteral("下班"))},
                                            {2, Gbk(QStringLiteral("外出"))}})));
        StatusSwitchEntry e;
        QVERIFY(GetStatusSwitch(*rig.s, kCaption, 2, e, kMachine));
        QVERIFY(e.days[0] == (StatusSwitchDay{8, 0, 12, 0}));
        QVERIFY(e.days[1] == (StatusSwitchDay{25, 0, 18, 0}));
        QCOMPARE(e.status, 4);

        // "8-12" has no minutes, so loading fails. The error names the place by position in the
        // arrays, counted from 0, and not by the entry number 1.
        QVERIFY(!rig.terminal().load(QJsonDocument::fromJson(R"({"statusSwitch": [{"entry": 1, "days": ["8-12"]}]})")
                                         .object(),
                                     &error));
        QCOMPARE(error, QStringLiteral("statusSwitch[0].days[0]: \"HH:MM-HH:MM\", each number 0 to 255"));
    }
};

// No GUI is needed; the QCoreApplication it creates supplies what the sockets to the simulated
// terminal rely on.
QTEST_GUILESS_MAIN(TestStatusCommands)
#include "tst_statuscommands.moc"
