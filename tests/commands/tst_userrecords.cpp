// The staff records as bytes: the packed password, the four user-record
// layouts and their fields, the read-users reply refused when its count does
// not fit, the face card text, and the password bytes hidden in the exchange log.

#include "CommLog.h"
#include "PackedCode.h"
#include "UserRecords.h"

#include <QTest>

using namespace quorvel;

// Checks the byte encoding and decoding of staff records against hand-written hex, so a shifted
// offset or changed flag shows up as a concrete difference. Qt Test runs each slot once per row of
// its matching _data slot: the row's values go in by column order and QFETCH takes them out by
// column name and type. The two enums are declared as metatypes so that they can travel through
// those columns. Small helpers build records from hex or from one sample user, and the tests then
// decode, encode or do both and compare. Later tests feed whole replies into a TMemUser table and
// whole frames into the password masks.
Q_DECLARE_METATYPE(UserLayout)
Q_DECLARE_METATYPE(TextRegime)

namespace {

// Spaces only group the digits for the reader, so "4 0 04 D2" gives the three bytes 40 04 D2. The
// digits must pair up once the spaces are gone.
QByteArray Bytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A record of the layout with the given bytes at their offsets, 0 elsewhere.
QByteArray Record(UserLayout layout, std::initializer_list<std::pair<int, const char*>> fields)
{
    // The zero fill has meaning for the decoder: an untouched card field reads as card "0", not as
    // no card. A row that wants no card must write the FF bytes itself.
    QByteArray r(LayoutInfo(layout).size, char(0));
    for (const auto& [at, hex] : fields) {
        const QByteArray b = Bytes(hex);
        // Replaces as many bytes as it inserts, so the record keeps its layout size as long as
        // offset plus length stays inside it.
        r.replace(at, b.size(), b);
    }
    return r;
}

// A user whose fields all differ, so two swapped fields cannot compare equal. The finger flags are
// left alone because the encoder writes them as zero; a value set here would not survive encoding
// and decoding.
TerminalUserRecord Sample()
{
    TerminalUserRecord u;
    u.userId = 0x0102030405ull;
    // The leading zeros matter: the password is text, and its digit count must be stored along
    // with the value 42 to get "0042" back.
    u.password = QStringLiteral("0042");
    u.card = QStringLiteral("123456");
    u.name = QStringLiteral("Anna");
    u.department = 44;
    u.group = 3;
    u.verifyMode = 0xF9;
    u.privilege = kAdminLevel;
    return u;
}

}  // namespace

