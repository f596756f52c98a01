#pragma once
// One copy of the program at a time per user: a lock file named after the
// program's instance name in the temporary folder. The lock goes with the
// process, so a copy that crashed does not block the next start.

#include <QLockFile>
#include <QString>

#include <memory>

namespace quorvel {

inline constexpr char kInstanceName[] = "J3_2011-01";

class SingleInstance {
public:
    explicit SingleInstance(const QString& name = QString::fromLatin1(kInstanceName));
    // True when this process now holds the lock; false when another copy does.
    bool acquire();
    QString lockPath() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace quorvel
