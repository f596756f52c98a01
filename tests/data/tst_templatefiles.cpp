// Template files: their names from the user id as a number, the framed
// fingerprint file with its sums and escaping, the raw and iris forms, the
// refusal of files that are too short, too long or badly framed, the atomic
// replacement, the Base64 writers and IntToBinText.

#include "TemplateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

// Builds one template's worth of bytes in a fixed pattern, so a test can rebuild the same content
// from the seed and compare it. Template(1) begins 01 08 0F 16, and another seed shifts the whole
// run.
QByteArray Template(quint8 seed)
{
    // The step of 7 shares no factor with 256, so the first 256 bytes take every value once, 0xC0
    // and 0xDB among them.
    QByteArray t(kFingerprintTemplateSize, char(0));
    for (int i = 0; i < t.size(); ++i)
        t[i] = char((i * 7 + seed) & 0xFF);
    return t;
}

// A template none of whose bytes, nor its sums, need escaping.
QByteArray Plain()
{
    QByteArray t(kFingerprintTemplateSize, char(0));
    // The bytes run from 0x10 to 0x2F. The first half adds up to 5220, and with the type 2 and the
    // length 0xA9 that makes 5391 or 0x150F; the second half gives 5301 + 8 + 169 = 5478 or
    // 0x1566. None of these sum bytes is 0xC0 or 0xDB, so the framed file stays at its shortest
    // length.
    for (int i = 0; i < t.size(); ++i)
        t[i] = char(0x10 + i % 32);
    return t;
}

// A template whose bytes include both bytes the file escapes, in both halves
// and at both ends of each half.
QByteArray TemplateWithEscapes()
{
    QByteArray t = Template(3);
    // Even places get 0xDB's partner 0xC0 and odd places 0xDB. The two halves meet between 168 and
    // 169, so 167 to 170 put escaped bytes on both sides of the cut, while 0, 1, 336 and 337 lie
    // next to the frame heads and sums.
    for (int at : {0, 1, 167, 168, 169, 170, 336, 337})
        t[at] = char(at % 2 ? 0xDB : 0xC0);
    return t;
}

// A refusal by the encoder becomes an empty array, so it shows up in the caller's comparison as a
// plain mismatch instead of reading an empty optional.
QByteArray Framed(const QByteArray& t)
{
    return EncodeTemplateFile(t).value_or(QByteArray());
}

// The file as the writer makes it but without escaping, and with its sums
// worked out here: 360 bytes.
QByteArray PlainFrames(const QByteArray& t, quint8 type1 = 2, quint8 type2 = 8)
{
    // Worked out independently of EncodeTemplateFile, so that a mistake in the writer cannot hide
    // in the expected value. Each frame takes 180 bytes: delimiter at 0, type at 1, five zeros,
    // 0xA9 at 7, data at 8 to 176, sum at 177 and 178, delimiter at 179.
    QByteArray out;
    for (int k = 0; k < 2; ++k) {
        QByteArray f;
        f.append(char(k == 0 ? type1 : type2));
        f.append(QByteArray(5, char(0)));
        f.append(char(0xA9));
        f.append(t.mid(k * 169, 169));
        // The sum covers the type, the zeros, the length byte and the data, but not the
        // delimiters. The cast to quint8 matters: where char is signed, a byte such as 0xA9 would
        // otherwise be added as a negative number. The high byte of the sum is written first.
        quint32 sum = 0;
        for (char c : f)
            sum += quint8(c);
        out.append(char(0xC0)).append(f).append(char((sum >> 8) & 0xFF)).append(char(sum & 0xFF)).append(char(0xC0));
    }
    return out;
}

