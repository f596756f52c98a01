// The department commands and remote enrolment against the terminal
// simulator over TCP: the exact request bytes of the department delete-all
// and of pages of department records (names cut to their field, numbers
// that cannot travel), the statuses an upload takes, and the two enrolment
// requests with the routine's own check of the bare reply.

#include "CodePage.h"
#include "CommandRigs.h"
#include "DepartmentCommands.h"
#include "RemoteEnrolCommands.h"
#include "areas/DepartmentArea.h"
#include "areas/RemoteEnrolArea.h"

#include <QTest>

using namespace quorvel;
using testing::Bytes;
using testing::GateRig;
using testing::Hex;
using testing::kGateCaption;
using testing::kGateMachine;

class TestDeptEnrolCommands : public QObject {
    Q_OBJECT

    static sim::DepartmentArea& depts(GateRig& rig) { return rig.terminal().area<sim::DepartmentArea>(); }
    static sim::RemoteEnrolArea& enrol(GateRig& rig) { return rig.terminal().area<sim::RemoteEnrolArea>(); }

private slots:
    void initTestCase()
    {
        // Department names travel in the ANSI code page: GBK here.
        qputenv("LC_ALL", "zh_CN.UTF-8");
        QCOMPARE(AnsiCodePage(), 936);
    }

