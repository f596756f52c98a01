// The files of a USB disk and how they are found on it: every file form
// through its writer and reader, the size and count checks, the field
// encodings of the staff records, records.csv, the case-insensitive
// lookups, the machine-number folders and the drive list from a made-up
// /sys tree.

#include "CodePage.h"
#include "DiskFixtures.h"
#include "RecordStore.h"
#include "TemplateFiles.h"
#include "UsbDisk.h"
#include "UsbDiskFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using ::testing::PutFile;
using ::testing::TestTemplate;

// Both types are columns of the data tables below, so addColumn and QFETCH need them registered
// with Qt's meta-type system.
Q_DECLARE_METATYPE(quorvel::DiskFileKind)
Q_DECLARE_METATYPE(quorvel::UsbStaffRecord)

namespace {

// Takes digits, not raw bytes: "a501" gives the two bytes 0xA5 and 0x01.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// The last three arguments stay at 2, 4 and 7, so a test names only the values it varies. They are
// nonzero and distinct, so one that gets lost or mixed up in a round trip fails the comparison.
UsbStaffRecord Staff(quint64 id, const QString& name, const QString& password, quint64 card, int mgFlag)
{
    return ::testing::DiskStaff(id, name, password, card, mgFlag, 2, 4, 7);
}

}  // namespace

