// GBK/Big5 code-pair tables and the conversion of terminal texts.

#include "CodePage.h"
#include "GbkBig5.h"

#include <QTest>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace quorvel;

namespace {

// Writes the high byte first, the order of lead and trail byte in a text. The result has two bytes
// even for a small code: 0x41 gives 00 41.
QByteArray bytes(int32_t code)
{
    return QByteArray(1, static_cast<char>(code >> 8)) + QByteArray(1, static_cast<char>(code & 0xFF));
}

// The standard Big5 set laid out by its areas, then the seven added codes.
std::vector<int32_t> expectedBig5Keys()
{
    std::vector<int32_t> keys;
    // Walks the area code by code and keeps those with a valid Big5 trail byte, so 0xA17E is
    // followed by 0xA1A1. A full lead byte gives 63 + 94 = 157 codes. The areas are added in
    // ascending order, which tableShape relies on.
    auto area = [&keys](int32_t first, int32_t last) {
        for (int32_t c = first; c <= last; ++c) {
            const int32_t t = c & 0xFF;
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))
                keys.push_back(c);
        }
    };
    area(0xA140, 0xA3BF);
    area(0xA440, 0xC67E);
    area(0xC940, 0xF9D5);
    area(0xF9D6, 0xF9DC);
    return keys;
}

// The character a double-byte code stands for in a code page, or 0 when none.
char32_t characterOf(unsigned codePage, int32_t code)
{
    // Counting in UCS-4 makes a character outside the basic plane count as one. Two characters,
    // the replacement character or plain ASCII all mean that the code has no double-byte character
    // here.
    const QList<uint> ucs4 = AnsiToWideCP(codePage, bytes(code)).toUcs4();
    if (ucs4.size() != 1 || ucs4[0] == 0xFFFD || ucs4[0] < 0x80)
        return 0;
    return ucs4[0];
}

bool isHan(char32_t c)
{
    return QChar::script(c) == QChar::Script_Han;
}

// Named after the target: ToBig5 rows run the GBK to Big5 functions, ToGbk rows the opposite ones.
enum Direction { ToBig5, ToGbk };

}  // namespace

// Lets a test data column hold a Direction. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Direction)

