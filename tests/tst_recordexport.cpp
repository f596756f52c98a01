// Export lines: fields, separators, the user-id rule, date patterns and the file.

#include "CodePage.h"
#include "RecordExport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

// Builds export lines, headers and files from fixed values and compares them with literal text.
// Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once per row
// of it. The line and quoting tests share the record built here, whose nine fields all differ, so
// a dropped or swapped field changes the line. The last two tests drive the file writer in its
// required order of open, write and finish, once with success and once after an open that fails.
ExportRecord sample()
{
    ExportRecord r;
    r.Userid = QStringLiteral("42");
    r.Name = QStringLiteral("张三");
    // Month, day, hour, minute and second are all single digits, so padded and unpadded patterns
    // give different text.
    r.CheckTime = QDateTime(QDate(2011, 3, 4), QTime(8, 5, 9));
    r.Sensorid = QStringLiteral("1");
    r.ClientName = QStringLiteral("大门");
    r.CheckType = QStringLiteral("I");
    r.StatusText = QStringLiteral("上班签到");
    r.DeptName = QStringLiteral("总公司");
    r.Duty = QStringLiteral("经理");
    return r;
}

}  // namespace

class TestRecordExport : public QObject {
    Q_OBJECT

private slots:
    void datePatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("expected");
        const QDateTime t(QDate(2011, 3, 4), QTime(8, 5, 9));
        const QDateTime midnight(QDate(2011, 12, 31), QTime(0, 0));
        // The same letters mm mean two things here: 03 after the year is the month, 05 after the
        // hour is the minutes.
        QTest::newRow("list 1") << "yyyy-mm-dd hh:mm:ss" << t << "2011-03-04 08:05:09";
        QTest::newRow("list 2") << "yyyy-m-d hh:mm:ss" << t << "2011-3-4 08:05:09";
        QTest::newRow("list 3") << "yy-mm-dd hh:mm:ss" << t << "11-03-04 08:05:09";
        QTest::newRow("list 4") << "yyyymmddhhmmss" << t << "20110304080509";
        QTest::newRow("upper case") << "YYYY-MM-DD HH:NN:SS" << t << "2011-03-04 08:05:09";
        QTest::newRow("n for minutes") << "h:n:s" << t << "8:5:9";
        // The slash is not copied: it comes out as a dash.
        QTest::newRow("slash is the date separator") << "yyyy/mm/dd" << t << "2011-03-04";
        QTest::newRow("month after a date field") << "dd mm" << t << "04 03";
        QTest::newRow("minute after an hour and a blank") << "hh mm" << t << "08 05";
        // The blank in the row above keeps the link to the hour and gives minute 05, but the
        // letter x breaks it, so mm falls back to month 03.
        QTest::newRow("a letter ends the hour") << "hh x mm" << t << "08 x 03";
        // Both kinds of quote mark are dropped and the text between them is copied. The mm behind
        // the quoted text is still the month, 03.
        QTest::newRow("quoted text") << "yyyy\"年\"mm'月'" << t << "2011年03月";
        QTest::newRow("single y") << "y" << t << "11";
        QTest::newRow("empty pattern") << "" << t << "2011-03-04 08:05:09";
        // Without a pattern a time of exactly midnight is left out, while the next row shows that
        // a given pattern still prints 00:00:00.
        QTest::newRow("empty pattern at midnight") << "" << midnight << "2011-12-31";
        QTest::newRow("midnight with a pattern") << "yyyy-mm-dd hh:mm:ss" << midnight << "2011-12-31 00:00:00";
    }

    void datePatterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QDateTime, value);
        QFETCH(QString, expected);
        QCOMPARE(FormatDateTimePattern(pattern, value), expected);
    }

    void userIdRule_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty length") << "42" << "" << "42";
        // A length that is empty, zero or not a number leaves the id as it is.
        QTest::newRow("zero") << "42" << "0" << "42";
        QTest::newRow("double zero") << "42" << "00" << "42";
        QTest::newRow("not a number") << "42" << "x" << "42";
        QTest::newRow("padded") << "42" << "6" << "000042";
        QTest::newRow("123 to 6") << "123" << "6" << "000123";
        // An id longer than the length loses digits from the left: 12345 cut to 2 gives 45.
        QTest::newRow("cut to the last two") << "12345" << "2" << "45";
        QTest::newRow("at most nine zeros") << "123" << "12" << "000000000123";
        // Padding stops at nine zeros, so 123 grows to 12 characters at most, whether 12 or 99 is
        // asked for.
        QTest::newRow("far longer") << "123" << "99" << "000000000123";
    }

    void userIdRule()
    {
        QFETCH(QString, id);
        QFETCH(QString, length);
        QFETCH(QString, expected);
        QCOMPARE(ApplyUserIdLength(id, length), expected);
    }

    void lines_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("expected");
        // Each mask bit picks one field, in the order of the line: 45 is 1 + 4 + 8 + 32, so user
        // id, time, terminal and check type.
        QTest::newRow("defaults") << 0 << 45 << "," << "1" << "42,2011-03-04 08:05:09,1,I";
        QTest::newRow("three tabs") << 0 << 45 << "Tab" << "3" << "42\t\t\t2011-03-04 08:05:09\t\t\t1\t\t\tI";
        // Mask 9 is 1 + 8, so id 42 and terminal 1 run together as 421 when the separator count is
        // 0 or empty.
        QTest::newRow("no separator") << 0 << 9 << "," << "0" << "421";
        QTest::newRow("empty count") << 0 << 9 << "," << "" << "421";
        QTest::newRow("two blanks") << 0 << 9 << "Space" << "2" << "42  1";
        QTest::newRow("one dash") << 0 << 9 << "-" << "1" << "42-1";
        // Only certain words are translated into a character; other text is itself the separator,
        // even this Chinese word for a tab.
        QTest::newRow("renamed item text is used") << 0 << 9 << "制表符" << "1" << "42制表符1";
        QTest::newRow("no separator chosen") << 0 << 9 << "" << "1" << "421";
        QTest::newRow("CSV ignores the separator") << 1 << 45 << "Tab" << "3" << "42,2011-03-04 08:05:09,1,I";
        QTest::newRow("workbook uses tabs") << 2 << 3 << "," << "1" << "42\t张三";
        QTest::newRow("time only") << 0 << 4 << "," << "1" << "2011-03-04 08:05:09";
        QTest::newRow("every field") << 1 << 511 << "," << "1" << "42,张三,2011-03-04 08:05:09,1,大门,I,上班签到,总公司,经理";
        // 1024 matches none of the nine fields, so only the id of bit 1 remains.
        QTest::newRow("bits above 8 ignored") << 1 << (1024 | 1) << "," << "1" << "42";
    }

    void lines()
    {
        QFETCH(int, format);
        QFETCH(int, mask);
        QFETCH(QString, space);
        QFETCH(QString, count);
        QFETCH(QString, expected);
        ExportOptions o;
        o.formatIndex = format;
        o.fieldMask = mask;
        o.spaceText = space;
        o.spaceCount = count;
        QCOMPARE(BuildExportLine(o, sample()), expected);
    }

    void csvQuoting_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << 1 << "Li Wei" << "42,Li Wei";
        QTest::newRow("comma") << 1 << "Li, Wei" << "42,\"Li, Wei\"";
        // The field is wrapped in quotes and each quote inside it is doubled.
        QTest::newRow("quote") << 1 << "the \"boss\"" << "42,\"the \"\"boss\"\"\"";
        QTest::newRow("line feed") << 1 << "a\nb" << "42,\"a\nb\"";
        QTest::newRow("carriage return") << 1 << "a\rb" << "42,\"a\rb\"";
        QTest::newRow("semicolon stays bare") << 1 << "a;b" << "42,a;b";
        QTest::newRow("empty") << 1 << "" << "42,";
        QTest::newRow("text format is never quoted") << 0 << "Li, Wei" << "42,Li, Wei";
        QTest::newRow("workbook is never quoted") << 2 << "Li, \"W\"" << "42\tLi, \"W\"";
    }

    void csvQuoting()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        ExportOptions o;
        o.formatIndex = format;
        o.fieldMask = 3;
        ExportRecord r = sample();
        r.Name = name;
        QCOMPARE(BuildExportLine(o, r), expected);
    }

    void csvHeaderCaptionsAreQuotedToo()
    {
        ExportOptions o;
        o.formatIndex = 1;
        o.fieldMask = 3;
        // The list is filled with the defaults before one entry is replaced, so index 1 exists and
        // entry 0 keeps its usual caption.
        o.fieldCaptions = DefaultExportFieldCaptions();
        o.fieldCaptions[1] = QStringLiteral("Name, given");
        QCOMPARE(BuildExportHeader(o), QStringLiteral("编号,\"Name, given\""));
        o.formatIndex = 2;
        QCOMPARE(BuildExportHeader(o), QStringLiteral("编号\tName, given"));
    }

    void emptyRecordGivesEmptyFields()
    {
        ExportOptions o;
        o.formatIndex = 1;
        o.fieldMask = 511;
        // Nine empty fields need eight commas, and the unset check time must give an empty field
        // too.
        QCOMPARE(BuildExportLine(o, ExportRecord()), QStringLiteral(",,,,,,,,"));
    }

    void headers()
    {
        ExportOptions o;
        o.formatIndex = 1;
        // The mask is left at its default, which picks the same four fields as mask 45.
        QCOMPARE(BuildExportHeader(o), QStringLiteral("编号,日期/时间,机器号,状态"));
        o.formatIndex = 2;
        QCOMPARE(BuildExportHeader(o), QStringLiteral("编号\t日期/时间\t机器号\t状态"));
        o.fieldCaptions = QStringList{"Id", "Name", "Time", "No", "Terminal", "State", "Text", "Dept", "Duty"};
        // The order comes from the bits and not from how the mask is written: 2 gives Name, then
        // 256 gives Duty.
        o.fieldMask = 256 | 2;
        QCOMPARE(BuildExportHeader(o), QStringLiteral("Name\tDuty"));
    }

    void fileInTheCodePageWithCrLf()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // This text is longer than the 20 bytes written below, so a file that was not emptied on
        // opening would keep a tail and fail the comparison.
        old.write("an older, longer file that must go away completely\r\n");
        old.close();
        ExportFileWriter w;
        QVERIFY(w.open(path, 936));
        QVERIFY(w.writeLine(QStringLiteral("编号,姓名")));
        QVERIFY(w.writeLine(QStringLiteral("42,张三")));
        QVERIFY(w.finish());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), WideToAnsiCP(936, QStringLiteral("编号,姓名\r\n42,张三\r\n")));
    }

    void fileThatCannotBeWritten()
    {
        ExportFileWriter w;
        // The folder does not exist, so open fails. The later calls must then return false too.
        QVERIFY(!w.open(QStringLiteral("/nonexistent-folder/out.txt"), 936));
        QVERIFY(!w.errorString().isEmpty());
        QVERIFY(!w.writeLine(QStringLiteral("x")));
        QVERIFY(!w.finish());
    }
};

// The checks need no window, so no GUI application is created. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRecordExport)
#include "tst_recordexport.moc"
