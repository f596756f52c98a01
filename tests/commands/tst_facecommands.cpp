// The face-terminal twins of the control and clearing commands against the
// scripted face terminal: the requests they make, how each outcome of the SDK
// ends them, and their log lines.

#include "CommandRigs.h"
#include "FaceCommands.h"
#include "SimFace.h"
#include "TestTimeouts.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimeZone>

#include <functional>
#include <map>
#include <mutex>

using namespace quorvel;
using testing::Ms;

namespace {

// Log lines start with the stamp and then this caption, with nothing between them: a good clock
// command is expected to write [2024-03-09 08:05:07]9[Face]同步时间成功.
const QString kCaption = QStringLiteral("9[Face]");
const QDateTime kNow(QDate(2024, 3, 9), QTime(8, 5, 7), QTimeZone("Asia/Shanghai"));
// This is kNow written out by hand, so the two must change together or the log comparisons fail.
const QString kStamp = QStringLiteral("[2024-03-09 08:05:07]");

// The rig of every test here, at the clock above.
struct FaceRig : testing::FaceRig {
    FaceRig() : testing::FaceRig(kNow) {}
};

using Twin = std::function<bool(CommandSession&)>;

// The data rows name a twin by its key here and twins() looks the call up with at(), which throws
// on an unknown name, so a new twin needs its entry before its rows.
const std::map<QString, Twin>& Twins()
{
    static const std::map<QString, Twin> twins = {
        {"SetTerminalTimeFace", [](CommandSession& s) { return SetTerminalTimeFace(s, kCaption, 9, "time.example"); }},
        {"InitTerminalFace", [](CommandSession& s) { return InitTerminalFace(s, kCaption, 9); }},
        {"OpenDoorFace", [](CommandSession& s) { return OpenDoorFace(s, kCaption, 9); }},
        {"ClearRecordsFace", [](CommandSession& s) { return ClearRecordsFace(s, kCaption, 9); }},
        {"GetDeviceInfoFace", [](CommandSession& s) {
             // What is read is dropped here: the table checks the result, the request and the log,
             // and deviceInformation() checks the contents.
             FaceDeviceInfo info;
             return GetDeviceInfoFace(s, 9, info);
         }},
    };
    return twins;
}

}  // namespace

