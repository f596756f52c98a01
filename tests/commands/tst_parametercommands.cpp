// The terminal parameter commands against the terminal simulator over TCP:
// the bytes each routine sends, what it makes of the reply, its log lines, the
// commands SetTerminalParams chooses by family, model and firmware, and the
// exchange log, which never shows the management password.

#include "CodePage.h"
#include "ExchangeTable.h"
#include "InfoCommands.h"
#include "PackedCode.h"
#include "ParameterCommands.h"
#include "SimFrame.h"
#include "VerifyMode.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

using namespace quorvel;
using testing::Bytes;
using testing::Hex;

namespace {

// Four different bytes, so a wrong byte order would show in the frame, where the number stands as
// 0A 0B 0C 0D.
constexpr quint32 kMachine = 0x0A0B0C0D;
const QString kCaption = QStringLiteral("5[Hall]");
// Must stay the same moment as the clock given to TcpRig in the Rig constructor, or the expected
// log lines no longer match.
const QString kStamp = QStringLiteral("[2024-03-09 08:05:07]");

// The shared TCP rig with a clock that stands still and this file's machine number, plus two views
// of the requests the simulator recorded.
struct Rig : testing::TcpRig {
    Rig() : TcpRig(QDateTime(QDate(2024, 3, 9), QTime(8, 5, 7))) {}
    bool setUp() { return TcpRig::setUp(kMachine); }
    sim::ParameterArea& params() { return terminal().parameters(); }
    // The command codes the terminal heard, in order.
    QList<int> commands()
    {
        QList<int> out;
        for (const sim::Request& r : terminal().requests())
            out << r.command;
        return out;
    }
    // Gives the data of the first request with this command, as spaced hexadecimal. A command that
    // was never sent gives an empty array, so a comparison with expected bytes fails instead of
    // passing unnoticed.
    QByteArray dataOf(quint8 command)
    {
        for (const sim::Request& r : terminal().requests()) {
            if (r.command == command)
                return Hex(r.data);
        }
        return {};
    }
};

using testing::TextRef;

using Routine = std::function<bool(CommandSession&)>;

// A routine with fixed arguments, the bytes it sends (command, length, data),
// its texts, the reply data it decodes, and whether it tests the reply status.
struct Case {
    // Also the key by which CaseOf finds the case again from a row of the data table, so it must
    // be unique in the list.
    const char* routine;
    Routine run;
    QByteArray wire;
    // An empty TextRef stands for an outcome that writes no line to the host, as with both
    // outcomes of SetBasicParams.
    TextRef success;
    TextRef failure;
    // 0 for the cases that write, since they take nothing from the reply's data.
    int decoded;
    // False for the two card-number routines, whose expected outcome does not depend on the status
    // byte.
    bool checksStatus = true;
};

// The name has bytes 0 to 49, room for 25 UTF-16 units, the address bytes 50 to 149, room for 50,
// and the tax number starts at 150. The length 01 40 is 320.
const QByteArray kVendorWire = [] {
    // "AB" and "街1" as UTF-16 big-endian, the tax number as bytes, zeros to 320.
    QByteArray d(320, 0);
    // The replaced range and the new bytes are equally long in these three calls. Otherwise the
    // array would grow or shrink and the later fields would move.
    d.replace(0, 4, Bytes("00 41 00 42"));
    d.replace(50, 4, Bytes("88 57 00 31"));
    d.replace(150, 3, "T-9");
    return "7B 01 40 " + Hex(d);
}();

const QList<Case>& Cases()
{
    // Built at the first call and kept until the program ends, so the references that CaseOf hands
    // out stay valid.
    static const QList<Case> cases = [] {
        QList<Case> c;
        c.append({"SetBasicParams",
                  [](CommandSession& s) {
                      // The routine gets an 18-byte block and sends only bytes 10 to 17, followed
                      // by two FF. The ten 'v' bytes in front are a marker that must not appear in
                      // the request.
                      const QByteArray block = QByteArray(10, 'v') + Bytes("61 E2 40 0A 03 FF 12 FF");
                      return SetBasicParams(s, kCaption, block, kMachine);
                  },
                  "31 00 0A 61 E2 40 0A 03 FF 12 FF FF FF", {}, {}, 0});
        c.append({"GetAdvancedParams",
                  [](CommandSession& s) {
                      QByteArray block;
                      return GetAdvancedParams(s, kCaption, block, kMachine);
                  },
                  "32 00 00", {}, {"Msg46", "获取终端参数失败"}, 15});
        c.append({"SetAdvancedParams",
                  [](CommandSession& s) {
                      // The last argument is the family. For family 5, byte 12 goes out as the
                      // verification mode F9, while the door delay 07 in byte 13 is replaced by
                      // FF.
                      return SetAdvancedParams(s, kCaption, Bytes("02 10 01 00 01 01 00 05 00 13 88 3C F9 07 85"),
                                               kMachine, 5);
                  },
                  "33 00 0F 02 10 01 00 01 01 00 05 00 13 88 3C F9 FF 85", {}, {}, 0});
        c.append({"ReadParamsCmd",
                  [](CommandSession& s) {
                      QByteArray block;
                      return ReadParamsCmd(s, block, kCaption, kMachine);
                  },
                  "14 00 00", {}, {}, 9});
        // 17 3B 00 is 23:59:00, one byte each for hour, minute and second; the block holds the
        // time three times.
        c.append({"WriteParamsCmd",
                  [](CommandSession& s) {
                      return WriteParamsCmd(s, Bytes("17 3B 00 17 3B 00 17 3B 00"), kCaption, kMachine);
                  },
                  "15 00 09 17 3B 00 17 3B 00 17 3B 00", {}, {}, 0});
        // GetCardNumbers sends the same request 1C. The two differ in what they decode, 3 bytes
        // here and 8 there, and in whether the reply status counts.
        c.append({"GetManagePassword",
                  [](CommandSession& s) {
                      QString text;
                      return GetManagePassword(s, kCaption, text, kMachine);
                  },
                  "1C 00 00", {}, {"Msg165", "获取终端型号失败"}, 3});
        // The first half-byte counts the digits and the other 20 bits hold the value, so "007"
        // becomes 30 00 07 and keeps its zeros. FF fills the data up to 13 bytes.
        c.append({"SetManagePassword", [](CommandSession& s) { return SetManagePassword(s, kCaption, "007", kMachine); },
                  "1D 00 0D 30 00 07 FF FF FF FF FF FF FF FF FF FF", {"Msg171", "设置终端状态列表成功"},
                  {"Msg170", "设置终端状态列表失败"}, 0});
        c.append({"GetCardNumbers",
                  [](CommandSession& s) {
                      QString add, del;
                      return GetCardNumbers(s, kCaption, add, del, kMachine);
                  },
                  "1C 00 00", {}, {"Msg165", "获取终端型号失败"}, 8, false});
        // An empty add card and 123 as delete card, with the flag byte the terminals were given.
        c.append({"SetCardNumbers", [](CommandSession& s) { return SetCardNumbers(s, kCaption, "", "123", kMachine); },
                  "1D 00 0D FF FF FF FF 00 00 00 7B FF FF FF FF 01", {"Msg171", "设置终端状态列表成功"},
                  {"Msg170", "设置终端状态列表失败"}, 0, false});
        // 165 is 50 bytes of name, 100 of address and 15 of tax number; the rest of the 320-byte
        // block is not needed for decoding.
        c.append({"ReadExtParamsCmd",
                  [](CommandSession& s) {
                      ExtendedInfo info;
                      return ReadExtParamsCmd(s, kCaption, info, kMachine, 936);
                  },
                  "7A 00 00", {}, {}, 165});
        c.append({"WriteExtParamsCmd",
                  [](CommandSession& s) {
                      return WriteExtParamsCmd(s, {"AB", "街1", "T-9"}, kCaption, kMachine, 936);
                  },
                  kVendorWire, {"Msg171", "设置终端状态列表成功"}, {"Msg170", "设置终端状态列表失败"}, 0});
        return c;
    }();
    return cases;
}

const Case& CaseOf(const QString& name)
{
    for (const Case& c : Cases()) {
        if (name == QLatin1String(c.routine))
            return c;
    }
    // qFatal ends the program, so the function needs no return value for an unknown name. A
    // misspelt routine name stops the run at once.
    qFatal("no case %s", qPrintable(name));
}

// Puts the stamp and the caption in front of each text, which is how a line reaches the host. The
// literals are read as UTF-8.
QStringList Lines(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out << kStamp + kCaption + QString::fromUtf8(t);
    return out;
}

}  // namespace

