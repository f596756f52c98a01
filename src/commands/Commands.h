#pragma once
// Every terminal command routine follows one pattern, written here once:
//   build the request from plain values, send it on the open link, accept the
//   reply only when it answers the command with status 0 and really holds every
//   byte that will be decoded, decode, write the routine's log line, return the
//   Boolean.
// The routines never open or close the link: the caller loads CurMachine,
// opens the link, runs one or more routines and closes it. Failures are
// reported by the log line and the result only.

#include "Frame.h"
#include "LinkError.h"
#include "Language.h"
#include "Operation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// A message text: its key in section "Message" of the language file and the
// built-in default (UTF-8).
struct MessageText {
    const char* key;
    const char* text;
};

// Why the last exchange failed; every failure writes the same failure text,
// this is for whoever needs to tell them apart.
enum class CommandFailure {
    None,
    NoReply,     // the link gave no checked reply (time-out, CRC, closed)
    WrongReply,  // the reply answers another command
    BadStatus,   // the reply's status is not 0
    ShortReply,  // the reply holds fewer data bytes than are decoded
    BadInput,    // a value that cannot be sent; nothing was sent
};

class CommandSession {
public:
    // monitoring: real-time monitoring is on, which silences a few texts.
    CommandSession(OperationContext& ctx, const Language& lang, bool monitoring = false);

    OperationContext& context() { return ctx_; }
    TerminalLink& link() { return ctx_.link(); }
    TMachineInfo& machine() { return ctx_.link().CurMachine; }
    const Language& language() const { return lang_; }
    bool monitoring() const { return monitoring_; }
    void setMonitoring(bool on) { monitoring_ = on; }

    struct Request {
        quint8 command = 0;
        QByteArray data;
        qsizetype minReplyData = 0;           // data bytes the routine decodes
        bool checkStatus = true;
        qsizetype replyCapacity = kFrameBufferSize;
        int replyCode = -1;  // the reply's command byte where it is not command + 0x80
    };

    // One exchange with the terminal addressed by machineSid. The reply's data
    // (at least minReplyData bytes) on success; nothing on failure, with
    // lastFailure() saying why.
    std::optional<QByteArray> exchange(qint64 machineSid, const Request& request);
    std::optional<QByteArray> exchange(qint64 machineSid, quint8 command, QByteArrayView data = {},
                                       qsizetype minReplyData = 0);

    // A page of a paged read: the request is sent again with its first data
    // byte (the mode) set to kPageAgain while a reply came back but could not
    // be taken, at most kPageSendings times in all; silence, a closed link or a
    // reply that answers wrongly end it at once.
    std::optional<QByteArray> exchangePage(qint64 machineSid, Request request);

    CommandFailure lastFailure() const { return failure_; }
    // The status byte of the last reply that answered its command (0 before
    // any), for routines that accept other statuses than 0.
    quint8 lastStatus() const { return status_; }
    // The whole reply frame of the last exchange, as the link delivered it
    // (empty when none came), for a routine that checks more than the link does.
    const QByteArray& lastReply() const { return reply_; }
    // For a routine that refuses its arguments before sending anything
    // (BadInput), or a reply it finds inconsistent on decoding (ShortReply).
    void refuse(CommandFailure why = CommandFailure::BadInput) { failure_ = why; }

    QString text(const MessageText& m) const;
    // The log line: "[yyyy-mm-dd hh:mm:ss]" + caption + text.
    void log(const QString& caption, const MessageText& m);
    // Writes the success or the failure text (a null one writes nothing) and returns ok.
    bool finish(bool ok, const QString& caption, const MessageText* success, const MessageText* failure);

private:
    OperationContext& ctx_;
    const Language& lang_;
    bool monitoring_ = false;
    CommandFailure failure_ = CommandFailure::None;
    quint8 status_ = 0;
    QByteArray reply_;
};

// The log text of a link that did not open: Msg42 "连接不到机器", or, when the
// system refused access to the USB device, a text that says so (the operator
// then knows to grant the rights instead of looking for a cable).
MessageText OpenFailureText(LinkError e);

// The mode bytes of a paged read (the first page, the next one, the last one
// again), and how often one page is sent at most.
inline constexpr quint8 kPageFirst = 0x01;
inline constexpr quint8 kPageNext = 0x00;
inline constexpr quint8 kPageAgain = 0x10;
inline constexpr int kPageSendings = 4;

// 24-bit and 32-bit big-endian fields of reply data; the caller has checked the length.
quint32 GetU24BE(const char* p);
// The entries of a page reply's data: byte 0 their count n, entry i from byte
// 1 + entrySize * i. Nothing when n is above `most` or the data is too short
// for n entries: the count is checked before anything is decoded.
std::optional<QList<QByteArrayView>> PageEntries(QByteArrayView data, int entrySize, int most);

// A big-endian field of 1 to 8 bytes (user ids take 5).
quint64 GetUBE(const uchar* p, int bytes);

}  // namespace quorvel