// Tests and rows share no rig, so an answer scripted for one cannot reach the next. A slot ending
// in _data fills the table from which Qt Test runs the slot of the same name once per row.
class TestFaceCommands : public QObject {
    Q_OBJECT

private slots:
    void twins_data()
    {
        // An empty scripted method leaves the simulator's own answers in place, and an empty text
        // stands for no log line at all.
        QTest::addColumn<QString>("twin");
        QTest::addColumn<QString>("scripted");  // the method whose answer is scripted
        QTest::addColumn<QString>("answer");    // "", "refused", "fails", "silent"
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<QString>("text");

        const QStringList time{"SetDeviceTime"};
        // Initialising takes both steps in this order, while clearing the records is the first
        // step alone. The methods are compared as a list, so a second step sent after a failed
        // first one would show.
        const QStringList both{"DelUserAccess", "DelAllUsers"};
        const QStringList records{"DelUserAccess"};
        const QStringList door{"OpenDoor"};
        const QStringList info{"GetDeviceInfo"};
        QTest::newRow("time: done") << "SetTerminalTimeFace" << "" << "" << true << time << "同步时间成功";
        QTest::newRow("time: refused") << "SetTerminalTimeFace" << "SetDeviceTime" << "refused" << false << time << "同步时间失败";
        QTest::newRow("time: event fails") << "SetTerminalTimeFace" << "SetDeviceTime" << "fails" << false << time << "同步时间失败";
        QTest::newRow("time: no event") << "SetTerminalTimeFace" << "SetDeviceTime" << "silent" << false << time << "同步时间失败";
        QTest::newRow("init: done") << "InitTerminalFace" << "" << "" << true << both << "初始化成功";
        QTest::newRow("init: first step fails, second not sent")
            << "InitTerminalFace" << "DelUserAccess" << "fails" << false << records << "初始化失败";
        QTest::newRow("init: first step refused") << "InitTerminalFace" << "DelUserAccess" << "refused" << false << records
                                                  << "初始化失败";
        QTest::newRow("init: second step fails") << "InitTerminalFace" << "DelAllUsers" << "fails" << false << both
                                                 << "初始化失败";
        QTest::newRow("init: second step silent") << "InitTerminalFace" << "DelAllUsers" << "silent" << false << both
                                                  << "初始化失败";
        // Success rests on the accepted call: the same silent answer that fails the time,
        // initialise and information twins passes here.
        QTest::newRow("door: accepted, no event awaited") << "OpenDoorFace" << "OpenDoor" << "silent" << true << door
                                                          << "软件开门成功";
        QTest::newRow("door: refused") << "OpenDoorFace" << "OpenDoor" << "refused" << false << door << "软件开门失败";
        QTest::newRow("clear: done") << "ClearRecordsFace" << "" << "" << true << records << "清除考勤记录成功";
        QTest::newRow("clear: refused") << "ClearRecordsFace" << "DelUserAccess" << "refused" << false << records
                                        << "清除考勤记录失败";
        QTest::newRow("clear: event fails") << "ClearRecordsFace" << "DelUserAccess" << "fails" << false << records
                                            << "清除考勤记录失败";
        QTest::newRow("info: done") << "GetDeviceInfoFace" << "" << "" << true << info << "";
        QTest::newRow("info: refused") << "GetDeviceInfoFace" << "GetDeviceInfo" << "refused" << false << info << "";
        QTest::newRow("info: no event") << "GetDeviceInfoFace" << "GetDeviceInfo" << "silent" << false << info << "";
    }
    void twins()
    {
        QFETCH(QString, twin);
        QFETCH(QString, scripted);
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(QStringList, methods);
        QFETCH(QString, text);

        FaceRig rig;
        QVERIFY(rig.setUp());
        sim::ScriptedFaceSdk::Answer a;
        // The answers fail at different points: a non-zero result refuses the call at once, opCode
        // 1 accepts it and reports failure in the event, and silent accepts it but sends no event,
        // so the routine must end its wait by itself.
        if (answer == QLatin1String("refused"))
            a.result = 5;
        else if (answer == QLatin1String("fails"))
            a.opCode = 1;
        else if (answer == QLatin1String("silent"))
            a.silent = true;
        if (!scripted.isEmpty())
            rig.sdk.script(scripted, a);

        QCOMPARE(Twins().at(twin)(*rig.s), ok);
        QCOMPARE(rig.methods(), methods);
        // The whole list is compared, so a second line would fail the row as well as a wrong one.
        QCOMPARE(rig.host.take(), text.isEmpty() ? QStringList() : QStringList{kStamp + kCaption + text});
    }

