// The in-memory tables: their fields in order, row numbering, text sizes and lookups.

#include "MemTables.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace quorvel;

namespace {

// Compares the in-memory tables, as a Qt item model shows them, with fixed expectations: header
// order, Lsh numbering, cutting of overlong text and lookups. headers() collects the column titles
// for the first slot; the other slots append rows to tables of their own and read them back
// through at(), data() and locate(). Tables are local to each slot, so no slot depends on another.
template <typename Table>
QStringList headers(const Table& t)
{
    QStringList names;
    for (int c = 0; c < t.columnCount(); ++c)
        names << t.headerData(c, Qt::Horizontal).toString();
    return names;
}

}  // namespace

class TestMemTables : public QObject {
    Q_OBJECT

private slots:
    void fieldsInOrder()
    {
        QCOMPARE(headers(TMemUser()),
                 QStringList({"Lsh", "Ucode", "Uname", "Upwd", "UCardNo", "UAuth", "Udept", "Ugroup", "Uattmode", "UFP1",
                              "UFP2", "lRegStatus", "lPhotoType", "lPhotoLen", "lPhotoData"}));
        QCOMPARE(headers(TMemRecord()),
                 QStringList({"Lsh", "Ucode", "Uname", "Udept", "Uduty", "Udate", "UStatusChar", "UStatusText", "UAttFlag",
                              "UAttFlagName", "UWorktype", "UOpenDoorFlag", "Sensorid", "SensorNumber", "SensorName"}));
        QCOMPARE(headers(TMemMessage()),
                 QStringList({"Lsh", "Udept", "Ucode", "Uname", "Message_id", "Message_Flag", "Message_SDate",
                              "Message_EDate", "Message_Text"}));
        QCOMPARE(headers(TMemAttPic()), QStringList({"Lsh", "Udept", "Ucode", "Uname", "Utime", "USecond"}));
    }

    void rowsAreNumberedAndSized()
    {
        TMemRecord t;
        // Stays attached for the rest of the slot, so append, update, remove and clear are also
        // checked for consistent row signals; a broken one counts as a test failure.
        QAbstractItemModelTester tester(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
        MemRecordRow r;
        r.Ucode = QStringLiteral("123456789012345678901234");  // 24 characters, the field holds 20
        r.UStatusChar = QStringLiteral("IOX");
        r.UOpenDoorFlag = true;
        r.Udate = QStringLiteral("2024-03-01 23:59:59");
        // append returns the index of the new row, counted from 0, while Lsh counts from 1.
        QCOMPARE(t.append(r), 0);
        r.Ucode = QStringLiteral("7");
        QCOMPARE(t.append(r), 1);
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t.at(0).Lsh, 1);
        QCOMPARE(t.at(1).Lsh, 2);
        QCOMPARE(t.at(0).Ucode, QStringLiteral("12345678901234567890"));
        QCOMPARE(t.at(0).UStatusChar, QStringLiteral("IO"));
        // "udate" finds the column titled "Udate": fieldIndex ignores case.
        QCOMPARE(t.data(t.index(0, TMemRecord::fieldIndex(QStringLiteral("udate")))).toString(),
                 QStringLiteral("2024-03-01 23:59:59"));
        QCOMPARE(t.data(t.index(0, TMemRecord::fieldIndex(QStringLiteral("UOpenDoorFlag")))).toBool(), true);
        QCOMPARE(t.locate(&MemRecordRow::Ucode, QStringLiteral("7")), 1);
        QCOMPARE(t.locate(&MemRecordRow::Ucode, QStringLiteral("8")), -1);

        r.Ucode = QStringLiteral("8");
        // The row keeps its number 2 while its other fields are replaced.
        t.update(1, r);
        QCOMPARE(t.at(1).Lsh, 2);
        QCOMPARE(t.locate(&MemRecordRow::Ucode, QStringLiteral("8")), 1);
        // Removing does not renumber: the remaining row moves to index 0 and keeps Lsh 2. Only
        // clear() lets the numbering start again at 1.
        t.remove(0);
        QCOMPARE(t.rowCount(), 1);
        QCOMPARE(t.at(0).Lsh, 2);
        t.clear();
        QCOMPARE(t.rowCount(), 0);
        QCOMPARE(t.at(t.append(r)).Lsh, 1);
        // With one row left, index(5, 0) is out of range, and data() must answer with an invalid
        // QVariant.
        QVERIFY(!t.data(t.index(5, 0)).isValid());
    }

    void memoHasNoLimit()
    {
        TMemUser t;
        MemUserRow u;
        u.lPhotoData = QString(5000, u'x');
        u.Upwd = QStringLiteral("12345678901");
        t.append(u);
        QCOMPARE(t.at(0).lPhotoData.size(), 5000);
        QCOMPARE(t.at(0).Upwd, QStringLiteral("1234567890"));
        TMemMessage m;
        MemMessageRow msg;
        msg.Message_id = 9;
        m.append(msg);
        // locate takes the field as a member pointer, so numbers are looked up like texts.
        QCOMPARE(m.locate(&MemMessageRow::Message_id, 9), 0);
    }
};

QTEST_GUILESS_MAIN(TestMemTables)
#include "tst_memtables.moc"
