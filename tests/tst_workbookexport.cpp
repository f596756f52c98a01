// The record export as a workbook: cells, number and text, and the time column.

#include "RecordExport.h"
#include "WorkbookExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

// An .xlsx file is a zip archive, so the tests have the unzip program print a single entry to
// standard output. This needs unzip on the PATH.
QByteArray member(const QString& xlsx, const QString& name)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, name});
    // False both when unzip cannot start and when it runs past ten seconds; the caller then gets
    // an empty array and its comparison fails.
    if (!unzip.waitForFinished(10000))
        return {};
    return unzip.readAllStandardOutput();
}

// The cells of sheet 1 as "A1=text" or "A1#number".
QStringList cells(const QString& xlsx)
{
    const QByteArray shared = member(xlsx, QStringLiteral("xl/sharedStrings.xml"));
    QStringList strings;
    // The order of matches matters, because a cell refers to a shared string by its position. An
    // empty <t></t> still matches and so keeps its place.
    static const QRegularExpression si(QStringLiteral("<si><t[^>]*>([^<]*)</t></si>"));
    for (auto it = si.globalMatch(QString::fromUtf8(shared)); it.hasNext();)
        strings << it.next().captured(1);
    const QString sheet = QString::fromUtf8(member(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
    // Shared strings, inline strings (written row by row) and numbers.
    static const QRegularExpression c(
        QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"([^>]*)>(?:<v>([^<]*)</v>|<is><t[^>]*>([^<]*)</t></is>)</c>"));
    QStringList out;
    // A cell with neither a value nor inline text does not match and is missing from the list,
    // rather than listed as empty.
    for (auto it = c.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        // For t="s" the <v> holds an index into the shared strings: <v>5</v> yields strings[5],
        // and an index past the end yields an empty text.
        if (m.captured(2).contains(QStringLiteral("t=\"s\"")))
            out << m.captured(1) + u'=' + strings.value(m.captured(3).toInt());
        else if (m.captured(2).contains(QStringLiteral("t=\"inlineStr\"")))
            out << m.captured(1) + u'=' + m.captured(4);
        else
            out << m.captured(1) + u'#' + m.captured(3);
    }
    return out;
}

QList<QStringList> exportRows(const ExportOptions& o, const QList<ExportRecord>& records)
{
    QList<QStringList> rows{ExportHeaderFields(o)};
    for (const ExportRecord& r : records)
        rows << ExportFields(o, r);
    return rows;
}

// The date is fixed, so expected time texts differ only in the time passed in. The name is read as
// UTF-8 because the tests use Chinese names.
ExportRecord record(const char* id, const char* name, QTime time)
{
    ExportRecord r;
    r.Userid = QString::fromLatin1(id);
    r.Name = QString::fromUtf8(name);
    r.CheckTime = QDateTime(QDate(2011, 3, 4), time);
    r.Sensorid = QStringLiteral("1");
    r.CheckType = QStringLiteral("I");
    return r;
}

}  // namespace

