/*
 * Holds no state: three lookups by family number that have to agree with each other.
 * StaffFamilyRulesOf() decides which controls the editor offers, UserFlagToSave() turns the choice
 * made there into the stored number, and ShownUserFlag() turns that number back into a choice. A
 * change to how a family stores its mode therefore has to be made in both directions.
 */
#include "StaffEditRules.h"

#include <initializer_list>

namespace quorvel {

namespace {

QStringList Names(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QLatin1String(n);
    return out;
}

// The families whose stored number is the code itself. Saving and showing both ask here, so they
// cannot differ; family 11 also uses the code box but has a fixed value and is handled apart.
bool CodeFamily(int family)
{
    return family == 5 || family == 6 || family == 10 || family == 14;
}

}  // namespace

StaffFamilyRules StaffFamilyRulesOf(int family)
{
    StaffFamilyRules r;
    // Sets the four values that go with a list. Families that do not call it keep the struct's
    // defaults: no list key, 12 digits and the fingerprint page shown.
    const auto list = [&r](const char* key, int length, bool tab, int fingers) {
        r.listKey = QLatin1String(key);
        r.numberLength = length;
        r.fingerTab = tab;
        r.fingers = fingers;
    };
    switch (family) {
    case 0:
    case 1:
        r.disabled = Names({"Label20", "L_zh", "Label7", "L_kh"});
        list("L_bdfs.Items.Text1", 6, true, 2);
        break;
    case 2:
    case 15:
        r.disabled = Names({"Label20", "L_zh"});
        list("L_bdfs.Items.Text2", 6, true, 2);
        break;
    case 3: list("L_bdfs.Items.Text2", 6, true, 2); break;
    case 4:
    case 7: list("L_bdfs.Items.Text3", 6, false, 0); break;
    case 5:
    case 10:
        r.disabled = Names({"Label20", "L_zh"});
        r.codeBox = true;
        r.fingers = 10;
        break;
    case 6:
    case 14:
        r.codeBox = true;
        r.fingers = 10;
        break;
    case 8:
        r.disabled = Names({"Label7", "L_kh", "Label16", "L_yhlx", "Label18", "L_bdfs", "L_bdfs2"});
        list("L_bdfs.Items.Text4", 12, true, 2);
        r.firstTwoItems = true;
        break;
    case 9:
        r.disabled = Names({"Label16", "L_yhlx", "Label21", "L_mm", "L_bdfs2"});
        list("L_bdfs.Items.Text4", 12, true, 2);
        r.firstTwoItems = true;
        break;
    case 11:
        r.disabled = Names({"Label20", "L_zh", "L_bdfs", "L_bdfs2"});
        r.codeBox = true;
        r.bothShown = true;
        r.fixedCode = true;
        r.fingerGroup = false;
        r.fingers = 0;
        break;
    case 12:
        r.disabled = Names({"Label7", "L_kh", "Label20", "L_zh", "Label16", "L_yhlx", "Label18", "L_bdfs", "L_bdfs2"});
        list("L_bdfs.Items.Text1", 6, false, 0);
        break;
    case 13:
        r.disabled = Names({"Label7", "L_kh", "Label20", "L_zh", "Label18", "L_bdfs", "L_bdfs2"});
        list("L_bdfs.Items.Text1", 6, false, 0);
        break;
    default: break;
    }
    // Derived after the switch from the final fingerTab. Family 11 is excluded by number because
    // it keeps the page but has no fingers to enrol.
    r.seekReader = r.fingerTab && family != 11;
    return r;
}

std::optional<int> UserFlagToSave(int family, int listIndex, const QString& codeText)
{
    if (CodeFamily(family)) {
        bool ok = false;
        // Spaces around the code are ignored, so " 6 " gives 6; an empty or non-numeric text gives
        // nothing.
        const int code = codeText.trimmed().toInt(&ok);
        return ok ? std::optional<int>(code) : std::nullopt;
    }
    if (family == 11)
        return 6;
    // Family 8 and unknown numbers are left out and save nothing. The test family <= 4 also lets
    // negative numbers through, which the next line rejects.
    const bool listFamily = family <= 4 || family == 7 || family == 9 || family == 12 || family == 13 || family == 15;
    if (!listFamily || family < 0 || listIndex < 0)
        return std::nullopt;
    // List positions become stored values: item 1 of family 0 is stored as 2, item 2 of family 4
    // as 6, and item 1 of family 9 as 3.
    switch (family) {
    case 0:
    case 1: return listIndex * 2;
    case 4:
    case 7: return listIndex * 3;
    case 9: return listIndex == 1 ? 3 : 1;
    default: return listIndex;  // 2, 3, 15; 12 and 13 keep their disabled list at 0
    }
}

ShownVerify ShownUserFlag(int family, std::optional<int> stored, int listCount)
{
    ShownVerify s;
    if (CodeFamily(family) || family == 11) {
        s.code = true;
        s.codeText = stored ? QString::number(*stored) : QString();
        return s;
    }
    // With nothing stored the value counts as 0, which selects the first item in the list
    // families.
    const int v = stored.value_or(0);
    int index = -1;
    // Reverses the mapping of UserFlagToSave(). Integer division rounds down, so in family 0 a
    // stored 2 and a stored 3 both show item 1.
    switch (family) {
    case 0:
    case 1: index = v / 2; break;
    case 2:
    case 3:
    case 15: index = v; break;
    case 4:
    case 7: index = v / 3; break;
    case 9: index = v >= 3 ? 1 : 0; break;
    case 12:
    case 13: index = 0; break;
    default: s.changes = false; return s;
    }
    // A value with no matching item selects none: in family 2 a stored 5 with a list of 3 items
    // gives -1, which UserFlagToSave() in turn saves as nothing.
    s.listIndex = index >= 0 && index < listCount ? index : -1;
    return s;
}

}  // namespace quorvel
