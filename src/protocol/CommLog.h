#pragma once
// The daily exchange log: Log/<yyyy-mm-dd>.txt in the program folder. The
// day's file stays open; each entry goes to it in one write, so nothing waits
// in the program. A file removed or renamed (rotated) meanwhile is noticed
// within kCommLogCheckMs and made anew. Entries:
//   request:   "HH:mm:ss" + " " + " XX" for every byte
//   reply:     " XX" for every byte of a reply that passed every check
//   CRC error: "E:" + " XX" for every byte of the reply
// each followed by CR LF and one more CR LF, so an empty line separates entries.
//
// Password and PIN bytes never reach the file: a mask, registered by command
// code and direction, names the bytes of a frame that carry them, and each is
// written as " **" so the entry keeps its length.

#include <QByteArrayView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace quorvel {

enum class FrameDirection { Request, Reply };

// How often the open file is checked against its path.
inline constexpr int kCommLogCheckMs = 250;

// Offsets [first, first + count) of frame bytes to hide.
struct MaskedBytes {
    qsizetype first = 0;
    qsizetype count = 0;
};

class PasswordMasks {
public:
    // Given the whole frame, says which of its bytes hold a password. The frame
    // may be short or malformed (a CRC-error entry); ranges outside it are cut.
    using Finder = std::function<QList<MaskedBytes>(QByteArrayView frame)>;

    // Requests are keyed by their command code, replies by the code of the
    // request they answer (reply code - 0x80).
    void add(quint8 command, FrameDirection direction, Finder finder);
    // One flag per frame byte: true for a byte to hide.
    QList<bool> masked(FrameDirection direction, QByteArrayView frame) const;
    // The same, empty when nothing of the frame is hidden.
    QList<bool> hidden(FrameDirection direction, QByteArrayView frame) const;

private:
    std::map<std::pair<quint8, FrameDirection>, Finder> finders_;
};

class CommLog {
public:
    using Clock = std::function<QDateTime()>;

    // folder: the Log folder (ProgramDir() + "Log"). The clock gives local
    // time; without one, the system's local time.
    explicit CommLog(QString folder, Clock clock = {});
    ~CommLog();
    CommLog(const CommLog&) = delete;
    CommLog& operator=(const CommLog&) = delete;

    // Each returns false when the file could not be opened or written.
    bool WriteRequest(QByteArrayView frame);
    bool WriteReply(QByteArrayView frame);
    bool WriteCrcError(QByteArrayView frame);
    // Appends one entry of the given text.
    bool WriteCommLog(const QString& text);

    PasswordMasks& masks() { return masks_; }
    const QString& folder() const { return folder_; }
    // The file an entry written at the given time goes to.
    QString filePath(const QDateTime& at) const;
    // The text of a frame's bytes as the log writes them: " XX" each, masks applied.
    QString HexText(FrameDirection direction, QByteArrayView frame) const;

private:
    struct Stamp {
        QDate day;
        char hms[8];  // HH:mm:ss
    };
    Stamp stamp();
    bool append(const QDate& day, QByteArray& entry);
    void appendHex(QByteArray& out, FrameDirection direction, QByteArrayView frame) const;
    void closeFile();

    QString folder_;
    Clock clock_;
    PasswordMasks masks_;
    std::mutex mutex_;  // keeps entries whole and in order
    int fd_ = -1;
    QDate openDay_;
    QString openPath_;
    quint64 openDevice_ = 0;
    quint64 openInode_ = 0;
    QElapsedTimer checked_;  // since the open file was last checked against its path
    qint64 stampSecond_ = -1;
    QDate stampDay_;
    int stampHms_[3] = {0, 0, 0};
};

}  // namespace quorvel
