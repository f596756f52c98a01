// The daily exchange log, byte for byte.

#include "CommLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

// A file that can't be opened reads as "<missing>", so a failed comparison tells it apart from an
// empty one. Without the Text flag the CR LF pairs arrive as stored.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

class TestCommLog : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The time the log sees. It stands still until a case moves it, which makes the stamps and
    // file names predictable.
    QDateTime now_;

    // The lambda captures this and not the time, so a change to now_ reaches a log already made at
    // its next write.
    CommLog makeLog() { return CommLog(dir_.path(), [this] { return now_; }); }
    QString file(const char* date) const { return dir_.path() + QLatin1Char('/') + QLatin1String(date) + ".txt"; }

private slots:
    // Runs before every case and every data row. They share one folder and the log appends, so a
    // file left behind would end up in the next comparison.
    void init()
    {
        QVERIFY(dir_.isValid());
        for (const QString& f : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(dir_.path() + QLatin1Char('/') + f);
        now_ = QDateTime(QDate(2024, 3, 9), QTime(8, 5, 7));
    }

    void entries()
    {
        CommLog log = makeLog();
        // fromHex skips characters that are not hex digits, so the spaces only group the bytes.
        const QByteArray request = QByteArray::fromHex("A5000000003800 0093D6");
        const QByteArray reply = QByteArray::fromHex("A500000001B800 0006 0000000000AB 0F1E");
        QVERIFY(log.WriteRequest(request));
        QVERIFY(log.WriteReply(reply));
        QVERIFY(log.WriteCrcError(reply));
        // Only the request carries the time. A reply starts with one space and a CRC error with
        // "E: ", and each entry ends with an empty line.
        QCOMPARE(ReadAll(file("2024-03-09")),
                 QByteArray("08:05:07  A5 00 00 00 00 38 00 00 93 D6\r\n\r\n"
                            " A5 00 00 00 01 B8 00 00 06 00 00 00 00 00 AB 0F 1E\r\n\r\n"
                            "E: A5 00 00 00 01 B8 00 00 06 00 00 00 00 00 AB 0F 1E\r\n\r\n"));
    }

    void sameSecondKeepsOrderAndMidnightStartsANewFile()
    {
        CommLog log = makeLog();
        now_ = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59));
        QVERIFY(log.WriteRequest(QByteArray::fromHex("01")));
        QVERIFY(log.WriteRequest(QByteArray::fromHex("02")));
        // The same log object goes on over midnight, so the file has to be chosen at each write,
        // not once when the log is made.
        now_ = QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0));
        QVERIFY(log.WriteRequest(QByteArray::fromHex("03")));
        QCOMPARE(ReadAll(file("2024-12-31")), QByteArray("23:59:59  01\r\n\r\n23:59:59  02\r\n\r\n"));
        QCOMPARE(ReadAll(file("2025-01-01")), QByteArray("00:00:00  03\r\n\r\n"));
    }

    void appendsToWhatIsThere()
    {
        {
            // The inner scope closes the file, so its bytes are on disk before the log appends to
            // it.
            QFile f(file("2024-03-09"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier\r\n\r\n");
        }
        CommLog log = makeLog();
        QVERIFY(log.WriteReply(QByteArray::fromHex("A5")));
        QCOMPARE(ReadAll(file("2024-03-09")), QByteArray("earlier\r\n\r\n A5\r\n\r\n"));
    }

    void masks_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("text");
        // The mask below hides bytes 8..10 of 0x1D requests and 9..11 of its replies.
        QTest::newRow("request with a password")
            << false << QByteArray::fromHex("A5000000011D0003123456ABCD")
            << QByteArray("08:05:07  A5 00 00 00 01 1D 00 03 ** ** ** AB CD\r\n\r\n");
        // Byte 5 is 0x9D, which is 0x1D with the high bit set, and the mask added for 0x1D replies
        // applies. Bytes 9..11 (98 76 54) are hidden, while the length before them stays readable.
        QTest::newRow("reply with a password")
            << true << QByteArray::fromHex("A5000000019D000003987654ABCD")
            << QByteArray(" A5 00 00 00 01 9D 00 00 03 ** ** ** AB CD\r\n\r\n");
        // Ten bytes end at index 9, so just one byte of the range 9..11 is left to hide.
        QTest::newRow("short frame, mask cut at its end")
            << true << QByteArray::fromHex("A5000000019D00000398")
            << QByteArray(" A5 00 00 00 01 9D 00 00 03 **\r\n\r\n");
        QTest::newRow("other command is not masked")
            << false << QByteArray::fromHex("A5000000011C0003123456ABCD")
            << QByteArray("08:05:07  A5 00 00 00 01 1C 00 03 12 34 56 AB CD\r\n\r\n");
        // Written as a reply, but byte 5 is 0x1D without the high bit. Neither mask applies: the
        // request's would hide 12 34 56, the reply's 34 56 AB.
        QTest::newRow("request mask does not touch replies")
            << true << QByteArray::fromHex("A5000000011D0003123456ABCD")
            << QByteArray(" A5 00 00 00 01 1D 00 03 12 34 56 AB CD\r\n\r\n");
    }
    void masks()
    {
        QFETCH(bool, reply);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, text);
        CommLog log = makeLog();
        log.masks().add(0x1D, FrameDirection::Request, [](QByteArrayView) { return QList<MaskedBytes>{{8, 3}}; });
        // The range {-5, 2} must hide nothing. Counted from the end it would cover bytes 5 and 6
        // of the ten-byte row, which expects 9D 00 in clear.
        log.masks().add(0x1D, FrameDirection::Reply, [](QByteArrayView) { return QList<MaskedBytes>{{9, 3}, {-5, 2}}; });
        QVERIFY(reply ? log.WriteReply(frame) : log.WriteRequest(frame));
        QCOMPARE(ReadAll(file("2024-03-09")), text);
    }

    void crcErrorEntryIsMaskedToo()
    {
        CommLog log = makeLog();
        log.masks().add(0x1D, FrameDirection::Reply, [](QByteArrayView) { return QList<MaskedBytes>{{9, 1}}; });
        // A frame with a bad CRC goes through the reply masks, so 42 at byte 9 is hidden here as
        // well.
        QVERIFY(log.WriteCrcError(QByteArray::fromHex("A5000000019D00000142FFFF")));
        QCOMPARE(ReadAll(file("2024-03-09")), QByteArray("E: A5 00 00 00 01 9D 00 00 01 ** FF FF\r\n\r\n"));
    }

    void fileRemovedMeanwhileIsMadeAnew_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("deleted") << false;
        QTest::newRow("renamed, as a log rotation does") << true;
    }
    // Noticed within the check interval; the entries before it stay where they went.
    void fileRemovedMeanwhileIsMadeAnew()
    {
        QFETCH(bool, renamed);
        CommLog log = makeLog();
        QVERIFY(log.WriteCommLog(QStringLiteral("one")));
        if (renamed)
            QVERIFY(QFile::rename(file("2024-03-09"), file("2024-03-09.1")));
        else
            QVERIFY(QFile::remove(file("2024-03-09")));
        // Real time has to pass here, since now_ stands still; the 50 ms take the next write
        // safely beyond the interval.
        QTest::qSleep(kCommLogCheckMs + 50);
        QVERIFY(log.WriteCommLog(QStringLiteral("two")));
        QCOMPARE(ReadAll(file("2024-03-09")), QByteArray("two\r\n\r\n"));
        if (renamed)
            QCOMPARE(ReadAll(file("2024-03-09.1")), QByteArray("one\r\n\r\n"));
    }

    void unwritableFolderFails()
    {
        // The log does not create a missing folder. Each write reports the failure by returning
        // false, the second like the first.
        CommLog log(dir_.path() + "/no-such-folder", [this] { return now_; });
        QVERIFY(!log.WriteRequest(QByteArray::fromHex("A5")));
        QVERIFY(!log.WriteReply(QByteArray::fromHex("A5")));
    }
};

QTEST_APPLESS_MAIN(TestCommLog)
#include "tst_commlog.moc"
