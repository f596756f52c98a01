#pragma once
// Which commands, staff-grid columns and ribbon tabs suit the kind of terminals
// in the terminal list (the device family).

#include <QStringList>

namespace quorvel {

struct FamilyCommandSet {
    QStringList hiddenCommands;  // hidden after the reset shows the family-dependent ones
    bool cardColumn = true;      // staff-grid card number
    bool fingerprints12 = true;  // fingerprints 1 and 2
    bool fingerprints3to10 = false;
    bool usbTab = true;
};

// The commands that every family first shows again.
const QStringList& FamilyResetCommands();

// The set for a family number; any value below 2 counts as the first row and a
// value past the table gives the reset state.
FamilyCommandSet FamilyCommandSetFor(int deviceType);

// Staff-grid column names: card number, fingerprints 1 and 2, fingerprints 3 to 10.
inline constexpr char kCardColumn[] = "cxGrid2DBTableView1Column2";
QStringList FingerprintColumns12();
QStringList FingerprintColumns3to10();

}  // namespace quorvel
