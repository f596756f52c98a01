// The simulator as a person starts it by hand: quorvel_sim with the shipped
// example state answers over TCP with what the file holds (raw frames built
// here), options win over the file, and a file it cannot take ends it with
// the place of the fault.

#include "SimFrame.h"
#include "SimProcess.h"
#include "SimStateFile.h"
#include "SimTerminal.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A default Answer means that nothing usable came. Its status of 0 equals the status of a
// successful reply, so ok has to be looked at before status is trusted to mean success.
struct Answer {
    bool ok = false;  // a whole reply with a good CRC came
    quint32 machine = 0;
    quint8 code = 0;
    quint8 status = 0;
    QByteArray data;
};

// A reply frame: A5, machine (4), code, status, length (2), data, CRC (2, low first).
Answer ParseReply(const QByteArray& f)
{
    Answer a;
    // Eleven bytes is the smallest frame: nine of header and two of CRC around empty data.
    if (f.size() < 11 || quint8(f[0]) != 0xA5)
        return a;
    // The length is sent high byte first, unlike the CRC: bytes 01 52 mean 1 * 256 + 82 = 338 data
    // bytes. The size must then match exactly, so a frame with surplus bytes behind it is refused
    // as well.
    const int n = quint8(f[7]) * 256 + quint8(f[8]);
    if (f.size() != 11 + n)
        return a;
    // The CRC covers the header, its A5 included, and the data, which is the first 9 + n bytes.
    const quint16 crc = sim::Crc(f.left(9 + n));
    if (quint8(f[9 + n]) != (crc & 0xFF) || quint8(f[10 + n]) != (crc >> 8))
        return a;
    for (int i = 1; i <= 4; ++i)
        a.machine = (a.machine << 8) | quint8(f[i]);
    a.code = quint8(f[5]);
    a.status = quint8(f[6]);
    a.data = f.mid(9, n);
    a.ok = true;
    return a;
}

// Sends one request and waits for its one reply. The 5 seconds bound each wait for more bytes, not
// the whole exchange; a timeout or a closed connection gives a default Answer. Requests must not
// overlap on a socket, since bytes of a second reply read along with the first would make
// ParseReply refuse both.
Answer Exchange(QTcpSocket& s, quint32 machine, quint8 command, const QByteArray& data = {})
{
    s.write(sim::RequestFrame(machine, command, data));
    QByteArray in;
    // The first condition guards the second: the length bytes may be looked at only once nine
    // bytes are there. A reply with 18 data bytes is complete at 29.
    while (in.size() < 9 || in.size() < 11 + quint8(in[7]) * 256 + quint8(in[8])) {
        if (!s.waitForReadyRead(5000))
            return {};
        in += s.readAll();
    }
    return ParseReply(in);
}

// The six 3-byte counters of a 0x3C reply.
QList<int> Counters(const QByteArray& d)
{
    // Each counter has its high byte first, so 00 00 0C is 12. Empty data from a failed exchange
    // gives an empty list, which then differs from the expected six numbers.
    QList<int> out;
    for (int i = 0; i + 3 <= d.size(); i += 3)
        out << (quint8(d[i]) << 16 | quint8(d[i + 1]) << 8 | quint8(d[i + 2]));
    return out;
}

// The macro is supplied by the build and must expand to a string literal, as QStringLiteral
// accepts nothing else.
QString Example()
{
    return QStringLiteral(QUORVEL_SIM_EXAMPLE);
}

}  // namespace

