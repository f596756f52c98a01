/*
 * Reads and writes a terminal's settings: the basic and advanced parameter blocks, the restart
 * block, the management password or cards, and the vendor texts. The pure functions turn form
 * values into bytes and back, the command functions send or fetch one block each, and
 * SetTerminalParams runs the writing ones in a fixed order chosen by family, model and firmware
 * version. FF in a field means that no value is given. The family passed when the advanced block
 * is built must be the one passed when it is sent, since it decides which setting a shared byte
 * carries.
 */
#include "ParameterCommands.h"

#include "CodePage.h"
#include "PackedCode.h"
#include "VerifyMode.h"

#include <limits>

namespace quorvel {

namespace {

constexpr MessageText kBasicFailed{"Msg13", "设置考勤机高级参数失败"};
constexpr MessageText kParamsFailed{"Msg13", "设置考勤机参数失败"};
constexpr MessageText kParamsSet{"Msg14", "设置考勤机参数成功"};
constexpr MessageText kReadFailed{"Msg46", "获取终端参数失败"};
constexpr MessageText kManageReadFailed{"Msg165", "获取终端型号失败"};
constexpr MessageText kManageSetFailed{"Msg170", "设置终端状态列表失败"};
constexpr MessageText kManageSet{"Msg171", "设置终端状态列表成功"};

constexpr quint8 kSetBasic = 0x31;
constexpr quint8 kGetAdvanced = 0x32;
constexpr quint8 kSetAdvanced = 0x33;
constexpr quint8 kReadRestart = 0x14;
constexpr quint8 kWriteRestart = 0x15;
constexpr quint8 kGetManage = 0x1C;
constexpr quint8 kSetManage = 0x1D;
constexpr quint8 kReadVendor = 0x7A;
constexpr quint8 kWriteVendor = 0x7B;

constexpr qsizetype kManageRequestSize = 13;
constexpr qsizetype kCardReplySize = 8;
constexpr qsizetype kNameUnits = 25;
constexpr qsizetype kAddressUnits = 50;
constexpr qsizetype kTaxBytes = 15;
constexpr qsizetype kAddressOffset = 50;
constexpr qsizetype kTaxOffset = 150;

constexpr int kMaxSleep = 250;
constexpr int kMaxVolume = 5;
constexpr int kMaxLockDelay = 15;
constexpr int kMaxRecordAlarm = 5000;
constexpr int kMaxRepeat = 250;
constexpr int kMaxClockAdjust = 60;

char byteOf(int v)
{
    return static_cast<char>(v & 0xFF);
}

// A numeric field: FF when empty, else held to 0..max.
char bounded(const std::optional<int>& v, int max)
{
    // The largest maximum passed in is 250, so a given value never comes out as FF.
    return v ? byteOf(qBound(0, *v, max)) : char(kNotGiven);
}

// Keeps the low 8 bits without holding the value to a range: 256 is sent as 0, and 255 is the same
// byte as an empty field.
char lowByte(const std::optional<int>& v)
{
    return v ? byteOf(*v) : char(kNotGiven);
}

// Nothing for an empty text, for anything but digits and for numbers above 4294967295. Leading
// zeros are accepted: 007 gives 7.
std::optional<quint32> cardNumber(const QString& text)
{
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok);
    if (!ok || n > std::numeric_limits<quint32>::max())
        return std::nullopt;
    // Only digits: no sign, blank or other notation reaches the terminal.
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return static_cast<quint32>(n);
}

// The longest start of the text whose bytes in the code page fit max, cut
// between characters.
QByteArray cutToBytes(const QString& text, qsizetype max, int codePage)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is converted as one character, because neither half has a meaning in a
        // code page by itself.
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray one = WideToAnsiCP(static_cast<unsigned>(codePage), text.mid(i, len));
        // A character that converts to nothing ends the text here, just as one that no longer fits
        // does.
        if (one.isEmpty() || out.size() + one.size() > max)
            break;
        out += one;
        i += len;
    }
    return out;
}

void putWide(QByteArray& data, qsizetype offset, qsizetype units, const QString& text)
{
    // Writes each UTF-16 unit high byte first, so U+4E2D becomes 4E 2D. Units beyond the text are
    // not touched: the caller must have filled the field with 0 bytes, which wideText takes as the
    // end. The data must already be long enough for the whole field.
    for (qsizetype i = 0; i < text.size() && i < units; ++i) {
        const char16_t u = text.at(i).unicode();
        data[offset + 2 * i] = byteOf(u >> 8);
        data[offset + 2 * i + 1] = byteOf(u);
    }
}

