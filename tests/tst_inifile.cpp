// The settings and language files behave like Windows profile files.

#include "CodePage.h"
#include "IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

class TestIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("a.ini"))
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }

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
        QTest::newRow("missing key") << basic << "System" << "Other" << "<default>";
        QTest::newRow("missing section") << basic << "SYSCONTROL" << "Style" << "<default>";
        QTest::newRow("value trimmed") << QByteArray("[S]\r\n  Key  =   some value \t\r\n") << "S" << "Key" << "some value";
        QTest::newRow("quotes stripped") << QByteArray("[S]\r\nKey=\" padded \"\r\n") << "S" << "Key" << " padded ";
        QTest::newRow("unpaired quote kept") << QByteArray("[S]\r\nKey=\"open\r\n") << "S" << "Key" << "\"open";
        QTest::newRow("first key wins") << QByteArray("[S]\r\nKey=one\r\nkey=two\r\n") << "S" << "Key" << "one";
        QTest::newRow("first section wins")
            << QByteArray("[S]\r\nKey=one\r\n[s]\r\nKey=two\r\nOther=x\r\n") << "S" << "Key" << "one";
        QTest::newRow("only the first section is searched")
            << QByteArray("[S]\r\nKey=one\r\n[s]\r\nOther=x\r\n") << "S" << "Other" << "<default>";
        QTest::newRow("spaces around section name") << QByteArray("[ S ]\r\nKey=v\r\n") << "S" << "Key" << "v";
        QTest::newRow("LF line ends") << QByteArray("[S]\nKey=v\n") << "S" << "Key" << "v";
        QTest::newRow("no final line end") << QByteArray("[S]\r\nKey=v") << "S" << "Key" << "v";
        QTest::newRow("empty value") << QByteArray("[S]\r\nKey=\r\n") << "S" << "Key" << "";
        QTest::newRow("equals sign in value") << QByteArray("[S]\r\nDB=a=b;c=d\r\n") << "S" << "DB" << "a=b;c=d";
        QTest::newRow("key before any section ignored") << QByteArray("Key=x\r\n[S]\r\n") << "S" << "Key" << "<default>";
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF[S]\r\nKey=\xE4\xB8\xAD\xE6\x96\x87\r\n") << "S"
                                         << "Key" << QString::fromUtf8("中文");
        QByteArray utf16("\xFF\xFE", 2);
        for (QChar c : QStringLiteral("[S]\r\nKey=中文\r\n")) {
            utf16.append(char(c.unicode() & 0xFF));
            utf16.append(char(c.unicode() >> 8));
        }
        QTest::newRow("UTF-16LE with mark") << utf16 << "S" << "Key" << QString::fromUtf8("中文");
    }

    void lookup()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const IniFile ini(write(file), 1252);
        QCOMPARE(ini.readString(section, key, QStringLiteral("<default>")), expected);
    }

    void missingFileGivesDefaults()
    {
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
        QTest::newRow("text") << "abc" << -1;
        QTest::newRow("digits then text") << "12abc" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        QTest::newRow("smallest") << "-2147483648" << int(-2147483648LL);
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
        QVERIFY(ini.writeString("system", "STYLE", "Black"));
        QCOMPARE(read(path), QByteArray("; kept comment\r\n[System]\r\nStyle=Black\r\nOther = x \r\n\r\n"
                                        "[SYSCONTROL]\r\nLanguage=Chinese\r\n"));
        // A new key goes after the section's last key, a new section at the end.
        QVERIFY(ini.writeString("System", "LastRunTime", "2026-12-21 10:00:00"));
        QVERIFY(ini.writeInteger("ExportSetting", "FormatIndex", 2));
        QCOMPARE(read(path), QByteArray("; kept comment\r\n[System]\r\nStyle=Black\r\nOther = x \r\n"
                                        "LastRunTime=2026-12-21 10:00:00\r\n\r\n"
                                        "[SYSCONTROL]\r\nLanguage=Chinese\r\n\r\n[ExportSetting]\r\nFormatIndex=2\r\n"));
        QCOMPARE(ini.readString("System", "LastRunTime"), QStringLiteral("2026-12-21 10:00:00"));
    }

    void writeCreatesTheFile()
    {
        const QString path = dir_.filePath(QStringLiteral("new.ini"));
        IniFile ini(path);
        QVERIFY(ini.writeBool("S", "Flag", true));
        QCOMPARE(read(path), QByteArray("[S]\r\nFlag=1\r\n"));
    }

    void writeSeesChangesMadeBySomeoneElse()
    {
        const QString path = write("[S]\r\nA=1\r\n");
        IniFile mine(path);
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
        QCOMPARE(gbk, QByteArray("\xD6\xD0\xCE\xC4"));
        const QString path = write("[S]\r\nName=" + gbk + "\r\n");
        IniFile ini(path, 936);
        QCOMPARE(ini.readString("S", "Name"), QStringLiteral("中文"));
        QVERIFY(ini.writeString("S", "Other", QStringLiteral("考勤")));
        QCOMPARE(read(path), "[S]\r\nName=" + gbk + "\r\nOther=" + WideToAnsiCP(936, QStringLiteral("考勤")) + "\r\n");
    }

    void markedFilesKeepTheirForm()
    {
        const QString path = write("\xEF\xBB\xBF[S]\r\nK=v\r\n", QStringLiteral("u8.ini"));
        IniFile ini(path, 1252);
        QVERIFY(ini.writeString("S", "Name", QStringLiteral("中文")));
        QCOMPARE(read(path), QByteArray("\xEF\xBB\xBF[S]\r\nK=v\r\nName=\xE4\xB8\xAD\xE6\x96\x87\r\n"));

        const QString wide = write(QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0", 12), QStringLiteral("u16.ini"));
        IniFile ini16(wide, 1252);
        QVERIFY(ini16.writeString("S", "K", QStringLiteral("中")));
        QCOMPARE(read(wide), QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\x2D\x4E\r\0\n\0", 22));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
