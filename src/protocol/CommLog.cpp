#include "CommLog.h"

#include "DateTimeText.h"
#include "Frame.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

void PasswordMasks::add(quint8 command, FrameDirection direction, Finder finder)
{
    finders_[{command, direction}] = std::move(finder);
}

QList<bool> PasswordMasks::masked(FrameDirection direction, QByteArrayView frame) const
{
    QList<bool> flags = hidden(direction, frame);
    if (flags.isEmpty())
        flags = QList<bool>(frame.size(), false);
    return flags;
}

QList<bool> PasswordMasks::hidden(FrameDirection direction, QByteArrayView frame) const
{
    if (frame.size() <= kReplyCodeOffset || finders_.empty())
        return {};
    quint8 code = static_cast<quint8>(frame[kReplyCodeOffset]);
    if (direction == FrameDirection::Reply)
        code = static_cast<quint8>(code - kReplyFlag);
    const auto it = finders_.find({code, direction});
    if (it == finders_.end() || !it->second)
        return {};
    QList<bool> flags(frame.size(), false);
    for (const MaskedBytes& m : it->second(frame)) {
        const qsizetype first = qMax<qsizetype>(0, m.first);
        const qsizetype end = qMin(frame.size(), m.first + qMax<qsizetype>(0, m.count));
        for (qsizetype i = first; i < end; ++i)
            flags[i] = true;
    }
    return flags;
}

CommLog::CommLog(QString folder, Clock clock)
    : folder_(std::move(folder)), clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    if (!folder_.endsWith(QLatin1Char('/')))
        folder_ += QLatin1Char('/');
}

CommLog::~CommLog()
{
    closeFile();
}

QString CommLog::filePath(const QDateTime& at) const
{
    return folder_ + at.date().toString(QLatin1String(kDateFormat)) + QStringLiteral(".txt");
}

void CommLog::appendHex(QByteArray& out, FrameDirection direction, QByteArrayView frame) const
{
    static const char kHex[] = "0123456789ABCDEF";
    const QList<bool> hide = masks_.hidden(direction, frame);
    const qsizetype start = out.size();
    out.resize(start + frame.size() * 3);
    char* p = out.data() + start;
    for (qsizetype i = 0; i < frame.size(); ++i) {
        const auto b = static_cast<quint8>(frame[i]);
        *p++ = ' ';
        if (!hide.isEmpty() && hide[i]) {
            *p++ = '*';
            *p++ = '*';
        } else {
            *p++ = kHex[b >> 4];
            *p++ = kHex[b & 0x0F];
        }
    }
}

QString CommLog::HexText(FrameDirection direction, QByteArrayView frame) const
{
    QByteArray out;
    appendHex(out, direction, frame);
    return QString::fromLatin1(out);
}

bool CommLog::WriteRequest(QByteArrayView frame)
{
    const QDateTime now = clock_();
    const QTime t = now.time();
    QByteArray entry;
    entry.reserve(9 + frame.size() * 3 + 4);
    const int parts[3] = {t.hour(), t.minute(), t.second()};
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            entry += ':';
        entry += char('0' + parts[i] / 10);
        entry += char('0' + parts[i] % 10);
    }
    entry += ' ';
    appendHex(entry, FrameDirection::Request, frame);
    return append(now.date(), entry);
}

bool CommLog::WriteReply(QByteArrayView frame)
{
    QByteArray entry;
    entry.reserve(frame.size() * 3 + 4);
    appendHex(entry, FrameDirection::Reply, frame);
    return append(clock_().date(), entry);
}

bool CommLog::WriteCrcError(QByteArrayView frame)
{
    QByteArray entry("E:");
    appendHex(entry, FrameDirection::Reply, frame);
    return append(clock_().date(), entry);
}

bool CommLog::WriteCommLog(const QString& text)
{
    QByteArray entry = text.toLatin1();
    return append(clock_().date(), entry);
}

void CommLog::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    openDay_ = {};
}

bool CommLog::append(const QDate& day, QByteArray& entry)
{
    entry += "\r\n\r\n";
    std::lock_guard<std::mutex> lock(mutex_);
    // A file removed or renamed since it was opened is made anew; looked for
    // a few times a second, not at every entry.
    if (fd_ >= 0 && day == openDay_ && checked_.hasExpired(kCommLogCheckMs)) {
        checked_.start();
        struct stat open {};
        struct stat named {};
        const QByteArray path = QFile::encodeName(openPath_);
        if (::fstat(fd_, &open) != 0 || open.st_nlink == 0 || ::stat(path.constData(), &named) != 0
            || quint64(named.st_dev) != openDevice_ || quint64(named.st_ino) != openInode_)
            closeFile();
    }
    if (fd_ < 0 || day != openDay_) {
        closeFile();
        openPath_ = folder_ + day.toString(QLatin1String(kDateFormat)) + QStringLiteral(".txt");
        const QByteArray path = QFile::encodeName(openPath_);
        fd_ = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            closeFile();
            return false;
        }
        openDay_ = day;
        openDevice_ = quint64(st.st_dev);
        openInode_ = quint64(st.st_ino);
        checked_.start();
    }
    const char* p = entry.constData();
    qsizetype left = entry.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closeFile();
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace quorvel