// Tests that produce a workbook each use their own file name in the shared temporary folder, so
// they do not depend on the order they run in.
class TestWorkbookExport : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    // The expected column is the zero-based place of the time field (bit 4) among the chosen ones:
    // with 1 | 2 | 4 | 8 two fields come before it, giving 2. Masks lacking bit 4 or bit 1 expect
    // -1.
    void textColumn_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("column");
        QTest::newRow("id, name and time") << (1 | 2 | 4 | 8) << 2;
        QTest::newRow("id and time") << (1 | 4 | 8) << 1;
        QTest::newRow("time only") << 4 << -1;
        QTest::newRow("name and time") << (2 | 4) << -1;
        QTest::newRow("no time") << (1 | 2) << -1;
    }

    void textColumn()
    {
        QFETCH(int, mask);
        QFETCH(int, column);
        QCOMPARE(WorkbookTextColumn(mask), column);
    }

    void rowsAndCells()
    {
        ExportOptions o;
        o.formatIndex = 2;
        o.fieldMask = 1 | 2 | 4 | 8 | 32;
        const QString path = dir_.filePath(QStringLiteral("records.xlsx"));
        // A file with other content already sits at the path, so the export has to replace it.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not a workbook");
        old.close();
        QString error;
        QVERIFY2(WriteExportWorkbook(path, o,
                                     exportRows(o, {record("42", "张三", QTime(8, 5, 9)), record("7", "李四", QTime(0, 0))}),
                                     &error),
                 qPrintable(error));
        QCOMPARE(cells(path), (QStringList{"A1=编号", "B1=姓名", "C1=日期/时间", "D1=机器号", "E1=状态",
                                           "A2#42", "B2=张三", "C2=2011-03-04 08:05:09", "D2#1", "E2=I",
                                           "A3#7", "B3=李四", "C3=2011-03-04 00:00:00", "D3#1", "E3=I"}));
        // Columns count from one here, so min="3" is column C, the one textColumn() knows as 2.
        // The pattern leaves the width's end open, so 20.7 would match too.
        const QByteArray sheet = member(path, QStringLiteral("xl/worksheets/sheet1.xml"));
        QVERIFY(sheet.contains("<col min=\"3\" max=\"3\" width=\"20"));
        QVERIFY(member(path, QStringLiteral("xl/styles.xml")).contains("formatCode=\"@\""));
        // QDir::Hidden is needed because on Unix names starting with a dot are otherwise left out,
        // and the check would pass even with temporary files left behind.
        QVERIFY(QDir(dir_.path()).entryList({QStringLiteral(".export-*")}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void paddedIdsStayText()
    {
        ExportOptions o;
        o.formatIndex = 2;
        o.fieldMask = 1 | 4;
        // Padding turns 42 into 000042, which must be a text cell, since a number would lose the
        // leading zeros.
        o.userIdLength = QStringLiteral("6");
        o.dateTimePattern = QStringLiteral("yyyymmddhhmmss");
        const QString path = dir_.filePath(QStringLiteral("padded.xlsx"));
        QVERIFY(WriteExportWorkbook(path, o, exportRows(o, {record("42", "", QTime(8, 5, 9))}), nullptr));
        // The time column is text here too, so the fourteen digits are not a number.
        QCOMPARE(cells(path), (QStringList{"A1=编号", "B1=日期/时间", "A2=000042", "B2=20110304080509"}));
        QVERIFY(member(path, QStringLiteral("xl/worksheets/sheet1.xml")).contains("<col min=\"2\" max=\"2\" width=\"20"));
    }

    void tabAndNulInAValueKeepTheCells()
    {
        ExportOptions o;
        o.formatIndex = 2;
        o.fieldMask = 1 | 2 | 8;
        ExportRecord tab = record("42", "张\t三", QTime(8, 0));
        ExportRecord nul = record("7", "李", QTime(8, 0));
        // The NUL is appended here because fromUtf8() in record() stops at the first NUL. XML
        // cannot hold that character, so the expected cell is 李四, while the tab in the other name
        // stays.
        nul.Name += QChar(u'\0') + QStringLiteral("四");
        const QString path = dir_.filePath(QStringLiteral("tabs.xlsx"));
        QVERIFY(WriteExportWorkbook(path, o, exportRows(o, {tab, nul}), nullptr));
        QCOMPARE(cells(path), (QStringList{"A1=编号", "B1=姓名", "C1=机器号", "A2#42", "B2=张\t三", "C2#1", "A3#7",
                                           "B3=李四", "C3#1"}));
    }

    void headerOnlyAfterAnEarlyStop()
    {
        ExportOptions o;
        o.formatIndex = 2;
        o.fieldMask = 4;
        const QString path = dir_.filePath(QStringLiteral("empty.xlsx"));
        QVERIFY(WriteExportWorkbook(path, o, {ExportHeaderFields(o)}, nullptr));
        QCOMPARE(cells(path), QStringList{"A1=日期/时间"});
        // With the time field alone there is no text column (-1 in textColumn_data()), hence no
        // column width either.
        QVERIFY(!member(path, QStringLiteral("xl/worksheets/sheet1.xml")).contains("<col "));
    }

    void folderThatIsNotThere()
    {
        ExportOptions o;
        QString error;
        QVERIFY(!WriteExportWorkbook(QStringLiteral("/nonexistent-folder/x.xlsx"), o, {{QStringLiteral("a")}}, &error));
        QVERIFY(!error.isEmpty());
    }
};

// Supplies a main() with a QCoreApplication and no GUI. The .moc include below is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWorkbookExport)
#include "tst_workbookexport.moc"
