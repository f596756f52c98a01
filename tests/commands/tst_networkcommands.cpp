// The network block (0x3A/0x3B) and the GPRS block (0x16/0x17) against the
// terminal simulator over TCP: the exact bytes each way, the round trip that
// gives back what was read, both GPRS forms and their limits, the failures
// and the exchange log without the GPRS user name and password; the address
// texts the dialogs take; and the LAN search and set over loopback UDP
// against a simulated terminal's responder.

#include "CommandRigs.h"
#include "ExchangeTable.h"
#include "GprsCommands.h"
#include "LanResponder.h"
#include "LanSearch.h"
#include "NetworkCommands.h"
#include "areas/GprsArea.h"
#include "areas/NetArea.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;
using testing::Bytes;
using testing::Hex;

namespace {

using Rig = testing::GateRig;
constexpr quint32 kMachine = testing::kGateMachine;
const QString kCaption = testing::kGateCaption;

// Gives the simulated terminal its settings from JSON text. On failure the reason is printed here
// and false returned, so the caller's QVERIFY stops the test with the cause already in the output.
bool Load(Rig& rig, const char* json)
{
    QString error;
    const bool ok = rig.terminal().load(QJsonDocument::fromJson(json).object(), &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

// Returns a reference to the simulator's own area, so a block set through it is what the terminal
// answers with next, and a block read through it is what the last write left there.
sim::GprsArea& Gprs(Rig& rig)
{
    return rig.terminal().area<sim::GprsArea>();
}

// The version-1 and version-2 blocks of the examples, laid out by hand.
QByteArray Wire1(const QByteArray& apn16, const QByteArray& user, const QByteArray& password)
{
    return apn16.leftJustified(16, 0) + Bytes("0A 00 00 01 13 92 0A 00 00 02") + user.leftJustified(40, 0) +
           password.leftJustified(40, 0) + Bytes("01 FF");
}

QByteArray Wire2(const QByteArray& apn32, const QByteArray& user, const QByteArray& password)
{
    // The same order of fields with other widths: 32 + 10 + 18 + 18 + 2 = 80 bytes. The APN field
    // is wider than in version 1, and the user name and password fields are narrower.
    return apn32.leftJustified(32, 0) + Bytes("C0 A8 00 0A 13 92 C0 A8 00 0B") + user.leftJustified(18, 0) +
           password.leftJustified(18, 0) + Bytes("00 FF");
}

// A search reply laid out by hand: 9 header bytes, the 63 data bytes, a CRC.
QByteArray SearchReply(const QByteArray& machine, const QByteArray& type10, const QByteArray& serial16,
                       const QByteArray& rest33)
{
    // The header ends in 00 3F, the data length of 63. The three texts and fields given by the
    // caller fill 10 + 16 + 33 = 59 of these, and the padding up to 72 supplies the last four. The
    // CRC place holds two zero bytes and is not computed, which makes 74 bytes in all.
    QByteArray d = Bytes("A5") + machine + Bytes("82 00 00 3F") + type10 + serial16 + rest33;
    d.append(QByteArray(72 - d.size(), 0));
    return d + Bytes("00 00");
}

}  // namespace

// Tests over TCP build their own Rig and the LAN test its own terminal and responder, so no
// settings or faults pass from one to another. The parsers of address texts and LAN replies are
// called directly, with no terminal involved.
class TestNetworkCommands : public QObject {
    Q_OBJECT

private slots:
    // The type must be registered before a QSignalSpy records searchReply, since the spy keeps the
    // signal's arguments as QVariants.
    void initTestCase() { qRegisterMetaType<LanSearchReply>(); }

    // Read, then write unchanged: the same 27 bytes go back, the further bytes
    // 22 and 26 included; the block holds the gateway before the mask.
    void netBlockRoundTrip()
    {
        // Follows one set of values through the wire order, the block order and back. The values
        // differ from field to field, so two fields exchanged on the way would show.
        Rig rig;
        QVERIFY(rig.setUp());
        QVERIFY(Load(rig, R"({"network": {"ip": "192.168.0.218", "mask": "255.255.255.0", "gateway": "192.168.0.1",
            "mac": "00-1A-2B-3C-4D-5E", "server": "10.0.0.7", "port": 5010, "mode": 1, "byte22": 165, "byte26": 90}})"));
        const QByteArray wire = rig.terminal().area<sim::NetArea>().wireBlock();
        // On the wire the order is IP, mask, MAC, gateway, server, byte 22, port, mode, byte 26.
        // The two odd bytes 165 and 90 appear as A5 and 5A, and port 5010 as 13 92, high byte
        // first.
        QCOMPARE(Hex(wire), QByteArray("C0 A8 00 DA FF FF FF 00 00 1A 2B 3C 4D 5E C0 A8 00 01 0A 00 00 07 A5 13 92 01 5A"));

        NetParamBlock block;
        QVERIFY(GetNetParams(*rig.s, kCaption, block, kMachine));
        QCOMPARE(rig.lastWire(), QByteArray("3A 00 00"));
        // In the block the gateway moves to bytes 4-7, the mask to 8-11 and the MAC to 12-17. From
        // byte 18, where the server address starts, wire and block agree.
        QCOMPARE(Hex(block.bytes),
                 QByteArray("C0 A8 00 DA C0 A8 00 01 FF FF FF 00 00 1A 2B 3C 4D 5E 0A 00 00 07 A5 13 92 01 5A"));
        QCOMPARE(block.address(NetParamBlock::Gateway), QStringLiteral("192.168.0.1"));
        QCOMPARE(block.address(NetParamBlock::Mask), QStringLiteral("255.255.255.0"));
        QCOMPARE(block.mac(), QStringLiteral("00-1A-2B-3C-4D-5E"));
        QCOMPARE(block.port(), quint16(5010));
        QVERIFY(rig.host.take().isEmpty());  // a read writes its failure only

        QVERIFY(SetNetParams(*rig.s, kCaption, block, kMachine));
        // The length 00 1B is 27. The data is compared with the terminal's own wire order, so the
        // write has to undo the reordering made by the read.
        QCOMPARE(rig.lastWire(), "3B 00 1B " + Hex(wire));
        QCOMPARE(rig.host.take(), QStringList{Rig::line("设置网络参数成功")});

        // One change: the mode byte alone differs on the wire.
        block.bytes[NetParamBlock::Mode] = 0;
        // The port changes along with the mode. 5050 is 0x13BA against 0x1392 for 5010, so its
        // high byte stays 13 and the low byte goes from 92 to BA.
        block.setPort(5050);
        QVERIFY(SetNetParams(*rig.s, kCaption, block, kMachine));
        QByteArray changed = wire;
        // These are wire offsets: 25 is the mode, 23 and 24 the port. They equal the block
        // offsets, because both layouts agree from byte 18 on.
        changed[25] = 0;
        changed[23] = char(0x13);
        changed[24] = char(0xBA);
        QCOMPARE(rig.terminal().area<sim::NetArea>().wireBlock().toHex(), changed.toHex());
    }

    void netFailures_data()
    {
        testing::ExchangeColumns();
        // The empty pair stands for a successful read, which writes no line; the set has a text
        // for both outcomes.
        testing::ExchangeRows("get", "3A 00 00", {}, {"Msg123", "获取网络参数失败"}, 27);
        testing::ExchangeRows("set", QByteArray("3B 00 1B ") + Hex(QByteArray(27, 0x11)), {"Msg37", "设置网络参数成功"},
                              {"Msg36", "设置网络参数失败"}, 0);
    }
    void netFailures()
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
        rig.terminal().setFault({fault, value, -1});
        NetParamBlock block;
        // The fill makes the set's request predictable as 27 bytes of 11, whatever the reordering
        // does, and lets a read that failed halfway show as a changed byte.
        block.bytes.fill(0x11);
        // The command is wrapped so that the same call can be made on the rig's session here and
        // handed to CheckKeyedLine() below. It captures the block by reference, so both work on
        // the same one.
        const auto run = [&](CommandSession& s) {
            return routine == "get" ? GetNetParams(s, kCaption, block, kMachine)
                                    : SetNetParams(s, kCaption, block, kMachine);
        };
        QCOMPARE(run(*rig.s), ok);
        QCOMPARE(rig.s->lastFailure(), failure);
        QCOMPARE(rig.lastWire(), wire);
        if (!ok)
            QCOMPARE(block.bytes, QByteArray(27, 0x11));  // a failed read leaves the block
        QCOMPARE(rig.host.take(), text.isEmpty() ? QStringList() : QStringList{Rig::line(text)});
        // A row without a key expects no line, so there is no keyed text to check.
        if (!key.isEmpty())
            testing::CheckKeyedLine(rig, run, ok, key, QStringLiteral("[2024-03-09 08:05:07]") + kCaption);
    }

