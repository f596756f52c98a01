// Terminal timestamps: both decodings, the corrected dates, the reverse
// encoding and the choice of rule.

#include "Frame.h"
#include "TerminalTime.h"

#include <QTest>

using namespace quorvel;

namespace {

// Checks how a terminal's 32-bit count of seconds becomes a date and back. SecondsToDateText gives
// the terminals' own calendar as text, DecodeTerminalTime turns a count into a date by that
// calendar or by a plain count of days, and EncodeTerminalTime is the reverse of the day count.
// RecTimeSecondsFor picks between the two from the model and the version block. The calendar
// differs from the real one on some days, so mixing the two rules gives wrong dates.
constexpr quint32 kDay = 86400;

// Turns a missing result into a text of its own, so one string column can expect either a date or
// a refusal.
QString Text(const std::optional<QDateTime>& t)
{
    return t ? t->toString("yyyy-MM-dd HH:mm:ss") : QStringLiteral("<invalid>");
}

}  // namespace

class TestTerminalTime : public QObject {
    Q_OBJECT
private slots:
    // In each four-year cycle the calendar gives the leap year only 365 days. Day 365 already
    // reads 2001-01-01 although it is really 2000-12-31, and the dates run one day ahead until day
    // 1095. That is why days 1094 and 1095 both read 2002-12-31; from there to day 1461 the dates
    // are right again.
    void calendarText_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << "2000-01-01 00:00:00";
        QTest::newRow("one second less than a day") << kDay - 1 << "2000-01-01 23:59:59";
        QTest::newRow("day 59") << 59 * kDay << "2000-02-29 00:00:00";
        QTest::newRow("day 60") << 60 * kDay << "2000-03-01 00:00:00";
        QTest::newRow("day 364") << 364 * kDay << "2000-12-30 00:00:00";
        QTest::newRow("day 365") << 365 * kDay << "2001-01-01 00:00:00";
        QTest::newRow("day 1094") << 1094 * kDay << "2002-12-31 00:00:00";
        QTest::newRow("day 1095") << 1095 * kDay + 3661 << "2002-12-31 01:01:01";
        QTest::newRow("day 1460") << 1460 * kDay << "2003-12-31 00:00:00";
        QTest::newRow("day 1461") << 1461 * kDay << "2004-01-01 00:00:00";
        // 4294967295 seconds are 49710 days and 23295 seconds. The year is the text "20" followed
        // by 136, hence five digits.
        QTest::newRow("largest count") << 4294967295u << "20136-02-06 06:28:15";
    }
    void calendarText()
    {
        QFETCH(quint32, seconds);
        QFETCH(QString, text);
        QCOMPARE(SecondsToDateText(seconds), text);
    }

    // Two calendar dates, 2013-01-01 and 2017-01-01, are moved back a day, while 2001-01-01 and
    // 2013-01-02 stay as they are. A five-digit year can't be stored and gives no date. The day
    // count starts at 2000-01-02 and needs no such correction.
    void decode_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<bool>("dayCount");
        QTest::addColumn<QString>("stored");
        // Day 4748 reads 2013-01-01 and day 6209 reads 2017-01-01 in the terminals' calendar.
        QTest::newRow("calendar 2013-01-01 is a day early") << 4748 * kDay + 8 * 3600 << false << "2012-12-31 08:00:00";
        QTest::newRow("calendar 2013-01-02 unchanged") << 4749 * kDay + 8 * 3600 << false << "2013-01-02 08:00:00";
        QTest::newRow("calendar 2017-01-01 is a day early") << 6209 * kDay + 59 << false << "2016-12-31 00:00:59";
        QTest::newRow("calendar day 365") << 365 * kDay << false << "2001-01-01 00:00:00";
        QTest::newRow("calendar five-digit year") << 4294967295u << false << "<invalid>";
        QTest::newRow("day count zero") << 0u << true << "2000-01-02 00:00:00";
        QTest::newRow("day count one day") << kDay << true << "2000-01-03 00:00:00";
        QTest::newRow("day count 08:00:00 exactly") << 28800u << true << "2000-01-02 08:00:00";
        QTest::newRow("day count last second") << 4294967295u << true << "2136-02-08 06:28:15";
    }
    void decode()
    {
        QFETCH(quint32, seconds);
        QFETCH(bool, dayCount);
        QFETCH(QString, stored);
        QCOMPARE(Text(DecodeTerminalTime(seconds, dayCount)), stored);
    }

    // The expected seconds are signed so that -1 can stand for "no value", which a valid count
    // can't be.
    void encode_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("noon of the base day") << QDateTime(QDate(2000, 1, 2), QTime(12, 0)) << qint64(43200)
                                              << QByteArray::fromHex("0000A8C0");
        QTest::newRow("base day") << QDateTime(QDate(2000, 1, 2), QTime(0, 0)) << qint64(0) << QByteArray::fromHex("00000000");
        QTest::newRow("half a second rounds up") << QDateTime(QDate(2000, 1, 2), QTime(0, 0, 1, 500)) << qint64(2)
                                                 << QByteArray::fromHex("00000002");
        QTest::newRow("less than half rounds down") << QDateTime(QDate(2000, 1, 2), QTime(0, 0, 1, 499)) << qint64(1)
                                                    << QByteArray::fromHex("00000001");
        // 8833 days after 2000-01-02 plus 28800 seconds for 08:00 make 763200000.
        QTest::newRow("2024-03-09 08:00:00") << QDateTime(QDate(2024, 3, 9), QTime(8, 0)) << qint64(763200000)
                                             << QByteArray::fromHex("2D7D8200");
        QTest::newRow("before the base day") << QDateTime(QDate(2000, 1, 1), QTime(23, 59, 59)) << qint64(-1) << QByteArray();
        // One second past the largest count: 06:28:15 on that day is 4294967295, so 06:28:16 needs
        // a 33rd bit.
        QTest::newRow("beyond 32 bits") << QDateTime(QDate(2136, 2, 8), QTime(6, 28, 16)) << qint64(-1) << QByteArray();
    }
    void encode()
    {
        QFETCH(QDateTime, at);
        QFETCH(qint64, seconds);
        QFETCH(QByteArray, bytes);
        const std::optional<quint32> s = EncodeTerminalTime(at);
        QCOMPARE(s.has_value(), seconds >= 0);
        if (!s)
            return;
        QCOMPARE(qint64(*s), seconds);
        QByteArray out;
        // The bytes go out highest first: 43200 is A8C0 in hex and is written as 00 00 A8 C0.
        PutU32BE(out, *s);
        QCOMPARE(out.toHex(), bytes.toHex());
        // Rows with milliseconds were rounded to a whole second, so they can't come back as the
        // same moment and are left out.
        if (at.time().msec() == 0)  // and back
            QCOMPARE(Text(DecodeTerminalTime(*s, true)), at.toString("yyyy-MM-dd HH:mm:ss"));
    }

    // The two characters after "V2.08." decide: 80 and above means the day count, 7F and below the
    // calendar. A block too short to hold both characters, or one of zeros, falls back to the
    // calendar. A model with feature 11, such as J3, uses the day count even with 00 there.
    void rule_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("dayCount");
        QTest::newRow("7F") << "X628" << QByteArray("V2.08.7F12") << false;
        QTest::newRow("80") << "X628" << QByteArray("V2.08.8012") << true;
        QTest::newRow("A0") << "X628" << QByteArray("V2.08.A012") << true;
        QTest::newRow("79 with a higher second digit") << "X628" << QByteArray("V2.08.79FF") << false;
        QTest::newRow("feature 11 whatever the block") << "J3" << QByteArray("V2.08.0012") << true;
        QTest::newRow("zero bytes") << "X628" << QByteArray(10, '\0') << false;
        QTest::newRow("short block") << "X628" << QByteArray("V2.08.8") << false;
        QTest::newRow("empty block") << "X628" << QByteArray() << false;
    }
    void rule()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, block);
        QFETCH(bool, dayCount);
        QCOMPARE(RecTimeSecondsFor(model, block), dayCount);
    }
};

QTEST_APPLESS_MAIN(TestTerminalTime)
#include "tst_terminaltime.moc"