// Does not create folders, so the target folder must exist already; init() makes both of them. The
// result is false on a short write as well as on a failed open.
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The marker text keeps a file that cannot be opened apart from one that exists but is empty,
// which would give an empty array. The base64Writers rows use the same marker to expect that no
// file was made.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table, and the slot
// without that ending runs once for each row. File tests share the temporary folder, but init()
// empties the program folder before each run, so no test may count on files left by another.
class TestTemplateFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Ends in a slash because the path functions are given the program folder in that form and the
    // tests append names such as "Template/5_0.kor" directly.
    QString program_;

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        program_ = dir_.path() + QStringLiteral("/program/");
        QDir(program_).removeRecursively();
        QVERIFY(QDir().mkpath(program_ + QStringLiteral("Template")));
        QVERIFY(QDir().mkpath(program_ + QStringLiteral("TemplatePhoto")));
    }

    // The paths are built while the table is filled and no file is touched, so a made-up root will
    // do. The second argument is the user id and the third an index counted from 0, so "finger 1"
    // is index 0 and 9 is the last one taken.
    void names_data()
    {
        QTest::addColumn<QString>("path");  // relative to the program folder; empty: none
        QTest::addColumn<QString>("expected");
        const QString p = QStringLiteral("/p/");
        // An empty path means that the id or index was refused. It is passed on as empty; a real
        // path loses the three characters of "/p/" so that the rows show just the part below the
        // program folder.
        auto rel = [&](const QString& full) { return full.isEmpty() ? QString() : full.mid(p.size()); };
        QTest::newRow("finger 1 of 123") << rel(TemplateFilePath(p, 123, 0, TemplateKind::Fingerprint))
                                         << QStringLiteral("Template/123_0.kor");
        QTest::newRow("finger 10 of 123") << rel(TemplateFilePath(p, 123, 9, TemplateKind::Fingerprint))
                                          << QStringLiteral("Template/123_9.kor");
        QTest::newRow("iris") << rel(TemplateFilePath(p, 1024, 2, TemplateKind::Iris))
                              << QStringLiteral("Template/1024_2.irs");
        QTest::newRow("largest id") << rel(TemplateFilePath(p, kMaxFileUserId, 0, TemplateKind::Fingerprint))
                                    << QStringLiteral("Template/1099511627775_0.kor");
        QTest::newRow("id 0") << rel(TemplateFilePath(p, 0, 0, TemplateKind::Fingerprint)) << QString();
        QTest::newRow("id above 40 bits") << rel(TemplateFilePath(p, kMaxFileUserId + 1, 0, TemplateKind::Fingerprint))
                                          << QString();
        QTest::newRow("index 10") << rel(TemplateFilePath(p, 5, 10, TemplateKind::Fingerprint)) << QString();
        QTest::newRow("index -1") << rel(TemplateFilePath(p, 5, -1, TemplateKind::Fingerprint)) << QString();
        QTest::newRow("face feature") << rel(FaceFeaturePath(p, 77)) << QStringLiteral("Template/77.dat");
        QTest::newRow("face photo 9") << rel(TemplatePhotoPath(p, 77, 9)) << QStringLiteral("TemplatePhoto/77_9.bmp");
        QTest::newRow("face photo 10") << rel(TemplatePhotoPath(p, 77, 10)) << QString();
    }
    void names()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(path, expected);
    }

    // The largest id is 2^40 - 1 = 1099511627775. Text that a lenient number parser might take,
    // such as a leading blank, a plus sign or digits of another script, must give no id, because
    // the id becomes part of a file name.
    void userIdsFromTextOnlyAsNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("id");  // -1: none
        QTest::newRow("plain") << QStringLiteral("1024") << qint64(1024);
        QTest::newRow("leading zeros") << QStringLiteral("007") << qint64(7);
        QTest::newRow("largest") << QStringLiteral("1099511627775") << qint64(kMaxFileUserId);
        QTest::newRow("one more") << QStringLiteral("1099511627776") << qint64(-1);
        QTest::newRow("zero") << QStringLiteral("0") << qint64(-1);
        QTest::newRow("a path") << QStringLiteral("../../etc/x") << qint64(-1);
        QTest::newRow("a separator") << QStringLiteral("12/3") << qint64(-1);
        QTest::newRow("blank") << QStringLiteral(" 12") << qint64(-1);
        QTest::newRow("sign") << QStringLiteral("+12") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
        QTest::newRow("other digits") << QString::fromUtf8("١٢") << qint64(-1);
    }
    void userIdsFromTextOnlyAsNumbers()
    {
        QFETCH(QString, text);
        QFETCH(qint64, id);
        const auto got = ParseUserId(text);
        // The sign of the expected id tells whether a value is due, and the number is compared
        // only when there is one. A wrongly accepted or wrongly refused text therefore fails here
        // first.
        QCOMPARE(got.has_value(), id >= 0);
        if (got)
            QCOMPARE(qint64(*got), id);
    }

    // The model name is compared as a whole: one more letter after NDNG7444 already gives the
    // fingerprint kind.
    void modelChoosesTheKind()
    {
        QCOMPARE(TemplateKindOf(QStringLiteral("NDNG7444")), TemplateKind::Iris);
        QCOMPARE(TemplateKindOf(QStringLiteral("ZK7444")), TemplateKind::Fingerprint);
        QCOMPARE(TemplateKindOf(QStringLiteral("NDNG7444X")), TemplateKind::Fingerprint);
    }

    void framedFileLayout()
    {
        const QByteArray t = Plain();
        const QByteArray plain = PlainFrames(t);
        // Compared as spaced hex so that a failure prints readable bytes. Plain() needs no
        // escaping, so the writer's output must match the hand-made frames byte for byte.
        QCOMPARE(Framed(t).toHex(' '), plain.toHex(' '));
        QCOMPARE(Framed(t).size(), kFramedFileSize);
        QCOMPARE(DecodeTemplateFile(plain).value_or(QByteArray()), t);
    }

    void escapedBytesRoundTrip()
    {
        const QByteArray t = TemplateWithEscapes();
        const QByteArray file = Framed(t);
        // Delimiters are the sole raw 0xC0 bytes, two for each of the two frames, which is why the
        // count below is 4 whatever the template holds.
        QVERIFY(file.size() > kFramedFileSize);
        // Only the delimiters stay as 0xC0.
        QCOMPARE(file.count(char(0xC0)), 4);
        QCOMPARE(file.at(0), char(0xC0));
        QCOMPARE(file.at(file.size() - 1), char(0xC0));
        QCOMPARE(file.mid(1, 1), QByteArray("\x02", 1));
        QCOMPARE(file.mid(8, 4), QByteArray::fromHex("DBDCDBDD"));  // template bytes 0 and 1
        const auto back = DecodeTemplateFile(file);
        QVERIFY(back);
        QCOMPARE(*back, t);
        const QString path = TemplateFilePath(program_, 123, 0, TemplateKind::Fingerprint);
        QVERIFY(SaveTemplateFile(path, t, TemplateKind::Fingerprint));
        QCOMPARE(Read(path), file);
        QCOMPARE(ReadTemplateFile(path, TemplateKind::Fingerprint).value_or(QByteArray()), t);
    }

    // A worst case for the data: all 338 bytes double, giving 360 + 338 = 698. The sums add
    // nothing to that, since 2 + 169 + 169 * 192 = 32619 is 0x7F6B and the second frame's sum is
    // 0x7F71, neither holding a byte to escape.
    void everyDataByteEscaped()
    {
        const QByteArray t(kFingerprintTemplateSize, char(0xC0));
        const QByteArray file = Framed(t);
        QCOMPARE(file.size(), kFramedFileSize + kFingerprintTemplateSize);
        QCOMPARE(DecodeTemplateFile(file).value_or(QByteArray()), t);
        QCOMPARE(DecodeTemplateFile(Framed(QByteArray(kFingerprintTemplateSize, char(0xDB)))).value_or(QByteArray()),
                 QByteArray(kFingerprintTemplateSize, char(0xDB)));
    }

    void malformedFilesRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The offsets below follow the 180-byte frames of PlainFrames(): 50 lies in the first
        // half's data, 178 is the low byte of the first sum, 187 the second frame's length byte
        // and 300 part of the second half's data.
        const QByteArray good = PlainFrames(Template(9));
        QByteArray dataByte = good;
        dataByte[50] = char(dataByte[50] + 1);
        QByteArray secondHalf = good;
        secondHalf[300] = char(secondHalf[300] ^ 0x01);
        QByteArray sumByte = good;
        sumByte[178] = char(sumByte[178] + 1);
        QTest::newRow("one data byte changed") << dataByte;
        QTest::newRow("a byte of the second half changed") << secondHalf;
        QTest::newRow("a sum byte changed") << sumByte;
        // PlainFrames() takes the types into its sums, so these two rows carry sums that agree
        // with their altered type bytes.
        QTest::newRow("types swapped") << PlainFrames(Template(9), 8, 2);
        QTest::newRow("first type wrong") << PlainFrames(Template(9), 3, 8);
        QByteArray delimiter = good;
        delimiter[0] = char(0x00);
        QTest::newRow("no first delimiter") << delimiter;
        QByteArray length = good;
        length[187] = char(0xA8);
        QTest::newRow("length byte wrong") << length;
        QTest::newRow("350 bytes") << QByteArray(350, char(1));
        QTest::newRow("359 bytes") << good.left(359);
        QTest::newRow("337 bytes") << Template(1).left(337);
        QTest::newRow("339 bytes") << Template(1) + "x";
        // A frame has 178 bytes between its delimiters. With every one of them escaped, two frames
        // take 2 * (2 + 356) = 716 bytes, so 717 is one more than any escaped file can have.
        QTest::newRow("717 bytes") << QByteArray(717, char(0xDB));
        QTest::newRow("a frame more") << good + good.left(180);
        QTest::newRow("empty") << QByteArray();
        // 360 bytes that unescape to fewer.
        QByteArray shortened = good;
        shortened[100] = char(0xDB);
        shortened[101] = char(0xDC);
        QTest::newRow("escapes shorten it") << shortened;
        QTest::newRow("the raw template of a longer file") << good.left(338) + QByteArray(22, char(0));
    }
    void malformedFilesRefused()
    {
        QFETCH(QByteArray, content);
        QVERIFY(!DecodeTemplateFile(content));
        // The same bytes go through the file reader too, since it has forms of its own to choose
        // from by size and must refuse them as the decoder does.
        const QString path = program_ + QStringLiteral("Template/5_0.kor");
        QVERIFY(Write(path, content));
        QVERIFY(!ReadTemplateFile(path, TemplateKind::Fingerprint));
    }

    void escapeBeforeAnOrdinaryByteStaysPending()
    {
        // Template bytes 0 and 1 are 0x41 and 0xC0. Written as DB 41 DC, the
        // DB is dropped, 41 is copied and the DC still closes the escape.
        QByteArray t = Plain();
        t[0] = char(0x41);
        t[1] = char(0xC0);
        const QByteArray plain = PlainFrames(t);
        // The first 8 bytes are the delimiter, type, zeros and length; offsets 8 and 9 hold
        // template bytes 0 and 1, replaced here by 41 DB DC, and the rest follows unchanged from
        // offset 10.
        QCOMPARE(Framed(t), plain.left(8) + QByteArray::fromHex("41DBDC") + plain.mid(10));
        const QByteArray file = plain.left(8) + QByteArray::fromHex("DB41DC") + plain.mid(10);
        QCOMPARE(DecodeTemplateFile(file).value_or(QByteArray()), t);
        // An escape before the closing delimiter changes nothing either.
        const QByteArray late = Framed(t).insert(Framed(t).size() - 1, char(0xDB));
        QCOMPARE(DecodeTemplateFile(late).value_or(QByteArray()), t);
    }

    void rawAndIrisForms()
    {
        const QString kor = program_ + QStringLiteral("Template/8_0.kor");
        const QString irs = program_ + QStringLiteral("Template/8_0.irs");
        // A file of exactly 338 bytes is taken as the bare template. This one contains 0xC0 and
        // 0xDB, and they must come back untouched, without any unescaping.
        const QByteArray raw = Template(4);
        QVERIFY(Write(kor, raw));
        QCOMPARE(ReadTemplateFile(kor, TemplateKind::Fingerprint).value_or(QByteArray()), raw);
        // A framed file is no iris template, nor is a 338-byte one.
        QVERIFY(!ReadTemplateFile(kor, TemplateKind::Iris));
        QVERIFY(Write(kor, Framed(raw)));
        QVERIFY(!ReadTemplateFile(kor, TemplateKind::Iris));
        QByteArray iris(kIrisTemplateSize, char(0));
        for (int i = 0; i < iris.size(); ++i)
            iris[i] = char(i * 13);
        QVERIFY(Write(irs, iris));
        QCOMPARE(ReadTemplateFile(irs, TemplateKind::Iris).value_or(QByteArray()), iris);
        // 1280 bytes are no fingerprint file.
        QVERIFY(!ReadTemplateFile(irs, TemplateKind::Fingerprint));
        QVERIFY(Write(irs, iris + "x"));
        QVERIFY(!ReadTemplateFile(irs, TemplateKind::Iris));
        // The iris writer stores the first 1280 bytes and drops the 20 that follow, whereas the
        // reader refuses a file that is even one byte too long.
        QVERIFY(SaveTemplateFile(irs, iris + QByteArray(20, char(7)), TemplateKind::Iris));
        QCOMPARE(Read(irs), iris);
        QVERIFY(!ReadTemplateFile(program_ + QStringLiteral("Template/9_0.kor"), TemplateKind::Fingerprint));
        QVERIFY(!ReadTemplateFile(QString(), TemplateKind::Fingerprint));
    }

    // The old content "old" is no valid template, so a partly written or replaced file would show
    // at once when it is read back.
    void saveReplacesWholeOrNotAtAll()
    {
        const QString path = TemplateFilePath(program_, 42, 1, TemplateKind::Fingerprint);
        QVERIFY(Write(path, "old"));
        // Too short a template: nothing written, the old file stays.
        QVERIFY(!SaveTemplateFile(path, Template(1).left(337), TemplateKind::Fingerprint));
        QCOMPARE(Read(path), QByteArray("old"));
        QVERIFY(!SaveTemplateFile(path, QByteArray(1279, char(0)), TemplateKind::Iris));
        QCOMPARE(Read(path), QByteArray("old"));
        // A folder that cannot be written: the old file stays too.
        QFile::setPermissions(program_ + QStringLiteral("Template"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The result is kept and the permissions are put back before any macro runs, because QSKIP
        // and a failing QCOMPARE return at once and would leave a folder that the next init()
        // cannot empty.
        const bool written = SaveTemplateFile(path, Template(1), TemplateKind::Fingerprint);
        QFile::setPermissions(program_ + QStringLiteral("Template"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (written)
            QSKIP("the folder stays writable (running as root)");
        QCOMPARE(Read(path), QByteArray("old"));
        // Just the old file may be listed: a refused save must not leave a temporary file behind
        // in the folder.
        QCOMPARE(QDir(program_ + QStringLiteral("Template")).entryList(QDir::Files), QStringList{QStringLiteral("42_1.kor")});
        QVERIFY(SaveTemplateFile(path, Template(1), TemplateKind::Fingerprint));
        QCOMPARE(Read(path), Framed(Template(1)));
    }

    void base64Writers_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("written");  // "<missing>": no file
        QTest::newRow("whole") << QByteArray("abcdef") << qint64(6) << QByteArray("abcdef");
        QTest::newRow("first bytes") << QByteArray("abcdef") << qint64(4) << QByteArray("abcd");
        QTest::newRow("length beyond the data") << QByteArray("abc") << qint64(100) << QByteArray("abc");
        QTest::newRow("length 0") << QByteArray("abc") << qint64(0) << QByteArray("<missing>");
        QTest::newRow("no data") << QByteArray() << qint64(5) << QByteArray("<missing>");
    }
    void base64Writers()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, length);
        QFETCH(QByteArray, written);
        const QString path = FaceFeaturePath(program_, 31);
        QFile::remove(path);
        // The save has to come first, as Read() then looks at what it left. Rows that expect no
        // file must also get false from the writer.
        QCOMPARE(SaveBase64File(path, QString::fromLatin1(data.toBase64()), length), written != "<missing>");
        QCOMPARE(Read(path), written);
        QVERIFY(!SaveBase64File(QString(), QString::fromLatin1(data.toBase64()), length));
    }

    // The digits argument is a minimum width, not a limit: 0x10001 needs 17 digits and keeps them
    // all in a width of 16.
    void intToBinText_data()
    {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 in 16") << quint64(5) << 16 << QStringLiteral("0000000000000101");
        QTest::newRow("0 in 4") << quint64(0) << 4 << QStringLiteral("0000");
        QTest::newRow("0 in 0") << quint64(0) << 0 << QString();
        QTest::newRow("17 digits in 16") << quint64(0x10001) << 16 << QStringLiteral("10000000000000001");
        QTest::newRow("FFFF") << quint64(0xFFFF) << 16 << QStringLiteral("1111111111111111");
    }
    void intToBinText()
    {
        QFETCH(quint64, value);
        QFETCH(int, digits);
        QFETCH(QString, text);
        QCOMPARE(IntToBinText(value, digits), text);
    }

    void bitReadingThroughTheText()
    {
        // Bit i of a 16-bit value is the character at position 16 - i (1-based).
        const QString t = IntToBinText(0x0205, 16);
        // The string counts from 0, hence the further - 1. For 0x0205 the text is
        // 0000001000000101, and bit 9 is found at index 6, bit 2 at 13 and bit 0 at 15.
        QList<int> set;
        for (int i = 0; i < 16; ++i) {
            if (t.at(16 - i - 1) == u'1')
                set << i;
        }
        QCOMPARE(set, (QList<int>{0, 2, 9}));
    }
};

// Runs without a GUI application, so no display is needed. The class with Q_OBJECT is defined in
// this source file, which is why the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestTemplateFiles)
#include "tst_templatefiles.moc"