    // Both wire forms read and written back: the form follows the reply's
    // length, the write sends the form that was read, and an unchanged block
    // gives back the bytes read (texts padded with 0 after their first 0).
    void gprsForms_data()
    {
        // The columns before the last say what the block must hold after the read, and writtenBack
        // what the terminal must receive. The two wire columns differ where the read drops
        // something.
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("apn");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("numbers");  // block bytes 33-42
        QTest::addColumn<QByteArray>("writtenBack");
        const QByteArray w1 = Wire1("cmnet", "operator", "secret");
        QTest::newRow("108 bytes: version 1") << w1 << 1 << QByteArray("cmnet") << QByteArray("operator")
                                              << QByteArray("secret") << Bytes("0A 00 00 01 13 92 0A 00 00 02") << w1;
        // Each text fills its field to the last byte, so no 0 ends it and the field's width has to
        // bound the read. One byte too many would take in part of the next field.
        const QByteArray w2 = Wire2(QByteArray(32, 'a'), QByteArray(18, 'u'), QByteArray(18, 'p'));
        QTest::newRow("80 bytes: version 2, full fields")
            << w2 << 2 << QByteArray(32, 'a') << QByteArray(18, 'u') << QByteArray(18, 'p')
            << Bytes("C0 A8 00 0A 13 92 C0 A8 00 0B") << w2;
        // The APN takes bytes 0-2 and its first 0 is byte 3, so the x at byte 5 lies behind the
        // end. It must be missing from the text and come back as 0 in the write.
        QByteArray noisy = Wire2("apn", "u", "p");
        noisy[5] = 'x';  // after the APN's first 0: not part of the text
        QTest::newRow("text after a 0 byte is dropped") << noisy << 2 << QByteArray("apn") << QByteArray("u")
                                                        << QByteArray("p") << Bytes("C0 A8 00 0A 13 92 C0 A8 00 0B")
                                                        << Wire2("apn", "u", "p");
        // A length that is neither 108 nor 80 is read as version 2 here. The ten bytes beyond the
        // 80 are ignored and not sent back.
        const QByteArray w90 = Wire2("apn", "", "") + QByteArray(10, 'z');
        QTest::newRow("90 bytes: version 2") << w90 << 2 << QByteArray("apn") << QByteArray() << QByteArray()
                                             << Bytes("C0 A8 00 0A 13 92 C0 A8 00 0B") << Wire2("apn", "", "");
    }
    void gprsForms()
    {
        QFETCH(QByteArray, wire);
        QFETCH(int, version);
        QFETCH(QByteArray, apn);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, numbers);
        QFETCH(QByteArray, writtenBack);
        Rig rig;
        QVERIFY(rig.setUp());
        Gprs(rig).setBlock(wire);
        GprsSettingsBlock b;
        QVERIFY(GetGprsInfoCmd(*rig.s, kCaption, b, kMachine));
        QCOMPARE(rig.lastWire(), QByteArray("16 00 00"));
        QCOMPARE(rig.host.take(), QStringList{Rig::line("获取GPRS信息成功")});
        // The form is kept in byte 127 of the block, which is how the later write knows which one
        // to send.
        QCOMPARE(b.version(), version);
        QCOMPARE(int(quint8(b.bytes[127])), version);
        QCOMPARE(b.text(GprsSettingsBlock::Apn), apn);
        // Byte 0 holds the length of the APN: 5 for cmnet, 32 for the full field.
        QCOMPARE(int(quint8(b.bytes[0])), int(apn.size()));
        QCOMPARE(b.text(GprsSettingsBlock::UserName), user);
        QCOMPARE(b.text(GprsSettingsBlock::Password), password);
        QCOMPARE(Hex(b.bytes.mid(33, 10)), Hex(numbers));