// The tests that exchange commands open a Rig of their own for each row. The conversions of clock,
// packed code and verification mode are called directly, and stateFile loads a simulator without a
// connection.
class TestParameterCommands : public QObject {
    Q_OBJECT

private slots:
    // Runs before the other tests. If code page 936 is missing, this fails and QTest runs none of
    // them, rather than letting the text tests fail for an unclear reason.
    void initTestCase() { QVERIFY(CodePageAvailable(936)); }

    // Every routine, for success and for each way of failing.
    void exchange_data()
    {
        // Defines the columns that exchange() fetches by name; they have to exist before
        // ExchangeRows adds a row.
        testing::ExchangeColumns();
        for (const Case& c : Cases())
            testing::ExchangeRows(c.routine, c.wire, c.success, c.failure, c.decoded, c.checksStatus);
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

        const Case& c = CaseOf(routine);
        Rig rig;
        QVERIFY(rig.setUp());
        // Set before the routine runs, so the fault already applies to its first reply.
        rig.terminal().setFault({fault, value, -1});
        QCOMPARE(c.run(*rig.s), ok);
        QCOMPARE(rig.s->lastFailure(), failure);
        // Checked in the failing rows too: a fault in the reply must not change what was sent.
        QCOMPARE(rig.lastWire(), wire);
        const QByteArray bytes = Bytes(wire.constData());
        // The first three bytes of the wire text are command and length. RequestFrame gets the
        // command and the data after them and builds the full frame, which must equal the one
        // received byte for byte.
        QCOMPARE(Hex(rig.lastFrame()), Hex(sim::RequestFrame(kMachine, quint8(bytes[0]), bytes.mid(3))));
        QCOMPARE(rig.host.take(), text.isEmpty() ? QStringList() : QStringList{kStamp + kCaption + text});
        if (fault != sim::Fault::NoReply && !key.isEmpty())
            testing::CheckKeyedLine(rig, c.run, ok, key, kStamp + kCaption);
    }

    // What the terminal took from each write, read back.
    void writesReachTheTerminal()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // All four writes share one session and one terminal, so the checks below also show that
        // no write disturbs what another one stored.
        for (const char* name : {"SetBasicParams", "SetAdvancedParams", "WriteParamsCmd", "WriteExtParamsCmd"})
            QVERIFY(CaseOf(name).run(*rig.s));
        // Eight bytes are kept, although ten were sent: the two FF at the end are not part of what
        // basic() returns.
        QCOMPARE(Hex(rig.params().basic()), QByteArray("61 E2 40 0A 03 FF 12 FF"));
        QCOMPARE(Hex(rig.params().advanced()), QByteArray("02 10 01 00 01 01 00 05 00 13 88 3C F9 FF 85"));
        QCOMPARE(Hex(rig.params().restart()), QByteArray("17 3B 00 17 3B 00 17 3B 00"));

