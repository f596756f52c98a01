#pragma once
// The spoken prompts of a fingerprint enrolment: wave files in the folder
// "Audio" of the program folder, played without waiting. A file that is not
// there is left out silently.

#include <QHash>
#include <QString>

class QSoundEffect;

namespace quorvel {

enum class EnrolPrompt {
    PlaceFinger = 0,
    PlaceAgain = 1,
    Repeated = 2,
    Failed = 3,
    Successful = 4,
    TakeOff = 5,
};

// The file of a prompt: "place_your_finge.wav" and so on.
QString EnrolPromptFile(EnrolPrompt prompt);

class PromptPlayer {
public:
    virtual ~PromptPlayer() = default;
    virtual void play(EnrolPrompt prompt) = 0;
};

class SoundPrompts : public PromptPlayer {
public:
    explicit SoundPrompts(QString programDir);
    ~SoundPrompts() override;

    void play(EnrolPrompt prompt) override;

private:
    QString programDir_;
    QHash<int, QSoundEffect*> effects_;
};

}  // namespace quorvel
