// The settings and language files behave like Windows profile files.

#include "CodePage.h"
#include "IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

// Checks IniFile byte by byte: a test puts exact bytes into a temporary folder, reads or writes
// through an IniFile, and compares the value or the whole file afterwards. Each slot ending in
// _data fills a table, and Qt Test runs the slot of the same name without the suffix once for each
// row. One QTemporaryDir serves the whole object, so files outlive the test that made them. A test
// that needs a file to be absent therefore uses a name of its own or removes the file first.
class TestIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Truncates, so rows and tests can reuse the default name and still start from exactly these
    // bytes. qFatal ends the whole run, because no later result would mean anything without the
    // file.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("a.ini"))
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        // QFile may still hold these bytes in its buffer. The destructor of f closes and flushes
        // it on return, before the caller opens the path.
        f.write(bytes);
        return path;
    }

    // Opens without QIODevice::Text, so CR LF is not translated and a comparison sees the real
    // line ends. A file that cannot be opened reads as empty, which fails against any non-empty
    // expected bytes.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

private slots:
    void lookup_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        const QByteArray basic = "[System]\r\nStyle=Black\r\n";
        QTest::newRow("plain") << basic << "System" << "Style" << "Black";
        QTest::newRow("section letter case") << basic << "SYSTEM" << "Style" << "Black";
        QTest::newRow("key letter case") << basic << "System" << "STYLE" << "Black";
        // "<default>" is what lookup() passes as the default, so a row expecting it says that
        // nothing was found. An empty value counts as found and gives "" instead, as a later row
        // shows.
        QTest::newRow("missing key") << basic << "System" << "Other" << "<default>";
        QTest::newRow("missing section") << basic << "SYSCONTROL" << "Style" << "<default>";
        // Blanks go on both sides of the key and of the value. In the next row the blanks inside
        // the quotes stay, since only the pair of quotes is removed.
        QTest::newRow("value trimmed") << QByteArray("[S]\r\n  Key  =   some value \t\r\n") << "S" << "Key" << "some value";
        QTest::newRow("quotes stripped") << QByteArray("[S]\r\nKey=\" padded \"\r\n") << "S" << "Key" << " padded ";
        QTest::newRow("unpaired quote kept") << QByteArray("[S]\r\nKey=\"open\r\n") << "S" << "Key" << "\"open";
        // The two keys differ in letter case, so this also shows that duplicates are matched
        // without it.
        QTest::newRow("first key wins") << QByteArray("[S]\r\nKey=one\r\nkey=two\r\n") << "S" << "Key" << "one";
        QTest::newRow("first section wins")
            << QByteArray("[S]\r\nKey=one\r\n[s]\r\nKey=two\r\nOther=x\r\n") << "S" << "Key" << "one";
        // Other stands only under the second [s]. A search that went on to later sections of the
        // same name would return x.
        QTest::newRow("only the first section is searched")
            << QByteArray("[S]\r\nKey=one\r\n[s]\r\nOther=x\r\n") << "S" << "Other" << "<default>";
        QTest::newRow("spaces around section name") << QByteArray("[ S ]\r\nKey=v\r\n") << "S" << "Key" << "v";
        QTest::newRow("LF line ends") << QByteArray("[S]\nKey=v\n") << "S" << "Key" << "v";
        QTest::newRow("no final line end") << QByteArray("[S]\r\nKey=v") << "S" << "Key" << "v";
        QTest::newRow("empty value") << QByteArray("[S]\r\nKey=\r\n") << "S" << "Key" << "";
        // Only the first equals sign splits the line: the key is DB and the value a=b;c=d.
        // Connection strings, as in writesLoseNothing_data, rely on this.
        QTest::newRow("equals sign in value") << QByteArray("[S]\r\nDB=a=b;c=d\r\n") << "S" << "DB" << "a=b;c=d";
        QTest::newRow("key before any section ignored") << QByteArray("Key=x\r\n[S]\r\n") << "S" << "Key" << "<default>";
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF[S]\r\nKey=\xE4\xB8\xAD\xE6\x96\x87\r\n") << "S"
                                         << "Key" << QString::fromUtf8("中文");
        QByteArray utf16("\xFF\xFE", 2);
        // Appends each UTF-16 unit low byte first, whatever the byte order of the host: 中 is
        // U+4E2D and becomes 2D 4E.
        for (QChar c : QStringLiteral("[S]\r\nKey=中文\r\n")) {
            utf16.append(char(c.unicode() & 0xFF));
            utf16.append(char(c.unicode() >> 8));
        }
        QTest::newRow("UTF-16LE with mark") << utf16 << "S" << "Key" << QString::fromUtf8("中文");
        // An editor on Linux writes UTF-8 without a mark.
        QTest::newRow("UTF-8 without mark") << QByteArray("[S]\nKey=\xE4\xB8\xAD\xE6\x96\x87\n") << "S" << "Key"
                                            << QString::fromUtf8("中文");
        // In UTF-8, E9 opens a three-byte sequence, and the CR after it cannot continue one. The
        // text is then read in the code page, where 1252 has é at E9.
        QTest::newRow("not UTF-8: the code page") << QByteArray("[S]\r\nKey=Caf\xE9\r\n") << "S" << "Key"
                                                  << QString::fromUtf8("Café");
    }

    void lookup()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The code page 1252 decides only the row with the byte E9. The other rows are ASCII,
        // valid UTF-8 or marked.
        const IniFile ini(write(file), 1252);
        QCOMPARE(ini.readString(section, key, QStringLiteral("<default>")), expected);
    }

    void missingFileGivesDefaults()
    {
        // No test creates none.ini. The defaults below are neither empty, zero nor false, so a
        // reader that returned a blank result instead of its default would fail.
        const IniFile ini(dir_.filePath(QStringLiteral("none.ini")));
        QCOMPARE(ini.readString("S", "K", "d"), QStringLiteral("d"));
        QCOMPARE(ini.readInteger("S", "K", 7), 7);
        QCOMPARE(ini.readBool("S", "K", true), true);
    }

    void integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << "42" << 42;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("blank around") << " 12 " << 12;
        QTest::newRow("hex 0x") << "0x1F" << 31;
        QTest::newRow("hex dollar") << "$10" << 16;
        // integers() passes -1 as the default, so -1 in this table means the text was refused as a
        // number.
        QTest::newRow("text") << "abc" << -1;
        // The whole text has to be a number; the leading 12 is not taken on its own.
        QTest::newRow("digits then text") << "12abc" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        // 2147483648 does not fit an int, so the literal is a long long that is negated first and
        // then cast.
        QTest::newRow("smallest") << "-2147483648" << int(-2147483648LL);
        // 4294967297 is 2^32 + 1. Keeping just the low 32 bits would give 1, so getting the
        // default shows that the range is checked.
        QTest::newRow("too large does not wrap") << "4294967297" << -1;
        QTest::newRow("far too large") << "99999999999999999999999" << -1;
    }

    void integers()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        const IniFile ini(write("[S]\r\nK=" + text.toUtf8() + "\r\n"));
        QCOMPARE(ini.readInteger("S", "K", -1), expected);
    }

    // Any number but zero is true, and text that is not a number gives the default. One, Zero and
    // Two are read with the opposite default, so returning the default would fail. Word is read
    // with both defaults to show that the default decides.
    void booleans()
    {
        const IniFile ini(write("[S]\r\nOne=1\r\nZero=0\r\nTwo=2\r\nWord=yes\r\n"));
        QCOMPARE(ini.readBool("S", "One", false), true);
        QCOMPARE(ini.readBool("S", "Zero", true), false);
        QCOMPARE(ini.readBool("S", "Two", false), true);
        QCOMPARE(ini.readBool("S", "Word", false), false);
        QCOMPARE(ini.readBool("S", "Word", true), true);
    }

    void writeKeepsTheRest()
    {
        const QByteArray before = "; kept comment\r\n[System]\r\nStyle=Blue\r\nOther = x \r\n\r\n[SYSCONTROL]\r\nLanguage=Chinese\r\n";
        const QString path = write(before);
        IniFile ini(path, 1252);
        // Section and key are given in another letter case than in the file. The line is found all
        // the same and keeps the file's spelling, Style; only its value changes. The blanks in
        // "Other = x " survive because that line is not written anew.
        QVERIFY(ini.writeString("system", "STYLE", "Black"));
        QCOMPARE(read(path), QByteArray("; kept comment\r\n[System]\r\nStyle=Black\r\nOther = x \r\n\r\n"
                                        "[SYSCONTROL]\r\nLanguage=Chinese\r\n"));
        // A new key goes after the section's last key, a new section at the end.
        QVERIFY(ini.writeString("System", "LastRunTime", "2026-12-21 10:00:00"));
        QVERIFY(ini.writeInteger("ExportSetting", "FormatIndex", 2));
        // LastRunTime lands before the blank line that ends [System], not after it. The new
        // section gets a blank line ahead of it because the file already has text; in
        // writeCreatesTheFile the first section starts without one.
        QCOMPARE(read(path), QByteArray("; kept comment\r\n[System]\r\nStyle=Black\r\nOther = x \r\n"
                                        "LastRunTime=2026-12-21 10:00:00\r\n\r\n"
                                        "[SYSCONTROL]\r\nLanguage=Chinese\r\n\r\n[ExportSetting]\r\nFormatIndex=2\r\n"));
        QCOMPARE(ini.readString("System", "LastRunTime"), QStringLiteral("2026-12-21 10:00:00"));
    }

    // Several values, in several sections, in one replacement of the file.
    void writeSeveralAtOnce()
    {
        const QString path = write("[XJParam]\r\nA=1\r\n[RingTime]\r\nRingTime1=08:00\r\n");
        IniFile ini(path, 1252);
        // The entries apply in order, so RingWeek1 is set to 62 and then to 3, leaving one line
        // with 3. An empty value writes "DoorTimeID1=" and does not drop the key.
        QVERIFY(ini.writeStrings({{"RingTime", "ringtime1", "09:00"},
                                  {"RingTime", "RingWeek1", "62"},
                                  {"DoorGroup2", "DoorTimeID1", ""},
                                  {"RingTime", "RingWeek1", "3"}}));
        QCOMPARE(read(path), QByteArray("[XJParam]\r\nA=1\r\n[RingTime]\r\nRingTime1=09:00\r\nRingWeek1=3\r\n\r\n"
                                        "[DoorGroup2]\r\nDoorTimeID1=\r\n"));
        // The missing folder is not created; the failure shows only in the return value, so
        // callers have to check it.
        QVERIFY(!IniFile(dir_.filePath(QStringLiteral("no/such/folder/a.ini"))).writeStrings({{"S", "K", "v"}}));
    }

    void writeCreatesTheFile()
    {
        const QString path = dir_.filePath(QStringLiteral("new.ini"));
        IniFile ini(path);
        // The file does not exist until this call. True is stored as 1, which is the form
        // booleans() reads back.
        QVERIFY(ini.writeBool("S", "Flag", true));
        QCOMPARE(read(path), QByteArray("[S]\r\nFlag=1\r\n"));
    }

    void writeSeesChangesMadeBySomeoneElse()
    {
        const QString path = write("[S]\r\nA=1\r\n");
        IniFile mine(path);
        // This read gives mine a chance to hold on to the old contents before other adds B. The
        // write of C must still start from the file as it is by then, or B=2 would be lost.
        QCOMPARE(mine.readString("S", "A"), QStringLiteral("1"));
        IniFile other(path);
        QVERIFY(other.writeString("S", "B", "2"));
        QVERIFY(mine.writeString("S", "C", "3"));
        QCOMPARE(read(path), QByteArray("[S]\r\nA=1\r\nB=2\r\nC=3\r\n"));
        QCOMPARE(mine.readString("S", "B"), QStringLiteral("2"));
    }

    void writeFailsInAFolderThatIsNotThere()
    {
        IniFile ini(dir_.filePath(QStringLiteral("no/such/folder/a.ini")));
        QVERIFY(!ini.writeString("S", "K", "v"));
    }

    void codePageBytes()
    {
        // Without a byte-order mark the file is text in its code page, both ways.
        const QByteArray gbk = WideToAnsiCP(936, QStringLiteral("中文"));
        // Checks the conversion by itself first, so that a wrong WideToAnsiCP fails here and not
        // as a puzzling file mismatch below.
        QCOMPARE(gbk, QByteArray("\xD6\xD0\xCE\xC4"));
        const QString path = write("[S]\r\nName=" + gbk + "\r\n");
        // The bytes D6 D0 are not valid UTF-8, so the file counts as code page text, and 936
        // serves both for reading Name and for writing Other.
        IniFile ini(path, 936);
        QCOMPARE(ini.readString("S", "Name"), QStringLiteral("中文"));
        QVERIFY(ini.writeString("S", "Other", QStringLiteral("考勤")));
        QCOMPARE(read(path), "[S]\r\nName=" + gbk + "\r\nOther=" + WideToAnsiCP(936, QStringLiteral("考勤")) + "\r\n");
    }

    // Each row makes one write to section [S] and gives the full file expected after it. A value
    // that fits the file's present form is written in that form; otherwise the file becomes UTF-8
    // with a mark. Lines that are not written keep their bytes as long as the form stays.
    void writesLoseNothing_data()
    {
        QTest::addColumn<QByteArray>("before");  // empty: no file yet
        QTest::addColumn<unsigned>("codePage");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        const QByteArray bom = "\xEF\xBB\xBF";
        const QByteArray zhang = "\xE5\xBC\xA0";  // 张 in UTF-8
        QTest::newRow("Chinese path under 1252: UTF-8 with a mark")
            << QByteArray("[S]\r\nLanguage=Chinese\r\n") << 1252u << "DBConnection"
            << QStringLiteral("Provider=SQLite;Data Source=/home/张/Att2003.db")
            << bom + "[S]\r\nLanguage=Chinese\r\nDBConnection=Provider=SQLite;Data Source=/home/" + zhang
                   + "/Att2003.db\r\n";
        QTest::newRow("new file that 1252 cannot hold") << QByteArray() << 1252u << "K" << QStringLiteral("张")
                                                         << bom + "[S]\r\nK=" + zhang + "\r\n";
        QTest::newRow("text that fits stays in the code page")
            << QByteArray("[S]\r\nA=1\r\n") << 1252u << "B" << QStringLiteral("Café") << QByteArray("[S]\r\nA=1\r\nB=Caf\xE9\r\n");
        // D6 D0 is 中 in GBK. When the file changes form, this old value has to be converted to E4
        // B8 AD as well; copied unchanged it would be invalid UTF-8.
        QTest::newRow("GBK file takes a Hangul value as UTF-8")
            << QByteArray("[S]\r\nA=\xD6\xD0\r\n") << 936u << "B" << QStringLiteral("한")
            << bom + "[S]\r\nA=\xE4\xB8\xAD\r\nB=\xED\x95\x9C\r\n";
        // NULs before and after the written line.
        static const char withNul[] = "[S]\r\nA=x\0y\r\nB=1\r\nC=\0\0tail\0\r\n";
        // The length is needed because a QByteArray made from the pointer alone would stop at the
        // first NUL, after "A=x". The -1 drops just the terminator the compiler adds.
        const QByteArray nul(withNul, sizeof(withNul) - 1);
        QByteArray nulAfter = nul;
        nulAfter.replace("B=1", "B=2");
        QTest::newRow("NUL bytes kept") << nul << 1252u << "B" << QStringLiteral("2") << nulAfter;
        // D6 followed by CR is no GBK character. Decoding the whole file and encoding it again
        // could replace that byte, so the line of A has to pass through as bytes.
        QTest::newRow("invalid GBK in another key kept")
            << QByteArray("[S]\r\nA=\xD6\r\nB=1\r\n") << 936u << "B" << QStringLiteral("中")
            << QByteArray("[S]\r\nA=\xD6\r\nB=\xD6\xD0\r\n");
        // The mark settles the form, so invalid bytes further on do not turn the file into code
        // page text. FF FE counts as a UTF-16 mark only at the very start of a file.
        QTest::newRow("invalid UTF-8 in a marked file kept")
            << bom + "[S]\r\nA=\xFF\xFE\r\nB=1\r\n" << 1252u << "B" << QStringLiteral("2")
            << bom + "[S]\r\nA=\xFF\xFE\r\nB=2\r\n";
        // 1252 cannot hold 文, yet no mark is added: the file already has valid UTF-8 beyond ASCII
        // and is taken as such. The new line also takes the LF used by the file.
        QTest::newRow("unmarked UTF-8 stays unmarked")
            << QByteArray("[S]\nA=\xE4\xB8\xAD\n") << 1252u << "B" << QStringLiteral("文")
            << QByteArray("[S]\nA=\xE4\xB8\xAD\nB=\xE6\x96\x87\n");
        // The changed line of A keeps its CR LF, and the LF and lone CR around it stay. The last
        // line had no line end and gains CR LF.
        QTest::newRow("each line keeps its own line break")
            << QByteArray("[S]\nA=1\r\nB=2\rC=3") << 1252u << "A" << QStringLiteral("9")
            << QByteArray("[S]\nA=9\r\nB=2\rC=3\r\n");
    }

    void writesLoseNothing()
    {
        QFETCH(QByteArray, before);
        QFETCH(unsigned, codePage);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        const QString path = dir_.filePath(QStringLiteral("lossless.ini"));
        // The rows share one file name. A row with an empty "before" has to start without a file,
        // not with what the previous row left.
        QFile::remove(path);
        if (!before.isEmpty())
            write(before, QStringLiteral("lossless.ini"));
        IniFile ini(path, codePage);
        QVERIFY(ini.writeString(QStringLiteral("S"), key, value));
        QCOMPARE(read(path), after);
        QCOMPARE(ini.readString(QStringLiteral("S"), key), value);
    }

    void unfaithfulWritesFail_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QByteArray plain = "[S]\r\nA=1\r\n";
        // Written as it stands, this value would end its line early, and B=2 would be read back as
        // a key of its own.
        QTest::newRow("CR in the value") << plain << "A" << QStringLiteral("x\rB=2");
        QTest::newRow("LF in the value") << plain << "A" << QStringLiteral("x\nB=2");
        QTest::newRow("line break in the key") << plain << "A\nB" << QStringLiteral("1");
        // Changing the form would lose the invalid byte of the other line.
        QTest::newRow("GBK file with an invalid byte cannot become UTF-8")
            << QByteArray("[S]\r\nA=\xD6\r\n") << "B" << QStringLiteral("한");
        // D800 is one half of a surrogate pair and has no UTF-8 form by itself, so even a marked
        // UTF-8 file cannot hold it.
        QTest::newRow("lone surrogate") << QByteArray("\xEF\xBB\xBF[S]\r\n") << "B" << QString(QChar(0xD800));
    }

    void unfaithfulWritesFail()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString path = write(before, QStringLiteral("refused.ini"));
        IniFile ini(path, 936);
        QVERIFY(!ini.writeString(QStringLiteral("S"), key, value));
        // Returning false is not enough: a refused write must also leave every byte of the file in
        // place.
        QCOMPARE(read(path), before);
    }

    void markedFilesKeepTheirForm()
    {
        const QString path = write("\xEF\xBB\xBF[S]\r\nK=v\r\n", QStringLiteral("u8.ini"));
        IniFile ini(path, 1252);
        // The mark outranks the code page given above. 1252 could not hold these characters, but
        // the file is UTF-8 already and needs no change of form.
        QVERIFY(ini.writeString("S", "Name", QStringLiteral("中文")));
        QCOMPARE(read(path), QByteArray("\xEF\xBB\xBF[S]\r\nK=v\r\nName=\xE4\xB8\xAD\xE6\x96\x87\r\n"));

        // The length is given because the text contains NULs: 2 bytes of mark and 5 units of 2
        // bytes each make 12.
        const QString wide = write(QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0", 12), QStringLiteral("u16.ini"));
        IniFile ini16(wide, 1252);
        QVERIFY(ini16.writeString("S", "K", QStringLiteral("中")));
        // The new line adds K, =, 中, CR and LF, 5 units or 10 bytes, so 12 grows to 22. 中 is
        // stored low byte first as 2D 4E.
        QCOMPARE(read(wide), QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\x2D\x4E\r\0\n\0", 22));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
