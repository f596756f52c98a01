/*
 * Packs bells, door time sections and door groups into single-byte fields and sends each as one
 * exchange on the session. The list function calls the single-bell one slot by slot and writes one
 * log line for the whole run, while a section or a group is one request with its own line. The
 * model and firmware test sends nothing, and the senders here do not consult it, so that choice
 * stays with the caller.
 */
#include "BellDoorCommands.h"

namespace quorvel {

namespace {

constexpr MessageText kBellsFailed{"Msg7", "设置打铃时间失败"};
constexpr MessageText kBellsSet{"Msg8", "设置打铃时间成功"};
constexpr MessageText kSectionFailed{"Msg9", "设置开门时间段失败"};
constexpr MessageText kSectionSet{"Msg10", "设置开门时间段成功"};
constexpr MessageText kGroupFailed{"Msg11", "设置组失败"};
constexpr MessageText kGroupSet{"Msg12", "设置组成功"};

// The value of two characters of a time text; a blank before a digit is allowed.
bool TimePart(const QString& time, qsizetype at, int* value)
{
    // Text too short for the position gives an empty part, which toInt rejects. " 8:30" yields 8
    // and 30, but "8:30" fails because its first part is "8:".
    bool ok = false;
    *value = time.mid(at, 2).trimmed().toInt(&ok);
    return ok && *value >= 0;
}

void PutTime(QByteArray& out, const QTime& t)
{
    out.append(static_cast<char>(t.hour()));
    out.append(static_cast<char>(t.minute()));
}

}  // namespace

bool SetBell(CommandSession& s, const QString& caption, const BellEntry& bell, qint64 machineSid)
{
    Q_UNUSED(caption);
    int hour = 0;
    int minute = 0;
    if (!TimePart(bell.time, 0, &hour) || !TimePart(bell.time, 3, &minute)) {
        s.refuse();
        return false;
    }
    QByteArray data;
    data.append(static_cast<char>(bell.number));
    data.append(static_cast<char>(hour));
    data.append(static_cast<char>(minute));
    data.append(static_cast<char>(bell.mask));
    return s.exchange(machineSid, 0x55, data).has_value();
}

bool SetBells(CommandSession& s, const QString& caption, const QList<BellRow>& rows, int loadedBellLimit,
              qint64 machineSid)
{
    // With 3 rows and a loaded limit of 5, slots 4 and 5 are sent as cleared.
    const int last = qMin(kBellSlots, qMax<int>(static_cast<int>(rows.size()), loadedBellLimit));
    for (int number = 1; number <= last; ++number) {
        // Starts as the clearing entry; a row, where there is one, overwrites it.
        BellEntry bell{number, QStringLiteral("00:00"), 0};
        if (number <= rows.size()) {
            const BellRow& row = rows[number - 1];
            bell.time = row.time.left(5);
            bell.mask = row.mask;
        }
        // Slots already sent keep their new values when a later one fails.
        if (!SetBell(s, caption, bell, machineSid))
            return s.finish(false, caption, &kBellsSet, &kBellsFailed);
    }
    return s.finish(true, caption, &kBellsSet, &kBellsFailed);
}

bool SetDoorSection(CommandSession& s, const QString& caption, const DoorSection& section, qint64 machineSid)
{
    QByteArray data;
    data.append(static_cast<char>(section.number));
    for (const QTime& t : section.times)
        PutTime(data, t);
    return s.finish(s.exchange(machineSid, 0x51, data).has_value(), caption, &kSectionSet, &kSectionFailed);
}

bool SetDoorGroup(CommandSession& s, const QString& caption, const DoorGroup& group, qint64 machineSid)
{
    QByteArray data;
    data.append(static_cast<char>(group.number));
    for (int section : group.sections)
        data.append(static_cast<char>(section));
    return s.finish(s.exchange(machineSid, 0x53, data).has_value(), caption, &kGroupSet, &kGroupFailed);
}

bool DoorSectionsTaken(const QString& model, const QString& firmwareVersion)
{
    if (!model.contains(QLatin1String("X8")))
        return true;
    bool ok = false;
    // "V1.37" gives "1.37"; the first character is skipped whatever it is.
    double version = firmwareVersion.mid(1, 4).toDouble(&ok);
    if (!ok)
        version = 1.0;
    // 1.37 itself passes, whatever the rounding of its binary form.
    return version >= 1.37 - 1e-9;
}

}  // namespace quorvel