class TestSimState : public QObject {
    Q_OBJECT

private slots:
    void exampleStateAnswersOverTcp()
    {
        // Port 0 asks the system for a free port, so test runs side by side do not collide; the
        // socket connects to sim.port, the number actually taken. The expected values below belong
        // to the shipped example file and have to change together with it.
        testing::SimProcess sim;
        QVERIFY2(sim.start(QStringLiteral(QUORVEL_SIM_EXE), {QStringLiteral("--state"), Example(), QStringLiteral("--tcp"), QStringLiteral("0")}),
                 qPrintable(sim.output));
        QVERIFY2(sim.output.startsWith(
                     QStringLiteral("machine 1, model X628, 12 records (10 new), 4 staff, 3 pictures, 3 log entries\n")),
                 qPrintable(sim.output));
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), sim.port);
        QVERIFY(s.waitForConnected(5000));

        const Answer identify = Exchange(s, 1, 0x38);
        QVERIFY(identify.ok);
        // A reply code here is the command with its top bit set: 0x38 comes back as 0xB8. The log
        // request further down, 0x13 answered with 0xC0, does not follow this.
        QCOMPARE(identify.code, quint8(0xB8));
        QCOMPARE(identify.machine, 1u);

        const Answer model = Exchange(s, 1, 0x48);
        QVERIFY(model.ok);
        // The size is given explicitly because a QByteArray built from a bare C string would end
        // at the first zero byte and lose the padding.
        QCOMPARE(model.data, QByteArray("X628\0\0\0\0", 8));

        const Answer firmware = Exchange(s, 1, 0x30);
        QVERIFY(firmware.ok);
        QCOMPARE(firmware.data.toHex(' ').toUpper(),
                 QByteArray("56 32 2E 30 38 2E 38 30 FF FF FF FF FF FF FF FF 00 12"));
        QCOMPARE(Exchange(s, 1, 0x24).data, QByteArray("QV2024050600017\0", 16));

        // Four staff: three templates, two passwords, three cards; 12 records, 2 of them read before.
        const Answer counts = Exchange(s, 1, 0x3C);
        QVERIFY(counts.ok);
        QCOMPARE(counts.status, quint8(0));
        QCOMPARE(Counters(counts.data), QList<int>({4, 3, 2, 3, 12, 10}));

        // A page of up to 25 new records: the ten after the two read, the
        // first of them user 3 at 2024-05-06 08:15:05 (8891 days and 29705
        // seconds after 2000-01-02), by password (2), checking in (0).
        const Answer page = Exchange(s, 1, 0x40, QByteArray::fromHex("0219"));
        QVERIFY(page.ok);
        QCOMPARE(page.data.size(), 1 + 10 * 14);
        QCOMPARE(quint8(page.data[0]), quint8(10));
        // Five bytes of user id, four of time, then the method and the direction. The time is 8891
        // * 86400 + 29705 = 768212105 seconds, which is 0x2DC9FC89.
        QCOMPARE(page.data.mid(1, 14).toHex(' ').toUpper(), QByteArray("00 00 00 00 03 2D C9 FC 89 02 00 00 00 00"));
        // The last of the ten: user 2, 85765 seconds after the first, so at 2024-05-07 08:04:30,
        // with method 1.
        QCOMPARE(page.data.right(14).toHex(' ').toUpper(), QByteArray("00 00 00 00 02 2D CB 4B 8E 01 00 00 00 00"));

        // The first page of 27-byte user records: the four staff, the first
        // Ada Brandt: password 1234 (four digits), card 3041726, department
        // and group 1, fingers 1 and 2, an administrator.
        const Answer users = Exchange(s, 1, 0x42, QByteArray::fromHex("010C"));
        QVERIFY(users.ok);
        QCOMPARE(users.data.size(), 1 + 4 * 27);
        QCOMPARE(quint8(users.data[0]), quint8(4));
        // After the five id bytes, 40 04 D2 holds the password: the top four bits give its digit
        // count, 4, and the other twenty its value, 0x4D2 = 1234. The card follows as 2E 69 BE =
        // 3041726, then ten bytes of name. In the finger bits 00 03, bit 0 is finger 1 and bit 1
        // finger 2.
        QCOMPARE(users.data.mid(1, 27).toHex(' ').toUpper(),
                 QByteArray("00 00 00 00 01 40 04 D2 2E 69 BE 41 64 61 20 42 72 61 6E 64 74 01 01 00 00 03 C0"));
        // The template of user 2's sixth finger; none for his first.
        const Answer tmpl = Exchange(s, 1, 0x44, QByteArray::fromHex("000000000206"));
        QVERIFY(tmpl.ok);
        QCOMPARE(tmpl.status, quint8(0));
        QCOMPARE(tmpl.data.size(), 338);
        // Status 2 is the answer for a finger without a template. The request is the five-byte
        // user id followed by the finger counted from 1.
        QCOMPARE(Exchange(s, 1, 0x44, QByteArray::fromHex("000000000201")).status, quint8(2));

        // The log: three entries of 73 bytes in a page answered with 0xC0,
        // the first the administrator's at 2024-05-06 07:30:00.
        const Answer log = Exchange(s, 1, 0x13, QByteArray::fromHex("0108"));
        QVERIFY(log.ok);
        QCOMPARE(log.code, quint8(0xC0));
        QCOMPARE(log.data.size(), 1 + 3 * 73);
        QCOMPARE(quint8(log.data[0]), quint8(3));
        QCOMPARE(log.data.mid(1, 9).toHex(' ').toUpper(), QByteArray("00 00 00 00 00 2D C9 F1 F8"));
        QCOMPARE(log.data.mid(10, 64), QByteArray("Menu opened").leftJustified(64, '\0'));

        // Three pictures, the third of them the file's own bytes in one packet.
        const Answer list = Exchange(s, 1, 0x2B, QByteArray::fromHex("0132"));
        QVERIFY(list.ok);
        QCOMPARE(list.data.size(), 1 + 3 * 9);
        const QByteArray third = list.data.right(9);
        QCOMPARE(third.toHex(' ').toUpper(), QByteArray("00 00 00 00 03 2D C9 FC 89"));
        // The picture is requested by the nine bytes the list gave for it, user and time, behind a
        // leading 1. Its data comes back behind a leading 01 as well.
        const Answer picture = Exchange(s, 1, 0x2C, QByteArray(1, char(1)) + third);
        QVERIFY(picture.ok);
        QCOMPARE(picture.data.toHex(' ').toUpper(), QByteArray("01 FF D8 FF E0 00 10 4A 46 49 46 00 01 FF D9"));
    }

    void optionsWinOverTheFile()
    {
        testing::SimProcess sim;
        QVERIFY2(sim.start(QStringLiteral(QUORVEL_SIM_EXE),
                           {QStringLiteral("--state"), Example(), QStringLiteral("--machine"), QStringLiteral("9"),
                            QStringLiteral("--model"), QStringLiteral("ZK9444"), QStringLiteral("--records"),
                            QStringLiteral("5"), QStringLiteral("--tcp"), QStringLiteral("0")}),
                 qPrintable(sim.output));
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), sim.port);
        QVERIFY(s.waitForConnected(5000));
        // Machine 0 is answered although the terminal is number 9, so its number can be asked for
        // without knowing it.
        const Answer machine = Exchange(s, 0, 0x46);
        QVERIFY(machine.ok);
        QCOMPARE(machine.data, QByteArray::fromHex("00000009"));
        QCOMPARE(Exchange(s, 9, 0x48).data, QByteArray("ZK9444\0\0", 8));
        // The staff still come from the file, the records from the option.
        QCOMPARE(Counters(Exchange(s, 9, 0x3C).data), QList<int>({4, 3, 2, 3, 5, 5}));
    }

    void aBadFileEndsItWithThePlace_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        // The comma before the brace makes the text invalid JSON, so the fault is placed by byte
        // offset; the rows below it parse and are placed by a key path whose list positions count
        // from 0.
        QTest::newRow("not JSON") << QByteArray("{\"records\": 3,}") << "at byte";
        QTest::newRow("misspelt key") << QByteArray("{\"recrods\": 3}") << "recrods: unknown key";
        QTest::newRow("key inside a member") << QByteArray("{\"staff\": [{\"id\": 1, \"card_no\": 5}]}") << "staff[0].card_no: unknown key";
        // The file numbers fingers 0 to 9, while the protocol counts them from 1, so 10 is one
        // past the end here.
        QTest::newRow("finger 10") << QByteArray("{\"staff\": [{\"id\": 1, \"fingers\": {\"10\": \"00\"}}]}") << "staff[0].fingers.10:";
        QTest::newRow("odd hex") << QByteArray("{\"staff\": [{\"id\": 1, \"fingers\": {\"0\": \"0A1\"}}]}") << "staff[0].fingers.0:";
        QTest::newRow("same id twice") << QByteArray("{\"staff\": [{\"id\": 7}, {\"id\": 7}]}") << "staff[1].id: 7 is there twice";
        // The value has twenty bits in a user record, so 1048575 is the largest password and
        // 1048576, or 2 to the power of 20, is refused.
        QTest::newRow("password too big") << QByteArray("{\"staff\": [{\"id\": 1, \"password\": \"1048576\"}]}") << "staff[0].password:";
        QTest::newRow("card of no card") << QByteArray("{\"staff\": [{\"id\": 1, \"card\": 4294967295}]}") << "staff[0].card:";
        QTest::newRow("time before the base day") << QByteArray("{\"records\": [{\"user\": 1, \"time\": \"2000-01-01 23:59:59\"}]}") << "records[0].time:";
        QTest::newRow("no such date") << QByteArray("{\"records\": [{\"user\": 1, \"time\": \"2024-02-30 08:00:00\"}]}") << "records[0].time:";
        // 1099511627776 is 2 to the power of 40, the first number that no longer fits the five id
        // bytes.
        QTest::newRow("user of 6 bytes") << QByteArray("{\"records\": [{\"user\": 1099511627776, \"time\": 0}]}") << "records[0].user:";
        QTest::newRow("more taken than held") << QByteArray("{\"records\": 3, \"records_taken\": 4}") << "records_taken:";
        QTest::newRow("firmware bytes") << QByteArray("{\"firmware\": {\"bytes\": \"00 11\"}}") << "firmware.bytes:";
        QTest::newRow("model too long") << QByteArray("{\"model\": \"ABCDEFGHI\"}") << "model:";
        QTest::newRow("serial too long") << QByteArray("{\"serial\": \"0123456789ABCDEFG\"}") << "serial:";
        QTest::newRow("user records of 35 bytes") << QByteArray("{\"user_record_size\": 35}") << "user_record_size:";
        QTest::newRow("names in latin-1") << QByteArray("{\"names\": \"latin1\"}") << "names:";
        QTest::newRow("refused users not a list") << QByteArray("{\"refused_users\": 5}") << "refused_users:";
        QTest::newRow("refused template of no user id")
            << QByteArray("{\"refused_templates\": [1, -2]}") << "refused_templates[1]:";
        // A missing key has no place of its own, so the path ends at the entry that lacks it; a
        // key with a wrong value, as in the next row, is named itself.
        QTest::newRow("log without a time") << QByteArray("{\"logs\": [{\"user\": 0, \"text\": \"x\"}]}") << "logs[0]:";
        QTest::newRow("log text a number") << QByteArray("{\"logs\": [{\"user\": 0, \"time\": 0, \"text\": 5}]}") << "logs[0].text:";
        QTest::newRow("picture bytes not hex") << QByteArray("{\"pictures\": [{\"user\": 1, \"time\": 0, \"bytes\": \"XY\"}]}")
                                               << "pictures[0].bytes:";
        QTest::newRow("pictures not a list") << QByteArray("{\"pictures\": 3}") << "pictures:";
    }

    void aBadFileEndsItWithThePlace()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        f.close();
        QProcess p;
        p.start(QStringLiteral(QUORVEL_SIM_EXE), {QStringLiteral("--state"), path, QStringLiteral("--tcp"), QStringLiteral("0")});
        // A simulator that accepted the file would go on serving, so this wait also fails when a
        // fault is overlooked.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.startsWith(path + QStringLiteral(": ")) && err.contains(message), qPrintable(err));
        // The summary line goes to standard output, so nothing there means that the file was
        // refused before the terminal was announced.
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }

    void initialiseEmptiesTheStaffToo()
    {
        sim::Terminal t;
        QString error;
        QVERIFY2(sim::LoadStateFile(t, Example(), &error), qPrintable(error));
        QCOMPARE(t.staff().members().size(), 4);
        // Finger 5 counted from 0 is the sixth finger that exampleStateAnswersOverTcp asks for as
        // 06.
        QCOMPARE(t.staff().templateOf(2, 5).size(), 338);
        // The password is kept as text, so its leading zeros survive loading; as a number it would
        // be 42.
        QCOMPARE(t.staff().member(3)->password, QStringLiteral("0042"));
        QVERIFY(!t.staff().member(3)->card);

        // Calls the terminal directly without a socket and parses the first frame it wants to
        // write. No write at all becomes a default Answer with ok false.
        auto ask = [&](quint8 command) {
            sim::Request r;
            r.machine = 1;
            r.command = command;
            const QList<sim::Write> w = t.respond(r);
            return w.isEmpty() ? Answer() : ParseReply(w.first().bytes);
        };
        QCOMPARE(ask(0x4F).status, quint8(0));
        QVERIFY(t.staff().members().isEmpty());
        QCOMPARE(Counters(ask(0x3C).data), QList<int>({0, 0, 0, 0, 0, 0}));
    }
};

QTEST_GUILESS_MAIN(TestSimState)
#include "tst_simstate.moc"
