// Local fingerprint enrolment without a window: the enrolment on the
// simulated reader's timeline (both reader flows), driven step by step on a
// simulated clock; the template file it writes; the 1:N list and its loader;
// the reshaping of the sensor's image.

#include "EnrolPrompts.h"
#include "FingerEnrolment.h"
#include "FingerReader.h"
#include "FingerSim.h"
#include "FingerTemplates.h"
#include "TemplateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using namespace ::testing::finger;
using Note = FingerEnrolment::Note;
using Outcome = FingerEnrolment::Outcome;

// Needed for the timelines to travel through QVariant in addColumn and QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(QList<Placement>)

namespace {

// Plays no sound and keeps the prompts in order, so a test can check what the operator would have
// heard.
class RecordingPrompts : public PromptPlayer {
public:
    QList<EnrolPrompt> played;
    void play(EnrolPrompt p) override { played << p; }
};

// Short words make the expected notes readable in the data rows and in failure messages. The
// switch has no default, so compilers that check enum switches can warn about a new note.
const char* NoteName(Note n)
{
    switch (n) {
    case Note::PlaceFinger: return "place";
    case Note::PlaceAgain: return "again";
    case Note::Mismatch: return "mismatch";
    case Note::Duplicate: return "duplicate";
    case Note::TimedOut: return "timeout";
    case Note::Enrolled: return "enrolled";
    case Note::NotSaved: return "notsaved";
    }
    return "?";
}

// One enrolment on a simulated clock.
struct Run {
    // Shared by the test and the simulated device. A test fills in the timeline before calling
    // go() and can read the counters afterwards.
    std::shared_ptr<SimState> state = std::make_shared<SimState>();
    std::unique_ptr<FingerDevice> device;
    RecordingPrompts prompts;
    TemplateList list;
    // Milliseconds of simulated time. Only the loop in go() moves it, so a ten-second limit takes
    // no real waiting.
    qint64 now = 0;
    QStringList notes;
    QList<int> images;   // which image was shown (1, 2), 0 for a clearing
    qint64 endedAt = -1;

    // Builds the simulated device and one enrolment, then runs it to its end. start() and step()
    // return the milliseconds to wait before the next step, and a negative value means the
    // enrolment is over. The optional callback runs between the advance of the clock and the step,
    // which lets a test interfere at a chosen time.
    Outcome go(const QString& file, int kind, bool duplicateTest = false, const QString& number = QStringLiteral("5"),
               std::function<void(FingerEnrolment&)> during = {})
    {
        // The clock reads this object's own counter through a captured pointer, so a Run must not
        // be moved once go() has been called.
        state->clock = [this] { return now; };
        device = Device(state, kind);
        FingerEnrolment::Setup s;
        s.reader = device->reader.get();
        s.engine = device->engine.get();
        s.prompts = &prompts;
        s.list = &list;
        s.duplicateTest = duplicateTest;
        s.staffNumber = number;
        s.file = file;
        // The enrolment and the simulated reader use the same clock. With two clocks, its time
        // limits would not line up with the placements of the timeline.
        s.clock = state->clock;
        FingerEnrolment::Events e;
        e.note = [this](Note n) { notes << QLatin1String(NoteName(n)); };
        // A null image means the display is cleared, and is noted as 0 whichever image it was for.
        e.image = [this](int which, const QImage& image) { images << (image.isNull() ? 0 : which); };
        FingerEnrolment enrol(s, e);
        int wait = enrol.start();
        // The step limit turns an enrolment that never ends into a failed test instead of a
        // hanging one.
        for (int guard = 0; wait >= 0 && guard < 100000; ++guard) {
            now += wait;
            if (during)
                during(enrol);
            wait = enrol.step();
        }
        endedAt = now;
        return enrol.outcome();
    }
};

}  // namespace

// Each test, and each data row, runs one enrolment in a folder of its own and then looks at four
// traces: the outcome, the notes, the template file and the list.
class TestFingerEnrol : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;
    // The default id 5 matches the staff number go() uses by default, so the file and the list
    // entry belong to the same person.
    QString file(int finger = 0, quint64 id = 5) const
    {
        return TemplateFilePath(home_->path(), id, finger, TemplateKind::Fingerprint);
    }