QString wideText(QByteArrayView field)
{
    QString out;
    for (qsizetype i = 0; i + 1 < field.size(); i += 2) {
        const char16_t u = static_cast<char16_t>((quint8(field[i]) << 8) | quint8(field[i + 1]));
        if (u == 0)
            break;
        out += QChar(u);
    }
    return out;
}

bool contains(const QString& model, const char* part)
{
    return model.contains(QLatin1String(part));
}

}  // namespace

// The families whose shared byte in the advanced block carries the verify mode; for the others it
// carries the door sensor delay. SetTerminalParams also uses it to decide who gets the restart
// block.
bool VerifyModeFamily(int family)
{
    return family == 5 || family == 6 || family == 10 || family == 11 || family == 14;
}

quint8 ClockAdjustByte(std::optional<int> minutes)
{
    if (!minutes)
        return kNotGiven;
    const int m = qBound(-kMaxClockAdjust, *minutes, kMaxClockAdjust);
    // Sign and magnitude, not two's complement: 5 gives 05, -5 gives 0x80 + 5 = 85, and -90 is
    // first held to -60 and gives BC.
    return static_cast<quint8>(m >= 0 ? m : 0x80 - m);
}

// The reverse of ClockAdjustByte. Bytes it does not produce from a given value give nothing: 3D to
// 80, where 80 would be a negative zero, and BD to FF, which includes the byte for no value.
std::optional<int> ClockAdjustFromByte(quint8 b)
{
    if (b < 0x3D)
        return b;
    if (b >= 0x81 && b <= 0xBC)
        return -(b - 0x80);
    return std::nullopt;
}

// Eight bytes: the packed password (3), sleep time, volume, FF, the two formats in one byte, FF.
// Nothing when EncodePackedCode cannot pack the password, so that no partly valid block is sent.
std::optional<QByteArray> BasicParamsOf(const TerminalParamValues& v)
{
    const auto password = EncodePackedCode(v.managePassword);
    if (!password)
        return std::nullopt;
    QByteArray b = *password;
    b.append(bounded(v.sleepTime, kMaxSleep));
    b.append(bounded(v.volume, kMaxVolume));
    b.append(char(kNotGiven));
    // A list without a selection is taken as its first item.
    const int date = v.dateFormat < 0 ? 0 : v.dateFormat;
    const int time = v.timeFormat < 0 ? 0 : v.timeFormat;
    // Date format in the high nibble, time format in the low one: formats 2 and 1 give 21.
    b.append(byteOf(((date & 0x0F) << 4) | (time & 0x0F)));
    b.append(char(kNotGiven));
    return b;
}

QByteArray AdvancedBlockOf(const TerminalParamValues& v, int family)
{
    // Starting from FF makes every byte not set below count as not given, among them the three
    // alarm bytes when recordAlarm is empty.
    QByteArray b(kAdvancedBlockSize, char(kNotGiven));
    b[AdvPrecision] = byteOf(v.precision);
    b[AdvWiegandHead] = lowByte(v.wiegandHead);
    b[AdvWiegandMode] = byteOf(v.wiegandMode);
    b[AdvWorkCode] = byteOf(v.workCode);
    b[AdvRealTime] = byteOf(v.realTime);
    b[AdvUpdateTemplates] = byteOf(v.updateTemplates);
    b[AdvRing] = byteOf(v.ring);
    b[AdvLockDelay] = bounded(v.lockDelay, kMaxLockDelay);
    if (v.recordAlarm) {
        const int n = qBound(0, *v.recordAlarm, kMaxRecordAlarm);
        // Three bytes, most significant first: 5000 becomes 00 13 88.
        b[AdvRecordAlarm] = byteOf(n >> 16);
        b[AdvRecordAlarm + 1] = byteOf(n >> 8);
        b[AdvRecordAlarm + 2] = byteOf(n);
    }
    b[AdvRepeatInterval] = bounded(v.repeatInterval, kMaxRepeat);
    // Only the slot the family uses is filled and the other stays FF; SetAdvancedParams makes the
    // same choice when it fills the shared byte.
    if (VerifyModeFamily(family))
        b[AdvVerifyMode] = lowByte(v.verifyMode);
    else
        b[AdvDoorSensorDelay] = lowByte(v.doorSensorDelay);
    b[AdvClockAdjust] = static_cast<char>(ClockAdjustByte(v.clockAdjust));
    return b;
}

