/*
 * Carries bell times, door times and door groups between the dialogs' values and the texts of an
 * ini file. The loaders read key by key and give a missing or unreadable value a defined result.
 * The savers first gather the entries of their section and pass them to a single writeStrings
 * call, whose result they return. Numbers in keys count from 1, while the arrays and lists behind
 * them count from 0.
 */
#include "MachineInfoFile.h"

#include "ProgramDir.h"
#include "TextFormat.h"

#include <QDateTime>
#include <QDir>

namespace quorvel {

namespace {

const QString kRingSection = QStringLiteral("RingTime");

QString doorTimeSection(int n)
{
    return QStringLiteral("DoorTime") + QString::number(n);
}

QString doorGroupSection(int n)
{
    return QStringLiteral("DoorGroup") + QString::number(n);
}

// A time of day, alone or with a date before it.
std::optional<QTime> parseTime(const QString& text)
{
    // A format must match the whole text, so a text with a date in front fails here and goes on to
    // the second list. Single digits are accepted: "7:5" is 07:05.
    for (const char* format : {"H:m:s", "H:m"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    for (const char* format : {"yyyy-M-d H:m:s", "yyyy-M-d H:m", "yyyy/M/d H:m:s"}) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(format));
        if (dt.isValid())
            return dt.time();
    }
    return std::nullopt;
}

}  // namespace

QString MachineInfoPath()
{
    return FileInFolder(ProgramDir(), QStringLiteral("MachineInfo.dat"));
}

QString MachineInfoWriteError(const IniFile& file)
{
    return FormatTextV(QStringLiteral("无法保存设置文件 %s！"), QDir::toNativeSeparators(file.path()));
}

StoredBells LoadRingTimes(const IniFile& file)
{
    StoredBells stored;
    for (int n = 1; n <= kBellSlots; ++n) {
        const QString time = file.readString(kRingSection, QStringLiteral("RingTime%1").arg(n));
        const int mask = file.readInteger(kRingSection, QStringLiteral("RingWeek%1").arg(n), 0);
        // The first gap ends the list: with slots 1 and 2 filled and a mask of 0 in slot 3, two
        // rows are returned, the limit is 3, and a filled slot 4 is not read.
        if (time.isEmpty() || mask == 0) {
            stored.LoadedBellLimit = n;
            return stored;
        }
        stored.rows.append({time, mask});
    }
    // One past the last slot, which FirstFreeBellSlot turns into 0.
    stored.LoadedBellLimit = kBellSlots + 1;
    return stored;
}

bool SaveRingTimes(IniFile& file, const QList<BellRow>& rows)
{
    QList<IniFile::Entry> entries;
    for (int n = 1; n <= kBellSlots; ++n) {
        // Slots beyond the rows are written too, as an empty time and 0; otherwise entries of a
        // longer earlier list would come back on the next load.
        const bool listed = n <= rows.size();
        entries.append({kRingSection, QStringLiteral("RingTime%1").arg(n), listed ? rows[n - 1].time : QString()});
        entries.append({kRingSection, QStringLiteral("RingWeek%1").arg(n), QString::number(listed ? rows[n - 1].mask : 0)});
    }
    return file.writeStrings(entries);
}

std::array<std::optional<QTime>, 14> LoadDoorSection(const IniFile& file, int section)
{
    std::array<std::optional<QTime>, 14> times;
    const QString name = doorTimeSection(section);
    for (int d = 1; d <= 7; ++d) {
        for (int end = 0; end < 2; ++end) {
            const QString key = (end ? QStringLiteral("EndTime") : QStringLiteral("StartTime")) + QString::number(d);
            const QString text = file.readString(name, key);
            // Start and end alternate: day 1 takes places 0 and 1, day 7 takes 12 and 13.
            // SaveDoorSection uses the same order.
            times[static_cast<size_t>(2 * (d - 1) + end)] = text.isEmpty() ? QTime(0, 0) : parseTime(text);
        }
    }
    return times;
}

bool SaveDoorSection(IniFile& file, const DoorSection& section)
{
    QList<IniFile::Entry> entries;
    const QString name = doorTimeSection(section.number);
    for (int d = 1; d <= 7; ++d) {
        for (int end = 0; end < 2; ++end) {
            const QString key = (end ? QStringLiteral("EndTime") : QStringLiteral("StartTime")) + QString::number(d);
            const QTime& t = section.times[static_cast<size_t>(2 * (d - 1) + end)];
            // An invalid time gives an empty text, which LoadDoorSection reads back as 00:00:00.
            entries.append({name, key, t.toString(QStringLiteral("HH:mm:ss"))});
        }
    }
    return file.writeStrings(entries);
}

std::array<int, 4> LoadDoorGroup(const IniFile& file, int group)
{
    std::array<int, 4> places{};
    const QString name = doorGroupSection(group);
    for (int k = 1; k <= 4; ++k) {
        const QString text = file.readString(name, QStringLiteral("DoorTimeID%1").arg(k));
        int index = 0;
        // An empty text stays 0 and "5" gives 5, while "x" or a number above kDoorSections gives
        // -1. The range test comes after the parse because it needs the parsed index.
        if (!text.isEmpty() && !(IniFile::parseInteger(text, &index) && index >= 0 && index <= kDoorSections))
            index = -1;
        places[static_cast<size_t>(k - 1)] = index;
    }
    return places;
}

bool SaveDoorGroup(IniFile& file, const DoorGroup& group)
{
    QList<IniFile::Entry> entries;
    const QString name = doorGroupSection(group.number);
    for (int k = 1; k <= 4; ++k) {
        const int section = group.sections[static_cast<size_t>(k - 1)];
        // Both 0 and -1 are stored as an empty text, so a place without a selection loads as 0 the
        // next time.
        entries.append({name, QStringLiteral("DoorTimeID%1").arg(k), section > 0 ? QString::number(section) : QString()});
    }
    return file.writeStrings(entries);
}

}  // namespace quorvel
