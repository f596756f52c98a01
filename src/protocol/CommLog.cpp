#include "CommLog.h"

#include "DateTimeText.h"
#include "Frame.h"

#include <QFile>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

void PasswordMasks::add(quint8 command, FrameDirection direction, Finder finder)
{
    // A second finder for the same code and direction replaces the first.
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

CommLog::CommLog(QString folder, Clock clock) : folder_(std::move(folder)), clock_(std::move(clock))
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

CommLog::Stamp CommLog::stamp()
{
    Stamp s;
    int h = 0, m = 0, sec = 0;
    if (clock_) {
        const QDateTime now = clock_();
        s.day = now.date();
        const QTime t = now.time();
        h = t.hour();
        m = t.minute();
        sec = t.second();
    } else {
        // The local time of the system clock, worked out once a second: a
        // QDateTime of local time costs more than the entry's write.
        const time_t now = ::time(nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        if (now != stampSecond_) {
            tm local {};
            ::localtime_r(&now, &local);
            stampSecond_ = now;
            stampDay_ = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
            stampHms_[0] = local.tm_hour;
            stampHms_[1] = local.tm_min;
            stampHms_[2] = local.tm_sec;
        }
        s.day = stampDay_;
        h = stampHms_[0];
        m = stampHms_[1];
        sec = stampHms_[2];
    }
    const int parts[3] = {h, m, sec};
    for (int i = 0; i < 3; ++i) {
        s.hms[i * 3] = char('0' + parts[i] / 10 % 10);
        s.hms[i * 3 + 1] = char('0' + parts[i] % 10);
        if (i < 2)
            s.hms[i * 3 + 2] = ':';
    }
    return s;
}

bool CommLog::WriteRequest(QByteArrayView frame)
{
    const Stamp at = stamp();
    QByteArray entry;
    entry.reserve(9 + frame.size() * 3 + 4);
    entry.append(at.hms, 8);
    entry += ' ';
    appendHex(entry, FrameDirection::Request, frame);
    return append(at.day, entry);
}

bool CommLog::WriteReply(QByteArrayView frame)
{
    QByteArray entry;
    entry.reserve(frame.size() * 3 + 4);
    appendHex(entry, FrameDirection::Reply, frame);
    return append(stamp().day, entry);
}

bool CommLog::WriteCrcError(QByteArrayView frame)
{
    QByteArray entry("E:");
    appendHex(entry, FrameDirection::Reply, frame);
    return append(stamp().day, entry);
}

bool CommLog::WriteCommLog(const QString& text)
{
    QByteArray entry = text.toLatin1();
    return append(stamp().day, entry);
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
