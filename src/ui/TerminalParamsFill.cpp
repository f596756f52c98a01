/*
 * Moves terminal parameters between a terminal, the dialog's values and the stored section.
 * ReadTerminalParams runs a fixed series of commands over one link and collects raw blocks and
 * texts; FillFromTerminal later decodes them into the dialog's values. FillFromStored supplies the
 * same values from the ini file instead, and SaveTerminalParams writes them back. Throughout, 0xFF
 * bytes from a terminal mean "not given" and become an empty number or list index -1.
 */
#include "TerminalParamsFill.h"

#include "InfoCommands.h"

namespace quorvel {

namespace {

constexpr MessageText kNoLink{"Msg42", "连接不到机器"};
constexpr quint8 kNone = kNotGiven;
constexpr int kVerifyStored = 249;

// A byte that gives a number: nothing for 0xFF.
std::optional<int> numberOf(const QByteArray& b, int i)
{
    const auto v = static_cast<quint8>(b[i]);
    return v == kNone ? std::nullopt : std::optional<int>(v);
}

// A list index: 0xFF (and any index past the lists) selects nothing.
int indexOf(quint8 v)
{
    return v == kNone ? -1 : v;
}

int indexOf(const QByteArray& b, int i)
{
    return indexOf(static_cast<quint8>(b[i]));
}

// The size is tested first, so a short block is refused before its bytes are touched. The casts
// matter where char is signed: 0xFF would otherwise compare as -1 and pass as an hour. 23:59:59 is
// valid, 24:00:00 is not.
bool validTime(QByteArrayView b)
{
    return b.size() >= 3 && quint8(b[0]) < 24 && quint8(b[1]) < 60 && quint8(b[2]) < 60;
}

std::optional<int> storedNumber(const IniFile& ini, const char* key, int defaultValue)
{
    return ini.readInteger(QLatin1String(kParamSection), QLatin1String(key), defaultValue);
}

// No value becomes an empty string, so an empty field is also stored as empty.
QString text(const std::optional<int>& v)
{
    return v ? QString::number(*v) : QString();
}

}  // namespace

// 6:30:00 gives the bytes 06 1E 00 three times, nine in all. The arguments are not checked here.
QByteArray RestartBlockOf(int hour, int minute, int second)
{
    QByteArray b;
    for (int i = 0; i < 3; ++i) {
        b.append(static_cast<char>(hour));
        b.append(static_cast<char>(minute));
        b.append(static_cast<char>(second));
    }
    return b;
}

TerminalParamsRead ReadTerminalParams(OperationContext& ctx, BatchRowHost& rows, const BatchRow& row,
                                      const BatchEnv& env, int codePage)
{
    TerminalParamsRead r;
    const QString caption = row.row.caption();
    TerminalLink& link = ctx.link();
    CommandSession s(ctx, env.lang);
    bool opened = false;
    // The common exit for every failed step. It returns r with whatever earlier steps stored,
    // which is how card numbers survive a later failure. It closes the link only if OpenLink had
    // succeeded, and marks the row by key because its index may have changed meanwhile.
    const auto failed = [&] {
        ctx.log(caption, s.text(kNoLink));
        rows.markRow(row.key, false);
        link.ClearLinkBusy();
        if (opened)
            link.CloseLink();
        r.ok = false;
        return r;
    };
    if (!LoadMachineFromRow(link.CurMachine, row.row))
        return failed();
    const qint64 sid = link.CurMachine.ClientID;
    r.clientNumber = link.CurMachine.ClientNumber;
    if (!link.OpenLink())
        return failed();
    opened = true;

    QString model = row.row.ModelName;
    const bool modelRead = (env.readModel ? env.readModel : ReadModelCached)(s, caption, sid, model);
    // Comes before the check of modelRead, so a changed model name reaches the list even when the
    // step counts as failed.
    if (model != row.row.ModelName)
        rows.setRowColumn(row.key, ColModelName, model);
    if (!modelRead)
        return failed();
    if (!GetFirmwareVersion(s, caption, r.version, sid) || !GetAdvancedParams(s, caption, r.advanced, sid))
        return failed();

    const int family = env.deviceFamily;
    // A reference to the link's own machine record, not to the row, so the tests below see what
    // the earlier steps left there.
    const TMachineInfo& m = link.CurMachine;
    if (family == 8 && m.ModelName.contains(QLatin1String("X84"))) {
        QString password;
        if (!GetManagePassword(s, caption, password, sid))
            return failed();
        r.managePassword = password;
    }
    if (family == 9 && m.ModelName.contains(QLatin1String("X8K"))) {
        QString add, del;
        if (!GetCardNumbers(s, caption, add, del, sid))
            return failed();
        // Stored at once, before the steps that can still fail.
        r.cards = std::make_pair(add, del);
    }
    if (family == 2 || family == 3 || family == 4) {
        // A text comparison of the first five characters: "02.08" passes, while "02.07.15" is cut
        // to "02.07" and does not. For older firmware neither vendor nor vendorCleared is set, so
        // FillFromTerminal leaves the dialog's texts alone.
        if (m.FirmwareVersion.left(5) > QLatin1String("02.07")) {
            ExtendedInfo info;
            if (!ReadExtParamsCmd(s, caption, info, sid, codePage))
                return failed();
            r.vendor = info;
        }
    } else {
        // The other families neither read nor send these texts. (A model name
        // of at most 8 characters never holds "XJ884", "ZJ844" and "K944" at
        // once, so no model keeps them.)
        r.vendorCleared = true;
    }
    if (VerifyModeFamily(family) && family != 6) {
        QByteArray restart;
        // A terminal without a restart time keeps the dialog's; nothing is reported.
        if (ReadParamsCmd(s, restart, caption, sid) && validTime(restart))
            r.restart = restart;
    }
    // From here on nothing can fail, so ok is set only after every required step has passed; a
    // missing restart time does not count against it.
    link.CloseLink();
    r.ok = true;
    return r;
}

void FillFromTerminal(TerminalParamValues& v, const TerminalParamsRead& r, int family)
{
    // Card numbers read before a later step failed stay shown.
    if (r.cards) {
        v.addCard = r.cards->first;
        v.deleteCard = r.cards->second;
    }
    // The fixed offsets used below rely on these sizes; a shorter block leaves the remaining
    // values untouched.
    if (!r.ok || r.version.size() < kVersionBlockSize || r.advanced.size() < kAdvancedBlockSize)
        return;
    // Unlike the restart time, a password that was not read empties the field.
    v.managePassword = r.managePassword.value_or(QString());
    // There are three cases: texts that were read replace the dialog's and record which terminal
    // they came from, a family without texts empties them, and otherwise they stay as they are.
    if (r.vendor) {
        v.vendor = *r.vendor;
        v.vendorReadFrom = r.clientNumber;
        v.vendorEdited = false;
    } else if (r.vendorCleared) {
        v.vendor = {};
        v.vendorReadFrom.reset();
    }

    const QByteArray& b = r.version;
    v.sleepTime = numberOf(b, kBasicParamsOffset + 3);
    v.volume = numberOf(b, kBasicParamsOffset + 4);
    // One byte holds both formats, the date in the high four bits and the time in the low four:
    // 0x21 gives date format 2 and time format 1. 0xFF is tested first, since splitting it would
    // give index 15 twice.
    const auto formats = static_cast<quint8>(b[kBasicParamsOffset + 6]);
    v.dateFormat = formats == kNone ? -1 : formats >> 4;
    v.timeFormat = formats == kNone ? -1 : formats & 0x0F;

    const QByteArray& a = r.advanced;
    v.precision = indexOf(a, AdvPrecision);
    // Three bytes, highest first: 00 03 E8 is 1000. Here "not given" is all three bytes at 0xFF.
    const quint32 alarm = GetU24BE(a.constData() + AdvRecordAlarm);
    v.recordAlarm = alarm == 0xFFFFFF ? std::nullopt : std::optional<int>(static_cast<int>(alarm));
    v.repeatInterval = numberOf(a, AdvRepeatInterval);
    v.updateTemplates = indexOf(a, AdvUpdateTemplates);
    v.workCode = indexOf(a, AdvWorkCode);
    v.realTime = indexOf(a, AdvRealTime);
    v.ring = indexOf(a, AdvRing);
    v.wiegandMode = indexOf(a, AdvWiegandMode);
    v.wiegandHead = numberOf(a, AdvWiegandHead);
    v.lockDelay = numberOf(a, AdvLockDelay);
    if (const auto clock = ClockAdjustFromByte(static_cast<quint8>(a[AdvClockAdjust])))
        v.clockAdjust = clock;
    if (VerifyModeFamily(family)) {
        // Taken as the raw byte, without the mapping of 0xFF that indexOf does.
        v.verifyMode = static_cast<quint8>(a[AdvVerifyMode]);
        // Only the first of the three times is used, and it is repeated for the other two.
        if (r.restart)
            v.restartTime = RestartBlockOf(quint8((*r.restart)[0]), quint8((*r.restart)[1]), quint8((*r.restart)[2]));
    }
    v.doorSensorDelay = numberOf(a, AdvDoorSensorDelay);
}

// Values not set here, such as the language, the clock adjustment, the restart time and the vendor
// texts, keep what the dialog holds.
void FillFromStored(TerminalParamValues& v, const IniFile& ini, int family)
{
    v.sleepTime = storedNumber(ini, "SleepTime", 10);
    v.volume = storedNumber(ini, "Volume", 3);
    v.dateFormat = *storedNumber(ini, "DTFormat", 0);
    v.timeFormat = *storedNumber(ini, "TTFormat", 0);
    v.precision = *storedNumber(ini, "VerPrecision", 1);
    v.recordAlarm = storedNumber(ini, "RecordAlarm", 1000);
    v.repeatInterval = storedNumber(ini, "RepeatAtt", 5);
    v.workCode = *storedNumber(ini, "WorkCode", 0);
    v.realTime = *storedNumber(ini, "RealTime", 0);
    v.ring = *storedNumber(ini, "Ring", 0);
    v.updateTemplates = *storedNumber(ini, "UpdateFP", 1);
    v.wiegandMode = *storedNumber(ini, "WiegandMode", 0);
    // Kept as text; one that is not a number shows as an empty field.
    int head = 0;
    const QString headText = ini.readString(QLatin1String(kParamSection), QStringLiteral("WiegandHead"));
    // The parsed number is used only when parsing succeeds, so the initial 0 never stands in for
    // bad text.
    v.wiegandHead = IniFile::parseInteger(headText, &head) ? std::optional<int>(head) : std::nullopt;
    v.lockDelay = storedNumber(ini, "LockTime", 5);
    // An empty field sends no management password.
    v.managePassword.clear();
    if (VerifyModeFamily(family))
        v.verifyMode = kVerifyStored;
}

bool SaveTerminalParams(IniFile& ini, const TerminalParamValues& v)
{
    const QString section = QLatin1String(kParamSection);
    // All entries are collected first and handed over in one call, whose result is returned. The
    // management password, card numbers, vendor texts and restart time are not among them. A list
    // with nothing selected is stored as -1.
    QList<IniFile::Entry> entries;
    const auto put = [&](const char* key, const QString& value) {
        entries.append({section, QLatin1String(key), value});
    };
    const auto putInt = [&](const char* key, int value) { put(key, QString::number(value)); };
    put("SleepTime", text(v.sleepTime));
    put("Volume", text(v.volume));
    putInt("Language", v.language);
    putInt("DTFormat", v.dateFormat);
    putInt("TTFormat", v.timeFormat);
    putInt("VerPrecision", v.precision);
    put("RecordAlarm", text(v.recordAlarm));
    put("RepeatAtt", text(v.repeatInterval));
    putInt("WorkCode", v.workCode);
    putInt("RealTime", v.realTime);
    putInt("Ring", v.ring);
    putInt("UpdateFP", v.updateTemplates);
    putInt("WiegandMode", v.wiegandMode);
    put("WiegandHead", text(v.wiegandHead));
    put("LockTime", text(v.lockDelay));
    return ini.writeStrings(entries);
}

}  // namespace quorvel