bool SetBasicParams(CommandSession& s, const QString&, const QByteArray& versionBlock, qint64 machineSid)
{
    if (versionBlock.size() < kBasicParamsOffset + kBasicParamsSize) {
        s.refuse();
        return false;
    }
    // Only the basic parameters are cut out of the version block, so the bytes in front of them do
    // not reach the terminal. The command wants two more bytes after them, sent as FF.
    const QByteArray data = versionBlock.mid(kBasicParamsOffset, kBasicParamsSize) + QByteArray(2, char(kNotGiven));
    return s.exchange(machineSid, kSetBasic, data).has_value();
}

bool GetAdvancedParams(CommandSession& s, const QString& caption, QByteArray& block, qint64 machineSid)
{
    const auto data = s.exchange(machineSid, kGetAdvanced, {}, kAdvancedBlockSize);
    if (!data)
        return s.finish(false, caption, nullptr, &kReadFailed);
    QByteArray b = data->left(kAdvancedBlockSize);
    // The terminal sends one byte for two settings, and which one it means depends on the family,
    // unknown here. Both slots are therefore filled and the caller reads the one that fits. As a
    // verify mode 0 is replaced by kVerifyAll; as a door sensor delay it stays 0. The caller's
    // block changes only on success.
    const char shared = b[AdvVerifyMode];
    b[AdvVerifyMode] = shared == 0 ? static_cast<char>(kVerifyAll) : shared;
    b[AdvDoorSensorDelay] = shared;
    block = b;
    return true;
}

bool SetAdvancedParams(CommandSession& s, const QString&, const QByteArray& block, qint64 machineSid, int family)
{
    if (block.size() < kAdvancedBlockSize) {
        s.refuse();
        return false;
    }
    QByteArray data = block.left(kAdvancedBlockSize);
    // With a family other than the one given to AdvancedBlockOf, this would pick the slot left at
    // FF and the setting would go out as not given.
    data[AdvVerifyMode] = VerifyModeFamily(family) ? block[AdvVerifyMode] : block[AdvDoorSensorDelay];
    data[13] = char(kNotGiven);
    return s.exchange(machineSid, kSetAdvanced, data).has_value();
}

// On failure the block keeps its former content, and no log line is written here; the same holds
// for the log in WriteParamsCmd.
bool ReadParamsCmd(CommandSession& s, QByteArray& block, const QString&, qint64 machineSid)
{
    const auto data = s.exchange(machineSid, kReadRestart, {}, kRestartBlockSize);
    if (data)
        block = data->left(kRestartBlockSize);
    return data.has_value();
}

bool WriteParamsCmd(CommandSession& s, const QByteArray& block, const QString&, qint64 machineSid)
{
    // The block is sent whole, so its size must match exactly; a longer one is refused too, not
    // cut.
    if (block.size() != kRestartBlockSize) {
        s.refuse();
        return false;
    }
    return s.exchange(machineSid, kWriteRestart, block).has_value();
}

// The text is replaced only on success. A reply whose first byte is FF is a success with an empty
// text: the terminal has no password.
bool GetManagePassword(CommandSession& s, const QString& caption, QString& text, qint64 machineSid)
{
    const auto data = s.exchange(machineSid, kGetManage, {}, kPackedCodeSize);
    if (data)
        text = DecodePackedCode(QByteArrayView(*data).first(kPackedCodeSize));
    return s.finish(data.has_value(), caption, nullptr, &kManageReadFailed);
}

bool SetManagePassword(CommandSession& s, const QString& caption, const QString& text, qint64 machineSid)
{
    const auto code = EncodePackedCode(text);
    if (!code) {
        s.refuse();
        return s.finish(false, caption, &kManageSet, &kManageSetFailed);
    }
    // 3 code bytes and 10 bytes of FF make the same 13-byte request that CardNumbersData builds
    // for the cards.
    const QByteArray data = *code + QByteArray(kManageRequestSize - kPackedCodeSize, char(kNotGiven));
    return s.finish(s.exchange(machineSid, kSetManage, data).has_value(), caption, &kManageSet, &kManageSetFailed);
}

