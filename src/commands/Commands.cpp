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
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 16) | (quint32(u[1]) << 8) | quint32(u[2]);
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
    const QByteArray frame = BuildRequest(machineSid, request.command, request.data);
    if (frame.isEmpty()) {
        failure_ = CommandFailure::BadInput;
        return std::nullopt;
    }
    QByteArray reply;
    if (!link().SendCommand(frame, reply, request.replyCapacity)) {
        failure_ = CommandFailure::NoReply;
        return std::nullopt;
    }
    if (reply.size() < qsizetype(kReplyOverhead)
        || static_cast<quint8>(reply[kReplyCodeOffset]) != static_cast<quint8>(request.command + kReplyFlag)) {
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
