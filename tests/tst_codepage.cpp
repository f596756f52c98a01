// Conversions between code-page text, UTF-16 and UTF-8.

#include "CodePage.h"

#include <QTest>

using namespace quorvel;

// Qt Test runs each private slot as a test. A slot whose name ends in _data only fills the table
// for its namesake, which then runs once per row and reads the columns with QFETCH.
class TestCodePage : public QObject {
    Q_OBJECT

private slots:
    void ansiCodePage_data()
    {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcCtype");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<int>("languagePageCode");
        QTest::addColumn<int>("expected");
        // A locale with a region names the code page, whatever the language file says.
        QTest::newRow("Taiwan") << QByteArray() << QByteArray() << QByteArray("zh_TW.UTF-8") << 936 << 950;
        QTest::newRow("Hong Kong") << QByteArray() << QByteArray() << QByteArray("zh_HK.UTF-8") << 0 << 950;
        QTest::newRow("Macao") << QByteArray() << QByteArray() << QByteArray("zh_MO") << 0 << 950;
        // The region settles the page, not the encoding after the dot: zh_CN.GB18030 gives 936,
        // just as zh_MO gives 950 with no encoding at all.
        QTest::newRow("mainland") << QByteArray() << QByteArray() << QByteArray("zh_CN.GB18030") << 1252 << 936;
        // The same language splits by region: zh_SG goes with the mainland to 936, while zh_HK and
        // zh_MO go with Taiwan to 950.
        QTest::newRow("Singapore") << QByteArray() << QByteArray() << QByteArray("zh_SG.UTF-8") << 0 << 936;
        QTest::newRow("Japanese") << QByteArray() << QByteArray() << QByteArray("ja_JP.UTF-8") << 0 << 932;
        QTest::newRow("Korean") << QByteArray() << QByteArray() << QByteArray("ko_KR.UTF-8") << 0 << 949;
        // LC_CTYPE would give 936 and LANG names no page, so 950 can only come from LC_ALL.
        QTest::newRow("LC_ALL wins") << QByteArray("zh_TW.UTF-8") << QByteArray("zh_CN.UTF-8") << QByteArray("en_US") << 0
                                     << 950;
        // An empty LC_ALL is passed over. LC_CTYPE then gives 936 where LANG would have given 950.
        QTest::newRow("LC_CTYPE before LANG") << QByteArray() << QByteArray("zh_CN.UTF-8") << QByteArray("zh_TW") << 0 << 936;
        // The part after @ must not get in the way of recognising the region.
        QTest::newRow("modifier") << QByteArray() << QByteArray() << QByteArray("zh_TW@radical") << 0 << 950;
        // Most Linux locales name none: the language file in use decides.
        QTest::newRow("C.UTF-8, the shipped Chinese file") << QByteArray() << QByteArray() << QByteArray("C.UTF-8") << 936
                                                           << 936;
        QTest::newRow("en_US.UTF-8, a Big5 file") << QByteArray("en_US.UTF-8") << QByteArray() << QByteArray() << 950 << 950;
        QTest::newRow("C, an English file") << QByteArray() << QByteArray() << QByteArray("C") << 1252 << 1252;
        // 0 stands for "no page known"; with nothing from the locale either, the result falls back
        // to 1252.
        QTest::newRow("no language file") << QByteArray() << QByteArray() << QByteArray("C.UTF-8") << 0 << 1252;
        // 12345 is not handed on, because no conversion could use it; the fallback is 1252 again.
        QTest::newRow("a page no converter knows") << QByteArray() << QByteArray() << QByteArray() << 12345 << 1252;
    }

