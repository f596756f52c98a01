// Reading "RADidov.dat": defaults, bounds, and the keys written back.

#include "IniFile.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace quorvel;

namespace {

// Starts out holding the values that an empty or unusable file gives, so a data row states just
// the field its key changes. A row that expects a fallback passes a plain Expect(). Because
// valuesAndBounds compares all eight fields, a row for one key also shows that reading it left the
// other seven alone.
struct Expect {
    QString style = QStringLiteral("Blue");
    quint32 com = 2;
    quint32 net = 5;
    int port = 5010;
    int delay = 200;
    int deviceType = 0;
    int autoDownload = 0;
    quint16 usbSignature = 0x5AA5;
};

}  // namespace

// QTest keeps row values in QVariants between the _data slot and the test, so the type must be
// known to the meta-type system. The macro has to stand outside a namespace, hence its place after
// the closed anonymous one.
Q_DECLARE_METATYPE(Expect)

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Overwrites the same file in dir_ on each call, so the returned path stands for the latest
    // body only. The QFile is destroyed on return, which flushes and closes it before the caller
    // opens the path.
    QString writeSettings(const QByteArray& body)
    {
        const QString path = dir_.filePath(QStringLiteral("RADidov.dat"));
        QFile f(path);
        // QVERIFY leaves its function with a plain return, which a function returning QString
        // cannot have; a failed open therefore ends the whole run through qFatal.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write settings");
        // The file is opened without QIODevice::Text, so the \r\n in the rows reaches the parser
        // unchanged on each platform.
        f.write(body);
        return path;
    }

