// The short-message routines against the terminal simulator over TCP: the
// index and its rows, adding in the narrow and the wide form with UTF-8, GBK
// and Big5 texts and the 48-byte and 48-character limits, reading each form
// back, a reply shorter than its form, and deleting one or all messages.

#include "CodePage.h"
#include "CommandRigs.h"
#include "MessageCommands.h"
#include "SimFrame.h"
#include "areas/MessageBellArea.h"

#include <QJsonDocument>
#include <QTest>

using namespace quorvel;
using testing::Bytes;
using testing::Hex;

// The data tables hold their cells by meta type, so the enum is declared as one here, outside the
// namespaces, for addColumn and QFETCH to carry it.
Q_DECLARE_METATYPE(sim::MessageBellArea::Form)

namespace {

using Rig = testing::GateRig;
constexpr quint32 kMachine = testing::kGateMachine;
const QString kCaption = testing::kGateCaption;

// The area is picked by its type and returned by reference, so setForm and setMessages change the
// very terminal the session under test talks to.
sim::MessageBellArea& Messages(Rig& rig)
{
    return rig.terminal().area<sim::MessageBellArea>();
}

// A slot entry as the terminal keeps it.
QByteArray Entry(quint64 user, int sy, int sm, int sd, int ey, int em, int ed)
{
    QByteArray e;
    // Five bytes of staff number, high byte first: 1234 becomes 00 00 00 04 D2. Six date bytes
    // follow, which makes an entry 11 bytes long.
    for (int shift = 32; shift >= 0; shift -= 8)
        e.append(char((user >> shift) & 0xFF));
    // Years are passed as two digits, so 2012-05-09 comes in as 12, 5, 9 and is stored as 0C 05
    // 09.
    for (int v : {sy, sm, sd, ey, em, ed})
        e.append(char(v));
    return e;
}

// The text is left empty; the tests copy this message and set their own text before sending. Its
// user and dates must match the Entry built in addAndReadBack.
const ShortMessage kPrivate{1234, QDate(2012, 5, 9), QDate(2013, 12, 31), {}};

}  // namespace