        QVERIFY(SetGprsInfoCmd(*rig.s, kCaption, b, kMachine));
        // The data lengths are 0x6C = 108 for version 1 and 0x50 = 80 for version 2. The 90-byte
        // reply is also answered with 80.
        const QByteArray length = version == 1 ? "17 00 6C " : "17 00 50 ";
        QCOMPARE(rig.lastWire(), length + Hex(writtenBack));
        QCOMPARE(rig.host.take(), QStringList{Rig::line("设置GPRS成功")});
        QCOMPARE(Gprs(rig).block().toHex(), writtenBack.toHex());
    }

    // What the program's block sends: texts cut to the form's fields, port 5010 as 13 92.
    void gprsWrite_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("apn");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("wire");
        // The block takes an APN of 20 characters, and the cut to 16 comes with the version 1
        // form. Offset 106 is 16 + 10 + 40 + 40, where the last two bytes begin.
        QTest::newRow("version 1: a 20-character APN sends its first 16")
            << 1 << QByteArray("abcdefghijklmnopqrst") << QByteArray("me")
            << Wire1("abcdefghijklmnop", "me", "pw").replace(106, 2, Bytes("01 FF"));
        // The same user name would fit whole in the 40 bytes of version 1; the limit of 18 belongs
        // to this form.
        QTest::newRow("version 2: a 40-character user name sends its first 18")
            << 2 << QByteArray("apn") << QByteArray(40, 'u') << Wire2("apn", QByteArray(18, 'u'), "pw");
        QTest::newRow("version 2: an empty user name is all 0") << 2 << QByteArray("apn") << QByteArray()
                                                                << Wire2("apn", "", "pw");
    }
    void gprsWrite()
    {
        QFETCH(int, version);
        QFETCH(QByteArray, apn);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, wire);
        Rig rig;
        QVERIFY(rig.setUp());
        // No read comes before this write, so the test fills in what a read would have left: byte
        // 127 for the form, the texts, the numbers at 33-42 and the two bytes at 125 and 126 that
        // end the wire block.
        GprsSettingsBlock b;
        b.bytes[127] = char(version);
        b.setText(GprsSettingsBlock::Apn, apn);
        b.setText(GprsSettingsBlock::UserName, user);
        b.setText(GprsSettingsBlock::Password, "pw");
        const QByteArray numbers =
            version == 1 ? Bytes("0A 00 00 01 13 92 0A 00 00 02") : Bytes("C0 A8 00 0A 13 92 C0 A8 00 0B");
        b.bytes.replace(33, 10, numbers);
        b.bytes[125] = char(version == 1 ? 1 : 0);
        b.bytes[126] = char(0xFF);
        QVERIFY(SetGprsInfoCmd(*rig.s, kCaption, b, kMachine));
        QCOMPARE(Gprs(rig).block().toHex(), wire.toHex());
        // Bytes 33-36 are the first address, so the port stands at 37 and 38, high byte first. It
        // is checked after the write, which must not have turned it round in the caller's block.
        QCOMPARE(Hex(b.bytes.mid(37, 2)), QByteArray("13 92"));
    }

    void gprsFailures_data()
    {
        testing::ExchangeColumns();
        // Unlike the network block, a successful read has a log text here too, so each row expects
        // exactly one line.
        testing::ExchangeRows("get", "16 00 00", {"Msg216", "获取GPRS信息成功"}, {"Msg215", "获取GPRS信息失败"}, 80);
        testing::ExchangeRows("set", QByteArray("17 00 50 ") + Hex(Wire2("apn", "", "")), {"Msg214", "设置GPRS成功"},
                              {"Msg213", "设置GPRS失败"}, 0);
    }
    void gprsFailures()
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
        Gprs(rig).setBlock(Wire2("apn", "", ""));
        rig.terminal().setFault({fault, value, -1});
        // The optional can be dereferenced without a check because Wire2() gives 80 bytes, a
        // length that is accepted.
        GprsSettingsBlock b = *GprsBlockFromWire(Wire2("apn", "", ""));
        const QByteArray before = b.bytes;
        // The true length of "apn" in byte 0 is 3. After a good read the byte must be 3 again and
        // the block equal to before; after a failed one it must still be 9, as in kept. For the
        // set the two copies are the same.
        if (routine == "get")
            b.bytes[0] = 9;  // so that a failed read shows it left the block alone
        const QByteArray kept = b.bytes;
        const auto run = [&](CommandSession& s) {
            return routine == "get" ? GetGprsInfoCmd(s, kCaption, b, kMachine) : SetGprsInfoCmd(s, kCaption, b, kMachine);
        };
        QCOMPARE(run(*rig.s), ok);
        QCOMPARE(rig.s->lastFailure(), failure);
        QCOMPARE(rig.lastWire(), wire);
        QCOMPARE(b.bytes, ok && routine == "get" ? before : kept);
        QCOMPARE(rig.host.take(), QStringList{Rig::line(text)});
        testing::CheckKeyedLine(rig, run, ok, key, QStringLiteral("[2024-03-09 08:05:07]") + kCaption);
    }

    // The user name and password of both forms never reach the exchange log.
    void gprsLogMasks()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // The masks are registered before the first exchange, so that the replies and requests of
        // both forms are logged with them in place.
        RegisterGprsMasks(rig.link.log->masks());
        // Each pass logs the credentials twice, once in the reply to the read and once in the
        // request of the write.
        for (const QByteArray& wire : {Wire1("cmnet", "Alice", "Sesame"), Wire2("cmnet", "Alice", "Sesame")}) {
            Gprs(rig).setBlock(wire);
            GprsSettingsBlock b;
            QVERIFY(GetGprsInfoCmd(*rig.s, kCaption, b, kMachine));
            QVERIFY(SetGprsInfoCmd(*rig.s, kCaption, b, kMachine));
        }
        const QByteArray log = rig.link.logText();
        QVERIFY(log.contains(Hex("cmnet")));  // the rest of the block is shown
        // The names are looked for in hex, the form in which the log shows the bytes. On failure
        // the whole log is printed.
        QVERIFY2(!log.contains(Hex("Alice")) && !log.contains(Hex("Sesame")), log.constData());
        // Requests and replies of both forms: 40 and 40, then 18 and 18 masked bytes, and no others.
        QCOMPARE(log.count(QByteArray(" **").repeated(80)), 2);
        // Version 1 masks 40 + 40 = 80 bytes and version 2 masks 18 + 18 = 36, each in two frames,
        // so 232 in all. A single masked byte outside these fields would break the total.
        QCOMPARE(log.count(" **"), 2 * 80 + 2 * 36);
    }

    void addressTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");  // empty: refused
        QTest::newRow("ip") << "ip" << "192.168.0.218" << Bytes("C0 A8 00 DA");
        // Both ends of a part's range are accepted; 256 below is the first value beyond it.
        QTest::newRow("ip 0 and 255") << "ip" << "0.255.0.255" << Bytes("00 FF 00 FF");
        QTest::newRow("ip three parts") << "ip" << "192.168.218" << QByteArray();
        QTest::newRow("ip five parts") << "ip" << "1.2.3.4.5" << QByteArray();
        QTest::newRow("ip 256") << "ip" << "1.2.3.256" << QByteArray();
        QTest::newRow("ip empty part") << "ip" << "1..3.4" << QByteArray();
        // A part is made of decimal digits only: the blank here, and the sign and the 0x prefix in
        // the next two rows, each refuse the whole text.
        QTest::newRow("ip blank") << "ip" << "1.2.3. 4" << QByteArray();
        QTest::newRow("ip sign") << "ip" << "1.2.3.+4" << QByteArray();
        QTest::newRow("ip hex") << "ip" << "0x1.2.3.4" << QByteArray();
        QTest::newRow("mac dashes") << "mac" << "00-1A-2B-3C-4D-5E" << Bytes("00 1A 2B 3C 4D 5E");
        QTest::newRow("mac colons, lower case") << "mac" << "00:1a:2b:3c:4d:5e" << Bytes("00 1A 2B 3C 4D 5E");
        QTest::newRow("mac five pairs") << "mac" << "00-1A-2B-3C-4D" << QByteArray();
        QTest::newRow("mac not hex") << "mac" << "00-1A-2B-3C-4D-5G" << QByteArray();
        // This text has 17 characters, as many as six pairs with five separators, so checking the
        // length alone would let it through.
        QTest::newRow("mac without separators") << "mac" << "001A2B3C4D5E11223" << QByteArray();
        QTest::newRow("port 5010") << "port" << "5010" << Bytes("13 92");
        QTest::newRow("port 1") << "port" << "1" << Bytes("00 01");
        QTest::newRow("port 65535") << "port" << "65535" << Bytes("FF FF");
        // Port 0 would fit the two bytes but is refused; the accepted range is 1 to 65535.
        QTest::newRow("port 0") << "port" << "0" << QByteArray();
        QTest::newRow("port 65536") << "port" << "65536" << QByteArray();
        QTest::newRow("port empty") << "port" << "" << QByteArray();
    }
    void addressTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // The result stays empty when the parser refuses, which is what the refused rows expect in
        // their bytes column.
        QByteArray got;
        if (kind == "ip") {
            if (const auto a = ParseIPv4(text))
                got = QByteArray(reinterpret_cast<const char*>(a->data()), 4);
        } else if (kind == "mac") {
            if (const auto a = ParseMac(text))
                got = QByteArray(reinterpret_cast<const char*>(a->data()), 6);
        } else if (const auto p = ParsePort(text)) {
            // The hex text is filled up to four digits, so that port 1 becomes 0001 and then the
            // bytes 00 01, and 5010 becomes 1392.
            got = Bytes(QByteArray::number(*p, 16).rightJustified(4, '0'));
        }
        QCOMPARE(Hex(got), Hex(bytes));
    }

    // The search and the set over loopback UDP, from the program's socket to
    // a simulated terminal's responder and back.
    void lanSearchAndSet()
    {
        sim::Terminal terminal;
        // The highest 32-bit number is used so that a signed conversion on the way would show as
        // -1 instead of 4294967295.
        terminal.setMachine(0xFFFFFFFF);
        terminal.setModel("X628-C");
        QString error;
        QVERIFY2(terminal.load(QJsonDocument::fromJson(R"({"serial": "SN0123456789ABCD", "network": {
            "ip": "192.168.0.218", "mask": "255.255.255.0", "gateway": "192.168.0.1", "mac": "00-1A-2B-3C-4D-5E",
            "server": "192.168.0.10", "port": 5002, "mode": 2, "user": "admin", "password": "1234"}})").object(), &error),
                 qPrintable(error));
        sim::LanResponder responder(terminal);
        // bind() gives back the port the responder listens on, and 0 means it has none. The search
        // socket needs the number as its target, so the responder comes first.
        const quint16 port = responder.bind();
        QVERIFY(port != 0);
        LanEndpoints at;
        at.local = QHostAddress::LocalHost;
        // Local port 0 lets the system choose a free one, so the test does not collide with
        // another program on a fixed port.
        at.localPort = 0;
        at.target = QHostAddress::LocalHost;
        at.targetPort = port;
        LanSearchSocket socket(at);
        QVERIFY2(socket.bind(&error), qPrintable(error));
        // The spies are set up before anything is sent, so a reply cannot arrive unrecorded.
        QSignalSpy found(&socket, &LanSearchSocket::searchReply);
        QSignalSpy set(&socket, &LanSearchSocket::setReply);

        QVERIFY(socket.send(LanSearchRequest(), &error));
        QVERIFY(found.wait(5000));
        // The request carries no data: machine number 0, code 02 and length 0, then the two CRC
        // bytes. It is taken from the responder, so these are the bytes that crossed the socket.
        QCOMPARE(Hex(responder.received().first()), QByteArray("A5 00 00 00 00 02 00 00 47 23"));
        const auto r = found.first().first().value<LanSearchReply>();
        QCOMPARE(r.machine, 4294967295u);
        QCOMPARE(r.deviceType, QStringLiteral("X628-C"));
        QCOMPARE(r.serial, QStringLiteral("SN0123456789ABCD"));
        QCOMPARE(r.ip, QStringLiteral("192.168.0.218"));
        QCOMPARE(r.mask, QStringLiteral("255.255.255.0"));
        QCOMPARE(r.gateway, QStringLiteral("192.168.0.1"));
        QCOMPARE(r.mac, QStringLiteral("00-1A-2B-3C-4D-5E"));
        QCOMPARE(r.serverIp, QStringLiteral("192.168.0.10"));
        QCOMPARE(r.port, quint16(5002));
        QCOMPARE(r.mode, quint8(2));
        QCOMPARE(r.firmware, QStringLiteral("V2.08.80"));

        // The MAC comes from the search reply and picks the terminal to set. The machine number is
        // the new one to give it, not an address.
        TDeviceInfo info{"admin", "1234", r.mac, "1", "192.168.1.20", "255.255.0.0", "192.168.1.1", "192.168.1.5",
                         "5010", 1};
        const auto request = LanSetRequest(info);
        QVERIFY(request);
        // 8 header bytes, 0x39 = 57 data bytes and 2 CRC bytes make 67. The comparison below stops
        // at 65 and so leaves the CRC out.
        QCOMPARE(request->size(), 67);
        // After the header come IP, mask, gateway, MAC, server, port, mode, the machine number 00
        // 00 00 01 and four zero bytes. The user name and password close the data, each padded
        // with 0 to 12 bytes.
        QCOMPARE(Hex(request->left(65)),
                 QByteArray("A5 00 00 00 00 03 00 39 C0 A8 01 14 FF FF 00 00 C0 A8 01 01 00 1A 2B 3C 4D 5E C0 A8 01 "
                            "05 13 92 01 00 00 00 01 00 00 00 00 61 64 6D 69 6E 00 00 00 00 00 00 00 31 32 33 34 00 "
                            "00 00 00 00 00 00 00"));
        QVERIFY(socket.send(*request, &error));
        QVERIFY(set.wait(5000));
        // takeFirst() empties the spy again, so that each later check sees the answer to its own
        // request.
        QCOMPARE(set.takeFirst().first().toBool(), true);
        QCOMPARE(responder.received().last(), *request);
        const sim::NetArea::Settings now = terminal.area<sim::NetArea>().settings();
        QCOMPARE(now.ip, (std::array<quint8, 4>{192, 168, 1, 20}));
        QCOMPARE(now.port, quint16(5010));
        QCOMPARE(now.mode, quint8(1));
        // The set has also replaced the machine number 4294967295 with the 1 from the request.
        QCOMPARE(terminal.machine(), 1u);

        // Wrong credentials: status 1; a spoiled CRC: not done either.
        info.Password = "9999";
        QVERIFY(socket.send(*LanSetRequest(info), &error));
        QVERIFY(set.wait(5000));
        QCOMPARE(set.takeFirst().first().toBool(), false);
        info.Password = "1234";
        // The password is right again by now, so the spoiled reply alone accounts for the false
        // result.
        responder.setBadCrc(true);
        QVERIFY(socket.send(*LanSetRequest(info), &error));
        QVERIFY(set.wait(5000));
        QCOMPARE(set.takeFirst().first().toBool(), false);
        // Another terminal's MAC: nobody answers.
        responder.setBadCrc(false);
        // Replies are back to a good CRC, so the silence that follows comes from the MAC.
        info.MacAddress = "00-00-00-00-00-01";
        QVERIFY(socket.send(*LanSetRequest(info), &error));
        // A refusal would also emit setReply, so this tells no answer from a negative one. The
        // wait runs its full 300 ms on each good run, which is why it is far shorter than the
        // others.
        QVERIFY(!set.wait(300));
    }

    void lanReplies_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("row");  // empty: no row
        // The fixed fields take 4 + 4 + 4 + 6 + 4 + 2 + 1 = 25 bytes, with port 13 8A = 5002. The
        // firmware text follows, with 8 bytes left for it in the 33.
        const QByteArray rest = Bytes("C0 A8 00 DA FF FF FF 00 C0 A8 00 01 00 1A 2B 3C 4D 5E C0 A8 00 0A 13 8A 00") +
                                QByteArray("V1.2");
        // The serial is all zeros, which gives an empty text and so two bars side by side in the
        // row.
        QTest::newRow("short texts") << SearchReply(Bytes("00 00 00 05"), QByteArray("X628").leftJustified(10, 0),
                                                    QByteArray(16, 0), rest.leftJustified(33, 0))
                                     << "5|X628||192.168.0.218|255.255.255.0|192.168.0.1|00-1A-2B-3C-4D-5E|"
                                        "192.168.0.10|5002|0|V1.2";
        // With no 0 byte to end them, the texts must stop at their widths of 10, 16 and 8. The
        // four padding bytes behind the firmware must not be read as part of it.
        QTest::newRow("texts without a 0 byte")
            << SearchReply(Bytes("FF FF FF FF"), QByteArray(10, 'T'), QByteArray(16, 'S'), rest.left(25) + "ABCDEFGH")
            << "4294967295|TTTTTTTTTT|SSSSSSSSSSSSSSSS|192.168.0.218|255.255.255.0|192.168.0.1|00-1A-2B-3C-4D-5E|"
               "192.168.0.10|5002|0|ABCDEFGH";
        const QByteArray good = SearchReply(Bytes("00 00 00 01"), QByteArray(10, 0), QByteArray(16, 0), rest.leftJustified(33, 0));
        // The full reply has 74 bytes. One byte less and one byte more are both refused, so the
        // length has to match exactly.
        QTest::newRow("73 bytes") << good.left(73) << "";
        QTest::newRow("75 bytes") << good + Bytes("00") << "";
        QByteArray other = good;
        // Byte 5 is the code of the reply. The length stays right here, so the code alone causes
        // the refusal.
        other[5] = char(0x83);
        QTest::newRow("74 bytes answering the set") << other << "";
    }
    void lanReplies()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, row);
        const auto r = ParseLanSearchReply(datagram);
        QCOMPARE(r.has_value(), !row.isEmpty());
        if (!r)
            return;
        QCOMPARE(QStringList({QString::number(r->machine), r->deviceType, r->serial, r->ip, r->mask, r->gateway, r->mac,
                              r->serverIp, QString::number(r->port), QString::number(r->mode), r->firmware})
                     .join(u'|'),
                 row);
    }

    void lanSetReplies_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("outcome");
        const QByteArray done = sim::Reply(7, 0x83, 0, {});
        QTest::newRow("good CRC, status 0") << done << int(LanSetOutcome::Done);
        QTest::newRow("status 1") << sim::Reply(7, 0x83, 1, {}) << int(LanSetOutcome::Refused);
        QByteArray bad = done;
        // In this 11-byte reply byte 9 is the first CRC byte. Flipping one bit makes sure that it
        // differs from the right value, whatever that is.
        bad[9] = char(bad[9] ^ 1);
        // The status is still 0, but it does not count when the CRC is wrong. The frame has the
        // code and length of a set reply, so it is Refused and not NotASetReply.
        QTest::newRow("bad CRC") << bad << int(LanSetOutcome::Refused);
        QTest::newRow("11 bytes answering the search") << sim::Reply(7, 0x82, 0, {}) << int(LanSetOutcome::NotASetReply);
        QTest::newRow("12 bytes") << done + Bytes("00") << int(LanSetOutcome::NotASetReply);
    }
    void lanSetReplies()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, outcome);
        QCOMPARE(int(ParseLanSetReply(datagram)), outcome);
    }

    // Whatever the operator typed that cannot keep its field is refused, and nothing is built.
    void lanSetRefusals_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("bad");
        using F = LanSetField;
        QTest::newRow("machine empty") << "machine" << "" << int(F::MachineNumber);
        // 4294967296 is 2 to the power of 32, the first number that four bytes cannot hold. The
        // highest that fits is the one accepted row of this table.
        QTest::newRow("machine beyond 32 bits") << "machine" << "4294967296" << int(F::MachineNumber);
        QTest::newRow("machine negative") << "machine" << "-1" << int(F::MachineNumber);
        QTest::newRow("machine 4294967295") << "machine" << "4294967295" << int(F::None);
        QTest::newRow("ip of three parts") << "ip" << "10.0.1" << int(F::IPAddress);
        QTest::newRow("mask 256") << "mask" << "255.255.256.0" << int(F::Mask);
        QTest::newRow("gateway empty") << "gateway" << "" << int(F::Gateway);
        QTest::newRow("server of five parts") << "server" << "1.2.3.4.5" << int(F::ServerIP);
        QTest::newRow("port 0") << "port" << "0" << int(F::Port);
        QTest::newRow("port 65536") << "port" << "65536" << int(F::Port);
        QTest::newRow("port empty") << "port" << "" << int(F::Port);
        QTest::newRow("mac of five pairs") << "mac" << "00-1A-2B-3C-4D" << int(F::MacAddress);
    }
    void lanSetRefusals()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, bad);
        // The starting values are all acceptable, the empty user name and password included, so
        // the field reported can only be the one the row replaces.
        TDeviceInfo info{"", "", "00-1A-2B-3C-4D-5E", "1", "10.0.0.2", "255.0.0.0", "10.0.0.1", "10.0.0.3", "5010", 0};
        // A name that matches none of the others falls through to the MAC, so a new field needs
        // its own branch here.
        QString* target = field == "machine" ? &info.MachineNumber
                          : field == "ip"    ? &info.IPAddress
                          : field == "mask"  ? &info.Mask
                          : field == "gateway" ? &info.Gateway
                          : field == "server"  ? &info.ServerIP
                          : field == "port"    ? &info.Port
                                               : &info.MacAddress;
        *target = value;
        LanSetField why = LanSetField::None;
        const auto request = LanSetRequest(info, &why);
        // The field named in why and the missing result must agree: None goes with a built
        // request, and any other field with no request.
        QCOMPARE(int(why), bad);
        QCOMPARE(request.has_value(), bad == int(LanSetField::None));
        if (request)
            QCOMPARE(Hex(request->mid(33, 4)), QByteArray("FF FF FF FF"));
    }
};

// The program runs on QCoreApplication: it needs no display, yet the sockets and signal spies have
// the event loop they depend on.
QTEST_GUILESS_MAIN(TestNetworkCommands)
#include "tst_networkcommands.moc"
