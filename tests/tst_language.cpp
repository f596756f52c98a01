// Language texts: lookup, line breaks, the length cut, options, and message templates.

#include "CodePage.h"
#include "Language.h"
#include "TextFormat.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

// Checks Language against small files in a temporary folder, and FormatText against a table of
// patterns. initTestCase runs before the other slots and writes the two shared files; each test
// then makes its own Language on the folder, picks a file with setCurrent and reads texts or
// options. listLanguageFiles expects exactly those two files, so a test that adds another has to
// remove it again. The language code page lives outside the Language objects and has to be reset
// after use.
class TestLanguage : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(name));
        f.write(bytes);
    }

private slots:
    void initTestCase()
    {
        // The doubled backslashes put the characters \r\n into the file as text, which is what the
        // lookup has to turn into line breaks; the single ones end the lines. Long and Wide have
        // 600 characters to go past the cut at 511.
        writeFile(QStringLiteral("English.ini"),
                  "\xEF\xBB\xBF[Message]\r\nMsg40=No terminal selected!\r\n"
                  "Msg1=first\\r\\nsecond\r\nMsg2=\\r\\n\\r\\nafter\r\nMsg3=\r\nMsg4=a\\r\\n\r\nLong="
                  + QByteArray(600, 'x') + "\r\nWide=" + QString(600, QChar(u'中')).toUtf8()
                  + "\r\n[LanguageOptions]\r\nPageCode=1252\r\nFontName=Arial\r\nFontSize=10\r\nFontCharSet=0\r\n");
        // PageCode and FontSize are not numbers here, FontCharSet is one, and FontName is absent.
        // optionsThatAreNotNumbers depends on this mix.
        writeFile(QStringLiteral("Broken.ini"), "[LanguageOptions]\r\nPageCode=abc\r\nFontSize=large\r\nFontCharSet=1\r\n");
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("from the file") << "Msg40" << "No terminal selected!";
        QTest::newRow("missing key: default") << "Msg99" << "<default>";
        QTest::newRow("escape between words") << "Msg1" << "first\r\nsecond";
        // Both escapes ahead of the text are dropped, while the one at the end of Msg4 stays.
        QTest::newRow("leading escapes vanish") << "Msg2" << "after";
        // Here an empty value counts as missing, unlike IniFile::readString, which returns the
        // empty text.
        QTest::newRow("empty value: default") << "Msg3" << "<default>";
        QTest::newRow("trailing escape kept") << "Msg4" << "a\r\n";
        QTest::newRow("cut at 511") << "Long" << QString(511, u'x');
        // The cut counts characters, not bytes: 中 takes three bytes in UTF-8, so cutting at 511
        // bytes would leave only 170 of them.
        QTest::newRow("wide text cut at 511") << "Wide" << QString(511, QChar(u'中'));
    }

    void lookup()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        Language lang(dir_.path());
        lang.setCurrent(QStringLiteral("English"));
        QCOMPARE(lang.ReadLangString(QStringLiteral("Message"), key, QStringLiteral("<default>")), expected);
    }

    void unmarkedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        // As an editor on Linux writes it.
        QTest::newRow("UTF-8 without a mark") << QByteArray("[Message]\nMsg40=\xE5\xB0\x9A\xE6\x9C\xAA\n") << "尚未";
        // Not UTF-8: the ANSI code page, which the file's own PageCode gives here.
        QTest::newRow("GBK") << QByteArray("[LanguageOptions]\r\nPageCode=936\r\n[Message]\r\nMsg40=\xC9\xD0\xCE\xB4\r\n")
                             << "尚未";
    }

    void unmarkedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        writeFile(QStringLiteral("Unmarked.ini"), file);
        Language lang(dir_.path());
        lang.setCurrent(QStringLiteral("Unmarked"));
        // Has to come after setCurrent, which picks the file, and before message(), since the GBK
        // bytes can be decoded only once the file's PageCode of 936 is in force.
        UseLanguageOptions(lang);
        QCOMPARE(lang.message(QStringLiteral("Msg40"), QString()), expected);
        // The code page would otherwise stay set for the tests that follow, as it does not belong
        // to lang.
        SetLanguageCodePage(0);
        QFile::remove(dir_.filePath(QStringLiteral("Unmarked.ini")));
    }

    void missingFileOrNoLanguageGivesDefaults()
    {
        Language lang(dir_.path());
        QCOMPARE(lang.message(QStringLiteral("Msg40"), QStringLiteral("尚未选择考勤机！")), QStringLiteral("尚未选择考勤机！"));
        lang.setCurrent(QStringLiteral("Klingon"));
        QCOMPARE(lang.message(QStringLiteral("Msg40"), QStringLiteral("尚未选择考勤机！")), QStringLiteral("尚未选择考勤机！"));
        // A missing file is not a problem to report: the options take their defaults and the
        // problems list stays empty.
        QCOMPARE(lang.readOptions().PageCode, 0);
        QCOMPARE(lang.readOptions().Font.FontName, QStringLiteral("宋体"));
        QVERIFY(lang.readOptions().problems.isEmpty());
    }

    void fileNameWithoutLetterCase()
    {
        Language lang(dir_.path());
        // The file is English.ini. Where file names are case sensitive, opening the name as given
        // would fail, so it has to be matched without letter case.
        lang.setCurrent(QStringLiteral("ENGLISH"));
        QCOMPARE(lang.message(QStringLiteral("Msg40"), {}), QStringLiteral("No terminal selected!"));
    }

    void listLanguageFiles()
    {
        // The names come without .ini and in alphabetical order.
        QCOMPARE(ListLanguageFiles(dir_.path()), (QStringList{"Broken", "English"}));
        QTemporaryDir empty;
        QVERIFY(ListLanguageFiles(empty.path()).isEmpty());
    }

    void options()
    {
        Language lang(dir_.path());
        lang.setCurrent(QStringLiteral("English"));
        const Language::Options o = lang.readOptions();
        QCOMPARE(o.PageCode, 1252);
        QCOMPARE(o.Font.FontName, QStringLiteral("Arial"));
        QCOMPARE(o.Font.FontSize, 10);
        QCOMPARE(o.Font.FontCharSet, 0);
        QVERIFY(o.problems.isEmpty());
    }

    void optionsThatAreNotNumbers()
    {
        Language lang(dir_.path());
        lang.setCurrent(QStringLiteral("Broken"));
        const Language::Options o = lang.readOptions();
        // Each bad number falls back to its own default, 0 and 9, and adds one problem. The good
        // FontCharSet is still read, and the absent FontName adds nothing to the list.
        QCOMPARE(o.PageCode, 0);
        QCOMPARE(o.Font.FontSize, 9);
        QCOMPARE(o.Font.FontCharSet, 1);
        QCOMPARE(o.problems.size(), 2);
        QVERIFY(o.problems[0].contains(QStringLiteral("PageCode")));
        QVERIFY(o.problems[1].contains(QStringLiteral("large")));
    }

    void formatText_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "本操作将处理所有选择的机器：%s确定要继续吗？" << QVariantList{"A\r\nB\r\n"}
                              << "本操作将处理所有选择的机器：A\r\nB\r\n确定要继续吗？";
        QTest::newRow("number") << " 上传指纹 %d 失败" << QVariantList{3} << " 上传指纹 3 失败";
        QTest::newRow("several") << "%s: %d of %d" << QVariantList{"x", 1, 2} << "x: 1 of 2";
        // A placeholder without an argument becomes empty text, and the words around it stay.
        QTest::newRow("too few arguments") << "%s and %s and %d" << QVariantList{"one"} << "one and  and ";
        QTest::newRow("no arguments") << "%s%d%s%n%p" << QVariantList{} << "%n%p";
        QTest::newRow("too many arguments") << "only %s" << QVariantList{"a", "b", 3} << "only a";
        QTest::newRow("percent sign") << "100%% done" << QVariantList{} << "100% done";
        QTest::newRow("lone percent at the end") << "50%" << QVariantList{} << "50%";
        // %n is kept as text and uses up no argument, so 255 is still there for %x and gives ff.
        QTest::newRow("unknown kind kept") << "%n %x" << QVariantList{255} << "%n ff";
        // The precision of %d is the least number of digits, filled with zeros: 7 becomes 07.
        QTest::newRow("zero padding") << "20%.2d-%.2d" << QVariantList{7, 12} << "2007-12";
        QTest::newRow("width") << "[%5s][%-3d]" << QVariantList{"ab", 7} << "[   ab][7  ]";
        // An index also moves the position for what follows. %1:s gives b, %0:s gives a, and the
        // plain %s goes on with argument 1, so it gives b again and not c.
        QTest::newRow("index") << "%1:s %0:s %s" << QVariantList{"a", "b", "c"} << "b a b";
        // Too large a width leaves the whole placeholder as text, with x unused. In the next row
        // 2000 is read as a width but not applied, so x comes out without padding.
        QTest::newRow("huge width kept as text") << "%999999999s" << QVariantList{"x"} << "%999999999s";
        QTest::newRow("width past the limit ignored") << "%2000s" << QVariantList{"x"} << "x";
        QTest::newRow("number as text") << "%d" << QVariantList{"abc"} << "abc";
        // The precision counts digits without the sign, so -5 with .3 becomes -005.
        QTest::newRow("negative") << "%d %.3d" << QVariantList{-5, -5} << "-5 -005";
    }

    void formatText()
    {
        QFETCH(QString, pattern);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        QCOMPARE(FormatText(pattern, args), expected);
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
