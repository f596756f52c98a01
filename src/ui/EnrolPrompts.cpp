/*
 * Maps each enrolment prompt to its wave file and plays it without blocking. Sound effects are
 * created on first use and kept by prompt number, so a repeated prompt does not load its file
 * again. The player owns them and deletes them at its own end.
 */
#include "EnrolPrompts.h"

#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace quorvel {

QString EnrolPromptFile(EnrolPrompt prompt)
{
    switch (prompt) {
    case EnrolPrompt::PlaceFinger: return QStringLiteral("place_your_finge.wav");
    case EnrolPrompt::PlaceAgain: return QStringLiteral("place_your_finge_again.wav");
    case EnrolPrompt::Repeated: return QStringLiteral("fingerprint_repeated.wav");
    case EnrolPrompt::Failed: return QStringLiteral("failed.wav");
    case EnrolPrompt::Successful: return QStringLiteral("successful.wav");
    case EnrolPrompt::TakeOff: return QStringLiteral("place_take_off.wav");
    }
    return {};
}

SoundPrompts::SoundPrompts(QString programDir) : programDir_(std::move(programDir)) {}

SoundPrompts::~SoundPrompts()
{
    // The effects are created without a parent, so nothing else deletes them.
    qDeleteAll(effects_);
}

void SoundPrompts::play(EnrolPrompt prompt)
{
    const QString path = QDir(programDir_).filePath(QStringLiteral("Audio/") + EnrolPromptFile(prompt));
    // Tested before the table is touched, so an absent file leaves no empty entry and is found if
    // it turns up later.
    if (!QFileInfo(path).isFile())
        return;
    const int key = static_cast<int>(prompt);
    // A reference into the table: a new key gets a null pointer, and the assignment below stores
    // the effect in place. The loop further down must not insert entries while this reference is
    // in use.
    QSoundEffect*& effect = effects_[key];
    if (!effect) {
        effect = new QSoundEffect;
        effect->setSource(QUrl::fromLocalFile(path));
    }
    // One prompt at a time, as a newer one cuts the one still playing; a prompt
    // repeated while it plays goes on rather than starting again.
    for (auto it = effects_.cbegin(); it != effects_.cend(); ++it) {
        if (it.key() != key && it.value() && it.value()->isPlaying())
            it.value()->stop();
    }
    if (!effect->isPlaying())
        effect->play();
}

}  // namespace quorvel