        QByteArray advanced;
        QVERIFY(GetAdvancedParams(*rig.s, kCaption, advanced, kMachine));
        // Byte 13 was stored as FF but comes back as F9, because the reader fills both the mode
        // and the delay from byte 12.
        QCOMPARE(Hex(advanced), QByteArray("02 10 01 00 01 01 00 05 00 13 88 3C F9 F9 85"));
        QByteArray restart;
        QVERIFY(ReadParamsCmd(*rig.s, restart, kCaption, kMachine));
        QCOMPARE(Hex(restart), QByteArray("17 3B 00 17 3B 00 17 3B 00"));
        ExtendedInfo info;
        QVERIFY(ReadExtParamsCmd(*rig.s, kCaption, info, kMachine, 936));
        QCOMPARE(info, (ExtendedInfo{"AB", "街1", "T-9"}));
        // Of the four writes and three reads, only WriteExtParamsCmd writes a line when it
        // succeeds.
        QVERIFY(rig.host.take() == Lines({"设置终端状态列表成功"}));
    }

    // The shared byte 12 of the advanced reply, and the clock adjustment.
    void advancedReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("block");
        // The 77 in byte 13 of the reply is dropped: the delay is taken from byte 12, which is 0
        // here. Only the mode turns that 0 into FC.
        QTest::newRow("a verification mode of 0 reads as FC, the door delay as 0")
            << QByteArray("01 00 00 00 00 01 00 05 00 03 E8 00 00 77 BC")
            << QByteArray("01 00 00 00 00 01 00 05 00 03 E8 00 FC 00 BC");
        QTest::newRow("one byte, two meanings") << QByteArray("FF FF FF FF FF FF FF FF FF FF FF FF 49 FF 3C")
                                                << QByteArray("FF FF FF FF FF FF FF FF FF FF FF FF 49 49 3C");
    }
    void advancedReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, block);
        Rig rig;
        QVERIFY(rig.setUp());
        // Placed straight into the simulator, since SetAdvancedParams would send FF in byte 13 and
        // could not produce these replies.
        rig.params().setAdvanced(Bytes(reply.constData()));
        QByteArray got;
        QVERIFY(GetAdvancedParams(*rig.s, kCaption, got, kMachine));
        QCOMPARE(Hex(got), block);
    }

    // The wire byte 12 carries the verification mode or the door-sensor delay.
    void advancedWireByte12_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QByteArray>("byte12");
        for (int f : {5, 6, 10, 11, 14})
            QTest::newRow(qPrintable(QStringLiteral("family %1: verification mode").arg(f))) << f << QByteArray("F9");
        for (int f : {0, 2, 3, 8, 9, 12, 15})
            QTest::newRow(qPrintable(QStringLiteral("family %1: door delay").arg(f))) << f << QByteArray("07");
    }
    void advancedWireByte12()
    {
        QFETCH(int, family);
        QFETCH(QByteArray, byte12);
        Rig rig;
        QVERIFY(rig.setUp());
        // The block holds both candidates, the mode F9 in byte 12 and the delay 07 in byte 13. The
        // family decides which one travels in byte 12; byte 13 goes out as FF either way.
        QVERIFY(SetAdvancedParams(*rig.s, kCaption, Bytes("00 00 00 00 00 00 00 00 00 00 00 00 F9 07 00"), kMachine,
                                  family));
        QCOMPARE(rig.lastWire(), "33 00 0F 00 00 00 00 00 00 00 00 00 00 00 00 " + byte12 + " FF 00");
    }

    void managementPassword_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("read");
        QTest::newRow("leading zeros survive") << "000123" << QByteArray("60 00 7B") << "000123";
        // 999999 is F423F in hexadecimal. Its top digit F shares the first byte with the count 6,
        // which gives 6F 42 3F.
        QTest::newRow("six digits") << "999999" << QByteArray("6F 42 3F") << "999999";
        // One digit of value 0 gives 10 00 00, which stays distinct from the FF FF FF of an empty
        // password.
        QTest::newRow("zero") << "0" << QByteArray("10 00 00") << "0";
        QTest::newRow("none") << "" << QByteArray("FF FF FF") << "";
    }
    void managementPassword()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, wire);
        QFETCH(QString, read);
        Rig rig;
        QVERIFY(rig.setUp());
        QVERIFY(SetManagePassword(*rig.s, kCaption, typed, kMachine));
        QCOMPARE(rig.lastWire(), "1D 00 0D " + wire + " FF FF FF FF FF FF FF FF FF FF");
        // The row without a password expects an empty text, so the routine has to overwrite this
        // value even when no code is stored.
        QString got = QStringLiteral("unchanged");
        QVERIFY(GetManagePassword(*rig.s, kCaption, got, kMachine));
        QCOMPARE(got, read);

        // The same code in the basic parameters comes back in the version block.
        TerminalParamValues v;
        v.managePassword = typed;
        // SetBasicParams sends from byte 10 on, so the eight encoded bytes go there. The ten in
        // front only fill the place.
        QByteArray block(18, 0);
        block.replace(10, 8, *BasicParamsOf(v));
        QVERIFY(SetBasicParams(*rig.s, kCaption, block, kMachine));
        QByteArray version;
        QVERIFY(GetFirmwareVersion(*rig.s, kCaption, version, kMachine));
        // In the block GetFirmwareVersion returns, the packed password stands in bytes 10 to 12,
        // the place it had in the block written above.
        if (!typed.isEmpty())
            QCOMPARE(DecodePackedCode(QByteArrayView(version).sliced(10, 3)), read);
    }

    void cardNumbers_data()
    {
        QTest::addColumn<QString>("add");
        QTest::addColumn<QString>("del");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("the example") << "" << "123" << QByteArray("FF FF FF FF 00 00 00 7B FF FF FF FF 01");
        QTest::newRow("both empty") << "" << "" << QByteArray("FF FF FF FF FF FF FF FF FF FF FF FF 03");
        // 4294967295 has the same four bytes as an empty card. In these rows bit 0 of the last
        // byte is set where the add card's top byte is not 0, and bit 1 likewise for the delete
        // card: 16777216 is 01 00 00 00 and sets it, 123 does not.
        QTest::newRow("large numbers") << "4294967295" << "16777216"
                                       << QByteArray("FF FF FF FF 01 00 00 00 FF FF FF FF 03");
        QTest::newRow("small numbers") << "5" << "6" << QByteArray("00 00 00 05 00 00 00 06 FF FF FF FF 00");
    }
    void cardNumbers()
    {
        QFETCH(QString, add);
        QFETCH(QString, del);
        QFETCH(QByteArray, data);
        Rig rig;
        QVERIFY(rig.setUp());
        QVERIFY(SetCardNumbers(*rig.s, kCaption, add, del, kMachine));
        QCOMPARE(rig.lastWire(), "1D 00 0D " + data);
        QString gotAdd, gotDel;
        QVERIFY(GetCardNumbers(*rig.s, kCaption, gotAdd, gotDel, kMachine));
        // An empty card travels as FF FF FF FF and cannot be told from the number 4294967295, so
        // it reads back as that number.
        QCOMPARE(gotAdd, add.isEmpty() ? QStringLiteral("4294967295") : add);
        QCOMPARE(gotDel, del.isEmpty() ? QStringLiteral("4294967295") : del);
    }

    // Values that cannot travel are refused before anything is sent.
    void refusedArguments_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("password with a letter") << "password 12a";
        // 1048576 is 2 to the power of 20, one more than the packed code can hold.
        QTest::newRow("password beyond 20 bits") << "password 1048576";
        QTest::newRow("card beyond 32 bits") << "card 4294967296";
        QTest::newRow("card with a sign") << "card -1";
        // Two blanks: the first separates the verb, the second belongs to the argument.
        QTest::newRow("card with a blank") << "card  12";
    }
    void refusedArguments()
    {
        QFETCH(QString, call);
        Rig rig;
        QVERIFY(rig.setUp());
        const QString verb = call.section(QLatin1Char(' '), 0, 0);
        // Takes everything after the single separator, so "card  12" yields " 12" with its blank.
        // Splitting on blanks would lose the very character the row is about.
        const QString arg = call.mid(verb.size() + 1);
        const bool ok = verb == QLatin1String("password") ? SetManagePassword(*rig.s, kCaption, arg, kMachine)
                                                         : SetCardNumbers(*rig.s, kCaption, arg, {}, kMachine);
        QVERIFY(!ok);
        QCOMPARE(rig.s->lastFailure(), CommandFailure::BadInput);
        // BadInput has to be found before sending; a request that reached the terminal would be
        // counted here.
        QCOMPARE(rig.heard(), 0);
        QCOMPARE(rig.host.take(), Lines({"设置终端状态列表失败"}));
    }

    // Texts cut to the bytes their fields hold in the code page, never inside a character.
    void vendorTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sentName");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("sentTax");
        // The tax number is cut as well, from 17 characters to 15.
        QTest::newRow("30 characters keep their first 25")
            << QString(30, u'x') << QString(25, u'x') << "0123456789ABCDEFG" << "0123456789ABCDE";
        // Thirteen characters would fit the field as UTF-16 units, but the limit counts bytes in
        // code page 936: 13 of them need 26 bytes, 12 need 24.
        QTest::newRow("two-byte characters: 12 of them fit 25 bytes")
            << QString(13, QChar(0x5382)) << QString(12, QChar(0x5382)) << "" << "";
        // The Thai letter U+0E01 has no place in code page 936 and is sent as a question mark.
        QTest::newRow("a character that does not fit the code page") << QStringLiteral("a\u0E01b") << "a?b" << "" << "";
    }
    void vendorTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, sentName);
        QFETCH(QString, tax);
        QFETCH(QString, sentTax);
        Rig rig;
        QVERIFY(rig.setUp());
        // The address of 60 letters is the same in all rows and must come back as its first 50.
        QVERIFY(WriteExtParamsCmd(*rig.s, {name, QString(60, u'y'), tax}, kCaption, kMachine, 936));
        ExtendedInfo back;
        QVERIFY(ReadExtParamsCmd(*rig.s, kCaption, back, kMachine, 936));
        QCOMPARE(back.VendorName, sentName);
        QCOMPARE(back.VendorAddress, QString(50, u'y'));
        QCOMPARE(back.VendorTaxNumber, sentTax);
    }

    // -5 → 0x85, 60 → 0x3C; back from the wire only inside the two ranges.
    void clockAdjustment_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("wire");
        QTest::newRow("-5") << -5 << 0x85;
        QTest::newRow("60") << 60 << 0x3C;
        QTest::newRow("0") << 0 << 0x00;
        // The top bit is the sign and the rest the number of minutes: 0x80 + 60 is 0xBC.
        QTest::newRow("-60") << -60 << 0xBC;
        QTest::newRow("-1") << -1 << 0x81;
        // Values outside the range are clamped to the nearer end, not refused: 75 is sent as 60.
        QTest::newRow("past +60") << 75 << 0x3C;
        QTest::newRow("past -60") << -99 << 0xBC;
    }
    void clockAdjustment()
    {
        QFETCH(int, minutes);
        QFETCH(int, wire);
        QCOMPARE(int(ClockAdjustByte(minutes)), wire);
        // What comes back is the clamped value, so -99 is written as 0xBC and read as -60.
        QCOMPARE(ClockAdjustFromByte(quint8(wire)), std::optional<int>(qBound(-60, minutes, 60)));
        QCOMPARE(int(ClockAdjustByte(std::nullopt)), 0xFF);
        // None of these is a valid adjustment: 0x3D is 61 and 0xBD is -61, both out of range, 0x80
        // would be a negative zero, and FF is the byte for no value.
        for (int b : {0x3D, 0x7F, 0x80, 0xBD, 0xFE, 0xFF})
            QCOMPARE(ClockAdjustFromByte(quint8(b)), std::nullopt);
    }

    void packedCode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The first half-byte is the count 4; the other 20 bits, 004D2, are 1234.
        QTest::newRow("as many digits as the count") << QByteArray("40 04 D2") << "1234";
        QTest::newRow("zeros in front") << QByteArray("50 00 2A") << "00042";
        // A count of 8 with the value 12 would need six zeros. Only five are added, so the text
        // has seven characters.
        QTest::newRow("at most five zeros in front") << QByteArray("80 00 0C") << "0000012";
        // 03039 is 12345. With a count of 2 only the last two digits are kept.
        QTest::newRow("more digits than the count") << QByteArray("20 30 39") << "45";
        // A first byte of FF means no code, although its upper half could also be read as a count
        // of 15.
        QTest::newRow("no code") << QByteArray("FF 00 00") << "";
        QTest::newRow("a count of 0") << QByteArray("00 00 07") << "";
    }
    void packedCode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecodePackedCode(Bytes(bytes.constData())), text);
    }

    void packedCodeWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("back");
        QTest::newRow("empty") << "" << QByteArray("FF FF FF") << "";
        QTest::newRow("1234") << "1234" << QByteArray("40 04 D2") << "1234";
        QTest::newRow("leading zeros") << "0042" << QByteArray("40 00 2A") << "0042";
        // 1048575 fills all 20 bits, so the count 7 is followed by FF FF F after the half-byte.
        QTest::newRow("the largest value") << "1048575" << QByteArray("7F FF FF") << "1048575";
        // Read back with no more than five zeros in front.
        QTest::newRow("15 digits") << "000000000000001" << QByteArray("F0 00 01") << "000001";
        // The count has one half-byte and ends at 15, so 16 digits are refused even though the
        // value 1 is small.
        QTest::newRow("16 digits") << "0000000000000001" << QByteArray() << "";
        QTest::newRow("past 20 bits") << "1048576" << QByteArray() << "";
        QTest::newRow("not digits") << "12 4" << QByteArray() << "";
    }
    void packedCodeWritten()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, back);
        const auto code = EncodePackedCode(text);
        // No expected bytes means that EncodePackedCode must return no value. An empty password is
        // not such a case: it has a code, FF FF FF.
        if (bytes.isEmpty()) {
            QVERIFY(!code);
            return;
        }
        QVERIFY(code);
        QCOMPARE(Hex(*code), bytes);
        QCOMPARE(DecodePackedCode(*code), back);
    }

    // The worked values of the verification-mode byte.
    void verifyMode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("family6");
        QTest::addColumn<QList<int>>("boxes");
        QTest::addColumn<int>("back");
        QTest::newRow("249") << 249 << false << QList<int>{1, 4, 7} << 249;
        QTest::newRow("252") << 252 << false << QList<int>{1, 4, 5, 7} << 252;
        // Family 6 leaves box 4 out. The boxes then no longer describe 252, and coding them again
        // gives 250, so on this family the round trip can change the code.
        QTest::newRow("252 on family 6") << 252 << true << QList<int>{1, 5, 7} << 250;
        QTest::newRow("99") << 99 << false << QList<int>{2, 6, 8, 9} << 99;
        QTest::newRow("6") << 6 << false << QList<int>{0} << 6;
        QTest::newRow("0") << 0 << false << QList<int>{} << 0;
    }
    void verifyMode()
    {
        QFETCH(int, code);
        QFETCH(bool, family6);
        QFETCH(QList<int>, boxes);
        QFETCH(int, back);
        const VerifyBoxes b = VerifyBoxesFor(quint8(code), VerifyRules{family6});
        QList<int> on;
        // Collects the numbers of the ticked boxes in rising order, which is the order the table
        // must list them in.
        for (int i = 0; i < kVerifyBoxCount; ++i) {
            if (b[std::size_t(i)])
                on << i;
        }
        QCOMPARE(on, boxes);
        QCOMPARE(int(VerifyCodeOf(b)), back);
    }

    // The commands of SetTerminalParams by family, model and firmware, in order.
    void setTerminalParams_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("vendor");  // "edited", "read here", "read elsewhere" or ""
        QTest::addColumn<QList<int>>("commands");
        QTest::addColumn<QStringList>("lines");

        const QStringList done = Lines({"设置考勤机参数成功"});
        // The optional last command, 0x1D or 0x7B, writes its own success line before the closing
        // line of the whole routine.
        const QStringList withManage = Lines({"设置终端状态列表成功", "设置考勤机参数成功"});
        QTest::newRow("family 0") << 0 << "X628" << "V2.08.80" << "edited" << QList<int>{0x31, 0x33} << done;
        // 0x15 carries the restart time and goes out between the basic and the advanced
        // parameters.
        QTest::newRow("family 5: restart time first") << 5 << "X628" << "V2.08.80" << ""
                                                      << QList<int>{0x31, 0x15, 0x33} << done;
        QTest::newRow("family 6: no restart time") << 6 << "X628" << "V2.08.80" << "" << QList<int>{0x31, 0x33} << done;
        for (int f : {10, 11, 14})
            QTest::newRow(qPrintable(QStringLiteral("family %1").arg(f)))
                << f << "X628" << "V2.08.80" << "" << QList<int>{0x31, 0x15, 0x33} << done;
        // The model only has to contain X84, with other letters around it allowed. The password is
        // then sent a second time, in command 0x1D.
        QTest::newRow("family 8, model X84") << 8 << "AX84B" << "" << "" << QList<int>{0x31, 0x33, 0x1D} << withManage;
        QTest::newRow("family 8, other model") << 8 << "X8K" << "" << "" << QList<int>{0x31, 0x33} << done;
        QTest::newRow("family 9, model X8K") << 9 << "X8K2" << "" << "" << QList<int>{0x31, 0x33, 0x1D} << withManage;
        QTest::newRow("family 9, other model") << 9 << "X84" << "" << "" << QList<int>{0x31, 0x33} << done;
        // The texts were edited, yet version 01 gets no 0x7B; the next row differs only in the
        // firmware and does.
        QTest::newRow("family 2, version 01: no texts") << 2 << "X628" << "01.09.80" << "edited"
                                                        << QList<int>{0x31, 0x33} << done;
        QTest::newRow("family 2, version 02: texts") << 2 << "X628" << "02.00.01" << "edited"
                                                     << QList<int>{0x31, 0x33, 0x7B} << withManage;
        QTest::newRow("family 4, texts read from this terminal") << 4 << "X628" << "02.08.80" << "read here"
                                                                 << QList<int>{0x31, 0x33, 0x7B} << withManage;
        // Texts read from one terminal are not copied to another unless they were edited.
        QTest::newRow("family 3, texts read from another terminal") << 3 << "X628" << "02.08.80" << "read elsewhere"
                                                                    << QList<int>{0x31, 0x33} << done;
        QTest::newRow("family 3, texts neither read nor edited") << 3 << "X628" << "03.00.00" << ""
                                                                 << QList<int>{0x31, 0x33} << done;
        QTest::newRow("family 15 sends no texts") << 15 << "X628" << "02.08.80" << "edited" << QList<int>{0x31, 0x33}
                                                  << done;
    }
    void setTerminalParams()
    {
        QFETCH(int, family);
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(QString, vendor);
        QFETCH(QList<int>, commands);
        QFETCH(QStringList, lines);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.machine().ModelName = model;
        rig.machine().FirmwareVersion = firmware;
        // Compared with vendorReadFrom below: 5 means the texts came from this terminal, 6 that
        // they came from another.
        rig.machine().ClientNumber = 5;
        TerminalParamValues v;
        // Filled in each row, so whether 0x7B is sent depends on the family, the firmware and the
        // two vendor marks and not on empty texts.
        v.vendor = {"V", "Road 1", "77"};
        v.vendorEdited = vendor == QLatin1String("edited");
        if (vendor == QLatin1String("read here"))
            v.vendorReadFrom = 5;
        else if (vendor == QLatin1String("read elsewhere"))
            v.vendorReadFrom = 6;
        int stored = 0;
        // A QVERIFY that fails inside the lambda leaves only the lambda. The test is marked as
        // failed but goes on to the checks below.
        QVERIFY(SetTerminalParams(*rig.s, v, family, kCaption, kMachine, [&] {
            ++stored;
            // Stored before the success line is written.
            QVERIFY(rig.host.lines.filter(QStringLiteral("设置考勤机参数成功")).isEmpty());
        }));
        QCOMPARE(rig.commands(), commands);
        QCOMPARE(rig.host.take(), lines);
        // The callback must run exactly once, however many commands were sent.
        QCOMPARE(stored, 1);
    }

    // The request bytes of the Part's examples, through SetTerminalParams.
    void setTerminalParamsBytes_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("basic");
        QTest::addColumn<QByteArray>("advanced");

        // The defaults of the value struct: every numeric field empty, the lists
        // at their designed items.
        const QByteArray basic = "FF FF FF FF FF FF 00 FF FF FF";
        const QByteArray advanced = "01 FF 00 00 00 00 00 FF FF FF FF FF FF FF FF";
        QTest::newRow("nothing given") << 0 << "" << "" << basic << advanced;
        QTest::newRow("clock -5") << 0 << "clock" << "-5" << basic << QByteArray("01 FF 00 00 00 00 00 FF FF FF FF FF FF FF 85");
        QTest::newRow("clock 60") << 0 << "clock" << "60" << basic << QByteArray("01 FF 00 00 00 00 00 FF FF FF FF FF FF FF 3C");
        // The alarm has bytes 8 to 10, high byte first. 00 13 88 is 5000, so 6000 was lowered to
        // the highest value allowed.
        QTest::newRow("record alarm 6000") << 0 << "record" << "6000" << basic
                                           << QByteArray("01 FF 00 00 00 00 00 FF 00 13 88 FF FF FF FF");
        QTest::newRow("password 0042") << 0 << "password" << "0042" << QByteArray("40 00 2A FF FF FF 00 FF FF FF")
                                       << advanced;
        // Clamped like the other numeric fields: FA is 250.
        QTest::newRow("sleep past 250") << 0 << "sleep" << "300" << QByteArray("FF FF FF FA FF FF 00 FF FF FF") << advanced;
        QTest::newRow("volume past 5") << 0 << "volume" << "9" << QByteArray("FF FF FF FF 05 FF 00 FF FF FF") << advanced;
        // One byte holds both choices, the date format 2 in the upper half and the time format 1
        // in the lower.
        QTest::newRow("formats 2 and 1") << 0 << "formats" << "" << QByteArray("FF FF FF FF FF FF 21 FF FF FF") << advanced;
        QTest::newRow("no format chosen is the first") << 0 << "no formats" << "" << basic << advanced;
        QTest::newRow("lock delay past 15") << 0 << "lock" << "40" << basic
                                            << QByteArray("01 FF 00 00 00 00 00 0F FF FF FF FF FF FF FF");
        QTest::newRow("repeat past 250") << 0 << "repeat" << "251" << basic
                                         << QByteArray("01 FF 00 00 00 00 00 FF FF FF FF FA FF FF FF");
        // 300 is 12C in hexadecimal and only 2C is sent. Unlike the clamped fields, this one wraps
        // round.
        QTest::newRow("area code keeps its low 8 bits") << 0 << "head" << "300" << basic
                                                        << QByteArray("01 2C 00 00 00 00 00 FF FF FF FF FF FF FF FF");
        // No choice sends FF here, whereas the formats fall back to their first item and send 00.
        QTest::newRow("no precision chosen") << 0 << "no precision" << "" << basic
                                             << QByteArray("FF FF 00 00 00 00 00 FF FF FF FF FF FF FF FF");
        QTest::newRow("door delay on family 0") << 0 << "door" << "7" << basic
                                                << QByteArray("01 FF 00 00 00 00 00 FF FF FF FF FF 07 FF FF");
        // Byte 12 belongs to the door delay on family 0, so the mode is dropped and the bytes
        // equal those of a call with nothing given.
        QTest::newRow("verification mode ignored on family 0") << 0 << "verify" << "249" << basic << advanced;
        QTest::newRow("verification mode on family 6") << 6 << "verify" << "249" << basic
                                                       << QByteArray("01 FF 00 00 00 00 00 FF FF FF FF FF F9 FF FF");
        QTest::newRow("door delay ignored on family 6") << 6 << "door" << "7" << basic << advanced;
    }
    void setTerminalParamsBytes()
    {
        QFETCH(int, family);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QByteArray, basic);
        QFETCH(QByteArray, advanced);
        TerminalParamValues v;
        // An empty or non-numeric value gives 0, which does no harm because only the branches of
        // numeric fields use n. The row without a field name matches no branch and keeps the
        // defaults.
        const int n = value.toInt();
        if (field == QLatin1String("clock"))
            v.clockAdjust = n;
        else if (field == QLatin1String("record"))
            v.recordAlarm = n;
        else if (field == QLatin1String("password"))
            v.managePassword = value;
        else if (field == QLatin1String("sleep"))
            v.sleepTime = n;
        else if (field == QLatin1String("volume"))
            v.volume = n;
        else if (field == QLatin1String("formats"))
            v.dateFormat = 2, v.timeFormat = 1;
        else if (field == QLatin1String("no formats"))
            v.dateFormat = -1, v.timeFormat = -1;
        else if (field == QLatin1String("lock"))
            v.lockDelay = n;
        else if (field == QLatin1String("repeat"))
            v.repeatInterval = n;
        else if (field == QLatin1String("head"))
            v.wiegandHead = n;
        else if (field == QLatin1String("no precision"))
            v.precision = -1;
        else if (field == QLatin1String("door"))
            v.doorSensorDelay = n;
        else if (field == QLatin1String("verify"))
            v.verifyMode = n;
        Rig rig;
        QVERIFY(rig.setUp());
        QVERIFY(SetTerminalParams(*rig.s, v, family, kCaption, kMachine));
        // The rows use families 0 and 6, which send exactly these two requests, so both data
        // blocks are checked in full.
        QCOMPARE(rig.dataOf(0x31), basic);
        QCOMPARE(rig.dataOf(0x33), advanced);
    }

    // The first failing command ends the routine with its line; nothing is stored.
    void setTerminalParamsStops_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("failing");
        QTest::addColumn<QList<int>>("commands");
        QTest::addColumn<QStringList>("lines");
        // A failure of the first command has a closing line of its own; the later ones share
        // another.
        QTest::newRow("basic parameters") << 0 << 0x31 << QList<int>{0x31} << Lines({"设置考勤机高级参数失败"});
        QTest::newRow("restart time") << 10 << 0x15 << QList<int>{0x31, 0x15} << Lines({"设置考勤机参数失败"});
        QTest::newRow("advanced parameters") << 6 << 0x33 << QList<int>{0x31, 0x33} << Lines({"设置考勤机参数失败"});
        // The routine that fails writes its line first and SetTerminalParams adds its own after
        // it, so two lines are expected.
        QTest::newRow("management password") << 8 << 0x1D << QList<int>{0x31, 0x33, 0x1D}
                                             << Lines({"设置终端状态列表失败", "设置考勤机参数失败"});
        QTest::newRow("manufacturer texts") << 2 << 0x7B << QList<int>{0x31, 0x33, 0x7B}
                                            << Lines({"设置终端状态列表失败", "设置考勤机参数失败"});
    }
    void setTerminalParamsStops()
    {
        QFETCH(int, family);
        QFETCH(int, failing);
        QFETCH(QList<int>, commands);
        QFETCH(QStringList, lines);
        Rig rig;
        QVERIFY(rig.setUp());
        // Model, firmware and vendorEdited together let family 8 get as far as 0x1D and family 2
        // as far as 0x7B. Without them the command meant to fail would never be sent.
        rig.machine().ModelName = QStringLiteral("X84");
        rig.machine().FirmwareVersion = QStringLiteral("02.08.80");
        // The fourth value limits the fault to one command; the ones before it succeed, so the
        // routine gets as far as the row wants.
        rig.terminal().setFault({sim::Fault::Status, 1, -1, quint8(failing)});
        TerminalParamValues v;
        v.vendorEdited = true;
        bool stored = false;
        QVERIFY(!SetTerminalParams(*rig.s, v, family, kCaption, kMachine, [&] { stored = true; }));
        QCOMPARE(rig.commands(), commands);
        QCOMPARE(rig.host.take(), lines);
        QVERIFY(!stored);
    }

    // What a state file gives the simulated terminal to answer with.
    void stateFile_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("advanced");
        QTest::addColumn<QByteArray>("restart");
        QTest::addColumn<QByteArray>("management");
        // The restart time 23:30:05 is 17 1E 05 and is stored three times. The delete card 258
        // becomes 00 00 01 02, and FF fills the 13 management bytes.
        QTest::newRow("every key")
            << QByteArray(R"({"parameters": {"advanced": "02 00 01 00 00 01 00 03 00 00 64 05 F9 FF 81",
                "restart": "23:30:05", "management_cards": {"add": 1, "delete": 258},
                "vendor": {"name": "名称", "address": "Road 1", "tax": "T1"}}})")
            << "" << QByteArray("02 00 01 00 00 01 00 03 00 00 64 05 F9 FF 81") << QByteArray("17 1E 05 17 1E 05 17 1E 05")
            << QByteArray("00 00 00 01 00 00 01 02 FF FF FF FF FF");
        // Only the password is given, so the other two columns show what the simulator starts
        // with: a restart time of 03:00:00 and its default advanced block.
        QTest::newRow("a password keeps its zeros")
            << QByteArray(R"({"parameters": {"management_password": "0012"}})") << ""
            << QByteArray("01 00 00 00 00 01 00 05 00 03 E8 00 00 FF 00") << QByteArray("03 00 00 03 00 00 03 00 00")
            << QByteArray("40 00 0C FF FF FF FF FF FF FF FF FF FF");
        QTest::newRow("advanced of 14 bytes") << QByteArray(R"({"parameters": {"advanced": "00"}})")
                                              << "parameters.advanced: 15 bytes in hexadecimal" << QByteArray()
                                              << QByteArray() << QByteArray();
        QTest::newRow("no time") << QByteArray(R"({"parameters": {"restart": "25:00:00"}})")
                                 << "parameters.restart: a time \"hh:mm:ss\"" << QByteArray() << QByteArray()
                                 << QByteArray();
        // An unknown key is an error and not ignored, so a misspelt key in a state file does not
        // go unnoticed.
        QTest::newRow("unknown key") << QByteArray(R"({"parameters": {"volume": 3}})")
                                     << "parameters.volume: unknown key" << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("password of letters") << QByteArray(R"({"parameters": {"management_password": "12a"}})")
                                             << "parameters.management_password: 1 to 6 decimal digits as a text"
                                             << QByteArray() << QByteArray() << QByteArray();
    }
    void stateFile()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QFETCH(QByteArray, advanced);
        QFETCH(QByteArray, restart);
        QFETCH(QByteArray, management);
        sim::Terminal t;
        QString why;
        const bool ok = t.load(QJsonDocument::fromJson(json).object(), &why);
        QCOMPARE(why, error);
        // load must return true exactly when it leaves the error text empty.
        QCOMPARE(ok, error.isEmpty());
        if (!ok)
            return;
        QCOMPARE(Hex(t.parameters().advanced()), advanced);
        QCOMPARE(Hex(t.parameters().restart()), restart);
        QCOMPARE(Hex(t.parameters().management()), management);
    }

    // The simulator's texts reach the program's reader.
    void stateFileTexts()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        QString why;
        // The name passes from JSON through the simulator's field and the TCP reply into
        // ReadExtParamsCmd, so both sides have to agree on the field layout.
        QVERIFY(rig.terminal().load(
            QJsonDocument::fromJson(R"({"parameters": {"vendor": {"name": "名称", "address": "Road 1", "tax": "T1"}}})")
                .object(),
            &why));
        ExtendedInfo info;
        QVERIFY(ReadExtParamsCmd(*rig.s, kCaption, info, kMachine, 936));
        QCOMPARE(info, (ExtendedInfo{"名称", "Road 1", "T1"}));
    }

    // The exchange log never holds the management password or cards.
    void exchangeLogMasks()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Registered before the first command, so that the masks cover all the exchanges below.
        RegisterParameterMasks(rig.link.log->masks());
        // With family 8 this model makes SetTerminalParams send the password twice, in 0x31 and
        // again in 0x1D, so both requests get into the log.
        rig.machine().ModelName = QStringLiteral("X84");
        TerminalParamValues v;
        v.managePassword = QStringLiteral("654321");  // packs as 69 FB F1
        QVERIFY(SetTerminalParams(*rig.s, v, 8, kCaption, kMachine));
        QString read;
        QVERIFY(GetManagePassword(*rig.s, kCaption, read, kMachine));
        QCOMPARE(read, QStringLiteral("654321"));
        QByteArray version;
        // Its reply repeats the password among the basic parameters and so needs a mask of its
        // own.
        QVERIFY(GetFirmwareVersion(*rig.s, kCaption, version, kMachine));
        // 305419896 is 12 34 56 78 in hexadecimal, a pattern that is easy to search for in the
        // log.
        QVERIFY(SetCardNumbers(*rig.s, kCaption, QStringLiteral("305419896"), QStringLiteral("7"), kMachine));
        QString add, del;
        QVERIFY(GetCardNumbers(*rig.s, kCaption, add, del, kMachine));

        const QByteArray log = rig.link.logText();
        QVERIFY(!log.contains("69 FB F1"));
        QVERIFY(!log.contains("12 34 56 78"));
        // Every password byte is a "**": the 0x31 and 0x1D requests, the 0x1C and 0x30 replies.
        const QList<QByteArray> entries = log.split('\n');
        // Returns the first entry that contains the given bytes, or an empty array. The checks
        // below therefore fail if an exchange was not logged at all, which the two searches above
        // would not notice.
        const auto find = [&](const QByteArray& head) {
            for (const QByteArray& e : entries) {
                if (e.contains(head))
                    return e.trimmed();
            }
            return QByteArray();
        };
        // After A5 come the machine number, the command and the length. Only the three password
        // bytes are starred; the rest of the basic parameters stays readable.
        QVERIFY(find(" A5 0A 0B 0C 0D 31 00 0A").contains("31 00 0A ** ** ** FF FF FF 00 FF FF FF"));
        // The password fills three bytes, but eight are starred, since the same command also
        // carries two card numbers of four bytes each. The last byte tells the requests apart: FF
        // for the password, 01 for the cards.
        QVERIFY(find(" A5 0A 0B 0C 0D 1D 00 0D ** ** ** ** ** ** ** ** FF FF FF FF FF").size() > 0);
        QVERIFY(find(" A5 0A 0B 0C 0D 1D 00 0D ** ** ** ** ** ** ** ** FF FF FF FF 01").size() > 0);
        // A reply carries the command with its top bit set, so 1C is answered as 9C, followed by
        // the status 00 and the length 00 08.
        QVERIFY(find(" A5 0A 0B 0C 0D 9C 00 00 08 ** ** ** ** ** ** ** **").size() > 0);
        // The eight readable bytes spell V2.08.80, so the firmware stays visible and only the
        // password after it is hidden.
        QVERIFY(find(" A5 0A 0B 0C 0D B0 00 00 12 56 32 2E 30 38 2E 38 30 ** ** ** FF").size() > 0);
        // The advanced parameters hold no password, so their first data byte 01 must still be
        // readable.
        QVERIFY(find(" A5 0A 0B 0C 0D 33 00 0F 01").size() > 0);
    }
};

// A core application is enough here, as nothing is drawn, and sockets still get their event loop.
// The generated .moc file has to follow the class it describes.
QTEST_GUILESS_MAIN(TestParameterCommands)
#include "tst_parametercommands.moc"
