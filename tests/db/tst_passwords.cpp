// The scrambler pair, the PBKDF2 derivation and the administrator password in
// the settings file.

#include "IniFile.h"
#include "Passwords.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace quorvel;

// Checks the two stored forms of a password, the reversible scrambler with its 16-bit key and the
// salted PBKDF2 hash, and AdminPassword, which accepts either form from AdminPwd in the SYSCONTROL
// section. The scrambler slots rely on round trips and on states worked out separately; the hash
// slots on known vectors and damaged strings. Slots that need settings get a file of their own
// from settingsFile(), all in one temporary directory. A slot with a matching _data function runs
// once for each row added there.
class TestPasswords : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Raised before use, so the first file is RADidov1.dat and no slot reads what another one
    // wrote.
    int files_ = 0;

    // f is closed when the function returns, which flushes the body to disk before the caller
    // opens the path.
    QString settingsFile(const QByteArray& body)
    {
        const QString path = dir_.filePath(QStringLiteral("RADidov%1.dat").arg(++files_));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the settings file");
        f.write(body);
        return path;
    }

private slots:
    void everyByteValueRoundTrips_data()
    {
        // QTest checks the type of each value against its column, so the quint16 constants are
        // cast to int in the rows.
        QTest::addColumn<int>("key");
        QTest::newRow("key 0") << 0;
        QTest::newRow("administrator key") << int(kDefaultAdminPwdKey);
        QTest::newRow("terminal key") << int(kDefaultCommPwdKey);
        QTest::newRow("key 0xFFFF") << 0xFFFF;
    }
    void everyByteValueRoundTrips()
    {
        QFETCH(int, key);
        const auto k = static_cast<quint16>(key);
        QByteArray all;
        // The counter is an int because an 8-bit one would wrap after 255 and the loop would not
        // end.
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
        // Forwards and backwards, so that every byte meets many states.
        QByteArray reversed = all;
        std::reverse(reversed.begin(), reversed.end());
        for (const QByteArray& plain : {all, reversed, all + reversed}) {
            const QString s = ScrambleBytes(plain, k);
            // A byte becomes two letters, its quotient and its remainder by 26. The largest, 255 =
            // 9 * 26 + 21, gives "JV", so the first letter never goes past J while the second may
            // reach Z.
            QCOMPARE(s.size(), plain.size() * 2);
            for (qsizetype i = 0; i < s.size(); i += 2) {
                QVERIFY(s[i] >= u'A' && s[i] <= u'J');
                QVERIFY(s[i + 1] >= u'A' && s[i + 1] <= u'Z');
            }
            QCOMPARE(UnscrambleBytes(s, k), plain);
        }
        // A single byte meets only the starting state, so here each value is combined with the key
        // itself.
        for (int b = 0; b < 256; ++b) {
            const QByteArray one(1, static_cast<char>(b));
            QCOMPARE(UnscrambleBytes(ScrambleBytes(one, k), k), one);
        }
    }

    // Every state the scrambler can reach gives what 16-bit arithmetic gives:
    // here the states are worked out in 64 bits, where nothing overflows.
    void highStatesScrambleAsBefore_data()
    {
        QTest::addColumn<int>("key");
        // 53021 * 40503 = 2147509563 is above 2147483647, the largest signed 32-bit int, to which
        // 16-bit operands are promoted; the product for 53020, 2147469060, still fits.
        QTest::newRow("53021, the first that overflowed") << 53021;
        QTest::newRow("60000") << 60000;
        QTest::newRow("0xFFFF") << 0xFFFF;
        QTest::newRow("administrator key") << int(kDefaultAdminPwdKey);
    }
    void highStatesScrambleAsBefore()
    {
        QFETCH(int, key);
        QByteArray plain;
        // The cast keeps the low 8 bits. As 7 is odd, 256 successive multiples meet each byte
        // value once, so 512 of them give every value twice, in a mixed order.
        for (int b = 0; b < 512; ++b)
            plain += static_cast<char>(b * 7);
        QString expected;
        quint64 state = static_cast<quint64>(key);
        for (const char byte : plain) {
            // The next state is built from the scrambled byte c, not from the plain one, so the
            // reader can follow the same states from the text alone.
            const quint64 c = (static_cast<quint8>(byte) ^ (state >> 8)) & 0xFF;
            state = (((c + state) % 65536) * 40503 + 22695) % 65536;
            expected += QChar(u'A' + static_cast<int>(c / 26));
            expected += QChar(u'A' + static_cast<int>(c % 26));
        }
        QCOMPARE(ScrambleBytes(plain, static_cast<quint16>(key)), expected);
        // The unscrambler gets the separately computed text, so a mistake shared by both
        // directions cannot cancel out.
        QCOMPARE(UnscrambleBytes(expected, static_cast<quint16>(key)), plain);
    }

    // Worked by hand with key 27183 (0x6A2F), multiplier 40503, addend 22695:
    //   "1" = 0x31 xor 0x6A = 0x5B = 91 = 3 * 26 + 13 -> "DN";
    //   state := (91 + 27183) * 40503 + 22695 mod 65536 = 26701 (0x684D);
    //   "2" = 0x32 xor 0x68 = 0x5A = 90 = 3 * 26 + 12 -> "DM".
    void handComputedVector()
    {
        QCOMPARE(ScramblePassword(QStringLiteral("12"), 27183), QStringLiteral("DNDM"));
        QCOMPARE(UnscramblePassword(QStringLiteral("DNDM"), 27183), QStringLiteral("12"));
        // A scrambled password can be read back only with the key that wrote it, so the default
        // value is pinned here.
        QCOMPARE(kDefaultAdminPwdKey, quint16(27183));
    }

    void textsAndKeys()
    {
        QCOMPARE(ScramblePassword(QString(), kDefaultAdminPwdKey), QString());
        // The scrambler works on bytes, so these characters must pass through an encoding that can
        // hold them, the same in both directions.
        const QString chinese = QStringLiteral("密码ab1");
        QCOMPARE(UnscramblePassword(ScramblePassword(chinese, 7), 7), chinese);
        const QString a = ScramblePassword(QStringLiteral("secret"), kDefaultAdminPwdKey);
        const QString b = ScramblePassword(QStringLiteral("secret"), kDefaultCommPwdKey);
        QVERIFY(a != b);
        // A wrong key raises no error; it only yields some other text.
        QVERIFY(UnscramblePassword(a, kDefaultCommPwdKey) != QStringLiteral("secret"));
        // Not a scrambled form: some bytes, no failure; a trailing letter is ignored.
        QCOMPARE(UnscrambleBytes(QStringLiteral("DNDMX"), 27183), QByteArray("12"));
        // Characters outside A to Z still count as a pair, and a pair gives one byte.
        QCOMPARE(UnscrambleBytes(QStringLiteral("z9"), 27183).size(), 1);
    }

    void keysComeFromTheSettings()
    {
        // An empty file stands for settings without either key, so both defaults apply.
        const IniFile none(settingsFile(""));
        const PasswordKeys d = ReadPasswordKeys(none);
        QCOMPARE(d.admin, kDefaultAdminPwdKey);
        QCOMPARE(d.terminal, kDefaultCommPwdKey);
        // 70000 is above 65535. Cut to 16 bits it would become 4464; the default is expected
        // instead, and the good AdminPwdKey next to it is still used.
        const IniFile set(settingsFile("[SYSCONTROL]\r\nAdminPwdKey=5\r\nCommPwdKey=70000\r\n"));
        const PasswordKeys k = ReadPasswordKeys(set);
        QCOMPARE(k.admin, quint16(5));
        QCOMPARE(k.terminal, kDefaultCommPwdKey);  // out of range
    }

    void pbkdf2KnownVectors_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one iteration")
            << QByteArray("password") << QByteArray("salt") << 1
            << QByteArray::fromHex("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
        QTest::newRow("4096 iterations")
            << QByteArray("password") << QByteArray("salt") << 4096
            << QByteArray::fromHex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
        // 64 bytes are two SHA-256 outputs of 32, so the block counter has to advance.
        QTest::newRow("two blocks") << QByteArray("passwd") << QByteArray("salt") << 1
                                    << QByteArray::fromHex(
                                           "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                           "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        // 40 bytes take the first block whole and 8 bytes of the second.
        QTest::newRow("long password and salt, cut block")
            << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096
            << QByteArray::fromHex("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
    }
    void pbkdf2KnownVectors()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, expected);
        // The length of the expected value is also the length asked for, so each row decides how
        // many blocks are derived.
        QCOMPARE(Pbkdf2HmacSha256(password, salt, iterations, int(expected.size())), expected);
    }

    void hashIsSaltedAndVerifies()
    {
        const QString a = HashAdminPassword(QStringLiteral("Admin1"));
        const QString b = HashAdminPassword(QStringLiteral("Admin1"));
        QVERIFY(IsAdminPasswordHash(a));
        QVERIFY(a != b);  // a fresh salt each time
        QVERIFY(!a.contains(QStringLiteral("Admin1")));
        QVERIFY(VerifyAdminPasswordHash(QStringLiteral("Admin1"), a));
        QVERIFY(VerifyAdminPasswordHash(QStringLiteral("Admin1"), b));
        QVERIFY(!VerifyAdminPasswordHash(QStringLiteral("admin1"), a));
        QVERIFY(!VerifyAdminPasswordHash(QString(), a));
        // No password gives an empty text rather than a hash of nothing, and an empty AdminPwd
        // reads as "not set".
        QCOMPARE(HashAdminPassword(QString()), QString());
    }

    void damagedHashMatchesNothing_data()
    {
        QTest::addColumn<QString>("stored");
        // Most rows reuse the parts of a genuine hash and damage one of them, so a refusal can be
        // put down to that part.
        const QString good = HashAdminPassword(QStringLiteral("x"));
        const QStringList parts = good.split(u'$');  // "", "pbkdf2-sha256", iterations, salt, hash
        QTest::newRow("no fields") << QStringLiteral("$pbkdf2-sha256$");
        QTest::newRow("iterations not a number") << QStringLiteral("$pbkdf2-sha256$x$%1$%2").arg(parts[3], parts[4]);
        QTest::newRow("zero iterations") << QStringLiteral("$pbkdf2-sha256$0$%1$%2").arg(parts[3], parts[4]);
        // 2000000000 fits a signed 32-bit int, so a failed number conversion alone would not turn
        // this row away.
        QTest::newRow("huge iterations") << QStringLiteral("$pbkdf2-sha256$2000000000$%1$%2").arg(parts[3], parts[4]);
        QTest::newRow("bad base64") << QStringLiteral("$pbkdf2-sha256$%1$@@@$%2").arg(parts[2], parts[4]);
        // "AAAA" is valid base64 but holds only 3 bytes, where a SHA-256 output has 32.
        QTest::newRow("short hash") << QStringLiteral("$pbkdf2-sha256$%1$%2$AAAA").arg(parts[2], parts[3]);
        QTest::newRow("extra field") << good + QStringLiteral("$AAAA");
    }
    void damagedHashMatchesNothing()
    {
        QFETCH(QString, stored);
        // "x" is the password the undamaged hash was made from, so only the damage can make this
        // fail.
        QVERIFY(!VerifyAdminPasswordHash(QStringLiteral("x"), stored));
    }

    void storedPasswordForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("isSet");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("rehashedAfterLogin");
        QTest::newRow("none") << QString() << false << QString() << false;
        QTest::newRow("scrambled, old form")
            << ScramblePassword(QStringLiteral("Boss7"), kDefaultAdminPwdKey) << true << QStringLiteral("Boss7") << true;
        // A single letter is no complete pair and unscrambles to nothing, so it counts as no
        // password although the entry is not empty.
        QTest::newRow("scrambled form of nothing") << QStringLiteral("A") << false << QString() << false;
        QTest::newRow("hash") << HashAdminPassword(QStringLiteral("Boss7")) << true << QStringLiteral("Boss7") << false;
    }
    void storedPasswordForms()
    {
        QFETCH(QString, stored);
        QFETCH(bool, isSet);
        QFETCH(QString, right);
        QFETCH(bool, rehashedAfterLogin);
        // The Language line after the password shows whether rewriting AdminPwd leaves its
        // neighbours alone.
        IniFile ini(settingsFile("[SYSCONTROL]\r\nAdminPwd=" + stored.toLatin1() + "\r\nLanguage=Chinese\r\n"));
        AdminPassword pwd(ini);
        QCOMPARE(pwd.isSet(), isSet);
        if (isSet) {
            QVERIFY(!pwd.check(QStringLiteral("wrong")));
            QVERIFY(!pwd.check(right.toLower()));
            // Read before the right password is tried: failed attempts must not rewrite the entry,
            // a successful one may.
            QCOMPARE(ini.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("AdminPwd")), stored);
        } else {
            QVERIFY(!pwd.check(QStringLiteral("anything")));
        }
        // Where nothing is set, right is empty, and the empty password is accepted while any other
        // text was refused above.
        QVERIFY(pwd.check(right));
        const QString after = ini.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("AdminPwd"));
        // The first successful check turns a scrambled entry into a hash; a hash or an unset entry
        // stays as it was.
        if (rehashedAfterLogin) {
            QVERIFY(IsAdminPasswordHash(after));
            QVERIFY(VerifyAdminPasswordHash(right, after));
        } else {
            QCOMPARE(after, stored);
        }
        // The right password still opens the next start, whatever the form.
        IniFile again(ini.path());
        // New objects on the same path see what reached the disk, not what the first pair may hold
        // in memory.
        AdminPassword next(again);
        QVERIFY(next.check(right));
        QCOMPARE(again.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("Language")), QStringLiteral("Chinese"));
    }

    void changeStoresHashOrNothing()
    {
        IniFile ini(settingsFile(""));
        AdminPassword pwd(ini);
        QVERIFY(pwd.change(QStringLiteral("n3w")));
        const QString stored = ini.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("AdminPwd"));
        QVERIFY(IsAdminPasswordHash(stored));
        // The raw bytes are searched, so the plain password would be noticed under any key, not
        // just AdminPwd.
        QFile file(ini.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("n3w"));
        QVERIFY(pwd.isSet());
        QVERIFY(pwd.check(QStringLiteral("n3w")));
        // Changing to an empty password stores an empty entry, and the administrator password is
        // unset again.
        QVERIFY(pwd.change(QString()));
        QCOMPARE(ini.readString(QStringLiteral("SYSCONTROL"), QStringLiteral("AdminPwd")), QString());
        QVERIFY(!pwd.isSet());
    }

    void unwritableFileKeepsThePassword()
    {
        // The folder does not exist, so the write fails; change() must report that and leave the
        // password in force, here none.
        IniFile ini(dir_.filePath(QStringLiteral("no-such-folder/RADidov.dat")));
        AdminPassword pwd(ini);
        QVERIFY(!pwd.change(QStringLiteral("n3w")));
        QVERIFY(!pwd.isSet());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