class TestUserRecords : public QObject {
    Q_OBJECT

private slots:
    // Three bytes hold a 4-bit digit count followed by a 20-bit value, high bits first. 40 04 D2
    // is count 4 and value 0x004D2, which is 1234.
    void packedCodeReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("as many digits as its count") << Bytes("4 0 04 D2") << QStringLiteral("1234");
        QTest::newRow("leading zeros up to the count") << Bytes("4 0 00 2A") << QStringLiteral("0042");
        // Count 9 with value 1 would need eight leading zeros, but the reader adds five at most,
        // giving "000001".
        QTest::newRow("never more than five zeros") << Bytes("9 0 00 01") << QStringLiteral("000001");
        QTest::newRow("more digits keep the last n") << Bytes("2 0 30 39") << QStringLiteral("45");  // 12345
        // The first byte alone decides this. FF would otherwise mean count 15 with a value from
        // 0xF0000 up, so that range is given up to mark an absent password.
        QTest::newRow("first byte FF: none") << Bytes("FF 12 34") << QString();
        QTest::newRow("digit count 0: none") << Bytes("0 5 30 39") << QString();
        QTest::newRow("the 20-bit value") << Bytes("7 F FF FF") << QStringLiteral("1048575");
        QTest::newRow("too short") << Bytes("41 00") << QString();
    }
    void packedCodeReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecodePackedCode(bytes), text);
    }

    // The writer must refuse what the 4-bit count, the 20-bit value or the reader's FF marker
    // cannot represent, instead of cutting it down.
    void packedCodeWrites_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");  // empty: refused
        QTest::newRow("empty") << QString() << Bytes("FF FF FF");
        QTest::newRow("leading zeros count") << QStringLiteral("0042") << Bytes("40 00 2A");
        QTest::newRow("all zeros") << QStringLiteral("000") << Bytes("30 00 00");
        QTest::newRow("largest value") << QStringLiteral("1048575") << Bytes("7F FF FF");
        QTest::newRow("value of 2^20") << QStringLiteral("1048576") << QByteArray();
        QTest::newRow("not digits") << QStringLiteral("12a4") << QByteArray();
        // Sixteen digits do not fit the count nibble, which ends at 15, even though the value is
        // only 1.
        QTest::newRow("sixteen digits") << QStringLiteral("0000000000000001") << QByteArray();
        // 983040 is 0xF0000, so with count 15 the bytes would be FF 00 00, and a first byte of FF
        // reads as no password.
        QTest::newRow("would read back as none") << QStringLiteral("000000000983040") << QByteArray();
        QTest::newRow("fifteen digits that fit") << QStringLiteral("000000000000007") << Bytes("F0 00 07");
    }
    void packedCodeWrites()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const auto packed = EncodePackedCode(text);
        // An empty expected array stands for refusal. The empty password is not such a case: it
        // has an encoding of its own, FF FF FF.
        if (bytes.isEmpty()) {
            QVERIFY(!packed);
            return;
        }
        QVERIFY(packed);
        QCOMPARE(*packed, bytes);
        // Longer text may not come back whole: fifteen digits ending in 7 are stored as F0 00 07
        // but read as "000007". Up to six digits need no more than five zeros, so they must match
        // exactly.
        if (text.size() <= 6)  // the reader pads with five zeros at most
            QCOMPARE(DecodePackedCode(*packed), text);
    }

    // Each record sets only the fields its row is about. The card starts at offset 8 in all four
    // layouts, three bytes wide in the 27-byte one and four in the others, which moves the name
    // from offset 11 to 12. The privilege is the last byte.
    void fieldsRead_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("privilege");
        QTest::addColumn<QString>("name");
        using L = UserLayout;
        // In the 27-byte layout a first card byte of FF is enough to mean no card, whatever
        // follows. Privilege 0x40 gives level 1 here, and the rows below show 0x80 as 2, 0xC0 as 3
        // and 0 as 0.
        QTest::newRow("27: first card byte FF is no card") << L::Bytes27 << Record(L::Bytes27, {{8, "FF1234"}, {26, "40"}})
                                                          << QString() << 1 << QString();
        QTest::newRow("27: 24-bit card") << L::Bytes27 << Record(L::Bytes27, {{8, "FE1234"}}) << QStringLiteral("16650804")
                                         << 0 << QString();
        QTest::newRow("27: privilege 0x80 is level 2") << L::Bytes27 << Record(L::Bytes27, {{8, "FFFFFF"}, {26, "80"}})
                                                       << QString() << 2 << QString();
        QTest::newRow("27: privilege 0xC0 is level 3") << L::Bytes27 << Record(L::Bytes27, {{8, "FFFFFF"}, {26, "C0"}})
                                                       << QString() << 3 << QString();
        // With four card bytes, all of them must be FF to mean no card. FF FF FF 00 is therefore
        // the real number 4294967040, where the 27-byte rule would have dropped it.
        QTest::newRow("30: FF FF FF 00 holds a card") << L::Bytes30 << Record(L::Bytes30, {{8, "FFFFFF00"}, {29, "50"}})
                                                      << QStringLiteral("4294967040") << 1 << QString();
        QTest::newRow("30: four FF is no card; 0xD0 is level 3")
            << L::Bytes30 << Record(L::Bytes30, {{8, "FFFFFFFF"}, {29, "D0"}}) << QString() << 3 << QString();
        // The wider layouts do not report level 2: 0xBF has only the upper of its two top bits set
        // and reads as level 1, while 0xD0 has both and reads as level 3.
        QTest::newRow("84: 0xBF is an ordinary user") << L::Bytes84 << Record(L::Bytes84, {{8, "00000001"}, {83, "BF"}})
                                                      << QStringLiteral("1") << 1 << QString();
        // The 40-byte layout keeps names as 16-bit units, high byte first: 5F20 and 4E09 are the
        // two characters, and the zero units after them end the name.
        QTest::newRow("40: two code units then zeros")
            << L::Bytes40 << Record(L::Bytes40, {{8, "FFFFFFFF"}, {12, "5F204E09"}, {39, "50"}}) << QString() << 1
            << U("张三");
        // Ten name bytes fill offsets 11 to 20 with no terminating 0, so the reader must stop at
        // the field's end and not run on into the department at 21.
        QTest::newRow("27: name fills the field") << L::Bytes27 << Record(L::Bytes27, {{11, "41424344454647484950"}})
                                                  << QStringLiteral("0") << 0 << QStringLiteral("ABCDEFGHIP");
        // The three bytes after the 0 are a valid character and must still be ignored. The
        // untouched privilege byte 0 reads as level 1 here, not 0 as in the 27-byte layout.
        QTest::newRow("84: name up to the first 0")
            << L::Bytes84 << Record(L::Bytes84, {{8, "FFFFFFFF"}, {12, "E5BCA0E4B88900E69D8E"}}) << QString() << 1
            << U("张三");
    }
    void fieldsRead()
    {
        QFETCH(UserLayout, layout);
        QFETCH(QByteArray, record);
        QFETCH(QString, card);
        QFETCH(int, privilege);
        QFETCH(QString, name);
        const TerminalUserRecord u = DecodeUserRecord(layout, record, TextRegime::Utf8);
        QCOMPARE(u.card, card);
        QCOMPARE(u.privilege, privilege);
        QCOMPARE(u.name, name);
    }

    // The hex groups follow the record order: id, password, card, name, department, group, verify
    // mode, finger flags, two further zero bytes except in the 27-byte layout, and privilege. For
    // the 30-byte layout that is 5+3+4+10+1+1+1+2+2+1 = 30.
    void everyFieldAtItsOffset_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<QByteArray>("bytes");
        // Sample(): id 01 02 03 04 05, password 0042, card 123456 (01E240),
        // "Anna", department 44, group 3, mode F9, administrator.
        QTest::newRow("27") << UserLayout::Bytes27
                            << Bytes("0102030405 40002A 01E240 416E6E61000000000000 2C 03 F9 0000 C0");
        QTest::newRow("30") << UserLayout::Bytes30
                            << Bytes("0102030405 40002A 0001E240 416E6E61000000000000 2C 03 F9 0000 0000 C0");
        QTest::newRow("40") << UserLayout::Bytes40
                            << Bytes("0102030405 40002A 0001E240 0041006E006E0061000000000000000000000000 2C 03 F9 "
                                     "0000 0000 C0");
        // The name field is 64 bytes wide here: four for "Anna" and sixty zeros.
        QTest::newRow("84") << UserLayout::Bytes84
                            << (Bytes("0102030405 40002A 0001E240 416E6E61") + QByteArray(60, char(0))
                                + Bytes("2C 03 F9 0000 0000 C0"));
    }
    void everyFieldAtItsOffset()
    {
        QFETCH(UserLayout, layout);
        QFETCH(QByteArray, bytes);
        const auto r = EncodeUserRecord(layout, Sample(), TextRegime::Utf8);
        QVERIFY(r);
        // Compared as spaced hex so that a failure prints readable bytes and the wrong offset can
        // be counted off.
        QCOMPARE(r->toHex(' '), bytes.toHex(' '));
        TerminalUserRecord back = Sample();
        QCOMPARE(DecodeUserRecord(layout, *r, TextRegime::Utf8), back);
    }

    // The last byte combines the level, 0x40 for a user or 0xC0 for an administrator, with a flag
    // of 0x10 in the wider layouts. The rows expect that flag when the first card byte is not 0:
    // 65535 is 00 00 FF FF and gives 0x40, 16777216 is 01 00 00 00 and gives 0x50. A missing card
    // sets it too, but never in the 27-byte layout.
    void privilegeWritten_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("byte");
        using L = UserLayout;
        QTest::newRow("27 no card, user") << L::Bytes27 << QString() << 1 << 0x40;
        QTest::newRow("27 no card, admin") << L::Bytes27 << QString() << 3 << 0xC0;
        QTest::newRow("30 no card: flag") << L::Bytes30 << QString() << 1 << 0x50;
        QTest::newRow("40 no card, admin: flag") << L::Bytes40 << QString() << 3 << 0xD0;
        QTest::newRow("84 card with first byte 0") << L::Bytes84 << QStringLiteral("65535") << 1 << 0x40;
        QTest::newRow("84 card with first byte 1") << L::Bytes84 << QStringLiteral("16777216") << 1 << 0x50;
        // Level 2 has no byte of its own in this layout and is written as an ordinary user, so it
        // does not survive a round trip.
        QTest::newRow("30 level 2 writes a user") << L::Bytes30 << QStringLiteral("1") << 2 << 0x40;
    }
    void privilegeWritten()
    {
        QFETCH(UserLayout, layout);
        QFETCH(QString, card);
        QFETCH(int, level);
        QFETCH(int, byte);
        TerminalUserRecord u;
        u.userId = 7;
        u.card = card;
        u.privilege = level;
        const auto r = EncodeUserRecord(layout, u, TextRegime::Ansi);
        QVERIFY(r);
        QCOMPARE(int(quint8(r->back())), byte);
    }

    void fingerMask()
    {
        const TerminalUserRecord u =
            DecodeUserRecord(UserLayout::Bytes30, Record(UserLayout::Bytes30, {{25, "0201"}}), TextRegime::Ansi);
        // The first flag byte is the high half of the mask. Finger f is bit f-1, so 0x0201 has
        // bits 0 and 9 set, which are fingers 1 and 10.
        QCOMPARE(u.fingerMask(), quint16(0x0201));
        QList<int> fingers;
        for (int f = 1; f <= 10; ++f) {
            if (HasFinger(u.fingerMask(), f))
                fingers << f;
        }
        QCOMPARE(fingers, (QList<int>{1, 10}));
        // The writers send no flags, whatever the values say.
        TerminalUserRecord w = Sample();
        w.fingerFlags1 = 3;
        w.fingerFlags2 = 0xFF;
        const auto r = EncodeUserRecord(UserLayout::Bytes27, w, TextRegime::Ansi);
        QVERIFY(r);
        // Offset 24 is where the finger flags sit in the 27-byte layout; the 30-byte record above
        // has them one byte later because its card is wider.
        QCOMPARE(r->mid(24, 2), Bytes("0000"));
    }

    // Encoded values come back as they were, in every layout and text form.
    void roundTrip_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<TextRegime>("regime");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("password");
        const QList<std::pair<UserLayout, const char*>> layouts = {
            {UserLayout::Bytes27, "27"}, {UserLayout::Bytes30, "30"}, {UserLayout::Bytes40, "40"}, {UserLayout::Bytes84, "84"}};
        for (const auto& [layout, tag] : layouts) {
            // The largest card numbers that do not read back as no card: 16711679 is FE FF FF,
            // just below the first number with a leading FF byte, and 4294967294 is FF FF FF FE,
            // one below four FF bytes.
            const QString card27 = layout == UserLayout::Bytes27 ? QStringLiteral("16711679") : QStringLiteral("4294967294");
            QTest::addRow("%s utf-8", tag) << layout << TextRegime::Utf8 << U("张三丰") << card27 << QStringLiteral("007");
            QTest::addRow("%s gbk/big5", tag) << layout << TextRegime::GbkBig5 << U("張三李四") << QString() << QString();
            QTest::addRow("%s ansi", tag) << layout << TextRegime::Ansi << QStringLiteral("Zoe") << QStringLiteral("0")
                                          << QStringLiteral("999999");
        }
    }
    void roundTrip()
    {
        QFETCH(UserLayout, layout);
        QFETCH(TextRegime, regime);
        QFETCH(QString, name);
        QFETCH(QString, card);
        QFETCH(QString, password);
        TerminalUserRecord u = Sample();
        u.name = name;
        u.card = card;
        u.password = password;
        // Level 1 comes back unchanged in all four layouts. Level 2 would not, as the wider ones
        // write it as a user.
        u.privilege = kUserLevel;
        const auto r = EncodeUserRecord(layout, u, regime);
        QVERIFY(r);
        QCOMPARE(r->size(), qsizetype(LayoutInfo(layout).size));
        QCOMPARE(DecodeUserRecord(layout, *r, regime), u);
    }

    // A name is cut to its field, never inside a character.
    void namesCutOnACharacterBoundary_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<TextRegime>("regime");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        // Twelve characters of three bytes each in UTF-8, two in GBK and one 16-bit unit in the
        // 40-byte layout, so the same name is cut at a different place by each.
        const QString twelve = U("一二三四五六七八九十甲乙");
        QTest::newRow("30 gbk: five of twelve") << UserLayout::Bytes30 << TextRegime::GbkBig5 << twelve << twelve.left(5);
        // Ten name bytes hold five 2-byte characters exactly. In UTF-8 they hold three, nine
        // bytes, and the tenth stays 0 because part of a fourth character would not decode.
        QTest::newRow("30 utf-8: three, not three and a third")
            << UserLayout::Bytes30 << TextRegime::Utf8 << twelve << twelve.left(3);
        QTest::newRow("27 utf-8: an ASCII byte after three") << UserLayout::Bytes27 << TextRegime::Utf8
                                                             << U("一二三a四") << U("一二三a");
        // 64 bytes hold 21 characters of three bytes, 63 in all, leaving one byte unused.
        QTest::newRow("84 utf-8: 21 of 30") << UserLayout::Bytes84 << TextRegime::Utf8 << twelve + twelve + twelve.left(6)
                                            << (twelve + twelve).left(21);
        QTest::newRow("40: ten units") << UserLayout::Bytes40 << TextRegime::Utf8 << twelve << twelve.left(10);
        // Nine single units plus a surrogate pair make eleven for a field of ten. Cutting at ten
        // would leave half of the pair, so the whole character goes and nine remain.
        QTest::newRow("40: no half surrogate pair")
            << UserLayout::Bytes40 << TextRegime::Utf8 << U("一二三四五六七八九😀") << U("一二三四五六七八九");
        QTest::newRow("84 utf-8: a surrogate pair fits whole")
            << UserLayout::Bytes84 << TextRegime::Utf8 << U("😀x") << U("😀x");
    }
    void namesCutOnACharacterBoundary()
    {
        QFETCH(UserLayout, layout);
        QFETCH(TextRegime, regime);
        QFETCH(QString, name);
        QFETCH(QString, kept);
        TerminalUserRecord u;
        u.userId = 1;
        u.name = name;
        const auto r = EncodeUserRecord(layout, u, regime);
        QVERIFY(r);
        QCOMPARE(DecodeUserRecord(layout, *r, regime).name, kept);
    }

    // Reading converts to the traditional form for display, so writing must convert back, or the
    // terminal would receive a character it did not send. The bytes are therefore compared as well
    // as the text.
    void gbkTerminalOnABig5Pc()
    {
        // A GBK terminal's 张 reads as the traditional 張 and goes back as 张.
        const QByteArray r = Record(UserLayout::Bytes30, {{12, "D5C5C8FD"}});
        const TerminalUserRecord u = DecodeUserRecord(UserLayout::Bytes30, r, TextRegime::GbkBig5);
        QCOMPARE(u.name, U("張三"));
        const auto back = EncodeUserRecord(UserLayout::Bytes30, u, TextRegime::GbkBig5);
        QVERIFY(back);
        QCOMPARE(back->mid(12, 10), Bytes("D5C5C8FD000000000000"));
    }

    // The model is decisive before the code page: J3 gets UTF-8 even on a Big5 PC, and code page
    // 950 leads to the GBK/Big5 form for J744 but not for ZK7444.
    void textRegimeFollowsModelAndCodePage_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<TextRegime>("regime");
        QTest::newRow("feature 7") << QStringLiteral("J3") << 950 << TextRegime::Utf8;
        QTest::newRow("J744 lacks feature 7, Big5 PC") << QStringLiteral("J744") << 950 << TextRegime::GbkBig5;
        QTest::newRow("feature 8 on a Big5 PC") << QStringLiteral("ZK7444") << 950 << TextRegime::Ansi;
        QTest::newRow("other model, GBK PC") << QStringLiteral("X628") << 936 << TextRegime::Ansi;
    }
    void textRegimeFollowsModelAndCodePage()
    {
        QFETCH(QString, model);
        QFETCH(int, codePage);
        QFETCH(TextRegime, regime);
        QCOMPARE(TerminalTextRegime(model, codePage), regime);
    }

    // Two kinds of value are refused: those too large or malformed for the field, and those that
    // fit but would read back as no card. 1099511627776 is 2^40, one above what the five id bytes
    // hold, and 16711680 is FF 00 00, which fits 24 bits but starts with FF.
    void unencodableValuesRefused_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("why");
        using L = UserLayout;
        QTest::newRow("id above 40 bits") << L::Bytes30 << "id" << "1099511627776" << int(RecordRefusal::UserId);
        QTest::newRow("password letters") << L::Bytes30 << "password" << "12ab" << int(RecordRefusal::Password);
        QTest::newRow("27 card above 24 bits") << L::Bytes27 << "card" << "16777216" << int(RecordRefusal::Card);
        QTest::newRow("27 card read back as none") << L::Bytes27 << "card" << "16711680" << int(RecordRefusal::Card);
        QTest::newRow("30 card FFFFFFFF") << L::Bytes30 << "card" << "4294967295" << int(RecordRefusal::Card);
        QTest::newRow("card not a number") << L::Bytes84 << "card" << "12-34" << int(RecordRefusal::Card);
    }
    void unencodableValuesRefused()
    {
        QFETCH(UserLayout, layout);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, why);
        // Starts from a user that can be encoded and spoils one field, so the reported reason can
        // only come from that field.
        TerminalUserRecord u = Sample();
        if (field == QLatin1String("id"))
            u.userId = value.toULongLong();
        else if (field == QLatin1String("password"))
            u.password = value;
        else
            u.card = value;
        RecordRefusal got = RecordRefusal::None;
        QVERIFY(!EncodeUserRecord(layout, u, TextRegime::Ansi, &got));
        QCOMPARE(int(got), why);
    }

    // The data are a count byte and then the records. The count must fit both the bytes that
    // follow and the layout's page size, which for 40-byte records lies at eight: eight are
    // accepted and nine refused although all nine are there.
    void replyCountBoundedByPageAndLength_data()
    {
        QTest::addColumn<UserLayout>("layout");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("rows");  // -1: refused
        const QByteArray r27 = Record(UserLayout::Bytes27, {{4, "05"}});
        const QByteArray r40 = Record(UserLayout::Bytes40, {{4, "06"}});
        QTest::newRow("count 0 appends nothing") << UserLayout::Bytes27 << Bytes("00") << 0;
        QTest::newRow("two records") << UserLayout::Bytes27 << (Bytes("02") + r27 + r27) << 2;
        QTest::newRow("bytes after the records are ignored") << UserLayout::Bytes27 << (Bytes("01") + r27 + "xx") << 1;
        // Two 27-byte records need 55 bytes with the count, and these are 54. The first record is
        // complete, yet no row may be added, so the length has to be checked before anything is
        // appended.
        QTest::newRow("count above what the data hold") << UserLayout::Bytes27 << (Bytes("02") + r27 + r27.left(26)) << -1;
        QTest::newRow("count above the page size") << UserLayout::Bytes40 << (Bytes("09") + r40.repeated(9)) << -1;
        QTest::newRow("a full 40-byte page") << UserLayout::Bytes40 << (Bytes("08") + r40.repeated(8)) << 8;
        // Without a count byte the reply is refused, unlike a count of 0, which succeeds and adds
        // no rows.
        QTest::newRow("no data at all") << UserLayout::Bytes84 << QByteArray() << -1;
        QTest::newRow("count 255 of nothing") << UserLayout::Bytes30 << Bytes("FF") << -1;
    }
    void replyCountBoundedByPageAndLength()
    {
        QFETCH(UserLayout, layout);
        QFETCH(QByteArray, data);
        QFETCH(int, rows);
        TMemUser mem;
        mem.append({});  // what was there stays
        QCOMPARE(ParseUserRecords(layout, data, TextRegime::Ansi, mem), rows >= 0);
        // The 1 is the row put in beforehand. It must survive success and refusal alike, and a
        // refused reply must add nothing to it.
        QCOMPARE(mem.rowCount(), 1 + qMax(rows, 0));
    }

    void parsedRowsHoldTheFields()
    {
        TerminalUserRecord u = Sample();
        u.card.clear();
        QByteArray data = Bytes("02");
        data += *EncodeUserRecord(UserLayout::Bytes30, u, TextRegime::Utf8);
        u.userId = 99;
        u.privilege = kUserLevel;
        data += *EncodeUserRecord(UserLayout::Bytes30, u, TextRegime::Utf8);
        // Index 56 is the count byte, the first 30-byte record and offset 25 in the second. The
        // flags are patched into the bytes because the encoder writes zeros there.
        data[1 + 30 + 25] = char(0x02);  // finger flags of the second
        data[1 + 30 + 26] = char(0x05);
        TMemUser mem;
        QVERIFY(ParseUserRecords(UserLayout::Bytes30, data, TextRegime::Utf8, mem));
        QCOMPARE(mem.rowCount(), 2);
        const MemUserRow& a = mem.at(0);
        QCOMPARE(a.Lsh, 1);
        // The decimal form of the id 0x0102030405.
        QCOMPARE(a.Ucode, QStringLiteral("4328719365"));
        QCOMPARE(a.Uname, QStringLiteral("Anna"));
        QCOMPARE(a.Upwd, QStringLiteral("0042"));
        QCOMPARE(a.UCardNo, QString());
        QCOMPARE(a.UAuth, 3);
        QCOMPARE(a.Udept, 44);
        QCOMPARE(a.Ugroup, 3);
        QCOMPARE(a.Uattmode, 0xF9);
        const MemUserRow& b = mem.at(1);
        QCOMPARE(b.Ucode, QStringLiteral("99"));
        QCOMPARE(b.UAuth, 1);
        QCOMPARE(b.UFP1, 2);
        QCOMPARE(b.UFP2, 5);
    }

    // The ten digits are two 16-bit halves of five decimal digits each, high half first: "00001"
    // and "00002" give 1 * 65536 + 2 = 65538. A total of 0 means no card here, whereas a staff
    // record reads card 0 as "0".
    void faceCardText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("number");
        QTest::newRow("1 and 2") << QStringLiteral("0000100002") << QStringLiteral("65538");
        QTest::newRow("no card") << QStringLiteral("0000000000") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("largest 32-bit") << QStringLiteral("6553565535") << QStringLiteral("4294967295");
    }
    void faceCardText()
    {
        QFETCH(QString, text);
        QFETCH(QString, number);
        QCOMPARE(FaceCardNumber(text), number);
        const auto back = FaceCardText(number);
        QVERIFY(back);
        // Empty text and ten zeros both mean no card, but the writer has a single form for it, so
        // the empty row comes back as ten zeros.
        QCOMPARE(*back, text.isEmpty() ? QStringLiteral("0000000000") : text);
    }

    void faceCardTextRefusesWhatItCannotCarry()
    {
        // One above the 32-bit limit: the high half would be 65536, which no longer fits 16 bits.
        QVERIFY(!FaceCardText(QStringLiteral("4294967296")));
        QVERIFY(!FaceCardText(QStringLiteral("-1")));
        QVERIFY(!FaceCardText(QStringLiteral("12a")));
        QCOMPARE(FaceCardNumber(QStringLiteral("00001x0002")), QString());
        // Nine digits are refused, since the halves are found by position and a missing digit
        // would shift them.
        QCOMPARE(FaceCardNumber(QStringLiteral("000010002")), QString());
    }

    // A face user has no password, department, group, mode or finger flags, so those columns stay
    // empty or 0 and the level is that of an ordinary user. The card goes in as ten-digit text and
    // is stored as the plain number, while the photo stays base64 text.
    void storeFaceUser()
    {
        FaceUserInfo f;
        f.userId = 1024;
        f.cardNo = QStringLiteral("0000100002");
        f.userName = U("李四");
        f.regStatus = 1;
        f.photoType = 1;
        f.photoLen = 3;
        f.base64Photo = QStringLiteral("AAEC");
        TMemUser mem;
        StoreFaceUser(mem, f);
        QCOMPARE(mem.rowCount(), 1);
        const MemUserRow& r = mem.at(0);
        QCOMPARE(r.Ucode, QStringLiteral("1024"));
        QCOMPARE(r.Uname, U("李四"));
        QCOMPARE(r.Upwd, QString());
        QCOMPARE(r.UAuth, 1);
        QCOMPARE(r.UCardNo, QStringLiteral("65538"));
        QCOMPARE(r.Udept + r.Ugroup + r.Uattmode + r.UFP1 + r.UFP2, 0);
        QCOMPARE(r.lRegStatus, 1);
        QCOMPARE(r.lPhotoType, 1);
        QCOMPARE(r.lPhotoLen, 3);
        QCOMPARE(r.lPhotoData, QStringLiteral("AAEC"));
    }

    // Password bytes are masked in every record, requests and replies alike,
    // and in frames that lie about their count or are cut short.
    void passwordsMaskedInTheLog_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QList<int>>("masked");
        const QByteArray r27 = Record(UserLayout::Bytes27, {{5, "40002A"}});
        const QByteArray r30 = Record(UserLayout::Bytes30, {{5, "40002A"}});
        const QByteArray r40 = Record(UserLayout::Bytes40, {{5, "40002A"}});
        const QByteArray crc = Bytes("ABCD");
        // Builds marker, four bytes, command and a two-byte length, high byte first, that counts
        // the data without the two closing bytes. Data thus start at 8, the first record at 9
        // after the count, and its password at 9 + 5 = 14.
        auto request = [&](const char* cmd, const QByteArray& data) {
            QByteArray f = Bytes("A5 00000001") + Bytes(cmd);
            f.append(char(data.size() >> 8)).append(char(data.size() & 0xFF));
            return f + data + crc;
        };
        // A reply has one more byte before the length, which moves the first password from 14 to
        // 15.
        auto reply = [&](const char* code, const QByteArray& data) {
            QByteArray f = Bytes("A5 00000001") + Bytes(code) + Bytes("00");
            f.append(char(data.size() >> 8)).append(char(data.size() & 0xFF));
            return f + data + crc;
        };
        QTest::newRow("0x43 two records") << false << request("43", Bytes("02") + r27 + r27) << QList<int>{14, 41};
        // Four 30-byte records and three 40-byte ones both take 120 bytes, so the length alone
        // cannot tell them apart. Divided by the count it gives 30 or 40, and with that the
        // distance between passwords.
        QTest::newRow("0x73 four 30-byte records")
            << false << request("73", Bytes("04") + r30.repeated(4)) << QList<int>{14, 44, 74, 104};
        QTest::newRow("0x73 three 40-byte records")
            << false << request("73", Bytes("03") + r40.repeated(3)) << QList<int>{14, 54, 94};
        // The password bytes are all 0 here and still masked, because the mask goes by position
        // and not by content.
        QTest::newRow("0x23 one record") << false << request("23", Bytes("01") + Record(UserLayout::Bytes84, {}))
                                         << QList<int>{14};
        QTest::newRow("0xC2 reply") << true << reply("C2", Bytes("01") + r27) << QList<int>{15};
        QTest::newRow("0xF2 reply of 40-byte records") << true << reply("F2", Bytes("02") + r40 + r40) << QList<int>{15, 55};
        // The count cannot be relied on to find passwords: a record after a count of 0 must be
        // masked as well.
        QTest::newRow("0xA2 count says 0, a record follows")
            << true << reply("A2", Bytes("00") + Record(UserLayout::Bytes84, {})) << QList<int>{15};
        // Seventeen bytes end after the second password byte, so only offsets 15 and 16 exist to
        // be masked, although the length field still announces a whole record.
        QTest::newRow("0xF2 cut short in a password")
            << true << reply("F2", Bytes("01") + r30).left(17) << QList<int>{15};
    }
    void passwordsMaskedInTheLog()
    {
        QFETCH(bool, reply);
        QFETCH(QByteArray, frame);
        QFETCH(QList<int>, masked);
        PasswordMasks masks;
        RegisterStaffRecordMasks(masks);
        const QList<bool> flags = masks.masked(reply ? FrameDirection::Reply : FrameDirection::Request, frame);
        // Collects where each run of masked bytes begins. The total checked further down then
        // rules out runs that are too long or too short.
        QList<int> first;
        for (int i = 0; i < flags.size(); ++i) {
            if (flags[i] && (i == 0 || !flags[i - 1]))
                first << i;
        }
        QCOMPARE(first, masked);
        // Three bytes per record password (fewer where the frame ends), and nothing else.
        int expected = 0;
        for (int at : masked)
            expected += qMin(3, int(frame.size()) - at);
        QCOMPARE(int(flags.count(true)), expected);
        // The other direction of the same command shows everything.
        const QList<bool> other = masks.masked(reply ? FrameDirection::Request : FrameDirection::Reply, frame);
        QCOMPARE(other.count(true), 0);
    }
};

// Runs the slots without needing a display. The moc output is included below because the Q_OBJECT
// class is defined in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestUserRecords)
#include "tst_userrecords.moc"
