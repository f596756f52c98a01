/*
 * Reads a terminal's counters, clears its records and counts or deletes its comparison pictures.
 * Three-byte counts are decoded with GetU24BE and written by ClearData, which serves both clearing
 * routines under different mode bytes. Values that cannot be sent are refused before any exchange,
 * leaving BadInput as the session's last failure. Output arguments change only after a valid
 * reply.
 */
#include "CountCommands.h"

namespace quorvel {

namespace {

constexpr MessageText kCountsFailed{"Msg119", "读取考勤机上的记录数信息失败"};
constexpr MessageText kRecordsCleared{"Msg116", "清除考勤记录成功"};
constexpr MessageText kClearFailed{"Msg117", "清除考勤记录失败"};
constexpr MessageText kImageCountFailed{"Msg179", "读取考勤机上的图像记录数失败"};

constexpr quint8 kClearRecords = 0x4E;
constexpr int kCounterCount = 6;

// The count goes out most significant byte first: 300 becomes 00 01 2C after the mode byte.
QByteArray ClearData(quint8 mode, quint32 count)
{
    QByteArray d;
    d.append(static_cast<char>(mode));
    d.append(static_cast<char>((count >> 16) & 0xFF));
    d.append(static_cast<char>((count >> 8) & 0xFF));
    d.append(static_cast<char>(count & 0xFF));
    return d;
}

}  // namespace

bool GetRecordCounts(CommandSession& s, const QString& caption, TerminalCounts& counts, qint64 machineSid)
{
    // Six counters of 3 bytes need 18 bytes, so the last read, at offset 15, stays inside the
    // reply.
    const auto data = s.exchange(machineSid, 0x3C, {}, 3 * kCounterCount);
    if (!data) {
        s.finish(false, caption, nullptr, s.monitoring() ? nullptr : &kCountsFailed);
        return false;
    }
    // The reply's order must match TerminalCounts::Index, since positions are copied straight
    // across.
    for (int i = 0; i < kCounterCount; ++i)
        counts.value[static_cast<std::size_t>(i)] = static_cast<qint32>(GetU24BE(data->constData() + 3 * i));
    return true;
}

bool ClearReadRecords(CommandSession& s, const QString&, qint32 count, qint64 machineSid)
{
    // A count that does not fit would tell the terminal a wrong number of
    // records was taken.
    if (count < 0 || count > kMaxClearCount) {
        s.refuse();
        return false;
    }
    // Zero needs its own mode byte; it must not use mode 0x00, which clears every record.
    const QByteArray data = count > 0 ? ClearData(0x02, static_cast<quint32>(count)) : ClearData(0x01, 0);
    return s.exchange(machineSid, kClearRecords, data).has_value();
}

bool ClearAllRecords(CommandSession& s, const QString& caption, qint64 machineSid)
{
    const bool ok = s.exchange(machineSid, kClearRecords, ClearData(0x00, 0)).has_value();
    // Monitoring silences only the success text here; a failure is still logged.
    return s.finish(ok, caption, s.monitoring() ? nullptr : &kRecordsCleared, &kClearFailed);
}

bool GetCompareImageCount(CommandSession& s, const QString& caption, qint32& count, qint64 machineSid)
{
    const auto data = s.exchange(machineSid, 0x2A, {}, 3);
    if (data)
        count = static_cast<qint32>(GetU24BE(data->constData()));
    return s.finish(data.has_value(), caption, nullptr, &kImageCountFailed);
}

std::optional<QByteArray> CompareImageKeyBytes(const QString& key)
{
    if (key.size() != 18)
        return std::nullopt;
    // Accepts either letter case and gives -1 for other characters, so one bad character rejects
    // the whole key.
    const auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        return -1;
    };
    QByteArray out;
    for (int i = 0; i < 9; ++i) {
        const int hi = digit(key.at(2 * i));
        const int lo = digit(key.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "1F" becomes 1 * 16 + 15 = 31.
        out.append(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

bool DeleteCompareImages(CommandSession& s, const QString&, const QString& key, qint64 machineSid)
{
    // kAllCompareImages takes the same path and becomes nine 0xFF bytes.
    const auto bytes = CompareImageKeyBytes(key);
    if (!bytes) {
        s.refuse();
        return false;
    }
    return s.exchange(machineSid, 0x2D, *bytes).has_value();
}

}  // namespace quorvel
