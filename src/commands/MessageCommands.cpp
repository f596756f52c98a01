/*
 * Builds the data of the short-message commands and turns their replies into rows and text.
 * AddMessage takes the model and firmware version from the session's machine, so both must be set
 * before it is called; they choose the form that MessageRequestData writes. An index read gives
 * rows whose Message_id is the slot number that ReadMessage and DeleteMessage take. ReadMessage
 * tells the form by the reply's length and needs the model only to decode narrow text.
 */
#include "MessageCommands.h"

#include "ModelFeatures.h"
#include "TerminalText.h"

namespace quorvel {

namespace {

constexpr MessageText kIndexFailed{"Msg103", "读取消息索引失败"};
constexpr MessageText kIndexRead{"Msg104", "读取消息索引完成"};
constexpr MessageText kAddFailed{"Msg140", "增加消息失败"};
constexpr MessageText kAdded{"Msg141", "增加消息成功"};

constexpr int kNarrowFormFeature = 17;

TextRegime TextRegimeOf(const QString& model, int ansiCodePage)
{
    return ansiCodePage != 0 ? TerminalTextRegime(model, ansiCodePage) : TerminalTextRegime(model);
}

quint64 GetU40BE(QByteArrayView b)
{
    quint64 v = 0;
    for (int i = 0; i < 5; ++i)
        v = (v << 8) | static_cast<quint8>(b[i]);
    return v;
}

// The century is dropped here and DateText puts 20 in front, so only the years 2000 to 2099 read
// back unchanged. An invalid QDate gives three 0 bytes.
void PutDate(QByteArray& out, const QDate& d)
{
    out.append(static_cast<char>(d.year() % 100));
    out.append(static_cast<char>(d.month()));
    out.append(static_cast<char>(d.day()));
}

QString DateText(QByteArrayView b)
{
    // Each byte is padded to two digits: 24, 3, 7 become 2024-03-07.
    auto two = [&](int i) { return QString::number(static_cast<quint8>(b[i])).rightJustified(2, u'0'); };
    return QStringLiteral("20") + two(0) + u'-' + two(1) + u'-' + two(2);
}

}  // namespace

bool NarrowMessageForm(const QString& model, const QString& firmwareVersion)
{
    // The version may be empty, so its length is checked before the second character is read;
    // without feature 17 an empty version means the wide form.
    return HasModelFeature(model, kNarrowFormFeature) || (firmwareVersion.size() >= 2 && firmwareVersion.at(1) == u'1');
}

QByteArray MessageRequestData(const ShortMessage& m, const QString& model, const QString& firmwareVersion,
                              int ansiCodePage)
{
    QByteArray data;
    // Most significant byte first: staff number 258 gives 00 00 00 01 02. Bits above the fifth
    // byte would be lost, which is why AddMessage refuses such numbers beforehand.
    for (int shift = 32; shift >= 0; shift -= 8)
        data.append(static_cast<char>((m.userId >> shift) & 0xFF));
    PutDate(data, m.start);
    PutDate(data, m.end);
    if (NarrowMessageForm(model, firmwareVersion)) {
        QByteArray text = EncodeTerminalText(m.text, TextRegimeOf(model, ansiCodePage), kMessageTextBytes);
        // The field is filled up with 0 bytes so that the data is 59 bytes long whatever the
        // text's length.
        text.append(QByteArray(kMessageTextBytes - text.size(), '\0'));
        data += text;
    } else {
        data += EncodeWideField(m.text, kMessageTextChars);
    }
    return data;
}

QList<MemMessageRow> ParseMessages(const Language& lang, QByteArrayView indexData)
{
    const QString publicText = lang.message(QStringLiteral("Msg143"), QStringLiteral("公共消息"));
    const QString privateText = lang.message(QStringLiteral("Msg144"), QStringLiteral("私人消息"));
    QList<MemMessageRow> rows;
    // An incomplete entry at the end is left out: 25 bytes hold two slots.
    const qsizetype used = qMin<qsizetype>(kMessageSlots, indexData.size() / kMessageEntrySize);
    for (qsizetype slot = 0; slot < used; ++slot) {
        const QByteArrayView e = indexData.sliced(slot * kMessageEntrySize, kMessageEntrySize);
        if (e.first(5) == QByteArrayView("\xFF\xFF\xFF\xFF\xFF", 5))
            continue;
        MemMessageRow row;
        const quint64 user = GetU40BE(e);
        row.Ucode = QString::number(user);
        // The slot number, not the row's position: skipped empty slots still count, so the second
        // row may well have id 7.
        row.Message_id = static_cast<int>(slot);
        row.Message_SDate = DateText(e.sliced(5, 3));
        row.Message_EDate = DateText(e.sliced(8, 3));
        row.Message_Flag = user == 0 ? publicText : privateText;
        rows.append(row);
    }
    return rows;
}

bool ReadMessageIndex(CommandSession& s, const QString& caption, QList<MemMessageRow>& rows, qint64 machineSid)
{
    rows.clear();
    const auto data = s.exchange(machineSid, 0x58, {}, kMessageSlots * kMessageEntrySize);
    if (data)
        rows = ParseMessages(s.language(), *data);
    return s.finish(data.has_value(), caption, &kIndexRead, &kIndexFailed);
}

bool ReadMessage(CommandSession& s, const QString& caption, quint8 slot, QString& text, qint64 machineSid,
                 int ansiCodePage)
{
    Q_UNUSED(caption);
    text.clear();
    const auto data = s.exchange(machineSid, 0x56, QByteArray(1, static_cast<char>(slot)));
    if (!data)
        return false;
    // Only exactly 59 bytes mean the narrow form; the text is then everything after the 11-byte
    // entry.
    if (data->size() == kNarrowMessageSize) {
        text = DecodeTerminalText(QByteArrayView(*data).sliced(kMessageEntrySize),
                                  TextRegimeOf(s.machine().ModelName, ansiCodePage));
        return true;
    }
    // Anything but the narrow form must hold the whole wide form.
    if (data->size() < kWideMessageSize) {
        s.refuse(CommandFailure::ShortReply);
        return false;
    }
    text = DecodeWideField(QByteArrayView(*data).sliced(kMessageEntrySize, 2 * kMessageTextChars));
    return true;
}

bool AddMessage(CommandSession& s, const QString& caption, const ShortMessage& m, qint64 machineSid, int ansiCodePage)
{
    if (m.userId > kMaxMessageUserId) {
        s.refuse();
        return s.finish(false, caption, &kAdded, &kAddFailed);
    }
    const TMachineInfo& t = s.machine();
    const QByteArray data = MessageRequestData(m, t.ModelName, t.FirmwareVersion, ansiCodePage);
    return s.finish(s.exchange(machineSid, 0x57, data).has_value(), caption, &kAdded, &kAddFailed);
}

bool DeleteMessage(CommandSession& s, const QString& caption, quint8 slot, qint64 machineSid)
{
    Q_UNUSED(caption);
    return s.exchange(machineSid, 0x59, QByteArray(1, static_cast<char>(slot))).has_value();
}

}  // namespace quorvel