class TestTextConv : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the tables are set up for all of them.
    void initTestCase() { InitCodeTables(); }

    // Rows that fix the tables: Big5 code, its GBK code, and the Big5 code
    // that GBK code goes back to (the first of its group).
    void telltaleRows_data()
    {
        QTest::addColumn<int>("big5");
        QTest::addColumn<int>("gbk");
        QTest::addColumn<int>("big5Back");
        QTest::newRow("ideographic space, lowest Big5 key") << 0xA140 << 0xA1A1 << 0xA140;
        QTest::newRow("full-width comma") << 0xA141 << 0xA3AC << 0xA141;
        QTest::newRow("full stop, first of its group") << 0xA144 << 0xA3AE << 0xA144;
        // 0xA144 and 0xA145 share the GBK code 0xA3AE, so the way back can give only one of them,
        // 0xA144.
        QTest::newRow("hyphenation point becomes full stop") << 0xA145 << 0xA3AE << 0xA144;
        QTest::newRow("中 same character") << 0xA4A4 << 0xD6D0 << 0xA4A4;
        QTest::newRow("發 to 发, first of group") << 0xB56F << 0xB7A2 << 0xB56F;
        QTest::newRow("髮 to 发, second of group") << 0xBE76 << 0xB7A2 << 0xB56F;
        // 0xABE1 stands before the lower 0xA65A, so a table merely sorted by Big5 code within the
        // group would fail here.
        QTest::newRow("後 to 后, first though not lowest") << 0xABE1 << 0xBAF3 << 0xABE1;
        QTest::newRow("后 same character, second") << 0xA65A << 0xBAF3 << 0xABE1;
        QTest::newRow("台 first of four") << 0xA578 << 0xCCA8 << 0xA578;
        QTest::newRow("臺 to 台") << 0xBB4F << 0xCCA8 << 0xA578;
        QTest::newRow("颱 to 台") << 0xBBE4 << 0xCCA8 << 0xA578;
        QTest::newRow("檯 to 台") << 0xC269 << 0xCCA8 << 0xA578;
        QTest::newRow("一 first frequent character") << 0xA440 << 0xD2BB << 0xA440;
        QTest::newRow("乂 in GBK extension area") << 0xC940 << 0x8156 << 0xC940;
        QTest::newRow("龘 last standard code") << 0xF9D5 << 0xFD93 << 0xF9D5;
        QTest::newRow("丏 lowest real GBK key") << 0xC94D << 0x8144 << 0xC94D;
        QTest::newRow("嗀 highest GBK key") << 0xDDFC << 0xFE41 << 0xDDFC;
        // Question marks are ASCII, so they come back as themselves.
        for (int code = 0xF9D6; code <= 0xF9DC; ++code)
            QTest::addRow("added code %X gives ??", code) << code << 0x3F3F << 0x3F3F;
    }

    void telltaleRows()
    {
        QFETCH(int, big5);
        QFETCH(int, gbk);
        QFETCH(int, big5Back);
        QCOMPARE(Big5ToGbkChar(big5), bytes(gbk));
        QCOMPARE(Big5ToGbk(bytes(big5)), bytes(gbk));
        QCOMPARE(GbkToBig5(bytes(gbk)), bytes(big5Back));
        // As a single code 0x3F3F does have pairs, and the lookup gives the first, 0xF9D6. In a
        // text the same bytes are two ASCII question marks and stay, which is why only the text
        // function is checked for these rows.
        if (gbk != 0x3F3F)
            QCOMPARE(GbkToBig5Char(gbk), bytes(big5Back));
    }

    // Whole runs of shared GBK codes: preferred code first, the rest ascending.
    void sharedGroups_data()
    {
        QTest::addColumn<int>("gbk");
        QTest::addColumn<QList<int>>("run");
        QTest::newRow("．") << 0xA3AE << QList<int>{0xA144, 0xA145};
        QTest::newRow("发") << 0xB7A2 << QList<int>{0xB56F, 0xBE76};
        QTest::newRow("后") << 0xBAF3 << QList<int>{0xABE1, 0xA65A};
        QTest::newRow("台") << 0xCCA8 << QList<int>{0xA578, 0xBB4F, 0xBBE4, 0xC269};
        // The preferred 0xA8C3 comes first although it is neither the lowest nor the highest;
        // 0xA67D and 0xA8D6 then ascend.
        QTest::newRow("并") << 0xB2A2 << QList<int>{0xA8C3, 0xA67D, 0xA8D6};
        QTest::newRow("??") << 0x3F3F << QList<int>{0xF9D6, 0xF9D7, 0xF9D8, 0xF9D9, 0xF9DA, 0xF9DB, 0xF9DC};
    }

    void sharedGroups()
    {
        QFETCH(int, gbk);
        QFETCH(QList<int>, run);
        QList<int> found;
        // Reads the table itself in its stored order instead of using the lookup, which shows only
        // the first of a run. Comparing whole lists catches a missing, extra or misplaced code.
        for (const TCodePair& p : GbkToBig5Pairs)
            if (p.SrcCode == gbk)
                found << p.DstCode;
        QCOMPARE(found, run);
    }

    // Named characters through the real code pages: traditional text typed on
    // a Big5 PC, what the terminal gets, and what reading it back shows.
    void characters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("onTerminal");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("發") << u"發"_qs << u"发"_qs << u"發"_qs;
        QTest::newRow("髮") << u"髮"_qs << u"发"_qs << u"發"_qs;
        QTest::newRow("後") << u"後"_qs << u"后"_qs << u"後"_qs;
        QTest::newRow("后 comes back as 後") << u"后"_qs << u"后"_qs << u"後"_qs;
        QTest::newRow("臺") << u"臺"_qs << u"台"_qs << u"台"_qs;
        QTest::newRow("台 stays") << u"台"_qs << u"台"_qs << u"台"_qs;
        QTest::newRow("內") << u"內"_qs << u"内"_qs << u"內"_qs;
        // The typed character has Big5 code 0xA67D, but its GBK code 0xB2A2 leads back to the
        // preferred 0xA8C3.
        QTest::newRow("并 goes to 並") << u"并"_qs << u"并"_qs << u"並"_qs;
        QTest::newRow("併") << u"併"_qs << u"并"_qs << u"並"_qs;
        QTest::newRow("碟 keeps its character") << u"碟"_qs << u"碟"_qs << u"碟"_qs;
        QTest::newRow("name with ASCII") << u"張三 No.1 臺北"_qs << u"张三 No.1 台北"_qs << u"張三 No.1 台北"_qs;
    }

    void characters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, onTerminal);
        QFETCH(QString, readBack);
        // The text takes the full path: Unicode to Big5 bytes, then to the GBK bytes for the
        // terminal. The same bytes are then read as GBK and also converted back to Big5.
        const QByteArray sent = Big5ToGbk(WideToAnsiCP(950, typed));
        QCOMPARE(AnsiToWideCP(936, sent), onTerminal);
        QCOMPARE(AnsiToWideCP(950, GbkToBig5(sent)), readBack);
    }

    // Symbols that GBK lacks become the nearest GBK symbol.
    void nearSymbols_data()
    {
        QTest::addColumn<QString>("big5Char");
        QTest::addColumn<QString>("gbkChar");
        QTest::newRow("hyphenation point") << u"\u2027"_qs << u"\uFF0E"_qs;
        QTest::newRow("en dash") << u"\u2013"_qs << u"\uFE63"_qs;
        QTest::newRow("em dash") << u"\u2014"_qs << u"\uFF0D"_qs;
        QTest::newRow("box light left") << u"\u2574"_qs << u"\uFF3F"_qs;
        QTest::newRow("macron") << u"\u00AF"_qs << u"\u02C9"_qs;
        QTest::newRow("modifier low macron") << u"\u02CD"_qs << u"\uFF3F"_qs;
    }

    void nearSymbols()
    {
        QFETCH(QString, big5Char);
        QFETCH(QString, gbkChar);
        const QByteArray big5 = WideToAnsiCP(950, big5Char);
        // Makes sure that one double-byte code goes in, so the row tests a table pair and not the
        // ASCII path.
        QCOMPARE(big5.size(), 2);
        QCOMPARE(AnsiToWideCP(936, Big5ToGbk(big5)), gbkChar);
    }

    // Codes that no pair holds keep their two bytes.
    void unpairedCodes_data()
    {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<int>("code");
        QTest::newRow("GBK 丄") << ToBig5 << 0x8141;
        QTest::newRow("GBK 諥") << ToBig5 << 0xD641;
        // GBK has a code of its own for the traditional character, but the tables pair only the
        // simplified 0xB7A2, so this one is left alone.
        QTest::newRow("GBK's own 發") << ToBig5 << 0xB06C;
        QTest::newRow("GBK 乾") << ToBig5 << 0xC7AC;
        QTest::newRow("GBK lead, ASCII trail") << ToBig5 << 0x8041;
        // The same number is a Big5 key that gives 0xD2BB the other way. Here it is read as GBK,
        // where no pair has it.
        QTest::newRow("GBK user area") << ToBig5 << 0xA440;
        // This code and the next two lie just outside the areas of expectedBig5Keys, which end at
        // 0xA3BF, 0xC67E and 0xF9DC.
        QTest::newRow("Big5 euro sign") << ToGbk << 0xA3E1;
        QTest::newRow("Big5 C6A1") << ToGbk << 0xC6A1;
        QTest::newRow("Big5 F9DD") << ToGbk << 0xF9DD;
        QTest::newRow("Big5 lead, ASCII trail") << ToGbk << 0x8041;
        QTest::newRow("Big5 FFFF") << ToGbk << 0xFFFF;
    }

    void unpairedCodes()
    {
        QFETCH(Direction, direction);
        QFETCH(int, code);
        // Each code goes through the single lookup and through the text walk, since both must fall
        // back to the input bytes.
        if (direction == ToBig5) {
            QCOMPARE(GbkToBig5Char(code), bytes(code));
            QCOMPARE(GbkToBig5(bytes(code)), bytes(code));
        } else {
            QCOMPARE(Big5ToGbkChar(code), bytes(code));
            QCOMPARE(Big5ToGbk(bytes(code)), bytes(code));
        }
    }

    // The byte walk: ASCII, lead and trail bytes, a lead byte at the end.
    void textWalk_data()
    {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // These rows hold for both directions because they use only ASCII, unpaired codes and
        // incomplete pairs.
        for (Direction d : {ToBig5, ToGbk}) {
            const char* n = d == ToBig5 ? "to Big5" : "to GBK";
            QTest::addRow("%s: empty", n) << d << QByteArray() << QByteArray();
            QTest::addRow("%s: ASCII", n) << d << QByteArray("Name 01\t~?") << QByteArray("Name 01\t~?");
            // The explicit length is needed because the text holds a NUL, at which the constructor
            // would otherwise stop.
            QTest::addRow("%s: NUL and DEL", n) << d << QByteArray("a\0b\x7f", 4) << QByteArray("a\0b\x7f", 4);
            // A lead byte without a trail byte is dropped, not copied. The next two rows show that
            // 0x80 and 0xFF count as lead bytes as well.
            QTest::addRow("%s: lone lead at end", n) << d << QByteArray("A\xD6") << QByteArray("A");
            QTest::addRow("%s: only 0x80", n) << d << QByteArray("\x80") << QByteArray();
            QTest::addRow("%s: only 0xFF", n) << d << QByteArray("\xFF") << QByteArray();
            // 0x80 takes 0x41 as its trail byte. The pair 0x8041 is in neither table and stays,
            // and 0x42 follows as plain ASCII.
            QTest::addRow("%s: lead takes ASCII trail", n) << d << QByteArray("\x80\x41\x42") << QByteArray("\x80\x41\x42");
        }
        // The literal is split before the digit because a hex escape would take the 1 as a further
        // hex digit.
        QTest::newRow("to Big5: mixed keeps order") << ToBig5 << QByteArray("A\xD6\xD0" "1") << QByteArray("A\xA4\xA4" "1");
        QTest::newRow("to Big5: character then lone lead") << ToBig5 << QByteArray("\xD6\xD0\xD6") << QByteArray("\xA4\xA4");
        QTest::newRow("to GBK: mixed keeps order") << ToGbk << QByteArray("A\xA4\xA4" "1") << QByteArray("A\xD6\xD0" "1");
        // The trail byte 0x40 is an ASCII character by itself, so the walk must go by the lead
        // byte alone: 0xA440 becomes 0xD2BB and the x stays.
        QTest::newRow("to GBK: trail below 0x80 forms a pair") << ToGbk << QByteArray("\xA4\x40" "x") << QByteArray("\xD2\xBB" "x");
        // Both added codes become two question marks, so four stand between the brackets.
        QTest::newRow("to GBK: added codes in text") << ToGbk << QByteArray("[\xF9\xD6\xF9\xDC]") << QByteArray("[????]");
    }

    void textWalk()
    {
        QFETCH(Direction, direction);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const QByteArray before = input;
        const QByteArray out = direction == ToBig5 ? GbkToBig5(input) : Big5ToGbk(input);
        QCOMPARE(out, expected);
        QCOMPARE(input, before);
    }

    void tableShape()
    {
        // The total matches the areas of expectedBig5Keys: 408 + 5401 + 7652 codes and the 7 added
        // ones make 13468.
        QCOMPARE(int(Big5ToGbkPairs.size()), 13468);
        QCOMPARE(int(GbkToBig5Pairs.size()), 13468);

        std::vector<int32_t> keys;
        for (const TCodePair& p : Big5ToGbkPairs)
            keys.push_back(p.SrcCode);
        QVERIFY(keys == expectedBig5Keys());  // also strictly ascending

        // Equal neighbours are allowed here, since several Big5 codes may share a GBK code.
        for (size_t i = 1; i < GbkToBig5Pairs.size(); ++i)
            QVERIFY2(GbkToBig5Pairs[i - 1].SrcCode <= GbkToBig5Pairs[i].SrcCode,
                     qPrintable(QString::number(i)));

        // The same pairs swapped: each Big5 code once, with the same GBK code.
        std::map<int32_t, int32_t> forward;
        for (const TCodePair& p : Big5ToGbkPairs)
            forward[p.SrcCode] = p.DstCode;
        std::set<int32_t> seen;
        for (const TCodePair& p : GbkToBig5Pairs) {
            // The insert fails on a repeated Big5 code. With equal table sizes and each pair found
            // in the forward map, both tables must hold the same pairs.
            QVERIFY(seen.insert(p.DstCode).second);
            QCOMPARE(forward.at(p.DstCode), p.SrcCode);
        }

        // Within a run of equal GBK codes, all after the first ascend.
        for (size_t i = 2; i < GbkToBig5Pairs.size(); ++i) {
            const TCodePair& a = GbkToBig5Pairs[i - 1];
            const TCodePair& b = GbkToBig5Pairs[i];
            // Compares only when the entry before a has the same GBK code too, so a is not the
            // first of its run. For 0xB2A2 the step from 0xA8C3 down to 0xA67D is passed over, and
            // 0xA67D < 0xA8D6 is checked.
            if (a.SrcCode == b.SrcCode && GbkToBig5Pairs[i - 2].SrcCode == a.SrcCode)
                QVERIFY2(a.DstCode < b.DstCode, qPrintable(QString::number(b.SrcCode, 16)));
        }

        // The seven question-mark pairs stand first; every real key is a
        // double-byte code, so those seven are never looked up.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(GbkToBig5Pairs[i].SrcCode, 0x3F3F);
        // As the keys never descend, this one check covers all the later entries.
        QVERIFY(GbkToBig5Pairs[7].SrcCode >= 0x8000);
    }

    // Every pair judged by the characters the two code pages assign: a key
    // is a Big5 character; a value is a real GBK character that is the same,
    // a Chinese character for a Chinese one, or one of the near symbols.
    void pairCharacters()
    {
        const std::map<char32_t, char32_t> near = {
            {0x2027, 0xFF0E}, {0x2013, 0xFE63}, {0x2014, 0xFF0D},
            {0x2574, 0xFF3F}, {0x00AF, 0x02C9}, {0x02CD, 0xFF3F},
        };
        for (const TCodePair& p : Big5ToGbkPairs) {
            const QByteArray where = QByteArray::number(p.SrcCode, 16);
            // The added codes are settled here because characterOf gives 0 for their value: 0x3F3F
            // decodes to two question marks, not to one character.
            if (p.SrcCode >= 0xF9D6) {
                QCOMPARE(p.DstCode, 0x3F3F);
                continue;
            }
            const char32_t from = characterOf(950, p.SrcCode);
            const char32_t to = characterOf(936, p.DstCode);
            QVERIFY2(from != 0, where.constData());
            QVERIFY2(to != 0, where.constData());
            // The character has to encode back to the very same GBK code, so a value that merely
            // decodes to it is not enough.
            QVERIFY2(WideToAnsiCP(936, QString::fromUcs4(&to, 1)) == bytes(p.DstCode), where.constData());
            if (from == to)
                continue;
            // A listed symbol must match its own partner exactly. Any other pair that differs must
            // be Han on both sides, as 0xB56F 發 and 0xB7A2 发 are.
            if (auto n = near.find(from); n != near.end())
                QVERIFY2(n->second == to, where.constData());
            else
                QVERIFY2(isHan(from) && isHan(to), where.constData());
        }
    }

    // The lookup over every possible code against a plain map of the tables.
    void lookupEveryCode()
    {
        std::map<int32_t, int32_t> toGbk, toBig5;
        for (const TCodePair& p : Big5ToGbkPairs)
            toGbk.emplace(p.SrcCode, p.DstCode);
        for (const TCodePair& p : GbkToBig5Pairs)
            toBig5.emplace(p.SrcCode, p.DstCode);  // keeps the first of a run
        // The counter is wider than 16 bits, so it can pass 0xFFFF and end the loop. A code
        // without a pair is expected back as its own two bytes, and 0x3F3F as 0xF9D6.
        for (int32_t code = 0; code <= 0xFFFF; ++code) {
            const auto g = toGbk.find(code);
            const auto b = toBig5.find(code);
            QCOMPARE(Big5ToGbkChar(code), bytes(g == toGbk.end() ? code : g->second));
            QCOMPARE(GbkToBig5Char(code), bytes(b == toBig5.end() ? code : b->second));
        }
    }

    void initAgainAndFromThreads()
    {
        QByteArray text;
        // The ASCII letter after each code would expose a walk that loses its place between lead
        // and trail bytes.
        for (const TCodePair& p : Big5ToGbkPairs)
            text += bytes(p.SrcCode) + 'a';
        // initTestCase has already made this call, so repeating it must leave the conversions
        // working.
        InitCodeTables();
        const QByteArray gbk = Big5ToGbk(text);
        const QByteArray big5 = GbkToBig5(gbk);
        // Each pair swaps two bytes for two, the added codes included, so the length cannot
        // change.
        QCOMPARE(gbk.size(), text.size());

        std::vector<std::thread> threads;
        // Integers rather than bool, because a vector of bool packs its elements into shared bytes
        // and the threads write side by side.
        std::vector<int> ok(4, 0);
        // The index is captured by value as the loop goes on changing it. The threads only note
        // their result; the comparison waits until they are done.
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                InitCodeTables();
                ok[i] = Big5ToGbk(text) == gbk && GbkToBig5(gbk) == big5;
            });
        // Joining comes before the results are read and before the locals that the threads refer
        // to go away.
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(ok, std::vector<int>(4, 1));
    }
};

// The tests need no event loop, so this main creates no application object.
QTEST_APPLESS_MAIN(TestTextConv)
#include "tst_textconv.moc"
