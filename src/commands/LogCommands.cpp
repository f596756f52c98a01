/*
 * Fetches one page of a terminal's operation log and turns it into entries. ReadMachineLogPage
 * does the exchange and passes the data to DecodeMachineLogData, where PageEntries splits the page
 * before a field is read.
 */
#include "LogCommands.h"

namespace quorvel {

std::optional<QList<MachineLogEntry>> DecodeMachineLogData(QByteArrayView data)
{
    const auto page = PageEntries(data, kMachineLogEntrySize, kMachineLogPageEntries);
    if (!page)
        return std::nullopt;
    QList<MachineLogEntry> entries;
    for (QByteArrayView bytes : *page) {
        const auto* e = reinterpret_cast<const uchar*>(bytes.data());
        MachineLogEntry entry;
        entry.UserId = GetUBE(e, 5);
        entry.Seconds = static_cast<quint32>(GetUBE(e + 5, 4));
        // A text that fills all 64 bytes has no 0 byte after it; the whole field is then the text.
        const QByteArrayView text(reinterpret_cast<const char*>(e + 9), kMachineLogTextSize);
        const qsizetype end = text.indexOf('\0');
        entry.Text = QString::fromUtf8(end < 0 ? text : text.first(end));
        entries << entry;
    }
    return entries;
}

std::optional<QList<MachineLogEntry>> ReadMachineLogPage(CommandSession& s, qint64 machineSid, bool first)
{
    CommandSession::Request r;
    r.command = 0x13;
    r.replyCode = kMachineLogReplyCode;
    r.data = QByteArray(2, char(0));
    r.data[0] = static_cast<char>(first ? kPageFirst : kPageNext);
    r.data[1] = static_cast<char>(kMachineLogPageEntries);
    r.minReplyData = 1;
    const auto data = s.exchangePage(machineSid, r);
    if (!data)
        return std::nullopt;
    // An exchange can succeed and still bring fewer entries than its count byte says; that case is
    // recorded as ShortReply.
    auto entries = DecodeMachineLogData(*data);
    if (!entries)
        s.refuse(CommandFailure::ShortReply);
    return entries;
}

}  // namespace quorvel
