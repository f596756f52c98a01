// A run of the record export over rows from a source: the extension rule, the
// formats, a stop, and failures that must never look like a finished file.

#include "CodePage.h"
#include "ExportRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quorvel;

namespace {

// Hands out rows with the ids 1, 2, 3 and the same time, terminal and status. The second name
// contains a comma, which the CSV test needs. Raising failAt from its default makes the source
// break off partway.
class FakeRows : public ExportRowSource {
public:
    int total = 3;
    // The count starts at 0 and only grows, so -1 never matches and no read fails.
    int failAt = -1;  // the row at which reading fails
    // Public so that a test can tell whether the export read any row at all.
    int given = 0;

    // False means either the end of the rows or a failure. The two differ only in error(), which
    // stays empty at a normal end.
    bool next(ExportRecord* r) override
    {
        // Tested before the end of the rows, so a failure placed exactly at the end is reported as
        // a failure and not taken for a complete run. With failAt 2, two rows are given and the
        // third call fails.
        if (given == failAt) {
            error_ = QStringLiteral("connection lost");
            return false;
        }
        if (given >= total)
            return false;
        r->Userid = QString::number(given + 1);
        r->Name = given == 1 ? QStringLiteral("Li, Wei") : QStringLiteral("张三");
        r->CheckTime = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59));
        r->Sensorid = QStringLiteral("2");
        r->CheckType = QStringLiteral("I");
        ++given;
        return true;
    }
    QString error() const override { return error_; }

private:
    QString error_;
};

// Three rows of one name.
class NamedRows : public ExportRowSource {
public:
    explicit NamedRows(QString name) : name_(std::move(name)) {}
    int total = 3;
    bool next(ExportRecord* r) override
    {
        if (given_ >= total)
            return false;
        // The increment comes first, so ids start at 1. The time and status fields are left alone,
        // which is why the tests using this source select other fields.
        r->Userid = QString::number(++given_);
        r->Name = name_;
        r->Sensorid = QStringLiteral("2");
        return true;
    }
    QString error() const override { return {}; }

private:
    QString name_;
    int given_ = 0;
};

