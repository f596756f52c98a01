/*
 * Turns frames into lines of hex and appends them to one text file per day, with password bytes
 * starred out. The Write methods build the entry text, for frames through HexText(), which asks
 * PasswordMasks which bytes to hide; all of them end in append(), which alone touches the file and
 * does so under the mutex.
 */
#include "CommLog.h"

#include "DateTimeText.h"
#include "Frame.h"

#include <QFile>
#include <QFileInfo>

namespace quorvel {

void PasswordMasks::add(quint8 command, FrameDirection direction, Finder finder)
{
    // A second finder for the same code and direction replaces the first.
    finders_[{command, direction}] = std::move(finder);
}

QList<bool> PasswordMasks::masked(FrameDirection direction, QByteArrayView frame) const
{
    QList<bool> flags(frame.size(), false);
    // A frame too short to hold a command code cannot be matched to a finder, so nothing in it is
    // masked.
    if (frame.size() <= kReplyCodeOffset)
        return flags;
    quint8 code = static_cast<quint8>(frame[kReplyCodeOffset]);
    // A reply's code is its request's code plus the flag; taking it off gives the key used in
    // add().
    if (direction == FrameDirection::Reply)
        code = static_cast<quint8>(code - kReplyFlag);
    const auto it = finders_.find({code, direction});
    if (it == finders_.end() || !it->second)
        return flags;
    for (const MaskedBytes& m : it->second(frame)) {
        const qsizetype first = qMax<qsizetype>(0, m.first);
        // The end comes from the uncut start, so a range reaching in from before the frame keeps
        // its true end: first -2 with count 5 hides bytes 0 to 2. A negative count hides nothing.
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

QString CommLog::filePath(const QDateTime& at) const
{
    return folder_ + at.date().toString(QLatin1String(kDateFormat)) + QStringLiteral(".txt");
}

QString CommLog::HexText(FrameDirection direction, QByteArrayView frame) const
{
    static const char kHex[] = "0123456789ABCDEF";
    const QList<bool> hide = masks_.masked(direction, frame);
    QString s;
    s.reserve(frame.size() * 3);
    for (qsizetype i = 0; i < frame.size(); ++i) {
        const auto b = static_cast<quint8>(frame[i]);
        s += QLatin1Char(' ');
        if (hide[i]) {
            s += QLatin1String("**");
        } else {
            // High half first: 0x5E is written as " 5E".
            s += QLatin1Char(kHex[b >> 4]);
            s += QLatin1Char(kHex[b & 0x0F]);
        }
    }
    return s;
}

bool CommLog::WriteRequest(QByteArrayView frame)
{
    // Read once, so the time in the entry and the day of the file agree even around midnight.
    const QDateTime now = clock_();
    return append(now, now.time().toString(QLatin1String(kTimeFormat)) + QLatin1Char(' ') + HexText(FrameDirection::Request, frame));
}

bool CommLog::WriteReply(QByteArrayView frame)
{
    return append(clock_(), HexText(FrameDirection::Reply, frame));
}

bool CommLog::WriteCrcError(QByteArrayView frame)
{
    return append(clock_(), QStringLiteral("E:") + HexText(FrameDirection::Reply, frame));
}

bool CommLog::WriteCommLog(const QString& text)
{
    return append(clock_(), text);
}

bool CommLog::append(const QDateTime& at, const QString& text)
{
    const QByteArray bytes = text.toLatin1() + "\r\n\r\n";
    std::lock_guard<std::mutex> lock(mutex_);
    // The day's file stays open between entries; every entry is flushed at once,
    // and a file that was moved or deleted meanwhile is made anew.
    const QString path = filePath(at);
    // A new day changes the path, which closes the old file and opens the next.
    if (!file_ || openPath_ != path || !QFileInfo::exists(path)) {
        file_ = std::make_unique<QFile>(path);
        openPath_ = path;
        if (!file_->open(QIODevice::WriteOnly | QIODevice::Append)) {
            file_.reset();
            return false;
        }
    }
    const bool ok = file_->write(bytes) == bytes.size() && file_->flush();
    // Dropping the file after a short write or failed flush makes the next entry open it afresh.
    if (!ok)
        file_.reset();
    return ok;
}

}  // namespace quorvel
