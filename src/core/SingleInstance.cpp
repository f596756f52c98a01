#include "SingleInstance.h"

#include "ProgramDir.h"

#include <unistd.h>

namespace quorvel {

SingleInstance::SingleInstance(const QString& folder, const QString& name)
    : path_(WithTrailingSlash(folder) + name + u'-' + QString::number(getuid()) + QStringLiteral(".lock"))
{
}

SingleInstance::State SingleInstance::acquire()
{
    lock_ = std::make_unique<QLockFile>(path_);
    // A lock left by a process that no longer runs is taken over at once.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return State::Held;
    const QLockFile::LockError error = lock_->error();
    lock_.reset();
    return error == QLockFile::LockFailedError ? State::OtherCopy : State::Unavailable;
}

}  // namespace quorvel
