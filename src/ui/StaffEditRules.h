#pragma once
// What the device family changes on the staff editor: the fields it disables,
// the length of the staff number, whether the fingerprint page shows and a
// reader is sought, how the verification mode is chosen (a list or the code
// box), how many fingers can be enrolled, and how the verification mode is
// kept in Userinfo.UserFlag.

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct StaffFamilyRules {
    QStringList disabled;      // object names of the fields and their captions
    int numberLength = 12;     // digits of the staff number
    bool fingerTab = true;     // TabSheet3 shown
    bool seekReader = true;    // a local fingerprint reader is looked for
    bool fingerGroup = true;   // GroupBox2 may be enabled
    bool codeBox = false;      // L_bdfs2 and its check-box panel stand for the list
    bool bothShown = false;    // the list stays visible beside the code box
    bool fixedCode = false;    // the code is always 6
    QString listKey;           // the language key of the list's items; empty: the designed list
    bool firstTwoItems = false;
    int fingers = 2;           // enrol buttons in use: 0, 2 or 10
};

StaffFamilyRules StaffFamilyRulesOf(int family);

// The UserFlag that Save writes: from the list's index or the code box's
// text, by family. Nothing leaves the column as it is: families that keep no
// verification mode, a list with no item chosen, an empty code.
std::optional<int> UserFlagToSave(int family, int listIndex, const QString& codeText);

// What the editor shows of a stored UserFlag (nothing for none).
struct ShownVerify {
    bool code = false;    // codeText is what the code box shows
    QString codeText;
    int listIndex = -1;   // the list's index; -1: none (nothing fits)
    bool changes = true;  // false: the family shows nothing of it
};
ShownVerify ShownUserFlag(int family, std::optional<int> stored, int listCount);

}  // namespace quorvel