bool GetCardNumbers(CommandSession& s, const QString& caption, QString& addCard, QString& deleteCard,
                    qint64 machineSid)
{
    // The same command as GetManagePassword, but the reply is read as two 4-byte numbers, most
    // significant byte first, and its status is not checked. The caller must know which meaning
    // the terminal gives it.
    CommandSession::Request r;
    r.command = kGetManage;
    r.minReplyData = kCardReplySize;
    r.checkStatus = false;
    const auto data = s.exchange(machineSid, r);
    if (data) {
        addCard = QString::number(GetU32BE(data->constData()));
        deleteCard = QString::number(GetU32BE(data->constData() + 4));
    }
    return s.finish(data.has_value(), caption, nullptr, &kManageReadFailed);
}

// The add card, the delete card, four bytes of FF and a flag byte. An empty text is sent as FF FF
// FF FF; a text that is not a card number makes the whole result nothing, so one bad card stops
// both.
std::optional<QByteArray> CardNumbersData(const QString& addCard, const QString& deleteCard)
{
    QByteArray data;
    for (const QString& text : {addCard, deleteCard}) {
        if (text.isEmpty()) {
            data.append(QByteArray(4, char(kNotGiven)));
            continue;
        }
        const auto n = cardNumber(text);
        if (!n)
            return std::nullopt;
        PutU32BE(data, *n);
    }
    data.append(QByteArray(4, char(kNotGiven)));
    // As the terminals were given it: the first byte of each number decides.
    const int flag = (data[0] != 0 ? 1 : 0) + (data[4] != 0 ? 2 : 0);
    data.append(byteOf(flag));
    return data;
}

bool SetCardNumbers(CommandSession& s, const QString& caption, const QString& addCard, const QString& deleteCard,
                    qint64 machineSid)
{
    const auto data = CardNumbersData(addCard, deleteCard);
    if (!data) {
        s.refuse();
        return s.finish(false, caption, &kManageSet, &kManageSetFailed);
    }
    CommandSession::Request r;
    r.command = kSetManage;
    r.data = *data;
    r.checkStatus = false;
    return s.finish(s.exchange(machineSid, r).has_value(), caption, &kManageSet, &kManageSetFailed);
}

// The name fills bytes 0 to 49, the address 50 to 149 and the tax number 150 to 164. The first two
// are UTF-16, the tax number stays in the code page.
QByteArray ExtendedInfoData(const ExtendedInfo& info, int codePage)
{
    const auto cp = static_cast<unsigned>(codePage);
    QByteArray data(kExtendedRequestSize, 0);
    // The limit of 25 is counted in code page bytes before the text is widened again, so where a
    // character takes two bytes only 12 of them fit the name.
    putWide(data, 0, kNameUnits, AnsiToWideCP(cp, cutToBytes(info.VendorName, kNameUnits, codePage)));
    putWide(data, kAddressOffset, kAddressUnits,
            AnsiToWideCP(cp, cutToBytes(info.VendorAddress, kAddressUnits, codePage)));
    const QByteArray tax = cutToBytes(info.VendorTaxNumber, kTaxBytes, codePage);
    // Replaces exactly as many bytes as it inserts, so the request keeps its size and a short tax
    // number ends at a 0 byte.
    data.replace(kTaxOffset, tax.size(), tax);
    return data;
}

bool ReadExtParamsCmd(CommandSession& s, const QString&, ExtendedInfo& info, qint64 machineSid, int codePage)
{
    const auto data = s.exchange(machineSid, kReadVendor, {}, kExtendedInfoSize);
    if (!data)
        return false;
    const QByteArrayView d(*data);
    info.VendorName = wideText(d.sliced(0, 2 * kNameUnits));
    info.VendorAddress = wideText(d.sliced(kAddressOffset, 2 * kAddressUnits));
    QByteArrayView tax = d.sliced(kTaxOffset, kTaxBytes);
    // A tax number that fills all 15 bytes has no 0 byte and is taken whole.
    if (const qsizetype end = tax.indexOf('\0'); end >= 0)
        tax = tax.first(end);
    info.VendorTaxNumber = AnsiToWideCP(static_cast<unsigned>(codePage), tax.toByteArray());
    return true;
}