    void ansiCodePage()
    {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcCtype);
        QFETCH(QByteArray, lang);
        QFETCH(int, languagePageCode);
        QFETCH(int, expected);
        // The lookup has two stages: LocaleCodePage picks a page from the three variables, and
        // AnsiCodePageFor turns to the language file's page when the locale gave none.
        QCOMPARE(AnsiCodePageFor(LocaleCodePage(lcAll, lcCtype, lang), languagePageCode), expected);
    }

    void ansiCodePageFollowsTheLanguageInUse()
    {
        // The tests run under C.UTF-8.
        SetLanguageCodePage(936);
        QCOMPARE(AnsiCodePage(), 936);
        // Code page 0 means the current ANSI page, which the line above set to 936, so the
        // character comes out as its GBK bytes.
        QCOMPARE(WideToAnsiCP(0, QStringLiteral("中")), QByteArray("\xD6\xD0"));
        // The language page is shared state that outlives this slot; setting it to 0 tests the
        // fallback and also leaves no Chinese page behind for later slots.
        SetLanguageCodePage(0);
        QCOMPARE(AnsiCodePage(), 1252);
    }

    void countedAndExactConversions()
    {
        qsizetype replaced = 0;
        const QString text = QStringLiteral("张三, 한\U0001F600") + QChar(u'\0') + QStringLiteral("x");
        // The NUL is converted like any other character, so the expected array needs its length
        // given: 4 bytes for the two Chinese characters, 2 for comma and blank, 2 question marks,
        // the NUL and the x make 10.
        QCOMPARE(WideToAnsiCounted(936, text, &replaced), QByteArray("\xD5\xC5\xC8\xFD, ??\0x", 10));
        // The emoji takes two UTF-16 units but counts as one replaced character; with the Hangul
        // syllable that makes 2.
        QCOMPARE(replaced, 2);
        QCOMPARE(WideToAnsiExact(936, QStringLiteral("张三")), std::optional<QByteArray>("\xD5\xC5\xC8\xFD"));
        QCOMPARE(WideToAnsiExact(936, QStringLiteral("한")), std::nullopt);
        // One character without a code is enough to lose the whole result: the "a" would fit in
        // 1252, yet nothing is returned.
        QCOMPARE(WideToAnsiExact(1252, QStringLiteral("a中")), std::nullopt);
    }

    // Each row's text fits its code page completely, since the same pair is checked in both
    // directions and a replaced character could not come back.
    void roundTrips_data()
    {
        QTest::addColumn<unsigned>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("936 simplified") << 936u << QStringLiteral("考勤机") << QByteArray("\xBF\xBC\xC7\xDA\xBB\xFA");
        QTest::newRow("936 mixed") << 936u << QStringLiteral("A1中") << QByteArray("A1\xD6\xD0");
        QTest::newRow("950 traditional") << 950u << QStringLiteral("考勤機") << QByteArray("\xA6\xD2\xB6\xD4\xBE\xF7");
        QTest::newRow("1252 accents") << 1252u << QStringLiteral("Café") << QByteArray("Caf\xE9");
        // 65001 is the code page number of UTF-8, so the bytes equal the text's own UTF-8 form.
        QTest::newRow("65001") << 65001u << QStringLiteral("中") << QByteArray("\xE4\xB8\xAD");
    }

    void roundTrips()
    {
        QFETCH(unsigned, codePage);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(WideToAnsiCP(codePage, text), bytes);
        QCOMPARE(AnsiToWideCP(codePage, bytes), text);
        // Goes from code page to UTF-8 and back. The rows are short enough to stay clear of the
        // limits tested in bufferLimits.
        QCOMPARE(Utf8ToAnsiCP(codePage, AnsiToUtf8CP(codePage, bytes)), bytes);
        QCOMPARE(AnsiToUtf8CP(codePage, bytes), text.toUtf8());
    }

    void charactersThatDoNotFit_data()
    {
        QTest::addColumn<unsigned>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // A simplified-only character has no Big5 code, a Hangul syllable none in GBK.
        QTest::newRow("950 simplified") << 950u << QStringLiteral("这A") << QByteArray("?A");
        QTest::newRow("936 Hangul") << 936u << QStringLiteral("한") << QByteArray("?");
        QTest::newRow("1252 Chinese") << 1252u << QStringLiteral("a中b") << QByteArray("a?b");
        // The surrogate pair must give one question mark, not one for each half.
        QTest::newRow("936 emoji") << 936u << QStringLiteral("x\U0001F600") << QByteArray("x?");
    }

    void charactersThatDoNotFit()
    {
        QFETCH(unsigned, codePage);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(WideToAnsiCP(codePage, text), bytes);
    }

    void invalidBytesAreReplaced()
    {
        // A lead byte without its trail byte.
        const QString s = AnsiToWideCP(936, QByteArray("A\xD6"));
        // The stray lead byte becomes one character of its own and does not swallow the "A" before
        // it. Which character replaces it is left open.
        QCOMPARE(s.size(), 2);
        QCOMPARE(s.at(0), QChar(u'A'));
    }

    void emptyInEveryDirection()
    {
        QVERIFY(AnsiToWideCP(936, {}).isEmpty());
        QVERIFY(WideToAnsiCP(936, {}).isEmpty());
        // WideToAnsiBuf takes the text first and the code page second, the other way round from
        // the other routines.
        QVERIFY(WideToAnsiBuf({}, 936).isEmpty());
        QVERIFY(AnsiToUtf8CP(936, {}).isEmpty());
        QVERIFY(Utf8ToAnsiCP(936, {}).isEmpty());
    }

    void unknownCodePageGivesEmpty()
    {
        QVERIFY(!CodePageAvailable(12345));
        // An unknown page gives an empty result even for plain ASCII; nothing is passed through or
        // replaced by question marks.
        QVERIFY(AnsiToWideCP(12345, "abc").isEmpty());
        QVERIFY(WideToAnsiCP(12345, QStringLiteral("abc")).isEmpty());
    }

    void nulInTheMiddle()
    {
        // Without the length the array would end at the first NUL and the test would check
        // nothing.
        const QByteArray withNul("ab\0cd", 5);
        QCOMPARE(AnsiToWideCP(1252, withNul), QString::fromLatin1("ab\0cd", 5));
        // AnsiToWideCP above keeps all 5 characters, but the two UTF-8 routines and WideToAnsiBuf
        // treat the NUL as the end of the text and return "ab".
        QCOMPARE(AnsiToUtf8CP(1252, withNul), QByteArray("ab"));
        QCOMPARE(Utf8ToAnsiCP(1252, withNul), QByteArray("ab"));
        QCOMPARE(WideToAnsiBuf(QString::fromLatin1("ab\0cd", 5), 1252), QByteArray("ab"));
    }

    void bufferLimits()
    {
        // 600 characters keep their first 511.
        const QByteArray ascii(600, 'x');
        QCOMPARE(AnsiToUtf8CP(1252, ascii), QByteArray(511, 'x'));
        QCOMPARE(Utf8ToAnsiCP(1252, ascii), QByteArray(511, 'x'));
        // 511 characters go to UTF-8 and back unchanged.
        const QByteArray full(511, 'y');
        QCOMPARE(Utf8ToAnsiCP(1252, AnsiToUtf8CP(1252, full)), full);
        // Three-byte characters stop at the 1023-byte limit, on a character boundary.
        const QByteArray gbk = WideToAnsiCP(936, QString(400, QChar(u'中')));
        const QByteArray utf8 = AnsiToUtf8CP(936, gbk);
        // 400 characters would need 1200 bytes of UTF-8; 341 of them at 3 bytes each fill the 1023
        // bytes exactly.
        QCOMPARE(utf8.size(), 1023);
        // Decoding the cut text shows that no partial character was left at its end.
        QCOMPARE(QString::fromUtf8(utf8), QString(341, QChar(u'中')));
        // Two-byte GBK of 511 characters is over the limit as well.
        const QByteArray back = Utf8ToAnsiCP(936, QString(600, QChar(u'中')).toUtf8());
        // 511 characters at 2 bytes each make 1022; a 512th would need 1024.
        QCOMPARE(back.size(), 1022);
        QCOMPARE(WideToAnsiBuf(QString(600, QChar(u'中')), 936).size(), 1022);
        // The whole-text routines have no limit.
        QCOMPARE(AnsiToWideCP(1252, QByteArray(5000, 'z')).size(), 5000);
    }
};

// Only a core application is created, so the test needs no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
