// The face-terminal layer against the scripted face SDK: the link's face
// branch, one command driven end to end through the interface (the clock),
// the FaceState wait with its own time-out, and bulk reads whose progress
// keeps the wait alive.

#include "FaceSdk.h"
#include "SimFace.h"
#include "TerminalLink.h"
#include "TestTimeouts.h"

#include <QElapsedTimer>
#include <QTest>

#include <future>
#include <thread>

using namespace quorvel;
using testing::Ms;

// Drives FaceControl through a scripted SDK, either directly or behind a TerminalLink, and checks
// the outcome, the recorded SDK calls and the handle afterwards. A test scripts the SDK, connects,
// then gives Run an event type and a callable that starts the request with the connection's
// handle; Run blocks until it can return an Outcome. The SDK object is declared before the
// FaceControl that points to it, so it is destroyed after it. The two enums are made metatypes so
// that QTest can carry them in data columns.
Q_DECLARE_METATYPE(LinkError)
Q_DECLARE_METATYPE(FaceControl::Outcome)

namespace {

// The address, port and password here are the ones openLink expects to find among the
// ConnectDevice arguments, so a change must be made in both places.
void LoadFaceTerminal(TMachineInfo& m)
{
    m.DeviceType = 1;
    m.IPaddress = QStringLiteral("127.0.0.1");
    m.CommPort = 33302;
    m.CommPWD = QStringLiteral("pw1234");
}

// The clock request as the face twin of the set-time command makes it.
FaceControl::Outcome SetClock(FaceControl& face, const QString& now)
{
    // The callable's return value is only the immediate result of the request: 0 lets Run go on to
    // wait for the SetDeviceTime event, while anything else, such as the scripted 7, ends it as
    // Refused.
    return face.Run(FaceEvent::SetDeviceTime, [&](FaceSdk& sdk, qint32 handle) {
        return sdk.SetDeviceTime(handle, 8, now, 3, QStringLiteral("pool.ntp.org"));
    });
}

// A non-zero status marks an entry that counts towards the progress of a read but is not handed to
// the accessRecord handler.
FaceAccessRecord Record(qint32 user, const char* time, qint32 status = 0)
{
    FaceAccessRecord r;
    r.userId = user;
    r.recTime = QString::fromLatin1(time);
    r.status = status;
    r.reason = 1;
    return r;
}

}  // namespace

// QTest runs a slot once per row of the slot with the same name plus _data. The values of a row
// must follow the order and types of the columns, and QFETCH finds them by column name. The class
// has no members, so no test depends on what another left behind.
class TestFace : public QObject {
    Q_OBJECT
private slots:
    void openLink_data()
    {
        QTest::addColumn<QString>("sdk");  // "none": no control; "unavailable": this build's SDK; "sim"
        QTest::addColumn<qint32>("handle");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<LinkError>("error");

        QTest::newRow("no face control") << "none" << 0 << false << LinkError::NotAvailable;
        QTest::newRow("no SDK in this build") << "unavailable" << 0 << false << LinkError::NotAvailable;
        QTest::newRow("terminal answers") << "sim" << 5 << true << LinkError::None;
        // A handle of 0 from ConnectDevice means that no connection was made, which is why 0 is
        // also what FaceHandle returns while unconnected.
        QTest::newRow("terminal refuses") << "sim" << 0 << false << LinkError::ConnectFailed;
    }
    void openLink()
    {
        QFETCH(QString, sdk);
        QFETCH(qint32, handle);
        QFETCH(bool, opens);
        QFETCH(LinkError, error);

        sim::ScriptedFaceSdk simSdk;
        simSdk.setConnectHandle(handle);
        // Stays null in the "none" row, so the link is then given a null control and must report
        // NotAvailable instead of using it.
        std::unique_ptr<FaceControl> face;
        if (sdk == QLatin1String("unavailable"))
            face = std::make_unique<FaceControl>();
        else if (sdk == QLatin1String("sim"))
            face = std::make_unique<FaceControl>(&simSdk);

        TerminalLink link(testing::FastLinks());
        link.setFaceControl(face.get());
        LoadFaceTerminal(link.CurMachine);
        link.CurMachine.Linkmode = LinkInbound;  // the face branch comes before any link mode

        QCOMPARE(link.OpenLink(), opens);
        QCOMPARE(link.lastError(), error);
        QCOMPARE(link.LinkBusy(), opens);
        if (face)
            QCOMPARE(face->FaceHandle(), opens ? handle : 0);
        // Only the scripted SDK records calls. The refused row expects exactly one call as well,
        // so a failed connect must not be tried again.
        if (sdk == QLatin1String("sim")) {
            const auto calls = simSdk.calls();
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls[0].method, QStringLiteral("ConnectDevice"));
            // Address, port and password come from CurMachine; the user name "admin" is not set by
            // the test and has to be supplied by the code under test.
            QCOMPARE(calls[0].args, (QVariantList{QStringLiteral("127.0.0.1"), 33302, QStringLiteral("admin"),
                                                  QStringLiteral("pw1234"), 0, 0}));
        }
        // Frames never go to a face terminal.
        QByteArray reply;
        // The length of 10 is given explicitly because the frame contains zero bytes, and a plain
        // C string would end at the first of them.
        QVERIFY(!link.SendCommand(QByteArray("\xA5\x00\x00\x00\x01\x48\x00\x00\x00\x00", 10), reply));