bool WriteExtParamsCmd(CommandSession& s, const ExtendedInfo& info, const QString& caption, qint64 machineSid,
                       int codePage)
{
    const bool ok = s.exchange(machineSid, kWriteVendor, ExtendedInfoData(info, codePage)).has_value();
    return s.finish(ok, caption, &kManageSet, &kManageSetFailed);
}

// Writes the settings step by step and stops at the first failure. Steps already done stay in the
// terminal, stored is not called and no success is logged. The steps for the password, the cards
// and the vendor texts also log their own result, so a failure there leaves two lines.
bool SetTerminalParams(CommandSession& s, const TerminalParamValues& v, int family, const QString& caption,
                       qint64 machineSid, const std::function<void()>& stored)
{
    const auto fail = [&](const MessageText& m) { return s.finish(false, caption, nullptr, &m); };
    const TMachineInfo& m = s.machine();

    const auto basic = BasicParamsOf(v);
    // A version block in form only: SetBasicParams reads nothing but the basic parameters, so the
    // rest may stay 0.
    QByteArray version(kBasicParamsOffset + kBasicParamsSize, 0);
    if (!basic) {
        s.refuse();
        return fail(kBasicFailed);
    }
    version.replace(kBasicParamsOffset, kBasicParamsSize, *basic);
    if (!SetBasicParams(s, caption, version, machineSid))
        return fail(kBasicFailed);

    const QByteArray advanced = AdvancedBlockOf(v, family);
    // Families 5, 10, 11 and 14 get the restart block first; restartTime must have exactly the
    // block's size, or WriteParamsCmd refuses it and the whole run ends here.
    if (VerifyModeFamily(family) && family != 6 && !WriteParamsCmd(s, v.restartTime, caption, machineSid))
        return fail(kParamsFailed);
    if (!SetAdvancedParams(s, caption, advanced, machineSid, family))
        return fail(kParamsFailed);

    // These models take the password through the management command as well, besides the copy in
    // the basic parameters.
    if (family == 8 && contains(m.ModelName, "X84") && !SetManagePassword(s, caption, v.managePassword, machineSid))
        return fail(kParamsFailed);
    if (family == 9 && contains(m.ModelName, "X8K")
        && !SetCardNumbers(s, caption, v.addCard, v.deleteCard, machineSid))
        return fail(kParamsFailed);

    const bool vendorFamily = family == 2 || family == 3 || family == 4;
    // The vendor texts are sent only if the user edited them or they were read from this same
    // terminal; otherwise texts belonging to another terminal, or never read, would overwrite its
    // own.
    const bool textsKnown = v.vendorEdited || (v.vendorReadFrom && *v.vendorReadFrom == m.ClientNumber);
    // The first two characters are compared as text: 02 and 10 pass, 01 does not, and an empty
    // version sorts before 02 and skips the step.
    if (vendorFamily && textsKnown && m.FirmwareVersion.left(2) >= QLatin1String("02")
        && !WriteExtParamsCmd(s, v.vendor, caption, machineSid, v.codePage))
        return fail(kParamsFailed);

    // Runs only after every step has succeeded, and before the success line; an empty function is
    // allowed.
    if (stored)
        stored();
    s.log(caption, kParamsSet);
    return true;
}

// Registers which bytes of a frame hold passwords or card numbers, by command and direction. The
// version block needs an entry because the basic parameters begin with the packed password.
void RegisterParameterMasks(PasswordMasks& masks)
{
    // Frame offsets: a request's data starts at byte 8, a reply's (after its status) at byte 9.
    constexpr qsizetype request = 8;
    constexpr qsizetype reply = kReplyDataOffset;
    const auto at = [](qsizetype first, qsizetype count) {
        // Captured by value, since the returned function outlives the arguments of this call.
        return [first, count](QByteArrayView) { return QList<MaskedBytes>{{first, count}}; };
    };
    // The version block's reply carries the basic parameters at data bytes 8..15.
    masks.add(0x30, FrameDirection::Reply, at(reply + 8, kPackedCodeSize));
    masks.add(kSetBasic, FrameDirection::Request, at(request, kPackedCodeSize));
    // The password (family 8) or the two management cards (family 9).
    masks.add(kGetManage, FrameDirection::Reply, at(reply, kCardReplySize));
    // Eight bytes cover both uses of the command: the 3-byte password and the two 4-byte cards.
    masks.add(kSetManage, FrameDirection::Request, at(request, kCardReplySize));
}

}  // namespace quorvel
