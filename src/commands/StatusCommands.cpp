/*
 * Converts the automatic status switch and the status texts between memory and the terminal's byte
 * layouts, and exchanges them through the session. Each setter builds its data with a separate
 * function that sends nothing, and the outcome goes through the session's finish with the message
 * pair of that command. For the texts, the terminal's model and firmware version choose the layout
 * when writing, while the length of the reply tells it when reading.
 */
#include "StatusCommands.h"

#include "ModelFeatures.h"

namespace quorvel {

namespace {

constexpr MessageText kSwitchSetFailed{"Msg172", "设置考勤状态切换失败"};
constexpr MessageText kSwitchSet{"Msg173", "设置考勤状态切换成功"};
constexpr MessageText kSwitchGetFailed{"Msg174", "获取考勤状态切换设置失败"};
constexpr MessageText kSwitchGot{"Msg175", "获取考勤状态切换设置成功"};
constexpr MessageText kListGetFailed{"Msg166", "获取终端状态列表失败"};
constexpr MessageText kListSetFailed{"Msg170", "设置终端状态列表失败"};
constexpr MessageText kListSet{"Msg171", "设置终端状态列表成功"};

constexpr int kFeatureNarrowList = 17;
constexpr qsizetype kWideEntryBytes = 2 * kStatusTextBytes;

// The number counts from 1 and the status from 0, so 16 is a valid number but not a valid status.
// The times of the days are not looked at.
bool EntryInRange(const StatusSwitchEntry& e)
{
    return e.number >= 1 && e.number <= kSwitchEntries && e.status >= 0 && e.status < kStatusCount;
}

}  // namespace

// A valid entry always gives 30 bytes: 1 for the number, 7 * 4 for the days and 1 for the status.
// An empty array can therefore serve as the sign of refusal.
QByteArray StatusSwitchData(const StatusSwitchEntry& e)
{
    if (!EntryInRange(e))
        return {};
    QByteArray data;
    data.append(char(e.number));
    for (const StatusSwitchDay& d : e.days) {
        data.append(char(d.startHour));
        data.append(char(d.startMinute));
        data.append(char(d.endHour));
        data.append(char(d.endMinute));
    }
    data.append(char(e.status));
    return data;
}

bool SetStatusSwitch(CommandSession& s, const QString& caption, const StatusSwitchEntry& e, qint64 machineSid)
{
    const QByteArray data = StatusSwitchData(e);
    if (data.isEmpty()) {
        s.refuse();
        return s.finish(false, caption, &kSwitchSet, &kSwitchSetFailed);
    }
    CommandSession::Request r;
    r.command = 0x21;
    r.data = data;
    r.replyCapacity = kSmallBufferSize;
    return s.finish(s.exchange(machineSid, r).has_value(), caption, &kSwitchSet, &kSwitchSetFailed);
}

bool GetStatusSwitch(CommandSession& s, const QString& caption, int number, StatusSwitchEntry& out,
                     qint64 machineSid)
{
    if (number < 1 || number > kSwitchEntries) {
        s.refuse();
        return s.finish(false, caption, &kSwitchGot, &kSwitchGetFailed);
    }
    CommandSession::Request r;
    r.command = 0x20;
    r.data = QByteArray(1, char(number));
    // The reads below go up to byte 28 without a check of their own and rely on this minimum of 29
    // bytes.
    r.minReplyData = kSwitchReplySize;
    r.replyCapacity = kSmallBufferSize;
    const auto data = s.exchange(machineSid, r);
    if (data) {
        const auto* b = reinterpret_cast<const quint8*>(data->constData());
        out.number = number;
        // Day d starts at byte 4 * d, so the last day takes bytes 24 to 27 and the status follows
        // at 28. On a failed exchange `out` is left untouched.
        for (int d = 0; d < 7; ++d)
            out.days[size_t(d)] = {b[4 * d], b[4 * d + 1], b[4 * d + 2], b[4 * d + 3]};
        out.status = b[28];
    }
    return s.finish(data.has_value(), caption, &kSwitchGot, &kSwitchGetFailed);
}

StatusListForm StatusListFormFor(const QString& model, const QString& firmwareVersion)
{
    // The model feature decides first; the version counts only without it. A version shorter than
    // two characters, an empty one included, gives the wide form.
    if (HasModelFeature(model, kFeatureNarrowList))
        return StatusListForm::Narrow;
    return firmwareVersion.size() >= 2 && firmwareVersion[1] == QLatin1Char('1') ? StatusListForm::Narrow
                                                                                 : StatusListForm::Wide;
}

bool StatusTextCustomised(const QString& text, int index)
{
    // The text "3" is not customised for status 3 but is for status 4.
    return !text.isEmpty() && text != QString::number(index);
}

// Gaps are counted in: with only statuses 0 and 5 customised the result is 6, and entries 1 to 4
// go out as zeros.
int StatusListCount(const StatusTexts& texts)
{
    int count = 0;
    for (int i = 0; i < kStatusCount; ++i) {
        if (StatusTextCustomised(texts[size_t(i)], i))
            count = i + 1;
    }
    return count;
}

QByteArray StatusListData(const StatusTexts& texts, StatusListForm form, TextRegime regime)
{
    const bool narrow = form == StatusListForm::Narrow;
    QByteArray data(narrow ? kStatusListBlockSize : kStatusListWideSize, char(0));
    for (int i = 0; i < kStatusCount; ++i) {
        const QString& text = texts[size_t(i)];
        if (!StatusTextCustomised(text, i))
            continue;
        const QByteArray bytes = narrow ? EncodeTerminalText(text, regime, kStatusTextBytes)
                                        : EncodeWideField(FitAnsiBytes(text, kStatusTextBytes), int(kStatusTextBytes));
        // The 1 skips the count byte. Status 3 starts at byte 31 in the narrow form and at 61 in
        // the wide one.
        const qsizetype at = 1 + i * (narrow ? kStatusTextBytes : kWideEntryBytes);
        // Replacing just as many bytes as are put in keeps the block's length, and a shorter text
        // keeps the zeros behind it as padding.
        data.replace(at, bytes.size(), bytes);
    }
    data[0] = char(StatusListCount(texts));
    return data;
}

bool SetStatusList(CommandSession& s, const QString& caption, const StatusTexts& texts, qint64 machineSid)
{
    const TMachineInfo& m = s.machine();
    // Form and text regime both come from the session's current machine, so its model and version
    // must be filled in before this call.
    const QByteArray data =
        StatusListData(texts, StatusListFormFor(m.ModelName, m.FirmwareVersion), TerminalTextRegime(m.ModelName));
    return s.finish(s.exchange(machineSid, 0x71, data).has_value(), caption, &kListSet, &kListSetFailed);
}

bool GetStatusList(CommandSession& s, const QString& caption, QByteArray& block, qint64 machineSid)
{
    const auto data = s.exchange(machineSid, 0x70);
    if (data && data->size() == kStatusListBlockSize) {
        block = *data;
        return true;
    }
    if (!data || data->size() != kStatusListWideSize) {
        // A list of any other length is not one of the two forms; nothing is taken from it.
        if (data)
            s.refuse(CommandFailure::ShortReply);
        return s.finish(false, caption, nullptr, &kListGetFailed);
    }
    // A wide reply is rebuilt in the narrow layout, so that callers handle one block size only.
    QByteArray out(kStatusListBlockSize, char(0));
    out[0] = data->at(0);
    for (int i = 0; i < kStatusCount; ++i) {
        const QString text = DecodeWideField(QByteArrayView(*data).sliced(1 + i * kWideEntryBytes, kWideEntryBytes));
        // The tenth byte of an entry is always 0 in this form.
        const QByteArray bytes = EncodeTerminalText(text, TextRegime::Ansi, kStatusTextBytes - 1);
        // Entries shrink from 20 to 10 bytes: status 2 is read from byte 41 and written at byte
        // 21.
        out.replace(1 + i * kStatusTextBytes, bytes.size(), bytes);
    }
    // The caller's block is assigned only once the whole list is converted; every failure leaves
    // it as it was.
    block = out;
    return true;
}

}  // namespace quorvel
