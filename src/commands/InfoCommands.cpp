/*
 * Reads a terminal's model, firmware version, numbers and serial text, and writes its number.
 * Model and version are stored in the session's machine record, and the record time setting is
 * worked out from both, so the model must be fetched before the version. The cached variants take
 * a value from the terminal's cache row without an exchange when it is there, and otherwise read
 * it and fill the row. The remaining routines hand their text to the caller and leave the machine
 * record alone.
 */
#include "InfoCommands.h"

#include "TerminalTime.h"

namespace quorvel {

namespace {

constexpr MessageText kModelFailed{"Msg165", "获取终端型号失败"};
constexpr MessageText kParamsFailed{"Msg46", "获取终端参数失败"};
constexpr MessageText kInfoFailed{"Msg139", "获取终端信息失败！"};
constexpr MessageText kSidFailed{"Msg191", "设置机器号失败！"};
constexpr MessageText kSidSet{"Msg192", "设置机器号成功！"};

constexpr qsizetype kModelNameSize = 8;
constexpr qsizetype kSerialTextSize = 16;
constexpr qsizetype kFirmwareTextSize = 8;

// Bytes up to the first 0 byte, one character each, within the first `most`
// bytes of what the reply really holds: a terminal may answer with the text
// and its 0 alone.
QString TextUpToZero(QByteArrayView bytes, qsizetype most)
{
    // Without a 0 byte the whole field is the text; bytes after the first 0 are dropped.
    const QByteArrayView field = bytes.first(qMin(bytes.size(), most));
    const qsizetype end = field.indexOf('\0');
    return QString::fromLatin1(end < 0 ? field : field.first(end));
}

void TakeVersion(TMachineInfo& m, QByteArrayView block)
{
    m.FirmwareVersion = QString::fromLatin1(block.first(qMin(block.size(), kFirmwareTextSize)));
    // Uses ModelName as it stands now; a later change of model does not recompute this.
    m.RecTimeSeconds = RecTimeSecondsFor(m.ModelName, block);
}

void ForgetVersion(TMachineInfo& m)
{
    m.FirmwareVersion.clear();
    // An empty block makes the result depend on the model alone, not on an earlier terminal's
    // version.
    m.RecTimeSeconds = RecTimeSecondsFor(m.ModelName, {});
}

bool ReadSid(CommandSession& s, quint8 command, const QString& caption, QString& text, qint64 machineSid)
{
    // Four bytes are demanded because GetU32BE reads that many; on failure the text keeps its old
    // value.
    const auto data = s.exchange(machineSid, command, {}, 4);
    if (data)
        text = QString::number(GetU32BE(data->constData()));
    return s.finish(data.has_value(), caption, nullptr, &kInfoFailed);
}

bool WriteSid(CommandSession& s, quint8 command, const QString& caption, qint64 currentSid, qint64 newSid)
{
    // Only the low 32 bits would travel: a larger number would give the
    // terminal another number than the one asked for.
    if (newSid < 0 || newSid > 0xFFFFFFFFLL) {
        s.refuse();
        return s.finish(false, caption, &kSidSet, &kSidFailed);
    }
    QByteArray data;
    PutU32BE(data, static_cast<quint32>(newSid));
    return s.finish(s.exchange(currentSid, command, data).has_value(), caption, &kSidSet, &kSidFailed);
}

}  // namespace

// Latin-1 maps each byte to one character, so VersionCacheBytes restores exactly the bytes stored
// here, even those above 0x7F.
QString VersionCacheText(QByteArrayView block)
{
    return QString::fromLatin1(block.first(qMin(block.size(), kCachedVersionSize)));
}

QByteArray VersionCacheBytes(const QString& text)
{
    return text.left(kCachedVersionSize).toLatin1();
}

bool GetModelName(CommandSession& s, const QString& caption, qint64 machineSid)
{
    const auto data = s.exchange(machineSid, 0x48, {}, 1);
    TMachineInfo& m = s.machine();
    if (data) {
        m.ModelName = TextUpToZero(*data, kModelNameSize);
        m.UseTemplate1 = false;
    } else {
        // The capability tests must not go by an earlier terminal's model.
        m.ModelName.clear();
    }
    return s.finish(data.has_value(), caption, nullptr, &kModelFailed);
}

bool GetModelCached(CommandSession& s, TerminalCache& row, const QString& caption, qint64 machineSid)
{
    // An empty model means not cached yet. If the terminal itself answers with an empty name, the
    // row stays empty and the next call asks again.
    if (!row.model.isEmpty()) {
        s.machine().ModelName = row.model;
        return true;
    }
    if (!GetModelName(s, caption, machineSid))
        return false;
    row.model = s.machine().ModelName;
    return true;
}

bool GetFirmwareVersion(CommandSession& s, const QString& caption, QByteArray& block, qint64 machineSid)
{
    // The size demanded must cover offset 17, the highest one read below.
    const auto data = s.exchange(machineSid, 0x30, {}, kVersionBlockSize);
    TMachineInfo& m = s.machine();
    if (!data) {
        ForgetVersion(m);
        return s.finish(false, caption, nullptr, &kParamsFailed);
    }
    // Rearranges the reply: bytes 0 to 7, then byte 17 as two upper-case hex digits, then bytes 8
    // to 15, 18 bytes in all. A byte 17 of 0x0A becomes "0A"; byte 16 is left out.
    QByteArray b = data->left(8);
    b += QByteArray::number(static_cast<quint8>(data->at(17)), 16).rightJustified(2, '0').toUpper();
    b += data->mid(8, 8);
    block = b;
    TakeVersion(m, block);
    return true;
}

bool GetFirmwareCached(CommandSession& s, TerminalCache& row, const QString& caption, QByteArray& block,
                       qint64 machineSid)
{
    if (!row.version.isEmpty()) {
        const QByteArray cached = VersionCacheBytes(row.version);
        // Padding with zeros gives the block its full size before the cached bytes are laid over
        // its start. Bytes beyond the cached part keep what the caller passed in.
        if (block.size() < kVersionBlockSize)
            block.append(QByteArray(kVersionBlockSize - block.size(), '\0'));
        block.replace(0, cached.size(), cached);
        TakeVersion(s.machine(), block.first(kCachedVersionSize));
        return true;
    }
    if (!GetFirmwareVersion(s, caption, block, machineSid))
        return false;
    // Stored only after a successful read, so a failure is not cached.
    row.version = VersionCacheText(block);
    return true;
}

bool GetMachineSID(CommandSession& s, const QString& caption, QString& text, qint64 machineSid)
{
    return ReadSid(s, 0x46, caption, text, machineSid);
}

bool GetMachineSIDEx(CommandSession& s, const QString& caption, QString& text, qint64 machineSid)
{
    return ReadSid(s, 0x74, caption, text, machineSid);
}

// The request is addressed to the current number. The machine record is not updated with the new
// one, so later calls must be given it by the caller.
bool SetMachineSID(CommandSession& s, const QString& caption, qint64 currentSid, qint64 newSid)
{
    return WriteSid(s, 0x47, caption, currentSid, newSid);
}

bool SetMachineSIDEx(CommandSession& s, const QString& caption, qint64 currentSid, qint64 newSid)
{
    return WriteSid(s, 0x75, caption, currentSid, newSid);
}

bool GetSerialText(CommandSession& s, const QString& caption, QString& text, qint64 machineSid)
{
    // A lone 0 byte is a valid, empty serial text; a reply with no data at all is a failure.
    const auto data = s.exchange(machineSid, 0x24, {}, 1);
    if (data)
        text = TextUpToZero(*data, kSerialTextSize);
    return s.finish(data.has_value(), caption, nullptr, &kInfoFailed);
}

}  // namespace quorvel
