#pragma once
// One copy of the program at a time per user and program folder: a lock file
// in the program folder, named after the program's instance name and the
// user. It lies in one fixed place, not in the temporary folder, which a
// service may be given a private one of. The lock goes with the process, so a
// copy that crashed does not block the next start.

#include <QLockFile>
#include <QString>

#include <memory>

namespace quorvel {

inline constexpr char kInstanceName[] = "J3_2011-01";

class SingleInstance {
public:
    explicit SingleInstance(const QString& folder, const QString& name = QString::fromLatin1(kInstanceName));

    enum class State {
        Held,         // this process holds the lock
        OtherCopy,    // another copy holds it
        Unavailable,  // no lock file can be made there (a folder that cannot be written)
    };
    State acquire();
    QString lockPath() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace quorvel
