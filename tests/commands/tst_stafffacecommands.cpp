// The face-terminal staff routines against the scripted face terminal: the
// user written with photo and feature, read back into MemUser, deleted; the
// feature and template photos fetched into their files; the SDK's last-error
// value that counts as success; user ids a face terminal cannot take; and the
// staff photo made from what the terminal delivers.

#include "CommandRigs.h"
#include "TemplateCommands.h"
#include "UserCommands.h"
#include "UserRecords.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

// The one instant handed to the rig as its clock. kStamp spells the same instant as text, so the
// two must change together or the comparisons of log lines fail.
const QDateTime kNow(QDate(2024, 3, 9), QTime(8, 5, 7));
// Handed to each routine as its caption argument. An expected log line is put together as kStamp,
// then this, then the message, with nothing between them.
const QString kCaption = QStringLiteral("9[Face]");
const QString kStamp = QStringLiteral("[2024-03-09 08:05:07]");

// Joins the scripted terminal and the program folder in one object, built anew in each test that
// uses it. The member program is a reference to the inherited path, so it shows whatever value
// path has at the time of use.
struct Rig : testing::FaceRig, testing::ProgramFolder {
    const QString& program = path;

    Rig() : testing::FaceRig(kNow) {}
    // The arguments of the last call of a method.
    QVariantList lastArgs(const QString& method) const
    {
        // Walks the whole call list and lets a later match overwrite an earlier one. A method that
        // was not called gives an empty list, on which at() would stop the test program, so the
        // tests first check that the routine succeeded.
        QVariantList out;
        for (const auto& c : sdk.calls()) {
            if (c.method == method)
                out = c.args;
        }
        return out;
    }
};

using ::testing::Base64Text;
using ::testing::Pattern;

// A member that passes every input check, to be varied field by field. The card 65538 is 1 * 65536
// + 2, which shows in the ten digits expected on the terminal: 00001 for the high 16 bits, 00002
// for the low ones. The picture is left unset; a test that needs one adds it.
FaceStaff Staff()
{
    FaceStaff s;
    s.userid = QStringLiteral("1024");
    s.cardnum = QStringLiteral("65538");
    s.name = QStringLiteral("Ann");
    s.idCard = QStringLiteral("P-77");
    return s;
}

// An answer that fails, refuses or stays silent.
sim::ScriptedFaceSdk::Answer Answer(const QString& how)
{
    // The three words set different members: result for a call turned down at once, opCode for an
    // event that reports failure, silent for an event that does not come. Other text gives the
    // default answer.
    sim::ScriptedFaceSdk::Answer a;
    if (how == QLatin1String("refused"))
        a.result = 5;
    else if (how == QLatin1String("fails"))
        a.opCode = 1;
    else if (how == QLatin1String("silent"))
        a.silent = true;
    return a;
}

}  // namespace

