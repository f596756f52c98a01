// The model capability table and the device family rules.

#include "IniFile.h"
#include "ModelFeatures.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace quorvel;

// Checks which features a model name grants, which family number a terminal row belongs to, and
// how a whole list of rows becomes the one stored family setting. The steps build on each other:
// DeviceFamilyOf judges a single row, DetectDeviceFamily combines the rows, and UpdateDeviceFamily
// saves the result if it differs. No terminal or link is involved; the rules run on plain strings,
// and only the last test touches a file, in a temporary directory.
Q_DECLARE_METATYPE(QList<int>)
Q_DECLARE_METATYPE(QList<FamilyRow>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The defaults describe a terminal that has been contacted and has device type "0", so a test row
// names only what it varies. Passing an empty model or version makes a terminal that was never
// contacted.
FamilyRow Row(const char* model, const char* version = "V2.08.8012", const char* deviceType = "0")
{
    return FamilyRow{QString::fromLatin1(deviceType), QString::fromLatin1(model), QString::fromLatin1(version)};
}

}  // namespace

class TestModelFeatures : public QObject {
    Q_OBJECT
private slots:
    void features_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QList<int>>("features");
        QTest::newRow("ZK9444") << "ZK9444" << QList<int>{1, 5, 6, 8, 9, 10, 11, 14, 15, 16, 17};
        QTest::newRow("ZK7444") << "ZK7444" << QList<int>{1, 5, 6, 8, 9, 10, 11, 14, 15, 16, 17};
        QTest::newRow("J744") << "J744" << QList<int>{1, 3, 5, 6, 9, 11, 16};
        QTest::newRow("J3") << "J3" << QList<int>{1, 5, 6, 7, 9, 11, 13, 14, 16, 17};
        QTest::newRow("NDNG7444") << "NDNG7444" << QList<int>{8, 11, 14, 17};
        // A name that matches no entry still gets the set 2, 5 and 16, and so do an empty name and
        // one in the wrong letter case.
        QTest::newRow("unknown model") << "A100" << QList<int>{2, 5, 16};
        QTest::newRow("empty name") << "" << QList<int>{2, 5, 16};
        QTest::newRow("letter case counts") << "zk9444" << QList<int>{2, 5, 16};
        QTest::newRow("X24+") << "X24+" << QList<int>{1, 2, 5, 9, 10, 12, 15, 16};
        QTest::newRow("XJ-K is a bell model but not a message one") << "XJ-K1" << QList<int>{1, 5, 16};
        QTest::newRow("K model") << "K14" << QList<int>{2, 4, 16};
        QTest::newRow("XJ-U") << "XJ-U" << QList<int>{4, 16};
        QTest::newRow("X8G") << "X8G" << QList<int>{10, 17, 5};
        QTest::newRow("QW94") << "QW94" << QList<int>{1, 3, 5, 9, 10, 12, 16};
    }
    void features()
    {
        QFETCH(QString, model);
        QFETCH(QList<int>, features);
        QList<int> got;
        // The loop runs past both ends of the numbers used in the table, 1 to 17, so -1, 0 and 18
        // must be refused for every model.
        for (int f = -1; f <= 18; ++f) {
            if (HasModelFeature(model, f))
                got << f;
        }
        // The loop collects numbers in ascending order, while a row may list them in another one,
        // such as 10, 17, 5 for X8G.
        std::sort(features.begin(), features.end());
        QCOMPARE(got, features);
    }

    // Many rows fix the order of the checks. Device type "1" and U9 firmware win over the model,
    // since ZK9444 alone would give 6. Longer names go before the shorter ones they contain: J3J
    // gives 11 and not the 5 of J3, and X84 gives 8 and not the 9 of X8.
    void family_data()
    {
        QTest::addColumn<FamilyRow>("row");
        QTest::addColumn<int>("family");
        QTest::newRow("face terminal") << Row("ZK9444", "", "1") << 12;
        QTest::newRow("U9 firmware") << Row("ZK9444", "U9.1") << 15;
        QTest::newRow("XJ-U-P") << Row("XJ-U-P2") << 1;
        QTest::newRow("XJ-R-JFP before QY") << Row("XJ-R-JFP-QY") << 1;
        QTest::newRow("XJ-K") << Row("XJ-K1") << 2;
        QTest::newRow("XJ-L") << Row("XJ-L1") << 3;
        QTest::newRow("QY") << Row("QY94") << 3;
        QTest::newRow("X24") << Row("X24+") << 3;
        QTest::newRow("XJ-J") << Row("XJ-J2") << 4;
        QTest::newRow("QW before J3") << Row("QWJ3") << 4;
        QTest::newRow("J744") << Row("J744") << 7;
        QTest::newRow("J3J before J3") << Row("J3J") << 11;
        QTest::newRow("J3") << Row("J3") << 5;
        QTest::newRow("ZK") << Row("ZK7444") << 6;
        QTest::newRow("X84 before X8") << Row("X84") << 8;
        QTest::newRow("X8") << Row("X8G") << 9;
        QTest::newRow("J9") << Row("J9") << 10;
        QTest::newRow("NDNG7444") << Row("NDNG7444") << 13;
        QTest::newRow("J8") << Row("J8") << 14;
        QTest::newRow("H8") << Row("H8") << 9;
        QTest::newRow("none") << Row("A100") << 0;
    }
    void family()
    {
        QFETCH(FamilyRow, row);
        QFETCH(int, family);
        QCOMPARE(DeviceFamilyOf(row), family);
    }

    // An empty optional means the family can't be decided yet, which differs from -1, the definite
    // answer for an empty list. Different families together give 3, whichever they are in these
    // rows.
    void detect_data()
    {
        QTest::addColumn<QList<FamilyRow>>("rows");
        QTest::addColumn<std::optional<int>>("family");
        QTest::newRow("empty list") << QList<FamilyRow>{} << std::optional<int>(-1);
        // Neither model nor version is set, yet the answer is 12: the device type is looked at
        // before the row counts as never contacted.
        QTest::newRow("one face terminal") << QList<FamilyRow>{Row("", "", "1")} << std::optional<int>(12);
        QTest::newRow("families 5 and 6 mix") << QList<FamilyRow>{Row("J3"), Row("ZK9444")} << std::optional<int>(3);
        QTest::newRow("one family") << QList<FamilyRow>{Row("J3"), Row("J3")} << std::optional<int>(5);
        QTest::newRow("never contacted: no model") << QList<FamilyRow>{Row("J3"), Row("")} << std::optional<int>();
        QTest::newRow("never contacted: no version") << QList<FamilyRow>{Row("J3", "")} << std::optional<int>();
        // J3 gives 5 and ZK9444 gives 6, so the mix is settled at the second row and the
        // uncontacted third one no longer matters.
        QTest::newRow("mix found before an uncontacted row")
            << QList<FamilyRow>{Row("J3"), Row("ZK9444"), Row("")} << std::optional<int>(3);
        QTest::newRow("face and frame terminal") << QList<FamilyRow>{Row("", "", "1"), Row("J3")} << std::optional<int>(3);
    }
    void detect()
    {
        QFETCH(QList<FamilyRow>, rows);
        QFETCH(std::optional<int>, family);
        QCOMPARE(DetectDeviceFamily(rows), family);
    }

    void updateWritesTheSettingOnlyOnAChange()
    {
        QTemporaryDir dir;
        IniFile ini(dir.path() + "/RADidov.dat");
        TBaseSet base;
        base.DeviceType = 5;
        // J3 gives 5, which is already the setting, so nothing is written and the file has no such
        // key.
        QVERIFY(!UpdateDeviceFamily({Row("J3")}, base, ini));
        QVERIFY(!ini.hasKey("System", "DeviceType"));
        // An undecided result counts as no change: the old value 5 stays in force.
        QVERIFY(!UpdateDeviceFamily({Row("J3"), Row("")}, base, ini));
        QCOMPARE(base.DeviceType, 5);
        QVERIFY(UpdateDeviceFamily({Row("J3"), Row("ZK9444")}, base, ini));
        QCOMPARE(base.DeviceType, 3);
        // Read back in lower case, so section and key names must match regardless of case. The
        // default of 0 shows that the 3 came from the file.
        QCOMPARE(ini.readInteger("system", "devicetype", 0), 3);
    }
};

// Nothing here needs an event loop, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestModelFeatures)
#include "tst_modelfeatures.moc"