private slots:
    void init()
    {
        // Called before every data row, so a file saved by one row cannot satisfy the existence
        // check of the next. The Template folder is created here because the saved files go into
        // it.
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(home_->path()).mkdir(QStringLiteral("Template")));
    }

    // The polled reader: each row is a timeline and what the operator is told.
    void polledTimeline_data()
    {
        QTest::addColumn<QList<Placement>>("timeline");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<int>("outcome");
        // Start and end in milliseconds, then the finger number, a quality of 100 and no failing
        // captures.
        const auto finger = [](qint64 from, qint64 to, int f = 1) { return Placement{from, to, f, 100, false}; };
        QTest::newRow("two captures, lifted between")
            << QList<Placement>{finger(100, 600), finger(1000, 1500)} << QStringList{"place", "again", "enrolled"}
            << int(Outcome::Enrolled);
        // The finger that stays is never the second capture.
        QTest::newRow("finger left on") << QList<Placement>{finger(100, 60000)} << QStringList{"place", "again", "timeout"}
                                         << int(Outcome::TimedOut);
        // Without any touch the second request never comes; the only notes are the first request
        // and the timeout.
        QTest::newRow("no finger") << QList<Placement>{} << QStringList{"place", "timeout"} << int(Outcome::TimedOut);
        // A touch shorter than the 200 ms confirmation is no capture.
        QTest::newRow("brief touch") << QList<Placement>{finger(100, 150), finger(400, 900), finger(1300, 1800)}
                                     << QStringList{"place", "again", "enrolled"} << int(Outcome::Enrolled);
        // Fingers 1 and 2 do not match, so both captures are dropped and the enrolment starts over
        // with "place". Finger 3 then supplies both captures.
        QTest::newRow("two fingers, then the same twice")
            << QList<Placement>{finger(100, 600, 1), finger(1000, 1500, 2), finger(4000, 4500, 3), finger(5000, 5500, 3)}
            << QStringList{"place", "again", "mismatch", "place", "again", "enrolled"} << int(Outcome::Enrolled);
        // The unusable image brings no note of its own: "place" is not repeated, and the touch at
        // 700 counts as the first capture.
        QTest::newRow("an image without a template is taken again")
            << QList<Placement>{finger(100, 600, kUnusable), finger(700, 1200), finger(1600, 2100)}
            << QStringList{"place", "again", "enrolled"} << int(Outcome::Enrolled);
    }

    void polledTimeline()
    {
        QFETCH(QList<Placement>, timeline);
        QFETCH(QStringList, notes);
        QFETCH(int, outcome);
        Run run;
        run.state->timeline = timeline;
        QCOMPARE(int(run.go(file(), FingerReader::Polled)), outcome);
        QCOMPARE(run.notes, notes);
        // The file and the list entry come together or not at all: a timeout leaves neither.
        QCOMPARE(QFile::exists(file()), outcome == int(Outcome::Enrolled));
        QCOMPARE(run.list.count(), outcome == int(Outcome::Enrolled) ? 1 : 0);
        if (outcome == int(Outcome::Enrolled)) {
            QCOMPARE(run.prompts.played.last(), EnrolPrompt::Successful);
            QVERIFY(run.images.contains(1) && run.images.contains(2));
            QCOMPARE(run.list.owner(0), QStringLiteral("5"));
        } else {
            // Ten seconds after the last start of a capture, and no sooner.
            QVERIFY(run.endedAt > 10000);
        }
    }

    void timeLimitIsTenSeconds()
    {
        Run run;
        QCOMPARE(run.go(file(), FingerReader::Polled), Outcome::TimedOut);
        QVERIFY(run.endedAt > FingerEnrolment::kCaptureLimitMs);
        // The limit is noticed only at a poll, so the end may come up to two poll intervals late.
        QVERIFY(run.endedAt <= FingerEnrolment::kCaptureLimitMs + 2 * FingerEnrolment::kPollMs);
        // A timeout is shown as a note but plays no prompt, so the request to place the finger is
        // the only one heard.
        QCOMPARE(run.prompts.played, QList<EnrolPrompt>{EnrolPrompt::PlaceFinger});
    }

    // The file: both frames carry the better of the two templates (the second on a tie).
    void keptTemplate_data()
    {
        QTest::addColumn<int>("firstQuality");
        QTest::addColumn<int>("secondQuality");
        QTest::addColumn<int>("keptCapture");
        QTest::newRow("first better") << 200 << 100 << 1;
        QTest::newRow("second better") << 100 << 200 << 2;
        QTest::newRow("tie") << 150 << 150 << 2;
    }

    void keptTemplate()
    {
        QFETCH(int, firstQuality);
        QFETCH(int, secondQuality);
        QFETCH(int, keptCapture);
        Run run;
        run.state->timeline = {{100, 600, 4, firstQuality, false}, {1000, 1500, 4, secondQuality, false}};
        QCOMPARE(run.go(file(9), FingerReader::Polled), Outcome::Enrolled);
        const std::optional<QByteArray> t = ReadTemplateFile(file(9), TemplateKind::Fingerprint);
        QVERIFY(t);
        // The last argument is the number of the capture. It keeps the two templates apart even in
        // the tie, where finger and quality are equal and the second one must be kept.
        const QByteArray kept = SimEngine::Feature(4, keptCapture == 1 ? firstQuality : secondQuality, keptCapture);
        // The file holds the first half of the kept template twice, while the list holds the whole
        // template.
        QCOMPARE(*t, kept.left(kTemplateHalfSize) + kept.left(kTemplateHalfSize));
        QCOMPARE(run.list.templates().value(0), kept);
    }

    // The 1:N test refuses another staff member's finger and accepts the typed number's own.
    void duplicates_data()
    {
        // The owner column says who already has finger 1 in the list before the enrolment for
        // number 5 begins.
        QTest::addColumn<bool>("duplicateTest");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("another's finger") << true << "9" << QStringList{"place", "again", "duplicate", "place", "again", "enrolled"};
        QTest::newRow("own finger") << true << "5" << QStringList{"place", "again", "enrolled"};
        QTest::newRow("no test") << false << "9" << QStringList{"place", "again", "enrolled"};
    }

    void duplicates()
    {
        QFETCH(bool, duplicateTest);
        QFETCH(QString, owner);
        QFETCH(QStringList, notes);
        Run run;
        // The stored template carries capture number 0 and so differs from the captures taken in
        // the run. The test has to recognise the finger, not equal bytes.
        run.list.add(SimEngine::Feature(1, 100, 0), owner);
        // Finger 1 twice, then (after the 2000 ms pause) finger 2 twice.
        run.state->timeline = {{100, 600, 1, 100, false}, {1000, 1500, 1, 100, false}, {4000, 4500, 2, 100, false},
                               {5000, 5500, 2, 100, false}};
        QCOMPARE(run.go(file(), FingerReader::Polled, duplicateTest), Outcome::Enrolled);
        QCOMPARE(run.notes, notes);
        // One entry from before and one new. A number's own finger is added again and does not
        // replace the earlier entry.
        QCOMPARE(run.list.count(), 2);
        QCOMPARE(run.list.owner(1), QStringLiteral("5"));
        if (notes.contains(QStringLiteral("duplicate")))
            QVERIFY(run.prompts.played.contains(EnrolPrompt::Repeated));
    }

    void fullListStillWritesTheFile()
    {
        Run run;
        // Finger 200 fills every place, so finger 3 below is no duplicate and only the lack of
        // room is tested.
        for (int i = 0; i < TemplateList::kCapacity; ++i)
            QVERIFY(run.list.add(SimEngine::Feature(200, 1, 0), QString::number(1000 + i)));
        QVERIFY(!run.list.add(SimEngine::Feature(201, 1, 0), QStringLiteral("1")));
        run.state->timeline = {{100, 600, 3, 100, false}, {1000, 1500, 3, 100, false}};
        // The outcome is still Enrolled: a full list prevents neither the file nor the success, it
        // only stays at its capacity.
        QCOMPARE(run.go(file(1), FingerReader::Polled, true), Outcome::Enrolled);
        QVERIFY(QFile::exists(file(1)));
        QCOMPARE(run.list.count(), TemplateList::kCapacity);
    }

    // Closing the dialog: the next step ends it before any further reader call.
    void stopEndsBeforeTheNextRead()
    {
        Run run;
        run.state->timeline = {{100, 600}, {1000, 1500}};
        int readsAtStop = -1;
        const Outcome o = run.go(file(), FingerReader::Polled, false, QStringLiteral("5"), [&](FingerEnrolment& e) {
            // 800 lies between the two placements, so the first capture is done and the second is
            // awaited. The check for a negative value makes the stop happen once.
            if (run.now >= 800 && readsAtStop < 0) {
                readsAtStop = run.state->reads;
                e.stop();
            }
        });
        QCOMPARE(o, Outcome::Stopped);
        // The same number of reads as at the stop shows that the step after it returned without
        // asking the reader.
        QCOMPARE(run.state->reads, readsAtStop);
        QVERIFY(!QFile::exists(file()));
    }

    void fileThatCannotBeWritten()
    {
        Run run;
        run.state->timeline = {{100, 600}, {1000, 1500}};
        // The folder "nowhere" is never created, so the captures succeed and only the saving
        // fails.
        const QString missing = QDir(home_->path()).filePath(QStringLiteral("nowhere/5_0.kor"));
        QCOMPARE(run.go(missing, FingerReader::Polled), Outcome::NotSaved);
        QCOMPARE(run.notes.last(), QStringLiteral("notsaved"));
        // A template that could not be saved must not enter the list either, or the 1:N test would
        // refuse a finger that has no file.
        QCOMPARE(run.list.count(), 0);
        QVERIFY(!run.prompts.played.contains(EnrolPrompt::Successful));
    }

    // The sensor: its raw images are reshaped, a finger still on is asked off,
    // and the file holds the packed pair.
    void sensorTimeline_data()
    {
        QTest::addColumn<QList<Placement>>("timeline");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("takeOff");
        // The finger is on for only 3 ms, long enough for a capture but gone before the operator
        // needs to be told to lift it.
        QTest::newRow("lifted at once") << QList<Placement>{{100, 103, 6, 100, false}, {800, 1200, 6, 100, false}}
                                        << int(Outcome::Enrolled) << false;
        QTest::newRow("finger stays a while") << QList<Placement>{{100, 700, 6, 100, false}, {1500, 1800, 6, 100, false}}
                                              << int(Outcome::Enrolled) << true;
        // From 103 to 300 the captures fail, as with a finger half lifted. That counts as still
        // touching, so the prompt to take it off is expected.
        QTest::newRow("failing captures while lifting")
            << QList<Placement>{{100, 103, 6, 100, false}, {103, 300, 0, 0, true}, {900, 1200, 6, 100, false}}
            << int(Outcome::Enrolled) << true;
        // The first capture's limit holds until the finger is off.
        QTest::newRow("never lifted") << QList<Placement>{{100, 60000, 6, 100, false}} << int(Outcome::TimedOut) << true;
    }

    void sensorTimeline()
    {
        QFETCH(QList<Placement>, timeline);
        QFETCH(int, outcome);
        QFETCH(bool, takeOff);
        Run run;
        run.state->timeline = timeline;
        QCOMPARE(int(run.go(file(2), FingerReader::Sensor)), outcome);
        QCOMPARE(run.prompts.played.contains(EnrolPrompt::TakeOff), takeOff);
        if (outcome != int(Outcome::Enrolled)) {
            // The limit runs from the start of the capture, not from the touch at 100 ms; counted
            // from the touch, the end could not come before 10100.
            QVERIFY(run.endedAt > 10000 && run.endedAt < 10100);
            QVERIFY(!QFile::exists(file(2)));
            return;
        }
        QFile f(file(2));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Two leading bytes, "PK", followed by the two templates of the pair at full length.
        QCOMPARE(bytes.size(), 2 + 2 * kFingerTemplateBytes);
        QVERIFY(bytes.startsWith("PK"));
        // Index 3 is the second byte of the first template, where the simulated engine puts the
        // finger number, here 6.
        QCOMPARE(static_cast<quint8>(bytes[2 + 1]), quint8(6));
        QCOMPARE(run.list.count(), 1);
    }

    // The reshaping steps, computed here from their definitions on an image
    // whose every pixel tells where it came from.
    void sensorReshaping()
    {
        QByteArray raw(kSensorWidth * kSensorHeight, char(0));
        // One step to the right adds 7 and one step down adds 13, so a result shifted by a single
        // row or column is noticed. Values repeat across the image, since only the low byte is
        // kept.
        const auto value = [](int x, int y) { return char((x * 7 + y * 13 + 1) & 0xFF); };
        for (int y = 0; y < kSensorHeight; ++y)
            for (int x = 0; x < kSensorWidth; ++x)
                raw[y * kSensorWidth + x] = value(x, y);
        const std::optional<SensorImages> images = ReshapeSensorImage({raw, kSensorWidth, kSensorHeight});
        QVERIFY(images);
        const QByteArray& p = images->process.pixels;
        // The view is the processing image turned by 180 degrees: row r becomes row 295 - r and
        // the columns run backwards. Row 279 of the one is row 16 of the other.
        const QByteArray& v = images->view.pixels;
        QCOMPARE(p.size(), kSensorBufferSize);
        QCOMPARE(v.size(), kSensorBufferSize);
        // Row 279 - k of the processing image holds kept row k of the turned
        // image, the k-th row not a multiple of 4; turned row Y is raw row 351 - Y
        // read backwards; columns 16 .. 263 become 0 .. 247.
        for (int k : {0, 1, 2, 3, 100, 263}) {
            // Skips every fourth row, starting with row 0: k = 0, 1, 2 give rows 1, 2, 3, and k =
            // 3 gives 5. The last, k = 263, gives 263 + 87 + 1 = 351, which is raw row 0.
            const int turnedRow = k + k / 3 + 1;
            const int rawRow = kSensorHeight - 1 - turnedRow;
            for (int c : {0, 1, 123, 247}) {
                // Undoes the cropping on the left: output column 0 comes from turned column 16,
                // and 247 from 263.
                const int turnedColumn = c + 16;
                const int rawColumn = kSensorWidth - 1 - turnedColumn;
                QCOMPARE(p[(279 - k) * kProcessWidth + c], value(rawColumn, rawRow));
                // The view turns the 296 rows of the processing image.
                QCOMPARE(v[(kViewRows - 1 - (279 - k)) * kProcessWidth + (kProcessWidth - 1 - c)], value(rawColumn, rawRow));
            }
            // Only 248 of the 256 columns carry image data; the rest of each row must be zero.
            for (int c : {248, 255})
                QCOMPARE(p[(279 - k) * kProcessWidth + c], char(0));
        }
        // The 264 kept rows occupy rows 16 to 279, so the rows above them stay zero.
        for (int r : {0, 15})
            QCOMPARE(p.mid(r * kProcessWidth, kProcessWidth), QByteArray(kProcessWidth, char(0)));
        // Everything from row 280 to the end of the buffer is padding and must be zero as well.
        QCOMPARE(p.mid(280 * kProcessWidth), QByteArray(kSensorBufferSize - 280 * kProcessWidth, char(0)));
        QCOMPARE(images->view.toImage().size(), QSize(256, 296));
        // The same bytes declared with another width are refused, and the result is empty.
        QVERIFY(!ReshapeSensorImage({raw, 256, 352}));
    }

    // The loader: every template file, its owner from the file name; files
    // that do not unpack are skipped and stay; a stop leaves an empty list.
    void loader()
    {
        const QString dir = home_->path();
        const QByteArray a = SimEngine::Feature(1, 100, 1);
        const QByteArray b = SimEngine::Feature(2, 100, 2);
        QVERIFY(SaveTemplateFile(TemplateFilePath(dir, 5, 0, TemplateKind::Fingerprint), a.left(169) + a.left(169),
                                 TemplateKind::Fingerprint));
        // This id does not fit in 32 bits, so it also checks that long staff numbers survive the
        // way through the file name.
        QVERIFY(SaveTemplateFile(TemplateFilePath(dir, 123456789012, 9, TemplateKind::Fingerprint),
                                 b.left(169) + b.left(169), TemplateKind::Fingerprint));
        // This file and the next have the right name but contents that do not unpack; they are the
        // two counted as skipped.
        QVERIFY(SaveFileAtomically(QDir(dir).filePath("Template/7_0.kor"), QByteArray("not a template")));
        QVERIFY(SaveFileAtomically(QDir(dir).filePath("Template/8_0.kor"), QByteArray(2000, 'x')));
        // A different extension and, below, a folder with a template's name: neither is loaded,
        // and neither counts as skipped.
        QVERIFY(SaveFileAtomically(QDir(dir).filePath("Template/5.dat"), a));
        QVERIFY(QDir(dir).mkpath("Template/9_0.kor"));
        auto state = std::make_shared<SimState>();
        SimEngine engine(state);
        QList<int> progress;
        const TemplateLoad load = LoadTemplateList(dir, engine, [] { return false; }, [&](int p) { progress << p; });
        QVERIFY(load.completed);
        QCOMPARE(load.list.count(), 2);
        QCOMPARE(load.skipped, 2);
        // The files are taken in the text order of their names, so the long number beginning with
        // 1 comes before 5.
        QCOMPARE((QStringList{load.list.owner(0), load.list.owner(1)}), (QStringList{"123456789012", "5"}));
        QByteArray padded = b.left(169);
        // A loaded template is one 169-byte half filled up with zeros to 256 bytes, not the pair
        // that the file holds.
        padded.resize(256, char(0));
        QCOMPARE(load.list.templates()[0], padded);
        // Called once per template file with the number loaded so far. Two files load, then the
        // two bad ones leave the count at 2.
        QCOMPARE(progress, (QList<int>{1, 2, 2, 2}));
        QVERIFY(QFile::exists(QDir(dir).filePath("Template/7_0.kor")));

        int asked = 0;
        // The first question lets the loading go on and the second stops it. Whatever was loaded
        // in between is dropped, so a partial list is never mistaken for the full one.
        const TemplateLoad stopped = LoadTemplateList(dir, engine, [&] { return ++asked > 1; });
        QVERIFY(!stopped.completed);
        QCOMPARE(stopped.list.count(), 0);
    }

    void promptFiles()
    {
        // The spelling "finge" is part of the file name. Changing it in the code alone would leave
        // these two prompts without their sound files.
        QCOMPARE(EnrolPromptFile(EnrolPrompt::PlaceFinger), QStringLiteral("place_your_finge.wav"));
        QCOMPARE(EnrolPromptFile(EnrolPrompt::PlaceAgain), QStringLiteral("place_your_finge_again.wav"));
        QCOMPARE(EnrolPromptFile(EnrolPrompt::Repeated), QStringLiteral("fingerprint_repeated.wav"));
        QCOMPARE(EnrolPromptFile(EnrolPrompt::Failed), QStringLiteral("failed.wav"));
        QCOMPARE(EnrolPromptFile(EnrolPrompt::Successful), QStringLiteral("successful.wav"));
        QCOMPARE(EnrolPromptFile(EnrolPrompt::TakeOff), QStringLiteral("place_take_off.wav"));
        // Without the Audio folder nothing is played and nothing is said.
        SoundPrompts sounds(home_->path());
        // The temporary folder holds only Template. There is nothing to compare here: the call
        // just has to return.
        sounds.play(EnrolPrompt::PlaceFinger);
    }

    // Detection finds nothing here, which is why the enrolments above run on the simulated device.
    void noReaderInThisBuild() { QVERIFY(!DetectFingerReader()); }
};

// No GUI application is needed: the prompts are recorded, and QImage works without one.
QTEST_GUILESS_MAIN(TestFingerEnrol)
#include "tst_fingerenrol.moc"