        // Closing is also done after a failed open, where it must do nothing: DisconnectDevice may
        // be called only for a handle that was really obtained, and then once.
        link.CloseLink();
        QVERIFY(!link.LinkBusy());
        if (face)
            QCOMPARE(face->FaceHandle(), 0);
        if (opens) {
            QCOMPARE(simSdk.callCount(QStringLiteral("DisconnectDevice")), 1);
            QCOMPARE(simSdk.calls().last().args, QVariantList{handle});
        } else {
            QCOMPARE(simSdk.callCount(QStringLiteral("DisconnectDevice")), 0);
        }
    }

    void oneCommandEndToEnd_data()
    {
        QTest::addColumn<qint32>("result");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<qint32>("opCode");
        QTest::addColumn<int>("dropAfterMs");  // -1: the terminal stays connected
        QTest::addColumn<FaceControl::Outcome>("outcome");
        QTest::addColumn<int>("state");

        using O = FaceControl::Outcome;
        // The last column is the FaceState left behind: 1 after a success, 9 after a failure, 0
        // when no answer was taken. In the second row the request is accepted with result 0, but
        // its event carries operation code 3, so Run returns Failed and the state is 9.
        QTest::newRow("done") << 0 << false << 0 << -1 << O::Done << 1;
        QTest::newRow("the event reports failure") << 0 << false << 3 << -1 << O::Failed << 9;
        QTest::newRow("refused") << 7 << false << 0 << -1 << O::Refused << 0;
        QTest::newRow("never answers") << 0 << true << 0 << -1 << O::TimedOut << 0;
        // The terminal is silent here, so nothing but the drop can end the wait early; the outcome
        // must be Failed and not TimedOut.
        QTest::newRow("disconnects while awaited") << 0 << true << 0 << 30 << O::Failed << 9;
    }
    void oneCommandEndToEnd()
    {
        QFETCH(qint32, result);
        QFETCH(bool, silent);
        QFETCH(qint32, opCode);
        QFETCH(int, dropAfterMs);
        QFETCH(FaceControl::Outcome, outcome);
        QFETCH(int, state);

        sim::ScriptedFaceSdk sdk;
        sdk.setConnectHandle(4);
        sim::ScriptedFaceSdk::Answer a;
        a.result = result;
        a.silent = silent;
        a.opCode = opCode;
        sdk.script(QStringLiteral("SetDeviceTime"), a);
        // Far beyond an answer that comes at once or a drop after 30 ms, for a busy machine.
        const int timeout = Ms(1000);
        FaceControl face(&sdk, timeout);
        TerminalLink link(testing::FastLinks());
        link.setFaceControl(&face);
        LoadFaceTerminal(link.CurMachine);
        QVERIFY(link.OpenLink());
        // The drop is requested only once the link is open, so that it hits the connection the
        // command is waiting on.
        if (dropAfterMs >= 0)
            sdk.dropConnection(dropAfterMs);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(SetClock(face, QStringLiteral("2024-05-06 07:08:09")), outcome);
        const qint64 took = clock.elapsed();
        QCOMPARE(face.FaceState(), state);

        const auto calls = sdk.calls();
        // The clock request must be the last call in all rows, so Run may not call the SDK again
        // after a refusal, a failure or a time-out.
        QCOMPARE(calls.last().method, QStringLiteral("SetDeviceTime"));
        QCOMPARE(calls.last().args, (QVariantList{4, 8, QStringLiteral("2024-05-06 07:08:09"), 3,
                                                  QStringLiteral("pool.ntp.org")}));
        if (outcome == FaceControl::Outcome::Done)
            QCOMPARE(sdk.deviceTime(), QStringLiteral("2024-05-06 07:08:09"));
        // With a scale of 1 a time-out must take from 1000 to 1499 ms. The other outcomes must
        // come in under 1000 ms, which shows that the answer, the refusal or the drop ended the
        // wait.
        if (outcome == FaceControl::Outcome::TimedOut)
            QVERIFY2(took >= timeout && took < timeout + Ms(500), qPrintable(QString::number(took)));
        else
            QVERIFY2(took < timeout, qPrintable(QString::number(took)));
        // The drop alone must clear the handle, as CloseLink has not been called yet.
        if (dropAfterMs >= 0)
            QCOMPARE(face.FaceHandle(), 0);
        link.CloseLink();
    }

    // An event answers a request only if both its type and its handle match. The connection has
    // handle 4: the first event has the right handle but the wrong type, the second the right type
    // but handle 3. Run must pass over both and wait out its time-out, which is kept short for
    // that reason.
    void anEventOfAnotherConnectionOrRequestIsNotTheAnswer()
    {
        sim::ScriptedFaceSdk sdk;
        sdk.setConnectHandle(4);
        FaceControl face(&sdk, Ms(150));
        QVERIFY(face.Connect(QStringLiteral("127.0.0.1"), 33302, {}));
        // A delete-users event while the clock is awaited, and a clock event of handle 3.
        const auto outcome = face.Run(FaceEvent::SetDeviceTime, [](FaceSdk& s, qint32 handle) {
            s.DelAllUsers(handle);
            return s.SetDeviceTime(3, 8, QStringLiteral("x"), 3, QString());
        });
        QCOMPARE(outcome, FaceControl::Outcome::TimedOut);
    }

    void bulkReadProgressKeepsTheWaitAlive_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<FaceControl::Outcome>("outcome");
        QTest::addColumn<int>("stored");

        // Five items 300 ms apart take longer than the 1000 ms time-out, but each restarts
        // it; the gaps are far from the time-out either way, for a busy machine.
        QTest::newRow("items within the time-out of each other") << 300 << FaceControl::Outcome::Done << 4;
        // The first record arrives in time and is stored; the second would come 2500 ms later, so
        // the wait ends 1000 ms after the first.
        QTest::newRow("a gap longer than the time-out") << 2500 << FaceControl::Outcome::TimedOut << 1;
    }
    void bulkReadProgressKeepsTheWaitAlive()
    {
        QFETCH(int, gapMs);
        QFETCH(FaceControl::Outcome, outcome);
        QFETCH(int, stored);
        constexpr int kTimeoutMs = 1000;

        sim::ScriptedFaceSdk sdk;
        sdk.setRecords({Record(1, "2024-05-06 07:00:00"), Record(2, "2024-05-06 07:01:00"),
                        Record(3, "2024-05-06 07:02:00", 1),  // not a record to store
                        Record(4, "2024-05-06 07:03:00"), Record(5, "2024-05-06 07:04:00")});
        // Gap and time-out go through the same scaling, which keeps their ratio on a slow machine.
        sdk.setGapMs(Ms(gapMs));
        FaceControl face(&sdk, Ms(kTimeoutMs));
        QVERIFY(face.Connect(QStringLiteral("127.0.0.1"), 33302, {}));

        QList<qint32> users;
        QList<QPair<int, int>> progress;
        FaceControl::Handlers h;
        h.accessRecord = [&](const FaceAccessRecord& r) { users << r.userId; };
        h.progress = [&](int current, int total) { progress << qMakePair(current, total); };
        QElapsedTimer clock;
        clock.start();
        const auto got = face.Run(
            FaceEvent::GetAllUsersAccess,
            [](FaceSdk& s, qint32 handle) {
                return s.GetAllUsersAccess(handle, QString::fromLatin1(kFaceNoTime), QString::fromLatin1(kFaceNoTime),
                                           false);
            },
            h);
        QCOMPARE(got, outcome);
        QCOMPARE(users.size(), stored);
        if (outcome == FaceControl::Outcome::Done) {
            QCOMPARE(users, (QList<qint32>{1, 2, 4, 5}));
            // All five items report progress, including the third, which is not stored: four
            // users, but a last progress of 5 of 5.
            QCOMPARE(progress.size(), 5);
            QCOMPARE(progress.last(), qMakePair(5, 5));
            QVERIFY(clock.elapsed() > Ms(kTimeoutMs));  // longer than one time-out in all
        }
    }

    void emptyReads_data()
    {
        QTest::addColumn<bool>("records");  // the access read, else the user read
        QTest::addColumn<FaceControl::Outcome>("outcome");
        QTest::addColumn<qint32>("lastError");

        // No users is a finished read; no records fails, and the last error says why.
        QTest::newRow("no users") << false << FaceControl::Outcome::Done << 0;
        QTest::newRow("no records") << true << FaceControl::Outcome::Failed << kFaceNoRecords;
    }
    void emptyReads()
    {
        QFETCH(bool, records);
        QFETCH(FaceControl::Outcome, outcome);
        QFETCH(qint32, lastError);

        sim::ScriptedFaceSdk sdk;
        // Neither row expects TimedOut, so an empty read has to be ended by its event and not by
        // this time-out.
        FaceControl face(&sdk, Ms(300));
        QVERIFY(face.Connect(QStringLiteral("127.0.0.1"), 33302, {}));
        int items = 0;
        FaceControl::Handlers h;
        // Both handlers raise the same counter, so an item of either kind would break the check
        // for zero.
        h.accessRecord = [&](const FaceAccessRecord&) { ++items; };
        h.user = [&](const FaceUserInfo&) { ++items; };
        const auto got = records
            ? face.Run(FaceEvent::GetAllUsersAccess,
                       [](FaceSdk& s, qint32 handle) {
                           return s.GetAllUsersAccess(handle, QStringLiteral("2012-10-01 00:00:01"),
                                                      QString::fromLatin1(kFaceNoTime), false);
                       },
                       h)
            : face.Run(FaceEvent::GetAllUsersInfo, [](FaceSdk& s, qint32 handle) { return s.GetAllUsersInfo(handle); },
                       h);
        QCOMPARE(got, outcome);
        QCOMPARE(items, 0);
        QCOMPARE(sdk.GetLastError(), lastError);
    }

    void eventsAreHandledOnTheWaitingThread()
    {
        sim::ScriptedFaceSdk sdk;
        FaceUserInfo u;
        u.userId = 12;
        u.userName = QStringLiteral("Li");
        // The same user is given twice and both must be delivered, so the read does not drop
        // duplicates.
        sdk.setUsers({u, u});
        FaceControl face(&sdk, Ms(300));
        QVERIFY(face.Connect(QStringLiteral("127.0.0.1"), 33302, {}));

        // The launch policy forces a second thread, different from the one that connected. The
        // handler fills a list local to that thread without a lock, which is sound only if Run
        // calls handlers on the thread that waits in it.
        auto run = std::async(std::launch::async, [&] {
            QList<std::thread::id> seen;
            FaceControl::Handlers h;
            h.user = [&](const FaceUserInfo&) { seen << std::this_thread::get_id(); };
            const auto got = face.Run(FaceEvent::GetAllUsersInfo,
                                      [](FaceSdk& s, qint32 handle) { return s.GetAllUsersInfo(handle); }, h);
            return std::make_tuple(got, seen, std::this_thread::get_id());
        });
        const auto [got, seen, waiter] = run.get();
        QCOMPARE(got, FaceControl::Outcome::Done);
        QCOMPARE(seen.size(), 2);
        for (const auto& id : seen)
            QVERIFY(id == waiter);
    }

    // Call reports just the immediate result of the SDK function: 0 becomes true, and the 2
    // scripted for the second attempt becomes false. No event is involved, so the control is built
    // without a time-out.
    void theDoorIsOpenedWithoutAWait()
    {
        sim::ScriptedFaceSdk sdk;
        sdk.setConnectHandle(9);
        FaceControl face(&sdk);
        QVERIFY(face.Connect(QStringLiteral("127.0.0.1"), 33302, {}));
        QVERIFY(face.Call([](FaceSdk& s, qint32 handle) { return s.OpenDoor(handle, 0); }));
        QCOMPARE(sdk.calls().last().args, (QVariantList{9, 0}));
        sdk.script(QStringLiteral("OpenDoor"), {2, false, {}, {}, {}});
        QVERIFY(!face.Call([](FaceSdk& s, qint32 handle) { return s.OpenDoor(handle, 0); }));
    }
};

// A core application is enough, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestFace)
#include "tst_face.moc"
