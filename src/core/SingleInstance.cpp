#include "SingleInstance.h"

#include <QDir>

#include <unistd.h>

namespace quorvel {

SingleInstance::SingleInstance(const QString& name)
    : path_(QDir::tempPath() + u'/' + name + u'-' + QString::number(getuid()) + QStringLiteral(".lock"))
{
}

bool SingleInstance::acquire()
{
    lock_ = std::make_unique<QLockFile>(path_);
    // A lock left by a process that no longer runs is taken over at once.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return true;
    lock_.reset();
    return false;
}

}  // namespace quorvel