// A file that cannot be opened yields a marker text, so it can never pass for an empty file in a
// comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The file is closed when f goes out of scope, so the bytes are written out before the caller
// starts an export over the same path. A failed QVERIFY leaves only this helper, with the test
// already marked as failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// One temporary folder serves all tests of the class, so each test uses file names of its own. A
// new test that reuses a name could find the file of an earlier one.
class TestExportRun : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void extensionRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("csv to text") << "/d/a.csv" << 0 << "/d/a.txt";
        // The extension must match in case as well: "a.TXT" comes out as "a.txt".
        QTest::newRow("upper case replaced") << "/d/a.TXT" << 0 << "/d/a.txt";
        QTest::newRow("kept") << "/d/a.txt" << 0 << "/d/a.txt";
        QTest::newRow("appended") << "/d/a" << 1 << "/d/a.csv";
        // Only a dot after the last slash starts an extension. Cutting at the dot in "/d.x/a"
        // would give "/d.csv", in another folder.
        QTest::newRow("dot in a folder name") << "/d.x/a" << 1 << "/d.x/a.csv";
        QTest::newRow("last dot counts") << "/d/a.b.c" << 1 << "/d/a.b.csv";
        QTest::newRow("old workbook name") << "/d/a.xls" << 2 << "/d/a.xlsx";
        QTest::newRow("workbook kept") << "/d/a.xlsx" << 2 << "/d/a.xlsx";
    }

    void extensionRule()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(QString, expected);
        QCOMPARE(ApplyExportExtension(name, ExportExtension(format)), expected);
    }

    void formats_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("expected");
        // The defaults: id, time, terminal, status; CR LF after every line, the last one too.
        QTest::newRow("text") << 0 << "1,2024-01-31 23:59:59,2,I\r\n2,2024-01-31 23:59:59,2,I\r\n3,2024-01-31 23:59:59,2,I\r\n";
        // The CSV has the same three lines as the text plus a header in front. The workbook is
        // left out because it is a zip archive, whose bytes are not compared as text.
        QTest::newRow("csv") << 1 << "编号,日期/时间,机器号,状态\r\n1,2024-01-31 23:59:59,2,I\r\n2,2024-01-31 23:59:59,2,I\r\n"
                                     "3,2024-01-31 23:59:59,2,I\r\n";
    }

    void formats()
    {
        QFETCH(int, format);
        QFETCH(QString, expected);
        ExportOptions o;
        o.formatIndex = format;
        FakeRows rows;
        const QString path = dir_.filePath(QStringLiteral("out") + ExportExtension(format));
        // The empty last argument means that nobody asks for a stop, so the run goes on until the
        // source ends.
        const ExportOutcome out = RunRecordExport(o, path, 936, rows, {});
        QCOMPARE(out.kind, ExportOutcome::Kind::Done);
        QCOMPARE(out.written, 3);
        QCOMPARE(readAll(path), WideToAnsiCP(936, expected));
    }

    void csvNameWithCommaStaysOneField()
    {
        ExportOptions o;
        o.formatIndex = 1;
        // 3 is 1 | 2, the id and the name.
        o.fieldMask = 3;
        FakeRows rows;
        const QString path = dir_.filePath(QStringLiteral("names.csv"));
        QCOMPARE(RunRecordExport(o, path, 936, rows, {}).kind, ExportOutcome::Kind::Done);
        // Only the value containing a comma is quoted; the other names stay bare. Without the
        // quotes, row 2 would split into three fields.
        QCOMPARE(readAll(path), WideToAnsiCP(936, QStringLiteral("编号,姓名\r\n1,张三\r\n2,\"Li, Wei\"\r\n3,张三\r\n")));
    }

    void stopKeepsWhatWasWritten_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("stopAfter");
        QTest::newRow("text after two") << 0 << 2;
        QTest::newRow("csv before the first") << 1 << 0;
        QTest::newRow("workbook after one") << 2 << 1;
    }

    void stopKeepsWhatWasWritten()
    {
        QFETCH(int, format);
        QFETCH(int, stopAfter);
        ExportOptions o;
        o.formatIndex = format;
        FakeRows rows;
        const QString path = dir_.filePath(QStringLiteral("stopped%1").arg(format) + ExportExtension(format));
        // The callback gets the number of rows written so far and returns false to stop. With
        // stopAfter 2 it answers yes at 0 and 1 and no at 2. With stopAfter 0 the very first
        // question already ends the run, so it has to be asked before a row is written.
        const ExportOutcome out = RunRecordExport(o, path, 936, rows, [&](qint64 written) { return written < stopAfter; });
        QCOMPARE(out.kind, ExportOutcome::Kind::Stopped);
        QCOMPARE(out.written, stopAfter);
        QVERIFY(QFile::exists(path));
        if (format == 2) {
            QProcess unzip;
            // An .xlsx file is a zip archive, and "unzip -p" prints one entry to standard output.
            // The test therefore needs the unzip program on the machine.
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet1.xml")});
            QVERIFY(unzip.waitForFinished(10000));
            const QByteArray sheet = unzip.readAllStandardOutput();
            // Row 1 of the sheet is the header, so one written record fills row 2 and row 3 must
            // not exist. These cells belong to stopAfter 1 and have to change with that data row.
            QVERIFY(sheet.contains("r=\"A2\""));
            QVERIFY(!sheet.contains("r=\"A3\""));
        } else {
            // The CSV header is written even when no record follows: stopping before the first row
            // still leaves one line.
            const int headerLines = format == 1 ? 1 : 0;
            QCOMPARE(readAll(path).count("\r\n"), stopAfter + headerLines);
        }
    }

    void failureLeavesTheOlderFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("text") << 0;
        QTest::newRow("csv") << 1;
        QTest::newRow("workbook") << 2;
    }

    void failureLeavesTheOlderFile()
    {
        QFETCH(int, format);
        ExportOptions o;
        o.formatIndex = format;
        FakeRows rows;
        // Two rows are already exported when the third read fails, so the failure comes after
        // output has begun.
        rows.failAt = 2;
        const QString path = dir_.filePath(QStringLiteral("kept%1").arg(format) + ExportExtension(format));
        writeFile(path, "the last good export");
        const ExportOutcome out = RunRecordExport(o, path, 936, rows, {});
        QCOMPARE(out.kind, ExportOutcome::Kind::Failed);
        QCOMPARE(out.error, QStringLiteral("connection lost"));
        QCOMPARE(readAll(path), QByteArray("the last good export"));
        // Names beginning with a dot are listed only with QDir::Hidden. Without that flag a
        // leftover ".export-" file would go unnoticed and the check would pass.
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral(".export-*"), QStringLiteral("*.~*")},
                                             QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void charactersOutsideTheCodePageAreCounted_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("replaced");
        QTest::newRow("text, all in GBK") << 0 << QStringLiteral("张三") << 0;
        QTest::newRow("csv, Hangul") << 1 << QStringLiteral("김민") << 6;  // two characters in each of three rows
        // The emoji takes two QChars but counts as one replaced character: one in each of three
        // rows gives 3, not 6. The "A" fits the code page.
        QTest::newRow("text, an emoji") << 0 << QStringLiteral("A\U0001F600") << 3;
        QTest::newRow("workbook holds every character") << 2 << QStringLiteral("김민") << 0;
    }

    void charactersOutsideTheCodePageAreCounted()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        QFETCH(int, replaced);
        ExportOptions o;
        o.formatIndex = format;
        // The name has to be among the exported fields, since the digits of the id are never
        // replaced.
        o.fieldMask = 1 | 2;
        NamedRows rows(name);
        const QString path = dir_.filePath(QStringLiteral("counted") + ExportExtension(format));
        const ExportOutcome out = RunRecordExport(o, path, 936, rows, {});
        // Replaced characters do not make the run fail; they are only reported in the count.
        QCOMPARE(out.kind, ExportOutcome::Kind::Done);
        QCOMPARE(out.replaced, qsizetype(replaced));
    }

    void nulInAValueCutsNothing()
    {
        ExportOptions o;
        o.formatIndex = 0;
        // The mask selects id, name and terminal. The terminal after the name shows that the rest
        // of the line survives the NUL.
        o.fieldMask = 1 | 2 | 8;
        NamedRows rows(QStringLiteral("张") + QChar(u'\0') + QStringLiteral("三"));
        rows.total = 1;
        const QString path = dir_.filePath(QStringLiteral("nul.txt"));
        QCOMPARE(RunRecordExport(o, path, 936, rows, {}).kind, ExportOutcome::Kind::Done);
        QCOMPARE(readAll(path), WideToAnsiCP(936, QStringLiteral("1,张三,2\r\n")));
    }

    // A new export file gets what any new file of the user gets (0666 less the
    // umask); one that replaces another keeps that one's mode.
    void fileModes_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("umaskBits");
        QTest::addColumn<int>("oldMode");  // -1: no older file
        QTest::addColumn<int>("mode");
        // 0666 without the bits of 022 is 0644; the next row, without 002, gives 0664.
        QTest::newRow("new workbook, umask 022") << 2 << 022 << -1 << 0644;
        QTest::newRow("new workbook, umask 002") << 2 << 002 << -1 << 0664;
        QTest::newRow("replaced workbook keeps 0640") << 2 << 022 << 0640 << 0640;
        QTest::newRow("new text file, umask 022") << 0 << 022 << -1 << 0644;
        // A new file under umask 022 could not have mode 0660, because group write would be masked
        // out. The row thus shows that the old mode is set without the umask.
        QTest::newRow("replaced text file keeps 0660") << 0 << 022 << 0660 << 0660;
    }

    void fileModes()
    {
        QFETCH(int, format);
        QFETCH(int, umaskBits);
        QFETCH(int, oldMode);
        QFETCH(int, mode);
        // The row's name becomes part of the file name, so no row sees the file of another.
        const QString path = dir_.filePath(QStringLiteral("mode%1").arg(QTest::currentDataTag()).remove(u' ')
                                           + ExportExtension(format));
        QFile::remove(path);
        if (oldMode >= 0) {
            writeFile(path, "older");
            // The mode is set explicitly because the one writeFile leaves depends on the umask of
            // the process.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(oldMode)), 0);
        }
        // The umask belongs to the whole process. It is put back right after the export and before
        // the first comparison, since a failing QCOMPARE returns at once and would leave it
        // changed for later tests.
        const mode_t before = ::umask(static_cast<mode_t>(umaskBits));
        ExportOptions o;
        o.formatIndex = format;
        FakeRows rows;
        const ExportOutcome out = RunRecordExport(o, path, 936, rows, {});
        ::umask(before);
        QCOMPARE(out.kind, ExportOutcome::Kind::Done);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // st_mode also holds the file type; the mask leaves only the permission bits.
        QCOMPARE(int(st.st_mode & 0777), mode);
    }

    void unwritableFolderFails()
    {
        for (int format : {0, 2}) {
            ExportOptions o;
            o.formatIndex = format;
            FakeRows rows;
            const ExportOutcome out =
                RunRecordExport(o, QStringLiteral("/nonexistent-folder/x") + ExportExtension(format), 936, rows, {});
            QCOMPARE(out.kind, ExportOutcome::Kind::Failed);
            QVERIFY(!out.error.isEmpty());
            // The output has to be opened before the first row is read, so a bad path costs no
            // reading from the source.
            QCOMPARE(rows.given, 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestExportRun)
#include "tst_exportrun.moc"