// Qt Test runs each private slot as a test; a slot with a partner ending in _data runs once per
// row of that table.
class TestUsbDiskFiles : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots, so the locale is in place before a name is
    // encoded.
    void initTestCase()
    {
        // Names of the 28-byte form are ANSI text: GBK here.
        qputenv("LC_ALL", "zh_CN.UTF-8");
        // When initTestCase fails, Qt Test runs none of the tests, so the GBK bytes expected below
        // are not compared under another code page.
        QCOMPARE(AnsiCodePage(), 936);
    }

    // Every binary form: the records through the file writer and reader,
    // and the values of each record through its encoder and decoder.
    void binaryFilesRoundTrip_data()
    {
        // The kind is the only column, because the test builds the records that suit it.
        QTest::addColumn<DiskFileKind>("kind");
        QTest::newRow("KQ") << DiskFileKind::KqRecords;
        QTest::newRow("bak.yg2") << DiskFileKind::Staff28;
        QTest::newRow("bak.yg5") << DiskFileKind::Staff39;
        QTest::newRow("YG") << DiskFileKind::Staff82;
        QTest::newRow("ZW") << DiskFileKind::Templates;
    }
    void binaryFilesRoundTrip()
    {
        QFETCH(DiskFileKind, kind);
        QList<QByteArray> records;
        if (kind == DiskFileKind::KqRecords) {
            // The second record holds the upper limits: 2^40 - 1 is the largest user ID in five
            // bytes and 0xFFFFFFFF the largest value in four.
            const QList<AttRecord> att{{25, 123456789, 8, 0x81, 0xABCDEF}, {(quint64(1) << 40) - 1, 0xFFFFFFFF, 1, 0, 0}};
            for (const AttRecord& r : att)
                records << EncodeAttRecord(r);
            const DiskFile file = ReadDiskFile(kind, *WriteDiskFile(kind, records));
            // A failed QCOMPARE leaves the test function, so the loop below does not index a list
            // that came back too short.
            QCOMPARE(file.records.size(), 2);
            for (int i = 0; i < 2; ++i) {
                const AttRecord back = DecodeAttRecord(reinterpret_cast<const uchar*>(file.records[i].constData()));
                QCOMPARE(back.UserId, att[i].UserId);
                QCOMPARE(back.Seconds, att[i].Seconds);
                QCOMPARE(back.StatusByte, att[i].StatusByte);
                QCOMPARE(back.WorkCode, att[i].WorkCode);
            }
            return;
        }
        if (kind == DiskFileKind::Templates) {
            // Fingers 1 and 10 are the two ends of the valid range, and the second user ID is
            // again the largest that five bytes hold.
            const QList<UsbTemplateEntry> entries{{25, 1, TestTemplate(1)}, {(quint64(1) << 40) - 1, 10, TestTemplate(2)}};
            for (const UsbTemplateEntry& e : entries)
                records << *EncodeUsbTemplateEntry(e);
            const DiskFile file = ReadDiskFile(kind, *WriteDiskFile(kind, records));
            QCOMPARE(file.records.size(), 2);
            for (int i = 0; i < 2; ++i)
                QCOMPARE(DecodeUsbTemplateEntry(file.records[i]), entries[i]);
            return;
        }
        // Names that fill the field exactly for the ANSI and UTF-16 forms.
        const QString name = kind == DiskFileKind::Staff82 ? QStringLiteral("欧阳 Nadège 2") : QStringLiteral("张三丰A");
        // The first password starts with a zero that must survive being stored as a number.
        // 0xFFFFFFFE is the highest card, as 0xFFFFFFFF stands for no card. The third card has a
        // nonzero first byte, and 999999 still fits the 20 bits of the short password field.
        const QList<UsbStaffRecord> staff{Staff(25, name, QStringLiteral("0123"), 0, 3),
                                          Staff(4000000, QString(), QString(), 0xFFFFFFFE, 1),
                                          Staff(1, QStringLiteral("李"), QStringLiteral("999999"), (quint64(1) << 24) + 5, 1)};
        for (const UsbStaffRecord& s : staff)
            records << *EncodeUsbStaffRecord(kind, s);
        const QByteArray bytes = *WriteDiskFile(kind, records);
        // The file is the header and the records with nothing between or after them: 3 + 3 * 39 =
        // 120 bytes for bak.yg5, 6 + 3 * 82 = 252 for YG.
        QCOMPARE(bytes.size(), DiskHeaderSize(kind) + 3 * DiskRecordSize(kind));
        const DiskFile file = ReadDiskFile(kind, bytes);
        QVERIFY(file.shape.ok);
        QCOMPARE(file.shape.count, 3u);
        // The raw bytes are compared before decoding, so a failure here points to the file form
        // and one in the loop below to the field encoding.
        QCOMPARE(file.records, records);
        for (int i = 0; i < staff.size(); ++i)
            QCOMPARE(DecodeUsbStaffRecord(kind, file.records[i]), staff[i]);
    }

    // The size is checked against the header before a record is read; a
    // count above what the file holds reads what it holds.
    void sizesAndCounts_data()
    {
        // The column count is what the header states and read is how many records come back; they
        // differ when the file is short. Rows with a refused size expect 0 for both.
        QTest::addColumn<DiskFileKind>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("read");
        QTest::addColumn<bool>("isShort");
        // One KQ record is 14 bytes. Its content does not matter here, since no record is decoded.
        const QByteArray record(14, char(1));
        QTest::newRow("KQ of 3 bytes, count 0") << DiskFileKind::KqRecords << Hex("000000") << true << 0 << 0 << false;
        QTest::newRow("KQ of 17 bytes, count 1") << DiskFileKind::KqRecords << Hex("000001") + record << true << 1 << 1 << false;
        // After the 3-byte header 15 bytes remain, which is not a multiple of 14, so the file is
        // refused although its first record is complete.
        QTest::newRow("KQ of 18 bytes") << DiskFileKind::KqRecords << Hex("000001") + record + "x" << false << 0 << 0 << false;
        // Two bytes cannot hold even the 3-byte header.
        QTest::newRow("KQ of 2 bytes") << DiskFileKind::KqRecords << Hex("0000") << false << 0 << 0 << false;
        // The stated count is kept as 5 while 2 records are returned, and that difference is what
        // isShort reports.
        QTest::newRow("KQ counting 5, holding 2")
            << DiskFileKind::KqRecords << Hex("000005") + record + record << true << 5 << 2 << true;
        // The header's count is also an upper limit: the second record is whole but is not
        // returned, and the file is not short.
        QTest::newRow("KQ counting 1, holding 2")
            << DiskFileKind::KqRecords << Hex("000001") + record + record << true << 1 << 1 << false;
        // 0xFFFFFF is the largest count three bytes can state. The records returned are still
        // bounded by the size of the file, here one.
        QTest::newRow("KQ counting 2^24 - 1, holding 1")
            << DiskFileKind::KqRecords << Hex("ffffff") + record << true << 0xFFFFFF << 1 << true;
        // The YG header has 6 bytes: three of mark and then three of count.
        QTest::newRow("YG header alone") << DiskFileKind::Staff82 << Hex("a50125000000") << true << 0 << 0 << false;
        // The mark is zeros here instead of a50125, and the file is read all the same: size and
        // count decide.
        QTest::newRow("YG of another mark is read")
            << DiskFileKind::Staff82 << Hex("000000000001") + QByteArray(82, 'a') << true << 1 << 1 << false;
        // The 85 bytes less a 6-byte header leave 79, which is no multiple of 82, so a missing
        // mark shows up through the size.
        QTest::newRow("YG without its mark")
            << DiskFileKind::Staff82 << Hex("000001") + QByteArray(82, 'a') << false << 0 << 0 << false;
        // This content is the same as in the next row; 39 is a multiple of that form's record size
        // but not of 28, so the kind decides the result.
        QTest::newRow("yg2 of 3 + 39") << DiskFileKind::Staff28 << Hex("000001") + QByteArray(39, 'a') << false << 0 << 0
                                       << false;
        QTest::newRow("yg5 of 3 + 39") << DiskFileKind::Staff39 << Hex("000001") + QByteArray(39, 'a') << true << 1 << 1
                                       << false;
        // A template entry takes 344 bytes: five of user ID, one of finger and 338 of template.
        QTest::newRow("ZW one byte short")
            << DiskFileKind::Templates << Hex("000001") + QByteArray(343, 'a') << false << 0 << 0 << false;
    }
    void sizesAndCounts()
    {
        QFETCH(DiskFileKind, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(int, count);
        QFETCH(int, read);
        QFETCH(bool, isShort);
        const DiskFile file = ReadDiskFile(kind, content);
        QCOMPARE(file.shape.ok, ok);
        QCOMPARE(int(file.shape.count), count);
        QCOMPARE(int(file.records.size()), read);
        // isShort must be false for refused files too, so a caller has to look at ok first.
        QCOMPARE(file.shape.isShort(), isShort);
    }

    // The fields of records as terminals write them.
    void staffFields_data()
    {
        QTest::addColumn<DiskFileKind>("kind");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<UsbStaffRecord>("expected");

        // Builds a 28-byte record: user ID 25 in five bytes, password in three, card in four, name
        // in ten, then department 5, group 3, verify mode 2, the two further bytes and the
        // privilege byte. The name is padded with zeros or cut to ten bytes.
        const auto yg2 = [](const char* password, const char* card, const QByteArray& name, quint8 privilege) {
            QByteArray r = Hex("0000000019") + Hex(password) + Hex(card) + name.leftJustified(10, char(0), true);
            return r + Hex("0503020a0b") + QByteArray(1, char(privilege));
        };
        // One record serves several rows. Each row copies it as it stands at that point, so the
        // assignments between the rows must keep their order.
        UsbStaffRecord s;
        s.userId = 25;
        s.department = 5;
        s.group = 3;
        s.verifyMode = 2;
        s.further1 = 0x0A;
        s.further2 = 0x0B;
        s.name = QStringLiteral("Ann");

        // The top four bits of the password field are the number of digits and the lower 20 bits
        // the value: 50000c is five digits of 12, hence "00012".
        s.password = QStringLiteral("00012");
        s.card = 1000;
        s.mgFlag = 3;
        QTest::newRow("five digits of 12, card 1000, 0xD0")
            << DiskFileKind::Staff28 << yg2("50000c", "000003e8", "Ann", 0xD0) << s;
        // 0x3039 is 12345, and a digit count of 3 keeps its last three digits, "345".
        s.password = QStringLiteral("345");
        // Card bytes of all zeros and of all 0xFF both decode to card 0, as this row and the next
        // ones show.
        s.card = 0;
        s.mgFlag = 1;
        QTest::newRow("three digits of 12345, card 0, 0x50")
            << DiskFileKind::Staff28 << yg2("303039", "00000000", "Ann", 0x50) << s;
        s.password.clear();
        // The digit count is 0, so the value 0x303a in the lower bits is ignored.
        QTest::newRow("no digits, no card") << DiskFileKind::Staff28 << yg2("00303a", "ffffffff", "Ann", 0x40) << s;
        QTest::newRow("0xFF: no password") << DiskFileKind::Staff28 << yg2("ff303a", "ffffffff", "Ann", 0x40) << s;
        // The first byte f0 is not 0xFF, so this is a password with a digit count of 15. Padding
        // stops at five zeros, which gives "00000" and "12", seven characters.
        s.password = QStringLiteral("0000012");
        QTest::newRow("fifteen digits of 12: five zeros at most")
            << DiskFileKind::Staff28 << yg2("f0000c", "ffffffff", "Ann", 0x00) << s;
        s.name = QStringLiteral("张三");
        s.password = QStringLiteral("1234");
        QTest::newRow("GBK name") << DiskFileKind::Staff28 << yg2("4004d2", "ffffffff", "\xd5\xc5\xc8\xfd", 0x40) << s;

        // 39 bytes: a 28-bit password in four bytes, the name in UTF-16.
        QByteArray r39 = Hex("0000000019") + Hex("90bc614e") + Hex("ffffffff")
            + Hex("5f204e0900410000000000000000000000000000") + Hex("0102030000") + Hex("c0");
        // The digit count 9 comes from the top four bits of 90bc614e, and the other 28 hold
        // 0xbc614e = 12345678, so one zero goes in front. The name is big-endian: 5f20 is the
        // first character.
        UsbStaffRecord t;
        t.userId = 25;
        t.password = QStringLiteral("012345678");
        t.name = QStringLiteral("张三A");
        t.department = 1;
        t.group = 2;
        t.verifyMode = 3;
        t.mgFlag = 3;
        QTest::newRow("39: 28-bit password, three characters") << DiskFileKind::Staff39 << r39 << t;

        // 82 bytes: the name in UTF-8.
        QByteArray r82 = Hex("0000000019") + Hex("ffffff") + Hex("ffffffff")
            + QByteArray("\xe5\xbc\xa0\xe4\xb8\x89").leftJustified(64, char(0)) + Hex("0001060000") + Hex("40");
        // Password and card are all 0xFF and so stay empty and 0. The five bytes after the 64-byte
        // name give department 0, group 1 and verify mode 6.
        UsbStaffRecord u;
        u.userId = 25;
        u.name = QStringLiteral("张三");
        u.group = 1;
        u.verifyMode = 6;
        u.mgFlag = 1;
        QTest::newRow("82: UTF-8 name") << DiskFileKind::Staff82 << r82 << u;
    }
    void staffFields()
    {
        QFETCH(DiskFileKind, kind);
        QFETCH(QByteArray, record);
        QFETCH(UsbStaffRecord, expected);
        // Checks the hand-made bytes themselves, so a miscounted row is not taken for a decoding
        // error.
        QCOMPARE(record.size(), DiskRecordSize(kind));
        QCOMPARE(DecodeUsbStaffRecord(kind, record), expected);
    }

    // What the backup writes of a staff member's values.
    void staffWriter()
    {
        // An administrator without a card and a four-digit password.
        QByteArray r = *EncodeUsbStaffRecord(DiskFileKind::Staff82, Staff(25, QStringLiteral("Ann"), QStringLiteral("1234"), 0, 3));
        // Twelve bytes in order: user ID 25, then 4 digits of 0x4d2 = 1234, then the card, where 0
        // is written as ffffffff.
        QCOMPARE(r.mid(0, 12).toHex(), QByteArray("00000000194004d2ffffffff"));
        // Privilege 3 is written as 0xC0. The card bytes begin with 0xFF, but 0x10 is not added
        // because the staff member has no card.
        QCOMPARE(quint8(r[81]), quint8(0xC0));
        // A card whose first byte is not 0 adds 0x10; one of 1000 does not.
        QCOMPARE(quint8(EncodeUsbStaffRecord(DiskFileKind::Staff28, Staff(1, {}, {}, quint64(1) << 24, 1))->at(27)), quint8(0x50));
        QCOMPARE(quint8(EncodeUsbStaffRecord(DiskFileKind::Staff39, Staff(1, {}, {}, 1000, 1))->at(38)), quint8(0x40));
        // Both parts together: 0xC0 for privilege 3 plus 0x10 for a card whose bytes are 01 00 00
        // 00.
        QCOMPARE(quint8(EncodeUsbStaffRecord(DiskFileKind::Staff39, Staff(1, {}, {}, quint64(1) << 24, 3))->at(38)), quint8(0xD0));
        // Twelve ANSI bytes keep their first ten; a character is never split.
        QCOMPARE(EncodeUsbStaffRecord(DiskFileKind::Staff28, Staff(1, QStringLiteral("ABCDEFGHIJKL"), {}, 0, 1))->mid(12, 10),
                 QByteArray("ABCDEFGHIJ"));
        // Nine letters and a two-byte GBK character make 11 bytes, so the character is dropped
        // whole and the tenth byte is 0.
        QCOMPARE(EncodeUsbStaffRecord(DiskFileKind::Staff28, Staff(1, QStringLiteral("ABCDEFGHI张"), {}, 0, 1))->mid(12, 10),
                 QByteArray("ABCDEFGHI").leftJustified(10, char(0)));
        // The field holds ten UTF-16 units in 20 bytes. The length is passed explicitly because
        // the literal contains zero bytes, at which a plain conversion would stop.
        QCOMPARE(EncodeUsbStaffRecord(DiskFileKind::Staff39, Staff(1, QStringLiteral("ABCDEFGHIJKL"), {}, 0, 1))->mid(13, 20),
                 QByteArray("\0A\0B\0C\0D\0E\0F\0G\0H\0I\0J", 20));

        // Values a field cannot hold are refused, each with its reason.
        const struct {
            DiskFileKind kind;
            // Each value lies just past a limit: user IDs run from 1 to 2^40 - 1, passwords up to
            // 2^20 - 1 or 2^28 - 1 by form and digits only, and card 0xFFFFFFFF would read back as
            // no card.
            UsbStaffRecord staff;
            UsbStaffRefusal why;
        } refused[] = {
            {DiskFileKind::Staff28, Staff(0, {}, {}, 0, 1), UsbStaffRefusal::UserId},
            {DiskFileKind::Staff82, Staff(quint64(1) << 40, {}, {}, 0, 1), UsbStaffRefusal::UserId},
            {DiskFileKind::Staff28, Staff(1, {}, QStringLiteral("1048576"), 0, 1), UsbStaffRefusal::Password},
            {DiskFileKind::Staff39, Staff(1, {}, QStringLiteral("268435456"), 0, 1), UsbStaffRefusal::Password},
            {DiskFileKind::Staff39, Staff(1, {}, QStringLiteral("12a"), 0, 1), UsbStaffRefusal::Password},
            {DiskFileKind::Staff82, Staff(1, {}, {}, 0xFFFFFFFF, 1), UsbStaffRefusal::Card},
        };
        for (const auto& c : refused) {
            // Starts as None, so the comparison below fails if the encoder refuses without giving
            // a reason.
            UsbStaffRefusal why = UsbStaffRefusal::None;
            QVERIFY(!EncodeUsbStaffRecord(c.kind, c.staff, &why));
            QCOMPARE(why, c.why);
        }
        // The four-byte form holds what the three-byte one cannot.
        QVERIFY(EncodeUsbStaffRecord(DiskFileKind::Staff39, Staff(1, {}, QStringLiteral("1048576"), 0, 1)));
    }

    void templateEntry()
    {
        const QByteArray t = TestTemplate(9);
        const QByteArray e = *EncodeUsbTemplateEntry({25, 1, t});
        QCOMPARE(e.size(), kDiskTemplateEntrySize);
        // The user ID takes five bytes and the finger the sixth; the template follows from offset
        // 6.
        QCOMPARE(e.left(6).toHex(), QByteArray("000000001901"));
        QCOMPARE(e.mid(6), t);
        // A template one byte short is refused rather than padded.
        QVERIFY(!EncodeUsbTemplateEntry({25, 1, t.left(337)}));
        // A finger number outside 1..10 is read as it stands; the import skips it.
        QByteArray odd = e;
        // Offset 5 is the finger byte.
        odd[5] = char(0);
        QCOMPARE(DecodeUsbTemplateEntry(odd).finger, 0);
    }

    void csvRecords()
    {
        // Counting from one, column 3 is the user ID, 6 the date, 7 the time, and the status
        // starts at 12. The other columns are not kept.
        const CsvRecord r = SplitCsvRecord(QStringLiteral("1,2,25,4,5,2024-05-06,08:30:00,8,9,10,11,1,extra"));
        QCOMPARE(r.userId, QStringLiteral("25"));
        QCOMPARE(r.date, QStringLiteral("2024-05-06"));
        QCOMPARE(r.time, QStringLiteral("08:30:00"));
        QCOMPARE(r.status, QStringLiteral("1,extra"));  // the rest of the line
        // A line that ends early is no error: the columns it lacks come back empty.
        QCOMPARE(SplitCsvRecord(QStringLiteral("a,b,7")), (CsvRecord{QStringLiteral("7"), {}, {}, {}}));

        const CsvRecord one{QStringLiteral("25"), QStringLiteral("2024-05-06"), QStringLiteral("08:30:00"), QStringLiteral("1")};
        // The values remain text, so "007" keeps its zeros and the short date and time are not
        // rewritten.
        const CsvRecord two{QStringLiteral("007"), QStringLiteral("2024-5-7"), QStringLiteral("8:05"), QStringLiteral("15")};
        // Lines end in CR LF, and the third record stands after an empty line, so it must not
        // appear in the result.
        const QString file = QStringLiteral("No,Name,Id\r\n") + CsvRecordLine(one, 1) + QStringLiteral("\r\n") + CsvRecordLine(two, 2)
            + QStringLiteral("\r\n\r\n") + CsvRecordLine(one, 3);
        QCOMPARE(*ReadRecordsCsv(file), (QList<CsvRecord>{one, two}));
        // Reading stops at an empty line or one that begins with ",".
        QCOMPARE(ReadRecordsCsv(QStringLiteral("h,\n\n") + CsvRecordLine(one, 1))->size(), 0);
        // The record before the ",x" line is kept and the one after it is not, hence 1.
        QCOMPARE(ReadRecordsCsv(QStringLiteral("h,\n") + CsvRecordLine(one, 1) + QStringLiteral("\n,x\n") + CsvRecordLine(one, 1))->size(), 1);
        // The header must not be empty and must hold a ",".
        QVERIFY(!ReadRecordsCsv(QStringLiteral("\n") + CsvRecordLine(one, 1)));
        // A bad header yields no value at all, unlike a good header without records, which yields
        // an empty list.
        QVERIFY(!ReadRecordsCsv(QStringLiteral("header\n") + CsvRecordLine(one, 1)));
        QVERIFY(!ReadRecordsCsv(QString()));
    }

    // Names compared without letter case, the folders that stand for
    // machine numbers, and the data files of the exchange folder.
    void diskLayout()
    {
        QTemporaryDir disk;
        const QString root = disk.path();
        for (const char* f : {"Korbe-C/20240506KQ.dat", "Korbe-C/bak.kq", "Korbe-C/BAK.YG", "Korbe-C/yg", "Korbe-C/Zw",
                              "Korbe-C/.hiddenKQ", "12/BAK.KQ", "0007/bak.kq", "9999999999/bak.kq", "12345678901/bak.kq",
                              "abc/bak.kq", "-3/bak.kq", "Records.CSV", "5"})
            QVERIFY(PutFile(QDir(root).filePath(QString::fromLatin1(f))));
        // A link to a real number folder, to show that links are not listed.
        QVERIFY(QFile::link(QDir(root).filePath("12"), QDir(root).filePath("13")));

        // The last argument asks for a folder when true and for a file when false. The path
        // returned carries the spelling found on the disk.
        const QString exchange = FindDiskEntry(root, QLatin1String(kExchangeFolder), true);
        QCOMPARE(exchange, QDir(root).filePath("Korbe-C"));
        QCOMPARE(FindDiskEntry(root, QStringLiteral("records.csv"), false), QDir(root).filePath("Records.CSV"));
        // The name matches but the entry is of the other type, so nothing is found; the next line
        // checks the reverse.
        QVERIFY(FindDiskEntry(root, QStringLiteral("records.csv"), true).isEmpty());
        QVERIFY(FindDiskEntry(root, QStringLiteral("KORBE-C"), false).isEmpty());
        QVERIFY(FindDiskEntry(root, QStringLiteral("nothing"), false).isEmpty());

        QStringList names;
        // Left out are 12345678901 with its eleven digits, abc, -3, the link 13 and the plain file
        // 5.
        for (const QString& f : ListMachineFolders(root))
            names << QFileInfo(f).fileName();
        // Ten digits at most, digits only, real folders only.
        QCOMPARE(names, (QStringList{"0007", "12", "9999999999"}));
        // Leading zeros do not count in the number. Ten digits can exceed 32 bits, which is why
        // the result is a qint64.
        QCOMPARE(MachineNumberOfFolder(QStringLiteral("0007")), std::optional<qint64>(7));
        QVERIFY(!MachineNumberOfFolder(QStringLiteral("12345678901")));

        const auto namesOf = [](const QStringList& paths) {
            QStringList out;
            for (const QString& p : paths)
                out << QFileInfo(p).fileName();
            return out;
        };
        // bak.kq and the hidden .hiddenKQ carry the same letters but are not offered as record
        // files; BAK.YG is likewise passed over for staff.
        QCOMPARE(namesOf(FindUsbDataFiles(UsbDataKind::Records, exchange)), QStringList{"20240506KQ.dat"});
        QCOMPARE(namesOf(FindUsbDataFiles(UsbDataKind::Staff, exchange)), QStringList{"yg"});
        QCOMPARE(namesOf(FindUsbDataFiles(UsbDataKind::Templates, exchange)), QStringList{"Zw"});
        // The partner is found beside the staff file whatever its letter case, here "Zw" for "yg".
        QCOMPARE(TemplatePartnerOf(QDir(exchange).filePath("yg")), QDir(exchange).filePath("Zw"));
        QVERIFY(TemplatePartnerOf(QDir(exchange).filePath("BAK.YG")).isEmpty());
    }

    // The drive list: the mounted volumes whose disk the kernel marks removable.
    void removableDrives()
    {
        QTemporaryDir sys;
        // A failed QVERIFY in here returns from the lambda only, but still marks the test as
        // failed.
        const auto put = [&](const char* path, const char* content) {
            QVERIFY(PutFile(QDir(sys.path()).filePath(QString::fromLatin1(path)), content));
        };
        put("block/sda/removable", "0\n");
        // The kernel lists a partition as a folder inside its disk, and only the disk has the
        // removable file, so sda1 must be traced to sda.
        QVERIFY(QDir().mkpath(sys.filePath("block/sda/sda1")));
        put("block/sdb/removable", "1\n");
        QVERIFY(QDir().mkpath(sys.filePath("block/sdb/sdb1")));
        // This disk has no partition; its volume below is mounted from /dev/sdc itself.
        put("block/sdc/removable", "1\n");
        put("block/mmcblk0/removable", "1\n");
        // Here the partition adds "p1" to a disk name that itself ends in a digit, so cutting off
        // trailing digits would not lead to the disk.
        QVERIFY(QDir().mkpath(sys.filePath("block/mmcblk0/mmcblk0p1")));
        // A device reached through a link, as /dev/disk/by-label/... are.
        QTemporaryDir dev;
        QVERIFY(PutFile(dev.filePath("sdb1")));
        QVERIFY(QFile::link(dev.filePath("sdb1"), dev.filePath("STICK")));

        // /dev/sda1 is on a fixed disk and tmpfs has no disk, so both drop out. The card is listed
        // twice but expected once, and the order of the volumes is kept.
        const QList<MountedVolume> volumes{
            {"/", "/dev/sda1"},
            {"/media/stick", dev.filePath("STICK")},
            {"/media/whole", "/dev/sdc"},
            {"/media/card", "/dev/mmcblk0p1"},
            {"/run/user", "tmpfs"},
            {"/media/card", "/dev/mmcblk0p1"},
        };
        QCOMPARE(RemovableRoots(volumes, sys.path()), (QStringList{"/media/stick", "/media/whole", "/media/card"}));
        QCOMPARE(RemovableRoots({}, sys.path()), QStringList());
    }
};

// Runs on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestUsbDiskFiles)
#include "tst_usbdiskfiles.moc"