private slots:
    void defaultsOfAMissingFile()
    {
        const IniFile ini(dir_.filePath(QStringLiteral("missing.dat")));
        const ProgramSettings s = ReadProgramSettings(ini, dir_.path());
        QCOMPARE(s.Style, QStringLiteral("Blue"));
        QCOMPARE(s.Language, QStringLiteral("Chinese"));
        QCOMPARE(s.AdminPwd, QString());
        QCOMPARE(s.DelayTime, 200);
        QCOMPARE(s.AutoDownload, 0);
        QCOMPARE(s.DBConnection, QStringLiteral("Provider=SQLite;Data Source=") + dir_.path() + "/Att2003.db");
        const TBaseSet& b = s.BaseSet;
        QCOMPARE(b.AutoDisconnect, false);
        // The u suffix matters: QCOMPARE wants both sides of one type, and the timeouts are
        // quint32.
        QCOMPARE(b.COM_RespTimeout, 2u);
        QCOMPARE(b.NET_RespTimeout, 5u);
        QCOMPARE(b.EnableTTS, false);
        QCOMPARE(b.AutoDelRec, false);
        QCOMPARE(b.NETPort, 5010);
        QCOMPARE(b.Enable1N, false);
        QCOMPARE(b.DeviceType, 0);
        QCOMPARE(b.AutoSetDeviceType, true);
        QCOMPARE(b.ReverseCardNumber, false);
        // Just checks that some server name is filled in, so the default host can change without
        // touching this test.
        QVERIFY(!b.ntpServer.isEmpty());

        const ExportSettings e = ReadExportSettings(ini);
        QCOMPARE(e.FormatIndex, 0);
        QCOMPARE(e.FieldsValue, 45);
        QCOMPARE(e.FormatDateTime, QStringLiteral("yyyy-mm-dd hh:mm:ss"));
        QCOMPARE(e.LengthUid, QStringLiteral("0"));
        QCOMPARE(e.SpaceCharIndex, 0);
        QCOMPARE(e.LengthSpace, QStringLiteral("1"));
    }

    void valuesAndBounds_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Expect>("expect");
        // Takes a callable that edits an Expect in place and returns the edited copy, which keeps
        // a row on one line. The row "port 6000" thus yields port 6000 with style Blue, com 2, net
        // 5 and the remaining defaults.
        auto e = [](auto change) {
            Expect x;
            change(x);
            return x;
        };
        QTest::newRow("Black") << QByteArray("[System]\r\nStyle=Black\r\n") << e([](Expect& x) { x.style = "Black"; });
        QTest::newRow("Silver") << QByteArray("[System]\r\nStyle=Silver\r\n") << e([](Expect& x) { x.style = "Silver"; });
        // The scheme name is compared exactly; the window falls back to Blue for anything else.
        QTest::newRow("black kept as written") << QByteArray("[System]\r\nStyle=black\r\n")
                                               << e([](Expect& x) { x.style = "black"; });
        // NET_RespTimeout is pulled to the nearer end of 1 to 20 instead of falling back to its
        // default of 5: 0 and -3 become 1, 99 becomes 20, and 12 stays.
        QTest::newRow("NET 0 -> 1") << QByteArray("[SYSCONTROL]\r\nNET_RespTimeout=0\r\n") << e([](Expect& x) { x.net = 1; });
        QTest::newRow("NET 99 -> 20") << QByteArray("[SYSCONTROL]\r\nNET_RespTimeout=99\r\n") << e([](Expect& x) { x.net = 20; });
        QTest::newRow("NET negative -> 1") << QByteArray("[SYSCONTROL]\r\nNET_RespTimeout=-3\r\n")
                                           << e([](Expect& x) { x.net = 1; });
        QTest::newRow("NET 12 kept") << QByteArray("[SYSCONTROL]\r\nNET_RespTimeout=12\r\n") << e([](Expect& x) { x.net = 12; });
        // COM_RespTimeout shares the lower bound of 1 but not the upper one of 20, so 99 stays 99.
        QTest::newRow("COM 0 -> 1") << QByteArray("[SYSCONTROL]\r\nCOM_RespTimeout=0\r\n") << e([](Expect& x) { x.com = 1; });
        QTest::newRow("COM 99 kept") << QByteArray("[SYSCONTROL]\r\nCOM_RespTimeout=99\r\n") << e([](Expect& x) { x.com = 99; });
        // The field is unsigned, so -1 has to be bounded while it is still signed; converted
        // first, it would turn into 4294967295 and pass a check for at least 1.
        QTest::newRow("COM negative -> 1, no wrap") << QByteArray("[SYSCONTROL]\r\nCOM_RespTimeout=-1\r\n")
                                                    << e([](Expect& x) { x.com = 1; });
        // Text that is no number gives the default 2, not the lower bound 1 that a reading as 0
        // would lead to.
        QTest::newRow("COM not a number -> default") << QByteArray("[SYSCONTROL]\r\nCOM_RespTimeout=soon\r\n") << Expect();
        QTest::newRow("port 6000") << QByteArray("[SYSCONTROL]\r\nNETPort=6000\r\n") << e([](Expect& x) { x.port = 6000; });
        // A port outside 1 to 65535 is replaced by the default 5010, not moved to the nearest
        // bound as the timeouts are.
        QTest::newRow("port 70000 -> default") << QByteArray("[SYSCONTROL]\r\nNETPort=70000\r\n") << Expect();
        QTest::newRow("port 0 -> default") << QByteArray("[SYSCONTROL]\r\nNETPort=0\r\n") << Expect();
        QTest::newRow("port negative -> default") << QByteArray("[SYSCONTROL]\r\nNETPort=-5010\r\n") << Expect();
        QTest::newRow("port beyond 32 bits -> default") << QByteArray("[SYSCONTROL]\r\nNETPort=4294972306\r\n") << Expect();
        QTest::newRow("port text -> default") << QByteArray("[SYSCONTROL]\r\nNETPort=net\r\n") << Expect();
        QTest::newRow("delay 50") << QByteArray("[SYSCONTROL]\r\nDelayTime=50\r\n") << e([](Expect& x) { x.delay = 50; });
        QTest::newRow("delay negative -> default") << QByteArray("[SYSCONTROL]\r\nDelayTime=-50\r\n") << Expect();
        QTest::newRow("device type") << QByteArray("[System]\r\nDeviceType=12\r\n") << e([](Expect& x) { x.deviceType = 12; });
        // Negative device types are kept, unlike a negative delay or port, so a general check
        // against values below zero would break this row.
        QTest::newRow("device type -1") << QByteArray("[System]\r\nDeviceType=-1\r\n") << e([](Expect& x) { x.deviceType = -1; });
        QTest::newRow("AutoDownload 1") << QByteArray("[System]\r\nAutoDownload=1\r\n")
                                        << e([](Expect& x) { x.autoDownload = 1; });
        QTest::newRow("AutoDownload 2") << QByteArray("[System]\r\nAutoDownload=2\r\n")
                                        << e([](Expect& x) { x.autoDownload = 2; });
        // The four characters are read as hexadecimal without a prefix: 1234 gives 0x1234, which
        // is 4660 in decimal.
        QTest::newRow("USB signature 1234") << QByteArray("[SYSCONTROL]\r\nUsbSignature=1234\r\n")
                                            << e([](Expect& x) { x.usbSignature = 0x1234; });
        QTest::newRow("USB signature in small letters") << QByteArray("[SYSCONTROL]\r\nUsbSignature=a55a\r\n")
                                                        << e([](Expect& x) { x.usbSignature = 0xA55A; });
        // Exactly four hex digits are required. 5A5 is valid hex but one digit short; 0x5A in the
        // next row has four characters, yet x is no digit, so a parser that accepts the prefix and
        // returns 0x005A would fail there.
        QTest::newRow("USB signature of 3 digits -> default") << QByteArray("[SYSCONTROL]\r\nUsbSignature=5A5\r\n") << Expect();
        QTest::newRow("USB signature 0x5A -> default") << QByteArray("[SYSCONTROL]\r\nUsbSignature=0x5A\r\n") << Expect();
        QTest::newRow("USB signature not hex -> default") << QByteArray("[SYSCONTROL]\r\nUsbSignature=5AG5\r\n") << Expect();
        // Section and key names match in whatever case they are written, across two sections of
        // one file. Values are another matter: the row with Style=black shows that their case is
        // kept.
        QTest::newRow("section letter case") << QByteArray("[system]\r\nSTYLE=Silver\r\n[sysControl]\r\nnetport=7000\r\n")
                                             << e([](Expect& x) {
                                                    x.style = "Silver";
                                                    x.port = 7000;
                                                });
    }

    void valuesAndBounds()
    {
        QFETCH(QByteArray, file);
        QFETCH(Expect, expect);
        const IniFile ini(writeSettings(file));
        const ProgramSettings s = ReadProgramSettings(ini, dir_.path());
        QCOMPARE(s.Style, expect.style);
        QCOMPARE(s.BaseSet.COM_RespTimeout, expect.com);
        QCOMPARE(s.BaseSet.NET_RespTimeout, expect.net);
        QCOMPARE(s.BaseSet.NETPort, expect.port);
        QCOMPARE(s.DelayTime, expect.delay);
        QCOMPARE(s.BaseSet.DeviceType, expect.deviceType);
        QCOMPARE(s.AutoDownload, expect.autoDownload);
        QCOMPARE(s.UsbSignature, expect.usbSignature);
    }

    // Each switch is set to the opposite of the default checked in defaultsOfAMissingFile, so a
    // key that is not read shows up as a failure. AutoSetDeviceType is the one that is on by
    // default and is therefore turned off here.
    void switchesAndTexts()
    {
        const IniFile ini(writeSettings("[System]\r\nEnable1N=1\r\nAutoSetDeviceType=0\r\nReverseCardNumber=1\r\n"
                                        "[SYSCONTROL]\r\nLanguage=English\r\nAutoDisconnect=1\r\nEnableTTS=1\r\n"
                                        "AutoDelRec=1\r\nntpServer=time.example.test\r\nAdminPwd=ABCD\r\n"
                                        "DBConnection=Provider=PostgreSQL;Host=127.0.0.1;Port=5432\r\n"));
        const ProgramSettings s = ReadProgramSettings(ini, dir_.path());
        QCOMPARE(s.Language, QStringLiteral("English"));
        QCOMPARE(s.AdminPwd, QStringLiteral("ABCD"));
        // The value itself contains equals signs and semicolons. The line must be split at its
        // first equals sign only, and a semicolon inside a value must not start a comment.
        QCOMPARE(s.DBConnection, QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=5432"));
        QVERIFY(s.BaseSet.Enable1N);
        QVERIFY(!s.BaseSet.AutoSetDeviceType);
        QVERIFY(s.BaseSet.ReverseCardNumber);
        QVERIFY(s.BaseSet.AutoDisconnect);
        QVERIFY(s.BaseSet.EnableTTS);
        QVERIFY(s.BaseSet.AutoDelRec);
        QCOMPARE(s.BaseSet.ntpServer, QStringLiteral("time.example.test"));
    }

    void emptyConnectionStringIsTheDefault()
    {
        const IniFile ini(writeSettings("[SYSCONTROL]\r\nDBConnection=\r\n"));
        QCOMPARE(ReadProgramSettings(ini, dir_.path()).DBConnection, DefaultConnectionString(dir_.path()));
    }

    void fileNameWithoutLetterCase()
    {
        QTemporaryDir other;
        QFile f(other.filePath(QStringLiteral("RADIDOV.DAT")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[System]\r\nStyle=Silver\r\n");
        // f lives until the end of the function, so it has to be closed here for its bytes to be
        // on disk before the settings are read.
        f.close();
        QCOMPARE(SettingsPath(other.path()), other.filePath(QStringLiteral("RADIDOV.DAT")));
        QCOMPARE(ReadProgramSettings(IniFile(SettingsPath(other.path())), other.path()).Style, QStringLiteral("Silver"));
        QTemporaryDir empty;
        // With no such file in the folder, SettingsPath still returns a path, in the mixed-case
        // spelling, so a caller has a name to read defaults from or to write to.
        QCOMPARE(SettingsPath(empty.path()), empty.filePath(QStringLiteral("RADidov.dat")));
    }

    void exportSettingsRoundTrip()
    {
        IniFile ini(writeSettings("[System]\r\nStyle=Black\r\n"));
        // All six values differ from the defaults checked in defaultsOfAMissingFile, so a key that
        // is lost on the way shows up as its default.
        ExportSettings e;
        e.FormatIndex = 2;
        e.FieldsValue = 7;
        e.FormatDateTime = QStringLiteral("yyyymmdd");
        e.LengthUid = QStringLiteral("8");
        e.SpaceCharIndex = 1;
        e.LengthSpace = QStringLiteral("2");
        QVERIFY(WriteExportSettings(ini, e));
        // Reads through a new IniFile on the same path, which proves that the values reached the
        // disk and not just the memory of ini.
        const ExportSettings back = ReadExportSettings(IniFile(ini.path()));
        QCOMPARE(back.FormatIndex, 2);
        QCOMPARE(back.FieldsValue, 7);
        QCOMPARE(back.FormatDateTime, QStringLiteral("yyyymmdd"));
        QCOMPARE(back.LengthUid, QStringLiteral("8"));
        QCOMPARE(back.SpaceCharIndex, 1);
        QCOMPARE(back.LengthSpace, QStringLiteral("2"));
        // Writing the export keys must leave the rest of the file in place; Style was there before
        // the write.
        QCOMPARE(IniFile(ini.path()).readString("System", "Style"), QStringLiteral("Black"));
    }

    void prepareFolders()
    {
        QTemporaryDir home;
        QVERIFY(PrepareFolders(home.path()).ok);
        for (const char* name : {"Template", "TemplatePhoto", "Log", "AttPic"})
            QVERIFY2(QFileInfo(home.filePath(QLatin1String(name))).isDir(), name);
        QVERIFY(PrepareFolders(home.path()).ok);  // a second time finds them

        // A plain file named Log occupies the name of a needed folder. The result must carry the
        // full path of that folder, so the message can name what could not be made.
        QTemporaryDir blocked;
        QFile f(blocked.filePath(QStringLiteral("Log")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const FolderResult r = PrepareFolders(blocked.path());
        QVERIFY(!r.ok);
        QCOMPARE(r.folder, blocked.filePath(QStringLiteral("Log")));
        // The system's own words for what stands in the way.
        QCOMPARE(r.reason, qt_error_string(EEXIST));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
