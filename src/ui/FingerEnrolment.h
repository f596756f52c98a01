#pragma once
// One enrolment of one finger: two captures of the same finger that must
// match, optionally no match with another staff member's template in the
// 1:N list, the template file written, the finger added to the list.
//
// The reader is polled. Each step does what one pass of the capture loop
// does and returns how long to wait before the next step (5 ms between
// polls, 200 ms between the two reads that confirm a finger, 2000 ms after a
// refused pair), or -1 when the enrolment is over; the caller schedules the
// steps (a timer in the editor, a simulated clock in tests), so nothing here
// waits or runs an event loop. A capture waits at most 10000 ms.

#include "EnrolPrompts.h"
#include "FingerReader.h"
#include "FingerTemplates.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace quorvel {

class FingerEnrolment {
public:
    static constexpr int kPollMs = 5;
    static constexpr int kConfirmMs = 200;
    static constexpr int kRetryMs = 2000;
    static constexpr int kCaptureLimitMs = 10000;

    // What the operator is told (the editor picks the text and its colour).
    enum class Note {
        PlaceFinger,  // blue: the first capture
        PlaceAgain,   // blue: the second capture
        Mismatch,     // red: the two captures differ; a fresh start follows
        Duplicate,    // red: another staff member's finger; a fresh start follows
        TimedOut,     // blue: the enrolment ended without a finger
        Enrolled,     // the file is written
        NotSaved,     // red: the file could not be written
    };
    enum class Outcome { Running, Enrolled, TimedOut, Stopped, NotSaved };

    struct Setup {
        FingerReader* reader = nullptr;
        TemplateEngine* engine = nullptr;
        PromptPlayer* prompts = nullptr;
        TemplateList* list = nullptr;  // grows with the enrolled finger
        bool duplicateTest = false;    // checked against `list`
        QString staffNumber;           // the list's owner of the new finger
        QString file;                  // Template/<number>_<finger>.kor
        std::function<qint64()> clock; // milliseconds
    };
    struct Events {
        std::function<void(Note)> note;
        // 1: the first capture's image, 2: the second's; a null image clears it.
        std::function<void(int which, const QImage& image)> image;
    };

    FingerEnrolment(Setup setup, Events events);

    // Starts; returns the wait before the first step.
    int start();
    int step();
    // The operator closed the dialog: the next step ends it before any further reader call.
    void stop() { stopped_ = true; }
    Outcome outcome() const { return outcome_; }

private:
    enum class State { Begin, First, FirstConfirm, Second, SecondConfirm, SensorFirst, SensorLift, SensorSecond };

    int begin();
    int finish(Outcome outcome, Note note);
    int pairTaken();
    bool sensor() const { return setup_.reader->kind() == FingerReader::Sensor; }
    // A sensor capture reshaped, processed into `feature` when it gives a template, and shown.
    // Returns the read's state; `made` says whether a template came of it.
    FingerRead::State sensorCapture(int which, QByteArray& feature, bool& made);
    bool timedOut() const { return setup_.clock() - t0_ > kCaptureLimitMs; }
    void note(Note n);
    void prompt(EnrolPrompt p);
    void show(int which, const QImage& image);

    Setup setup_;
    Events events_;
    State state_ = State::Begin;
    Outcome outcome_ = Outcome::Running;
    bool stopped_ = false;
    bool lifted_ = false;
    qint64 t0_ = 0;
    QByteArray feature1_;
    QByteArray feature2_;
};

}  // namespace quorvel