    void clockRequest_data()
    {
        // The offset goes out in whole hours with the minutes dropped: +05:30 gives 5 and -03:30
        // gives -3, where rounding down would give -4.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("hours");
        QTest::newRow("+08:00") << QByteArray("Asia/Shanghai") << 8;
        QTest::newRow("+05:30 truncates") << QByteArray("Asia/Kolkata") << 5;
        // The date matters for this row: on 9 March 2024 St. John's is still on standard time. A
        // day later summer time has begun there, the offset is -02:30 and the expected hours would
        // be -2.
        QTest::newRow("-03:30 truncates toward zero") << QByteArray("America/St_Johns") << -3;
        QTest::newRow("UTC") << QByteArray("UTC") << 0;
    }
    void clockRequest()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, hours);
        const QTimeZone tz(zone);
        if (!tz.isValid())
            QSKIP("time zone not known to this system");
        FaceRig rig;
        QVERIFY(rig.setUp());
        // The clock reading is the same in all rows, so the hours argument is what tells the zones
        // apart.
        rig.now = QDateTime(QDate(2024, 3, 9), QTime(8, 5, 7), tz);
        QVERIFY(SetTerminalTimeFace(*rig.s, kCaption, 9, QStringLiteral("time.example")));
        const auto calls = rig.sdk.calls();
        QCOMPARE(calls.last().method, QStringLiteral("SetDeviceTime"));
        // The time text is the local reading of the zone, not converted to UTC: with Asia/Kolkata
        // the call carries 5 and still 08:05:07.
        QCOMPARE(calls.last().args, (QVariantList{rig.face.FaceHandle(), hours, QStringLiteral("2024-03-09 08:05:07"), 3,
                                                  QStringLiteral("time.example")}));
        QCOMPARE(rig.sdk.deviceTime(), QStringLiteral("2024-03-09 08:05:07"));
    }

    void clearingDeletesEveryRecord()
    {
        FaceRig rig;
        QVERIFY(rig.setUp());
        FaceAccessRecord r;
        r.userId = 12;
        r.recTime = QStringLiteral("2024-03-01 07:59:00");
        // Two records are set, so that deleting just one of them would show.
        rig.sdk.setRecords({r, r});
        QVERIFY(ClearRecordsFace(*rig.s, kCaption, 9));
        QVERIFY(rig.sdk.records().isEmpty());
        QCOMPARE(rig.sdk.calls().last().args, (QVariantList{rig.face.FaceHandle(), QStringLiteral("0000-00-00 00:00:00")}));
    }

    void initialiseWaitsBetweenItsSteps()
    {
        FaceRig rig;
        QVERIFY(rig.setUp());
        QElapsedTimer t;
        // The timer starts after setUp(), so connecting is not counted. There is a lower bound
        // only, since an upper one would tie the result to the load of the machine.
        t.start();
        QVERIFY(InitTerminalFace(*rig.s, kCaption, 9));
        QVERIFY(t.elapsed() >= 200);
    }

    void deviceInformation()
    {
        FaceRig rig;
        QVERIFY(rig.setUp());
        FaceDeviceInfo given;
        // The two counts differ, so that swapped fields would show.
        given.pwdCount = 3;
        given.newRecordCount = 4;
        given.softwareVersion = QStringLiteral("F1.2");
        given.serialNumber = QStringLiteral("SN-77");
        rig.sdk.setDeviceInfo(given);
        FaceDeviceInfo got;
        QVERIFY(GetDeviceInfoFace(*rig.s, 9, got));
        QCOMPARE(got.pwdCount, 3);
        QCOMPARE(got.newRecordCount, 4);
        QCOMPARE(got.softwareVersion, QStringLiteral("F1.2"));
        QCOMPARE(got.serialNumber, QStringLiteral("SN-77"));

        rig.sdk.script(QStringLiteral("GetDeviceInfo"), {7, false, {}, {}, {}});
        // A failed read must leave the caller's structure alone: it goes in with a marked serial
        // number and has to come out with it.
        FaceDeviceInfo kept;
        kept.serialNumber = QStringLiteral("kept");
        QVERIFY(!GetDeviceInfoFace(*rig.s, 9, kept));
        QCOMPARE(kept.serialNumber, QStringLiteral("kept"));
    }

    // Without a face control on the link, every twin fails with its text.
    void noFaceControl()
    {
        // The parts are put together without the rig, and the link is given no face control. They
        // are destroyed in reverse order, the session first, then the context, then the link, host
        // and stop flag it was built from, so keep the declarations in this order.
        TerminalLink link{testing::FastLinks()};
        testing::RecordingHost host;
        std::atomic_bool stop{false};
        OperationContext ctx(link, host, stop, [] { return kNow; });
        Language lang;
        CommandSession s(ctx, lang);
        QVERIFY(!OpenDoorFace(s, kCaption, 9));
        QVERIFY(!ClearRecordsFace(s, kCaption, 9));
        // The texts are those of a refused call in the table above: the log does not tell a
        // missing control from a refusal.
        QCOMPARE(host.take(), (QStringList{kStamp + kCaption + QStringLiteral("软件开门失败"),
                                           kStamp + kCaption + QStringLiteral("清除考勤记录失败")}));
    }
};

QTEST_GUILESS_MAIN(TestFaceCommands)
#include "tst_facecommands.moc"