// QTest calls a _data function first and then runs the test of that name once per row. Each test
// makes a new Rig, so no message, fault or log line passes from one row to the next.
class TestMessageCommands : public QObject {
    Q_OBJECT

private slots:
    void index_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("rows");  // slot|user|start|end|type
        QTest::newRow("no messages") << R"({"messages": []})" << QStringList{};
        // User 0 marks a public message, the other numbers a private one. Empty slots give no row,
        // and Message_id is the slot rather than the position in the list: the second row has id
        // 3.
        QTest::newRow("public, private, a gap in the slots")
            << R"({"messages": [
                  {"slot": 0, "user": 0, "start": "2012-05-09", "end": "2012-06-01"},
                  {"slot": 3, "user": 1234, "start": "2024-12-31", "end": "2025-01-02"},
                  {"slot": 49, "user": 999999, "start": "2000-01-01", "end": "2099-12-31"}]})"
            << QStringList{"0|0|2012-05-09|2012-06-01|公共消息", "3|1234|2024-12-31|2025-01-02|私人消息",
                           "49|999999|2000-01-01|2099-12-31|私人消息"};
    }
    void index()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, rows);
        Rig rig;
        QVERIFY(rig.setUp());
        QString error;
        QVERIFY2(rig.terminal().load(QJsonDocument::fromJson(state.toUtf8()).object(), &error), qPrintable(error));
        // The list starts with one row, so the case without messages passes only if the routine
        // clears what the caller hands in.
        QList<MemMessageRow> read{MemMessageRow{}};
        QVERIFY(ReadMessageIndex(*rig.s, kCaption, read, kMachine));
        // Command 58 with a length of 00 00: the request carries no data.
        QCOMPARE(rig.lastWire(), QByteArray("58 00 00"));
        QStringList got;
        for (const MemMessageRow& r : read)
            got << QStringLiteral("%1|%2|%3|%4|%5").arg(r.Message_id).arg(r.Ucode, r.Message_SDate, r.Message_EDate, r.Message_Flag);
        QCOMPARE(got, rows);
        QCOMPARE(rig.host.take(), QStringList{Rig::line("读取消息索引完成")});
    }

    void indexFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("value");
        QTest::newRow("status 1") << int(sim::Fault::Status) << 1;
        // A whole index is 50 entries of 11 bytes, 550 in all; 549 cuts the last entry by one
        // byte.
        QTest::newRow("one entry byte short") << int(sim::Fault::ShortData) << 549;
        QTest::newRow("no reply") << int(sim::Fault::NoReply) << 0;
    }
    void indexFailures()
    {
        QFETCH(int, fault);
        QFETCH(int, value);
        Rig rig;
        QVERIFY(rig.setUp());
        // The terminal holds a message here, so an empty list after the call comes from the
        // failure and not from an empty terminal.
        Messages(rig).setMessages({{0, {Entry(0, 12, 5, 9, 12, 6, 1), QByteArray(96, 0)}}});
        rig.terminal().setFault({sim::Fault::Kind(fault), value, -1});
        QList<MemMessageRow> read{MemMessageRow{}};
        QVERIFY(!ReadMessageIndex(*rig.s, kCaption, read, kMachine));
        QVERIFY(read.isEmpty());
        QCOMPARE(rig.host.take(), QStringList{Rig::line("读取消息索引失败")});
    }

    // What AddMessage sends for each model, firmware and text, and what
    // ReadMessage makes of the terminal's copy.
    void addAndReadBack_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("ansi");
        QTest::addColumn<sim::MessageBellArea::Form>("form");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");  // the text bytes sent, before the padding
        QTest::addColumn<QString>("readBack");

        using F = sim::MessageBellArea::Form;
        const QString a48(48, u'a');
        // The two characters take three bytes each in UTF-8, six in all; the rest of the 48-byte
        // field is sent as zeros.
        QTest::newRow("feature 17 and 7: narrow UTF-8") << "J3" << "V2.00" << 936 << F::Narrow << "你好"
                                                          << Bytes("E4 BD A0 E5 A5 BD") << "你好";
        // Code page 0 is the default one of the PC, which differs between PCs. The expected bytes
        // and the text read back are therefore computed with the same conversion instead of being
        // written out.
        const QByteArray ansi = WideToAnsiCP(0, QStringLiteral("Café"));
        QTest::newRow("version 1.x: narrow, the PC's code page") << "XJ844" << "V1.02" << 1252 << F::Narrow << "Café"
                                                                  << ansi << AnsiToWideCP(0, ansi);
        // D1 A7 CF B0 is 学习 in GBK: the traditional characters become simplified ones for sending
        // and traditional ones again on reading.
        QTest::newRow("Big5 PC: sent as GBK, read back as Big5") << "XJ844" << "V1.02" << 950 << F::Narrow << "學習"
                                                                  << Bytes("D1 A7 CF B0") << "學習";
        // Feature 8 keeps the PC's own bytes (Big5 on a Big5 PC), unconverted.
        const QByteArray own = WideToAnsiCP(0, QStringLiteral("學習"));
        QTest::newRow("Big5 PC, feature 8: the PC's bytes as they are") << "ZK7444" << "V2.00" << 950 << F::Narrow
                                                                        << "學習" << own << AnsiToWideCP(0, own);
        QTest::newRow("Big5 PC, feature 7: UTF-8 unconverted") << "J3" << "V2.00" << 950 << F::Narrow << "學習"
                                                                << QString("學習").toUtf8() << "學習";
        // Wide texts are UTF-16 with the high byte first: 學 is U+5B78 and A is U+0041.
        QTest::newRow("other versions: wide") << "XJ844" << "V2.08.80" << 950 << F::Wide << "學A"
                                               << Bytes("5B 78 00 41") << "學A";
        QTest::newRow("narrow, exactly 48 bytes: no terminating 0")
            << "J3" << "V2.00" << 936 << F::Narrow << a48 << a48.toLatin1() << a48;
        QTest::newRow("narrow, longer: the first 48 bytes") << "J3" << "V2.00" << 936 << F::Narrow << a48 + "bcd"
                                                             << a48.toLatin1() << a48;
        // 16 letters and 11 characters of three bytes make 49 bytes, one too many. Ten characters
        // end after 46 bytes, and the last two bytes of the field stay 0.
        QTest::newRow("narrow, a character that does not fit whole is left out")
            << "J3" << "V2.00" << 936 << F::Narrow << QString(16, u'a') + QString(11, u'字')
            << QByteArray(16, 'a') + QByteArray("\xE5\xAD\x97").repeated(10) << QString(16, u'a') + QString(10, u'字');
        QTest::newRow("wide, exactly 48 characters") << "XJ844" << "V2.08.80" << 936 << F::Wide << QString(48, u'字')
                                                      << QByteArray("\x5B\x57").repeated(48) << QString(48, u'字');
        QTest::newRow("wide, longer: the first 48 characters")
            << "XJ844" << "V2.08.80" << 936 << F::Wide << QString(50, u'字') << QByteArray("\x5B\x57").repeated(48)
            << QString(48, u'字');
        // U+20000 takes two UTF-16 units, here the 48th and 49th. Cutting after 48 would leave
        // half a pair, so only the 47 letters are sent. The expected bytes need their explicit
        // length because the literal starts with a 0.
        QTest::newRow("wide, a pair at the cut is not split")
            << "XJ844" << "V2.08.80" << 936 << F::Wide << QString(47, u'a') + QString::fromUcs4(U"\U00020000")
            << QByteArray("\x00\x61", 2).repeated(47) << QString(47, u'a');
    }
    void addAndReadBack()
    {
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(int, ansi);
        QFETCH(sim::MessageBellArea::Form, form);
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        QFETCH(QString, readBack);

        Rig rig;
        QVERIFY(rig.setUp());
        // The simulator must keep the form that the model and firmware below lead to, or it
        // refuses the message, as formFollowsTheServedTerminal shows.
        Messages(rig).setForm(form);
        rig.machine().ModelName = model;
        rig.machine().FirmwareVersion = firmware;
        ShortMessage m = kPrivate;
        m.text = text;
        QVERIFY(AddMessage(*rig.s, kCaption, m, kMachine, ansi));
        QCOMPARE(rig.host.take(), QStringList{Rig::line("增加消息成功")});

        const bool narrow = form == sim::MessageBellArea::Form::Narrow;
        const QByteArray entry = Entry(1234, 12, 5, 9, 13, 12, 31);
        const QByteArray data = entry + field.leftJustified(narrow ? 48 : 96, '\0');
        // The length is 0x3B = 59 for the narrow form, 11 + 48, and 0x6B = 107 for the wide one,
        // 11 + 96. The size 3 keeps the 0 byte inside the literal.
        QCOMPARE(rig.lastWire(), Hex(QByteArray(narrow ? "\x57\x00\x3B" : "\x57\x00\x6B", 3) + data));
        QCOMPARE(Hex(rig.lastFrame()), Hex(sim::RequestFrame(kMachine, 0x57, data)));
        // The first message lands in slot 0 of the empty terminal; its text starts after the 11
        // bytes of the entry.
        QCOMPARE(Hex(Messages(rig).messages().value(0).text), Hex(data.mid(11)));

        QString read = QStringLiteral("stale");
        QVERIFY(ReadMessage(*rig.s, kCaption, 0, read, kMachine, ansi));
        QCOMPARE(rig.lastWire(), QByteArray("56 00 01 00"));
        QCOMPARE(read, readBack);
        // Reading writes no line to the host, unlike adding.
        QVERIFY(rig.host.take().isEmpty());
    }

    // The terminal refuses the form it does not keep: the served terminal's
    // version decides which one is sent.
    void formFollowsTheServedTerminal()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        Messages(rig).setForm(sim::MessageBellArea::Form::Narrow);
        rig.machine().ModelName = QStringLiteral("XJ844");
        rig.machine().FirmwareVersion = QStringLiteral("V2.08.80");
        ShortMessage m = kPrivate;
        m.text = QStringLiteral("x");
        QVERIFY(!AddMessage(*rig.s, kCaption, m, kMachine, 936));
        QCOMPARE(rig.host.take(), QStringList{Rig::line("增加消息失败")});
        // Only the firmware text changes, and the same session now sends the narrow form: the
        // choice is made anew at each call.
        rig.machine().FirmwareVersion = QStringLiteral("V1.08.80");
        QVERIFY(AddMessage(*rig.s, kCaption, m, kMachine, 936));
        // A count of one also shows that the refused message left nothing behind.
        QCOMPARE(Messages(rig).messages().size(), 1);
    }

    void staffNumberBeyondFiveBytesIsRefused()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        ShortMessage m = kPrivate;
        // The first number that no longer fits the entry. It must be caught before sending, which
        // is why heard() has to be 0.
        m.userId = kMaxMessageUserId + 1;
        m.text = QStringLiteral("x");
        QVERIFY(!AddMessage(*rig.s, kCaption, m, kMachine));
        QCOMPARE(rig.s->lastFailure(), CommandFailure::BadInput);
        QCOMPARE(rig.heard(), 0);
        QCOMPARE(rig.host.take(), QStringList{Rig::line("增加消息失败")});
    }

    // The reply's length tells the form; anything shorter than the wide form
    // that is not the narrow one fails without reading past the reply.
    void readReplyLengths_data()
    {
        QTest::addColumn<sim::MessageBellArea::Form>("form");
        QTest::addColumn<int>("cut");  // data bytes the reply keeps; 0 all
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        using F = sim::MessageBellArea::Form;
        QTest::newRow("narrow whole") << F::Narrow << 0 << true << "hello";
        // A whole narrow reply is 59 bytes and a whole wide one 107; the cuts at 58 and 106 lie
        // just below them.
        QTest::newRow("narrow one byte short") << F::Narrow << 58 << false << "";
        QTest::newRow("wide whole") << F::Wide << 0 << true << "hello";
        QTest::newRow("wide one byte short") << F::Wide << 106 << false << "";
        // A reply of the narrow length is read as the narrow form.
        QTest::newRow("wide cut to the narrow length") << F::Wide << 59 << true << "";
        QTest::newRow("entry only") << F::Wide << 11 << false << "";
    }
    void readReplyLengths()
    {
        QFETCH(sim::MessageBellArea::Form, form);
        QFETCH(int, cut);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY(rig.setUp());
        rig.machine().ModelName = QStringLiteral("J3");
        Messages(rig).setForm(form);
        // In the wide form a 0 stands in front of each letter. Cut to 59 bytes and read as narrow,
        // the text ends at the first 0, hence the empty text expected in that row.
        QByteArray field = form == sim::MessageBellArea::Form::Narrow ? QByteArray("hello")
                                                                      : QByteArray("\0h\0e\0l\0l\0o", 10);
        Messages(rig).setMessages({{7, {Entry(0, 24, 1, 1, 24, 1, 2), field.leftJustified(form == sim::MessageBellArea::Form::Narrow ? 48 : 96, '\0')}}});
        if (cut > 0)
            rig.terminal().setFault({sim::Fault::ShortData, cut, -1});
        QString read = QStringLiteral("stale");
        // The failing rows expect an empty text, so a failed read must clear "stale" as well.
        QCOMPARE(ReadMessage(*rig.s, kCaption, 7, read, kMachine), ok);
        QCOMPARE(read, text);
        if (!ok)
            QCOMPARE(rig.s->lastFailure(), CommandFailure::ShortReply);
        QVERIFY(rig.host.take().isEmpty());
    }

    void deleteOneOrAll()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        const QByteArray text(96, '\0');
        Messages(rig).setMessages({{0, {Entry(0, 24, 1, 1, 24, 1, 2), text}},
                                   {3, {Entry(5, 24, 1, 1, 24, 1, 2), text}},
                                   {4, {Entry(6, 24, 1, 1, 24, 1, 2), text}}});
        // The argument is the slot, not the staff number: slot 3 holds the message of user 5.
        QVERIFY(DeleteMessage(*rig.s, kCaption, 3, kMachine));
        QCOMPARE(rig.lastWire(), QByteArray("59 00 01 03"));
        QCOMPARE(Messages(rig).messages().keys(), (QList<int>{0, 4}));
        QVERIFY(DeleteMessage(*rig.s, kCaption, kAllMessages, kMachine));
        QCOMPARE(rig.lastWire(), QByteArray("59 00 01 FF"));
        QVERIFY(Messages(rig).messages().isEmpty());
        rig.terminal().setFault({sim::Fault::Status, 1, -1});
        QVERIFY(!DeleteMessage(*rig.s, kCaption, 0, kMachine));
        // Covers all three deletes: neither the two that succeed nor the refused one writes a
        // line.
        QVERIFY(rig.host.take().isEmpty());
    }
};

// The tests need an event loop but no GUI. The .moc file is included below because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMessageCommands)
#include "tst_messagecommands.moc"
