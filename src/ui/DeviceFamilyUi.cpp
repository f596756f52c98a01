/*
 * Turns a device family number into the commands to hide and the staff-grid columns and USB tab to
 * show. The families live in one constant table; the lookup picks a row and unpacks it into a
 * FamilyCommandSet, whose defaults serve as the answer past the table's end. The hidden names are
 * meant to be applied after FamilyResetCommands has been shown again, so a row lists what to hide
 * and not what to show. The fingerprint column names are built from number ranges.
 */
#include "DeviceFamilyUi.h"

#include <array>

namespace quorvel {

namespace {

enum Columns { AsReset, CardHidden, Fp12Hidden, Fp3to10Shown };

// One family's row: hidden is a space-separated list of command names, so a name must not contain
// a space, and an empty string hides nothing.
struct Row {
    const char* hidden;
    Columns columns;
    bool usbTab;
};

// Families 0/1 (and below) through 15, one row each.
const std::array<Row, 15> kRows{{
    {"S_SetRing S_SetGroup S_Message S_Status S_OpenDoor S_Setlan S_AttPic S_DownLoadLog S_ListLog Set_GPRS", CardHidden, true},
    {"S_SetGroup S_Message S_Status S_AttPic S_DownLoadLog S_ListLog Set_GPRS", AsReset, true},
    {"", AsReset, true},
    {"S_DownFP S_Status S_AttPic S_DownLoadLog S_ListLog Set_GPRS", Fp12Hidden, true},
    {"S_SetGroup S_SetRing S_AttPic S_DownLoadLog S_ListLog Set_GPRS", Fp3to10Shown, true},
    {"S_DownLoadLog S_ListLog", Fp3to10Shown, true},
    {"S_SetRing S_SetGroup S_DownFP S_Status S_AttPic S_DownLoadLog S_ListLog Set_GPRS", Fp12Hidden, true},
    {"S_ClearMG S_Message S_SetRing S_SetGroup S_AttPic S_Status S_DownLoadLog S_ListLog Set_GPRS", AsReset, false},
    {"S_ClearMG S_Message S_SetRing S_AttPic S_Status S_DownLoadLog S_ListLog Set_GPRS", AsReset, false},
    {"S_SetGroup S_AttPic Set_GPRS", Fp3to10Shown, true},
    {"S_SetGroup S_AttPic S_UpFP S_DownFP S_SetRing S_DownLoadLog S_ListLog Set_GPRS", Fp12Hidden, true},
    {"S_MachineNumber S_Setlan S_OpenDoor S_Message S_ClearMG S_AttPic S_DownLoadLog S_ListLog Set_GPRS S_SetRing "
     "S_SetGroup S_Status U_Backup U_Restore",
     Fp12Hidden, true},
    {"S_OpenDoor S_Message S_ClearMG S_SetRing S_SetGroup S_Status S_AttPic S_DownLoadLog S_ListLog Set_GPRS", Fp12Hidden,
     false},
    {"S_AttPic Set_GPRS", Fp3to10Shown, true},
    {"S_SetGroup S_Message S_Status S_AttPic S_DownLoadLog S_ListLog", AsReset, true},
}};

// Both ends are included: numbered(16, 17) gives the names ending in Column16 and Column17.
QStringList numbered(int from, int to)
{
    QStringList names;
    for (int i = from; i <= to; ++i)
        names << QStringLiteral("cxGrid2DBTableView1Column%1").arg(i);
    return names;
}

}  // namespace

const QStringList& FamilyResetCommands()
{
    static const QStringList names{"S_MachineNumber", "S_Setlan",  "S_UnitInfo", "S_OpenDoor", "S_Message", "S_AttPic",
                                   "S_ClearMG",       "S_DownLoadLog", "S_ListLog", "Set_GPRS",  "S_SetRing", "S_SetGroup",
                                   "S_Status",        "U_Backup",  "U_Restore",  "S_DownFP",   "S_UpFP"};
    return names;
}

QStringList FingerprintColumns12()
{
    return numbered(16, 17);
}

QStringList FingerprintColumns3to10()
{
    return numbered(18, 25);
}

FamilyCommandSet FamilyCommandSetFor(int deviceType)
{
    FamilyCommandSet set;
    if (deviceType > 15)
        return set;
    // Families below 2 share row 0 and the others sit one below their number: 2 gives row 1 and 15
    // gives row 14, the last. Negative numbers also land on row 0, so the cast to size_t never
    // sees one.
    const Row& row = kRows[static_cast<size_t>(deviceType < 2 ? 0 : deviceType - 1)];
    set.hiddenCommands = QString::fromLatin1(row.hidden).split(u' ', Qt::SkipEmptyParts);
    // The enum values exclude one another, so a row departs from the reset state in at most one
    // way; Fp3to10Shown, for example, leaves the card number and fingerprints 1 and 2 on.
    set.cardColumn = row.columns != CardHidden;
    set.fingerprints12 = row.columns != Fp12Hidden;
    set.fingerprints3to10 = row.columns == Fp3to10Shown;
    set.usbTab = row.usbTab;
    return set;
}

}  // namespace quorvel
