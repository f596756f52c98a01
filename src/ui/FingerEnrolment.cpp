/*
 * Runs one enrolment as a state machine that never waits itself: start() resets it, and each
 * step() makes at most one reader call and returns the milliseconds to the next step, or -1 at the
 * end. begin() chooses the polled or the sensor states by the reader's kind, and both routes fill
 * feature1_ and feature2_ and meet in pairTaken(). That one matches, tests for duplicates, saves
 * and extends the list; a refused pair returns to Begin. The reader, engine and clock are used
 * without a null test, so they must be set before start(), while the list, prompts and events may
 * be absent.
 */
#include "FingerEnrolment.h"

#include "TemplateFiles.h"

namespace quorvel {

FingerEnrolment::FingerEnrolment(Setup setup, Events events) : setup_(std::move(setup)), events_(std::move(events)) {}

void FingerEnrolment::note(Note n)
{
    if (events_.note)
        events_.note(n);
}

void FingerEnrolment::prompt(EnrolPrompt p)
{
    if (setup_.prompts)
        setup_.prompts->play(p);
}

void FingerEnrolment::show(int which, const QImage& image)
{
    if (events_.image)
        events_.image(which, image);
}

int FingerEnrolment::start()
{
    outcome_ = Outcome::Running;
    stopped_ = false;
    return begin();
}

// Also runs after a refused pair, so it leaves outcome_ and stopped_ alone: a stop requested
// during the 2000 ms wait is still seen by step() before this is reached. The clock restarts here,
// giving every new attempt its full time.
int FingerEnrolment::begin()
{
    prompt(EnrolPrompt::PlaceFinger);
    show(1, QImage());
    show(2, QImage());
    note(Note::PlaceFinger);
    t0_ = setup_.clock();
    lifted_ = false;
    state_ = sensor() ? State::SensorFirst : State::First;
    return kPollMs;
}

int FingerEnrolment::finish(Outcome outcome, Note n)
{
    outcome_ = outcome;
    note(n);
    return -1;
}

// `feature` is written only when a template was made, so an earlier one survives a poor read. The
// state is returned apart from `made` because SensorLift must tell a failed read from an empty
// sensor.
FingerRead::State FingerEnrolment::sensorCapture(int which, QByteArray& feature, bool& made)
{
    made = false;
    const FingerRead r = setup_.reader->read();
    if (r.state != FingerRead::State::Finger)
        return r.state;
    const std::optional<SensorImages> images = ReshapeSensorImage(r.image);
    if (!images)
        return FingerRead::State::NoFinger;  // a sensor of another size gives nothing to work on
    const std::optional<QByteArray> f = setup_.engine->process(images->process);
    show(which, images->view.toImage());
    if (f) {
        feature = *f;
        made = true;
    }
    return r.state;
}

int FingerEnrolment::step()
{
    // Once the outcome is settled, further calls keep answering -1 and send no second note.
    if (outcome_ != Outcome::Running)
        return -1;
    if (stopped_) {
        outcome_ = Outcome::Stopped;
        return -1;
    }
    switch (state_) {
    case State::Begin: return begin();

    case State::First:
        // The limit is exclusive: at 10000 ms polling goes on, at 10001 it ends. The confirm
        // states don't test it, so a confirmation already begun may still complete.
        if (timedOut())
            return finish(Outcome::TimedOut, Note::TimedOut);
        if (setup_.reader->read().state != FingerRead::State::Finger)
            return kPollMs;
        state_ = State::FirstConfirm;
        return kConfirmMs;

    case State::FirstConfirm: {
        const FingerRead r = setup_.reader->read();
        // Going back to First before the checks lets both early returns resume polling. t0_ stays
        // as it was, so failed confirmations don't extend the time limit.
        state_ = State::First;
        if (r.state != FingerRead::State::Finger)
            return kPollMs;
        const std::optional<QByteArray> f = setup_.engine->process(r.image);
        if (!f)
            return kPollMs;
        feature1_ = *f;
        show(1, r.image.toImage());
        prompt(EnrolPrompt::PlaceAgain);
        note(Note::PlaceAgain);
        // The second capture needs a fresh lift and gets its own 10000 ms, counted from here.
        lifted_ = false;
        t0_ = setup_.clock();
        state_ = State::Second;
        return kPollMs;
    }

    case State::Second:
        if (timedOut())
            return finish(Outcome::TimedOut, Note::TimedOut);
        if (setup_.reader->read().state != FingerRead::State::Finger) {
            lifted_ = true;
            return kPollMs;
        }
        // The finger of the first capture must leave the reader first.
        if (!lifted_)
            return kPollMs;
        state_ = State::SecondConfirm;
        return kConfirmMs;

    case State::SecondConfirm: {
        const FingerRead r = setup_.reader->read();
        state_ = State::Second;
        if (r.state != FingerRead::State::Finger) {
            lifted_ = true;
            return kPollMs;
        }
        const std::optional<QByteArray> f = setup_.engine->process(r.image);
        if (!f)
            return kPollMs;
        feature2_ = *f;
        show(2, r.image.toImage());
        return pairTaken();
    }

    case State::SensorFirst: {
        if (timedOut())
            return finish(Outcome::TimedOut, Note::TimedOut);
        bool made = false;
        sensorCapture(1, feature1_, made);
        if (made)
            state_ = State::SensorLift;
        return kPollMs;
    }

    case State::SensorLift: {
        // The first capture's time limit holds until the finger is off.
        if (timedOut())
            return finish(Outcome::TimedOut, Note::TimedOut);
        bool made = false;
        // While the finger stays on, each read that gives a template replaces feature1_, so the
        // pair uses the last one taken before the lift. A failed read keeps waiting, whereas an
        // image that gives no template counts as the finger being off.
        const FingerRead::State s = sensorCapture(1, feature1_, made);
        if (s == FingerRead::State::Failed || (s == FingerRead::State::Finger && made)) {
            prompt(EnrolPrompt::TakeOff);
            return kPollMs;
        }
        prompt(EnrolPrompt::PlaceAgain);
        note(Note::PlaceAgain);
        t0_ = setup_.clock();
        state_ = State::SensorSecond;
        return kPollMs;
    }

    case State::SensorSecond: {
        if (timedOut())
            return finish(Outcome::TimedOut, Note::TimedOut);
        bool made = false;
        sensorCapture(2, feature2_, made);
        return made ? pairTaken() : kPollMs;
    }
    }
    return -1;
}

// Nothing is written or listed until the pair has matched and passed the duplicate test, so a
// refused pair leaves no trace in either.
int FingerEnrolment::pairTaken()
{
    TemplateEngine& engine = *setup_.engine;
    if (!engine.match(feature1_, feature2_)) {
        prompt(EnrolPrompt::Failed);
        note(Note::Mismatch);
        state_ = State::Begin;
        return kRetryMs;
    }
    if (setup_.duplicateTest && setup_.list) {
        const int i = engine.matchN(feature2_, setup_.list->templates());
        // A match with the same staff number is let through, so a person can enrol another finger
        // or the same one again.
        if (i >= 0 && setup_.list->owner(i) != setup_.staffNumber) {
            prompt(EnrolPrompt::Repeated);
            note(Note::Duplicate);
            state_ = State::Begin;
            return kRetryMs;
        }
    }
    // Of two templates the one with the higher first byte is kept; the second on a tie.
    const auto first = [](const QByteArray& f) { return f.isEmpty() ? 0 : static_cast<quint8>(f[0]); };
    // First bytes 80 and 64 keep feature1_; 64 and 64 keep feature2_. An empty template counts as
    // 0.
    const QByteArray kept = first(feature1_) > first(feature2_) ? feature1_ : feature2_;
    bool saved = false;
    // The sensor's file packs both templates, and `kept` then serves only the list. The other
    // readers' file is 2 x 169 = 338 template bytes handed to SaveTemplateFile; a shorter template
    // leaves `saved` false and ends as NotSaved.
    if (sensor()) {
        const std::optional<QByteArray> packed = engine.pack(feature1_, feature2_);
        saved = packed && !packed->isEmpty() && SaveFileAtomically(setup_.file, *packed);
    } else if (kept.size() >= kFingerTemplateBytes) {
        // Both halves of the file carry the one template.
        const QByteArray half = kept.left(kFingerTemplateBytes);
        saved = SaveTemplateFile(setup_.file, half + half, TemplateKind::Fingerprint);
    }
    if (!saved)
        return finish(Outcome::NotSaved, Note::NotSaved);
    // Added only after the save, so the list gains no finger whose file failed. A full list
    // refuses the entry, but the enrolment still ends as Enrolled.
    if (setup_.list)
        setup_.list->add(kept, setup_.staffNumber);
    prompt(EnrolPrompt::Successful);
    return finish(Outcome::Enrolled, Note::Enrolled);
}

}  // namespace quorvel