    void deptRecords_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("parent");
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("three characters, seven zeros") << 1 << "ABC" << 0 << Bytes("0001 41424300000000000000 0000");
        QTest::newRow("twelve characters cut to ten") << 258 << "ABCDEFGHIJKL" << 1 << Bytes("0102 4142434445464748494A 0001");
        QTest::newRow("GBK name") << 2 << QString::fromUtf8("总公司") << 65535 << Bytes("0002 D7DCB9ABCBBE00000000 FFFF");
        // A double-byte character that would be split is left out whole.
        QTest::newRow("GBK cut on a character") << 3 << QString::fromUtf8("市场部一组二") << 1
                                                << Bytes("0003 CAD0B3A1B2BFD2BBD7E9 0001");
        QTest::newRow("GBK cut before a split character") << 4 << QString::fromUtf8("A市场部一组") << 1
                                                          << Bytes("0004 41CAD0B3A1B2BFD2BB00 0001");
        QTest::newRow("empty name") << 65535 << QString() << 0 << Bytes("FFFF 00000000000000000000 0000");
    }
    void deptRecords()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(int, parent);
        QFETCH(QByteArray, record);
        QCOMPARE(Hex(DeptRecord(id, name, parent).value_or("none")), Hex(record));
    }

    void deptNumbersThatCannotTravel()
    {
        QVERIFY(!DeptRecord(65536, QStringLiteral("A"), 0));
        QVERIFY(!DeptRecord(1, QStringLiteral("A"), 65536));
        QVERIFY(!DeptRecord(-1, QStringLiteral("A"), 0));
    }

    // Delete-all, then a full page of 20 (data length 281, 291 bytes in all)
    // and one of 1; the terminal keeps what it was sent.
    void deleteThenUpload()
    {
        GateRig rig;
        QVERIFY(rig.setUp());
        depts(rig).setDepartments({{9, "Old", 0}});
        QVERIFY(DeleteAllDepts(*rig.s, kGateMachine));
        QCOMPARE(rig.lastWire(), QByteArray("62 00 02 FF FF"));
        QVERIFY(depts(rig).departments().isEmpty());

        QByteArray page;
        QList<sim::Department> expected;
        for (int i = 1; i <= 20; ++i) {
            const QByteArray name = "D" + QByteArray::number(i);
            page += *DeptRecord(i, QString::fromLatin1(name), i == 1 ? 0 : 1);
            expected << sim::Department{i, name, i == 1 ? 0 : 1};
        }
        QVERIFY(UploadDepts(*rig.s, kGateCaption, kGateMachine, page));
        QCOMPARE(rig.lastFrame().size(), 291);
        QCOMPARE(rig.lastWire().left(11), QByteArray("61 01 19 14"));
        QCOMPARE(Hex(rig.lastFrame().mid(9, 14)), Hex(Bytes("0001 44310000000000000000 0000")));
        QVERIFY(UploadDepts(*rig.s, kGateCaption, kGateMachine, *DeptRecord(21, QStringLiteral("Last"), 1)));
        QCOMPARE(rig.lastWire(), QByteArray("61 00 0F 01 00 15 4C 61 73 74 00 00 00 00 00 00 00 01"));
        expected << sim::Department{21, "Last", 1};
        QCOMPARE(depts(rig).departments(), expected);
        QCOMPARE(rig.host.take(), QStringList());
    }

    // Status 1 is the terminal's refusal; any other status counts as taken,
    // and one other than 0 is written to the log.
    void uploadStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("0") << 0 << true << QStringList();
        QTest::newRow("1") << 1 << false << QStringList();
        QTest::newRow("2") << 2 << true << QStringList{GateRig::line(QString::fromUtf8("上传部门资料：机器返回状态 2"))};
        QTest::newRow("255") << 255 << true << QStringList{GateRig::line(QString::fromUtf8("上传部门资料：机器返回状态 255"))};
    }
    void uploadStatuses()
    {
        QFETCH(int, status);
        QFETCH(bool, taken);
        QFETCH(QStringList, log);
        GateRig rig;
        QVERIFY(rig.setUp());
        depts(rig).setUploadStatus(quint8(status));
        QCOMPARE(UploadDepts(*rig.s, kGateCaption, kGateMachine, *DeptRecord(1, QStringLiteral("A"), 0)), taken);
        QCOMPARE(rig.host.take(), log);
    }

    void refusals()
    {
        GateRig rig;
        QVERIFY(rig.setUp());
        depts(rig).setDepartments({{9, "Old", 0}});
        depts(rig).setDeleteRefused(true);
        QVERIFY(!DeleteAllDepts(*rig.s, kGateMachine));
        QCOMPARE(depts(rig).departments().size(), 1);
        // Nothing, 21 records or a piece of one: nothing is sent.
        const int before = rig.heard();
        QVERIFY(!UploadDepts(*rig.s, kGateCaption, kGateMachine, {}));
        QVERIFY(!UploadDepts(*rig.s, kGateCaption, kGateMachine, QByteArray(21 * kDeptRecordSize, 'a')));
        QVERIFY(!UploadDepts(*rig.s, kGateCaption, kGateMachine, QByteArray(kDeptRecordSize + 1, 'a')));
        QCOMPARE(rig.heard(), before);
        rig.terminal().setFault({sim::Fault::NoReply, 0, -1});
        QVERIFY(!UploadDepts(*rig.s, kGateCaption, kGateMachine, *DeptRecord(1, QStringLiteral("A"), 0)));
    }

    void remoteEnrolment()
    {
        GateRig rig;
        QVERIFY(rig.setUp());
        QVERIFY(RemoteEnrollFinger(*rig.s, kGateMachine));
        const auto r = rig.terminal().requests();
        QCOMPARE(r.size(), 2);
        QCOMPARE(Hex(r[0].raw.mid(5, r[0].raw.size() - 7)), QByteArray("5C 00 07 00 00 00 00 01 01 00"));
        QCOMPARE(Hex(r[1].raw.mid(5, r[1].raw.size() - 7)), QByteArray("5C 00 07 00 00 00 00 01 01 01"));
        QCOMPARE(Hex(r[0].raw.left(5)), QByteArray("A5 01 02 03 04"));
        QCOMPARE(enrol(rig).steps(), (QList<QPair<quint64, int>>{{1, 0}, {1, 1}}));
        QCOMPARE(rig.host.take(), QStringList());
    }

    // A refused first request ends it without the second; so does a reply
    // that carries data where the bare reply's CRC stands, though the link
    // took its frame; and a failure of the second request fails it all.
    void remoteEnrolmentRefused_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("requests");
        QTest::newRow("status 1") << 0 << 1;
        QTest::newRow("reply with data") << 1 << 1;
        QTest::newRow("second not answered") << 2 << 2;
        QTest::newRow("wrong reply code") << 3 << 1;
    }
    void remoteEnrolmentRefused()
    {
        QFETCH(int, how);
        QFETCH(int, requests);
        GateRig rig;
        QVERIFY(rig.setUp());
        if (how == 0)
            enrol(rig).setRefused(true);
        else if (how == 1)
            enrol(rig).setReplyData(Bytes("00 00"));
        else if (how == 2)
            rig.terminal().setFault({sim::Fault::NoReply, 0, -1, 0x5C, 1});
        else
            rig.terminal().setFault({sim::Fault::WrongCode, 1, -1});
        QVERIFY(!RemoteEnrollFinger(*rig.s, kGateMachine));
        QCOMPARE(rig.heard(), requests);
    }
};

QTEST_GUILESS_MAIN(TestDeptEnrolCommands)
#include "tst_deptenrolcommands.moc"