// Each slot builds its own Rig, so no users, files or log lines pass from one test to another and
// the slots can run alone. A slot ending in _data supplies the rows for the slot of the same name
// without that ending, which then runs once for each row.
class TestStaffFaceCommands : public QObject {
    Q_OBJECT

private slots:
    void writeUserFaceSendsTheStaffMember()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        FaceStaff st = Staff();
        st.picture = Pattern(100);
        const QByteArray feature = Pattern(kFaceFeatureSize, 5);
        // The feature is not part of FaceStaff: WriteUserFace picks it up from Template/<user
        // id>.dat in the program folder, so the file has to be there before the call.
        QVERIFY(rig.put(QStringLiteral("Template/1024.dat"), feature));
        QVERIFY(WriteUserFace(*rig.s, kCaption, st, rig.program));
        // The full argument list, whose positions the later tests rely on: 2 is the user id, 3 the
        // card, 5 the name, 10 and 11 the photo's length and text, 12 and 13 the same for the
        // feature, 14 the idCard. The lengths count raw bytes, not Base64 characters: 100 here,
        // though the text has 136.
        QCOMPARE(rig.lastArgs(QStringLiteral("AddUserAndFeature")),
                 (QVariantList{rig.face.FaceHandle(), 0, 1024, QStringLiteral("0000100002"), 0, QStringLiteral("Ann"), 0, 0,
                               0, 1, 100, Base64Text(st.picture), qint32(kFaceFeatureSize), Base64Text(feature), QStringLiteral("P-77")}));
        // A successful write leaves no log line.
        QCOMPARE(rig.host.take(), QStringList());
    }

    // The user written comes back from the terminal's user read as the same
    // staff member, card and all.
    void faceUserRoundTrip()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        FaceStaff st = Staff();
        st.picture = Pattern(40);
        QVERIFY(WriteUserFace(*rig.s, kCaption, st, rig.program));
        TMemUser mem;
        FaceControl::Handlers h;
        // The handler fills mem through a reference while Run delivers the events, so mem has to
        // outlive the call and the handler has to be set before it.
        h.user = [&](const FaceUserInfo& u) { StoreFaceUser(mem, u); };
        QCOMPARE(rig.face.Run(FaceEvent::GetAllUsersInfo, [](FaceSdk& sdk, qint32 handle) { return sdk.GetAllUsersInfo(handle); },
                              h),
                 FaceControl::Outcome::Done);
        QCOMPARE(mem.rowCount(), 1);
        const MemUserRow& r = mem.at(0);
        QCOMPARE(r.Ucode, st.userid);
        // The card is back in its decimal form, 65538, and not in the ten digits that went to the
        // terminal.
        QCOMPARE(r.UCardNo, st.cardnum);
        QCOMPARE(r.Uname, st.name);
        QCOMPARE(r.lPhotoLen, 40);
        QCOMPARE(StoreFacePhoto(r), st.picture);
        // And written back, the same card text.
        FaceStaff again;
        // Only the id and the card are carried over. If the read had left the card in the
        // terminal's form, this second write would convert it twice and send other digits.
        again.userid = r.Ucode;
        again.cardnum = r.UCardNo;
        QVERIFY(WriteUserFace(*rig.s, kCaption, again, rig.program));
        QCOMPARE(rig.lastArgs(QStringLiteral("AddUserAndFeature")).at(3).toString(), QStringLiteral("0000100002"));
    }

    void photoAndFeatureSizes_data()
    {
        QTest::addColumn<int>("photo");
        QTest::addColumn<int>("feature");  // -1: no file
        QTest::addColumn<int>("photoSent");
        QTest::addColumn<int>("featureSent");
        // The photo limit is 32768 bytes inclusive. One byte more and the photo is dropped whole,
        // not cut, while the user is still written.
        QTest::newRow("photo of 32768 bytes is sent") << 32768 << -1 << 32768 << 0;
        QTest::newRow("photo of 32769 bytes is not") << 32769 << -1 << 0 << 0;
        QTest::newRow("no photo") << 0 << int(kFaceFeatureSize) << 0 << int(kFaceFeatureSize);
        // A feature file counts only at exactly kFaceFeatureSize bytes. One byte off in either
        // direction sends the user without a feature, and the write still succeeds.
        QTest::newRow("feature one byte short") << 10 << int(kFaceFeatureSize) - 1 << 10 << 0;
        QTest::newRow("feature one byte long") << 10 << int(kFaceFeatureSize) + 1 << 10 << 0;
    }
    void photoAndFeatureSizes()
    {
        QFETCH(int, photo);
        QFETCH(int, feature);
        QFETCH(int, photoSent);
        QFETCH(int, featureSent);
        Rig rig;
        QVERIFY(rig.setUp());
        FaceStaff st = Staff();
        st.picture = Pattern(photo);
        // Zero or more writes a file of that size; -1 leaves the folder without one, which
        // WriteUserFace must accept as well.
        if (feature >= 0)
            QVERIFY(rig.put(QStringLiteral("Template/1024.dat"), Pattern(feature)));
        QVERIFY(WriteUserFace(*rig.s, kCaption, st, rig.program));
        const QVariantList a = rig.lastArgs(QStringLiteral("AddUserAndFeature"));
        // Length and text have to agree: a dropped photo or feature goes out as length 0 with an
        // empty text, not as one without the other.
        QCOMPARE(a.at(10).toInt(), photoSent);
        QCOMPARE(a.at(11).toString().isEmpty(), photoSent == 0);
        QCOMPARE(a.at(12).toInt(), featureSent);
        QCOMPARE(a.at(13).toString().isEmpty(), featureSent == 0);
    }

    void namesCutToTheirBytes()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        FaceStaff st = Staff();
        // The name is limited to 30 bytes and the idCard to 32, so 40 and 33 characters both
        // overrun. The texts are ASCII, where a byte is a character; a cut inside a multi-byte
        // character is not exercised here.
        st.name = QString(40, u'n');
        st.idCard = QString(33, u'7');
        QVERIFY(WriteUserFace(*rig.s, kCaption, st, rig.program));
        const QVariantList a = rig.lastArgs(QStringLiteral("AddUserAndFeature"));
        QCOMPARE(a.at(5).toString(), QString(30, u'n'));
        QCOMPARE(a.at(14).toString(), QString(32, u'7'));
    }

    void staffMembersAFaceTerminalCannotTake_data()
    {
        QTest::addColumn<QString>("userid");
        QTest::addColumn<QString>("cardnum");
        QTest::addColumn<QString>("line");
        // 2147483648 is the first value a signed 32-bit id cannot hold. The next row is 2^40 - 1,
        // whose low 32 bits are all set, so cutting it down would give -1 instead of an error.
        QTest::newRow("id above 2^31 - 1") << "2147483648" << "" << "人员编号超出人脸机的范围：2147483648";
        QTest::newRow("id far above") << "1099511627775" << "" << "人员编号超出人脸机的范围：1099511627775";
        QTest::newRow("id not a number") << "12a" << "" << "人员编号超出人脸机的范围：12a";
        // Id 5 is acceptable, so the card alone stops these rows. 4294967296 is 2^32, which would
        // become card 0 if its upper bits were dropped.
        QTest::newRow("card above 32 bits") << "5" << "4294967296" << "卡号无法写入人脸机：4294967296";
        QTest::newRow("card not a number") << "5" << "12-3" << "卡号无法写入人脸机：12-3";
    }
    void staffMembersAFaceTerminalCannotTake()
    {
        QFETCH(QString, userid);
        QFETCH(QString, cardnum);
        QFETCH(QString, line);
        Rig rig;
        QVERIFY(rig.setUp());
        FaceStaff st = Staff();
        st.userid = userid;
        st.cardnum = cardnum;
        // The input is judged before the terminal is touched: the failure is BadInput, the SDK has
        // seen no call, and a single log line quotes the offending value as it was given.
        QVERIFY(!WriteUserFace(*rig.s, kCaption, st, rig.program));
        QCOMPARE(rig.s->lastFailure(), CommandFailure::BadInput);
        QCOMPARE(rig.methods(), QStringList());
        QCOMPARE(rig.host.take(), QStringList{kStamp + kCaption + line});
    }

    void largestFaceIdIsSent()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        FaceStaff st = Staff();
        // The counterpart of the refused 2147483648: 2^31 - 1 must pass unchanged through both the
        // text id of a write and the numeric id of a delete.
        st.userid = QStringLiteral("2147483647");
        QVERIFY(WriteUserFace(*rig.s, kCaption, st, rig.program));
        QCOMPARE(rig.lastArgs(QStringLiteral("AddUserAndFeature")).at(2).toInt(), 2147483647);
        QVERIFY(DeleteUserFace(*rig.s, kCaption, 2147483647));
        QCOMPARE(rig.lastArgs(QStringLiteral("DelSingleUser")).at(1).toInt(), 2147483647);
    }

    // Every face routine: how the SDK's outcomes end it, with the last-error
    // value 0x4FFFFFFF counting as success.
    void outcomes_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qint32>("lastError");
        QTest::addColumn<bool>("ok");
        // Pairs each routine with the SDK method it drives. Six rows follow for each of the four
        // routines, 24 in all; outcomes() derives the method again from the routine's name.
        const QList<std::pair<const char*, const char*>> routines = {
            {"DeleteUserFace", "DelSingleUser"},
            {"DownloadFaceFeature", "GetSingleUserFeature"},
            {"DownloadFacePhotos", "GetSingleUserTmplPhotos"},
            {"WriteUserFace", "AddUserAndFeature"},
        };
        for (const auto& [routine, method] : routines) {
            Q_UNUSED(method);
            // The write is the exception: for the other three routines the special last-error
            // value turns a failed event or a refused call into success, while WriteUserFace still
            // returns false.
            const bool lastErrorCounts = QByteArray(routine) != "WriteUserFace";
            QTest::addRow("%s done", routine) << routine << "" << qint32(0) << true;
            QTest::addRow("%s event fails", routine) << routine << "fails" << qint32(0) << false;
            QTest::addRow("%s refused", routine) << routine << "refused" << qint32(0) << false;
            QTest::addRow("%s no event", routine) << routine << "silent" << qint32(0) << false;
            QTest::addRow("%s fails, last error 4FFFFFFF", routine)
                << routine << "fails" << qint32(kFaceLastErrorDone) << lastErrorCounts;
            QTest::addRow("%s refused, last error 4FFFFFFF", routine)
                << routine << "refused" << qint32(kFaceLastErrorDone) << lastErrorCounts;
        }
    }
    void outcomes()
    {
        QFETCH(QString, routine);
        QFETCH(QString, answer);
        QFETCH(qint32, lastError);
        QFETCH(bool, ok);
        Rig rig;
        QVERIFY(rig.setUp());
        // The value has to be in place before the routine runs, since it is consulted when the
        // call or its event has failed.
        rig.sdk.setLastError(lastError);
        const QString method = routine == QLatin1String("DeleteUserFace")        ? QStringLiteral("DelSingleUser")
                               : routine == QLatin1String("DownloadFaceFeature") ? QStringLiteral("GetSingleUserFeature")
                               : routine == QLatin1String("DownloadFacePhotos")  ? QStringLiteral("GetSingleUserTmplPhotos")
                                                                                 : QStringLiteral("AddUserAndFeature");
        // An empty answer leaves the method unscripted, so the simulated SDK responds in its usual
        // way.
        if (!answer.isEmpty())
            rig.sdk.script(method, Answer(answer));
        bool got = false;
        if (routine == QLatin1String("DeleteUserFace"))
            got = DeleteUserFace(*rig.s, kCaption, 1024);
        else if (routine == QLatin1String("DownloadFaceFeature"))
            got = DownloadFaceFeature(*rig.s, kCaption, rig.program, 1024);
        else if (routine == QLatin1String("DownloadFacePhotos"))
            got = DownloadFacePhotos(*rig.s, kCaption, rig.program, 1024);
        else
            got = WriteUserFace(*rig.s, kCaption, Staff(), rig.program);
        QCOMPARE(got, ok);
        // The expected method must also be the first one called, so a routine that put another SDK
        // call ahead of it would fail here.
        QCOMPARE(rig.methods().first(), method);
        // These routines return their outcome without logging it, even when they fail. That
        // differs from an id out of range, which does produce a line.
        QCOMPARE(rig.host.take(), QStringList());
    }

    void deleteRemovesTheUser()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        // Two users, so that the test can tell a delete by id from one that empties the list or
        // takes the wrong entry.
        FaceUserInfo a;
        a.userId = 5;
        FaceUserInfo b;
        b.userId = 6;
        rig.sdk.setUsers({a, b});
        QVERIFY(DeleteUserFace(*rig.s, kCaption, 5));
        QCOMPARE(rig.sdk.users().size(), 1);
        QCOMPARE(rig.sdk.users().first().userId, 6);
    }

    void faceIdsAboveTheirRangeRefused_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<qint64>("id");
        for (const char* r : {"DeleteUserFace", "DownloadFaceFeature", "DownloadFacePhotos"}) {
            // Each id would turn into something else if cut to 32 bits: 2^31 becomes negative, and
            // 2^32 + 5 becomes 5, which would hit another user. -1 fits in 32 bits but is still
            // refused.
            QTest::addRow("%s 2^31", r) << r << qint64(2147483648LL);
            QTest::addRow("%s 2^32 + 5", r) << r << qint64(4294967301LL);
            QTest::addRow("%s -1", r) << r << qint64(-1);
        }
    }
    void faceIdsAboveTheirRangeRefused()
    {
        QFETCH(QString, routine);
        QFETCH(qint64, id);
        Rig rig;
        QVERIFY(rig.setUp());
        // Starts as true, so the check below passes only on a false that a routine returned.
        bool got = true;
        if (routine == QLatin1String("DeleteUserFace"))
            got = DeleteUserFace(*rig.s, kCaption, id);
        else if (routine == QLatin1String("DownloadFaceFeature"))
            got = DownloadFaceFeature(*rig.s, kCaption, rig.program, id);
        else
            got = DownloadFacePhotos(*rig.s, kCaption, rig.program, id);
        QVERIFY(!got);
        // Not cut to 32 bits: nothing reaches the terminal.
        QCOMPARE(rig.methods(), QStringList());
        QCOMPARE(rig.host.take(), QStringList{kStamp + kCaption + QStringLiteral("人员编号超出人脸机的范围：") + QString::number(id)});
    }

    void featureArrivesAsItsFile()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        const QByteArray feature = Pattern(kFaceFeatureSize, 9);
        // The stated length is ten bytes less than the data, to show that the length decides how
        // much is written. The file put in place next is shorter than the result and must vanish
        // entirely.
        rig.sdk.setFeature(1024, Base64Text(feature), qint32(kFaceFeatureSize - 10));
        QVERIFY(rig.put(QStringLiteral("Template/1024.dat"), "old"));
        QVERIFY(DownloadFaceFeature(*rig.s, kCaption, rig.program, 1024));
        // The first featureLen bytes replace the old file.
        QCOMPARE(rig.file(QStringLiteral("Template/1024.dat")), feature.left(kFaceFeatureSize - 10));
        // A user without feature: done, and no file.
        QVERIFY(DownloadFaceFeature(*rig.s, kCaption, rig.program, 77));
        QCOMPARE(rig.file(QStringLiteral("Template/77.dat")), QByteArray("<missing>"));
        // A length beyond the data is cut to the data.
        rig.sdk.setFeature(1025, Base64Text("short"), 5000);
        QVERIFY(DownloadFaceFeature(*rig.s, kCaption, rig.program, 1025));
        QCOMPARE(rig.file(QStringLiteral("Template/1025.dat")), QByteArray("short"));
    }

    void templatePhotosArriveAsTheirFiles()
    {
        Rig rig;
        QVERIFY(rig.setUp());
        QList<FaceTemplatePhoto> photos;
        // Eleven photos, one more than is stored. Each holds six bytes with a stated length of 4,
        // so "ph0xyz" becomes "ph0x"; photo 1 has data but length 0 and must give no file.
        for (int k = 0; k < 11; ++k)
            photos << FaceTemplatePhoto{k == 1 ? 0 : 4, Base64Text(QByteArray("ph") + char('0' + k) + "xyz")};
        rig.sdk.setTemplatePhotos(1024, photos);
        QVERIFY(DownloadFacePhotos(*rig.s, kCaption, rig.program, 1024));
        QCOMPARE(rig.file(QStringLiteral("TemplatePhoto/1024_0.bmp")), QByteArray("ph0x"));
        QCOMPARE(rig.file(QStringLiteral("TemplatePhoto/1024_1.bmp")), QByteArray("<missing>"));
        // The number in the file name is the photo's own index. Skipping photo 1 does not move the
        // later ones down, so photo 9 is still found under 9.
        QCOMPARE(rig.file(QStringLiteral("TemplatePhoto/1024_9.bmp")), QByteArray("ph9x"));
        const QStringList files = QDir(rig.program + QStringLiteral("TemplatePhoto")).entryList(QDir::Files);
        QCOMPARE(files.size(), 9);  // ten at most, the empty one left out
    }

    void writersNameFilesOnlyFromValidIds()
    {
        QTemporaryDir dir;
        const QString program = dir.path() + QStringLiteral("/");
        // Both folders exist before the calls, so a refusal comes from the id or index and not
        // from a missing folder.
        QVERIFY(QDir().mkpath(program + QStringLiteral("Template")));
        QVERIFY(QDir().mkpath(program + QStringLiteral("TemplatePhoto")));
        // The id has to be above 0, and the photo index has to lie in 0 to 9, which is why 10 and
        // -1 are refused. The 3 is the length of "abc".
        QVERIFY(!SaveFaceFeature(program, 0, 3, Base64Text("abc")));
        QVERIFY(!SaveFaceFeature(program, -5, 3, Base64Text("abc")));
        QVERIFY(!SaveTemplatePhoto(program, 5, 10, 3, Base64Text("abc")));
        QVERIFY(!SaveTemplatePhoto(program, 5, -1, 3, Base64Text("abc")));
        QVERIFY(SaveTemplatePhoto(program, 5, 3, 3, Base64Text("abc")));
        // A false return is not enough: the refused calls must leave nothing on disk, and the
        // accepted one exactly one file named from id and index.
        QCOMPARE(QDir(program + QStringLiteral("Template")).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(program + QStringLiteral("TemplatePhoto")).entryList(QDir::Files), QStringList{"5_3.bmp"});
    }

    void staffPhotoFromTheTerminal_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");  // "same", "jpeg", "none"
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bmp;
        {
            // The inner block closes the buffer before bmp is used, so the rows below see the
            // finished bitmap and its final size.
            QBuffer b(&bmp);
            b.open(QIODevice::WriteOnly);
            image.save(&b, "BMP");
        }
        // Type 1 is passed through without decoding, so two marker bytes and plain text will do.
        // The length 10 is given explicitly: FF D8 and the eight letters of "jpegdata".
        QTest::newRow("jpeg taken as it is") << 1 << QByteArray("\xFF\xD8jpegdata", 10) << 10 << "same";
        QTest::newRow("jpeg cut to its length") << 1 << QByteArray("\xFF\xD8jpegdata", 10) << 6 << "same";
        // Type 0 is decoded and encoded again, which is why it needs a real image while the type 1
        // rows do not.
        QTest::newRow("bitmap turned into a jpeg") << 0 << bmp << int(bmp.size()) << "jpeg";
        // Length 0 wins over data that is present. In the next row the length is right, 12 bytes,
        // but the bytes cannot be decoded; both end in an empty picture.
        QTest::newRow("no length, no photo") << 1 << QByteArray("abc") << 0 << "none";
        QTest::newRow("not a bitmap") << 0 << QByteArray("not an image") << 12 << "none";
    }
    void staffPhotoFromTheTerminal()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, data);
        QFETCH(int, length);
        QFETCH(QString, expected);
        MemUserRow u;
        u.lPhotoType = type;
        u.lPhotoLen = length;
        u.lPhotoData = Base64Text(data);
        const QByteArray picture = StoreFacePhoto(u);
        if (expected == QLatin1String("same")) {
            QCOMPARE(picture, data.left(length));
        } else if (expected == QLatin1String("jpeg")) {
            // FF D8 opens every JPEG stream. Decoding it again and comparing the size is as far as
            // the check can go, as JPEG is lossy and the pixels need not match.
            QVERIFY(picture.startsWith("\xFF\xD8"));
            QImage back;
            QVERIFY(back.loadFromData(picture, "JPG"));
            QCOMPARE(back.size(), QSize(8, 6));
        } else {
            QVERIFY(picture.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestStaffFaceCommands)
#include "tst_stafffacecommands.moc"
