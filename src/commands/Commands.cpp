#include "Commands.h"

namespace quorvel {

MessageText OpenFailureText(LinkError e)
{
    if (e == LinkError::NoPermission)
        return {"MsgUsbAccess", "无权访问USB设备"};
    return {"Msg42", "连接不到机器"};
}

quint32 GetU24BE(const char* p)
{
    // Plain char may be signed, so bytes from 0x80 up would otherwise extend their sign into the
    // result.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 16) | (quint32(u[1]) << 8) | quint32(u[2]);
}

quint64 GetUBE(const uchar* p, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

std::optional<QList<QByteArrayView>> PageEntries(QByteArrayView data, int entrySize, int most)
{
    if (data.isEmpty())
        return std::nullopt;
    const int n = static_cast<quint8>(data[0]);
    // Three entries of 10 bytes need 31 bytes; extra bytes after them are ignored. A count of 0
    // gives an empty list, not a failure.
    if (n > most || data.size() < 1 + qsizetype(n) * entrySize)
        return std::nullopt;
    // The views point into the caller's buffer, which must outlive the list.
    QList<QByteArrayView> entries;
    entries.reserve(n);
    for (int i = 0; i < n; ++i)
        entries << data.sliced(1 + qsizetype(i) * entrySize, entrySize);
    return entries;
}

CommandSession::CommandSession(OperationContext& ctx, const Language& lang, bool monitoring)
    : ctx_(ctx), lang_(lang), monitoring_(monitoring)
{
}

std::optional<QByteArray> CommandSession::exchange(qint64 machineSid, quint8 command, QByteArrayView data,
                                                   qsizetype minReplyData)
{
    Request r;
    r.command = command;
    r.data = data.toByteArray();
    r.minReplyData = minReplyData;
    return exchange(machineSid, r);
}

std::optional<QByteArray> CommandSession::exchange(qint64 machineSid, const Request& request)
{
    status_ = 0;
    reply_.clear();
    const QByteArray frame = BuildRequest(machineSid, request.command, request.data);
    if (frame.isEmpty()) {
        failure_ = CommandFailure::BadInput;
        return std::nullopt;
    }
    QByteArray& reply = reply_;
    if (!link().SendCommand(frame, reply, request.replyCapacity)) {
        failure_ = CommandFailure::NoReply;
        return std::nullopt;
    }
    const quint8 code = request.replyCode >= 0 ? static_cast<quint8>(request.replyCode)
                                               : static_cast<quint8>(request.command + kReplyFlag);
    if (reply.size() < qsizetype(kReplyOverhead) || static_cast<quint8>(reply[kReplyCodeOffset]) != code) {
        failure_ = CommandFailure::WrongReply;
        return std::nullopt;
    }
    status_ = static_cast<quint8>(reply[kReplyStatusOffset]);
    if (request.checkStatus && reply[kReplyStatusOffset] != 0) {
        failure_ = CommandFailure::BadStatus;
        return std::nullopt;
    }
    // The link has checked the frame against its announced length; what the
    // routine decodes must lie inside the data the terminal really sent.
    const QByteArrayView data = ReplyData(reply);
    if (data.size() != ReplyDataLength(reply) || data.size() < request.minReplyData) {
        failure_ = CommandFailure::ShortReply;
        return std::nullopt;
    }
    failure_ = CommandFailure::None;
    return data.toByteArray();
}

std::optional<QByteArray> CommandSession::exchangePage(qint64 machineSid, Request request)
{
    for (int sending = 1;; ++sending) {
        if (auto data = exchange(machineSid, request))
            return data;
        // Both values belong to the exchange just made, so they must be read before another one.
        const bool again = failure_ == CommandFailure::NoReply && ReplyCameBack(link().lastError());
        if (!again || sending >= kPageSendings || request.data.isEmpty())
            return std::nullopt;
        // The request is this function's own copy, so the caller's mode byte stays as it was.
        request.data[0] = static_cast<char>(kPageAgain);
    }
}

QString CommandSession::text(const MessageText& m) const
{
    return lang_.message(QString::fromLatin1(m.key), QString::fromUtf8(m.text));
}

void CommandSession::log(const QString& caption, const MessageText& m)
{
    ctx_.log(caption, text(m));
}

bool CommandSession::finish(bool ok, const QString& caption, const MessageText* success, const MessageText* failure)
{
    const MessageText* m = ok ? success : failure;
    if (m)
        log(caption, *m);
    return ok;
}

}  // namespace quorvel
