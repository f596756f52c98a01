/*
 * Decides from a terminal's model text whether it has a numbered feature and which device family
 * it belongs to. Each feature is a switch case built on the small matching helpers, while the
 * family comes from an ordered table of name parts. UpdateDeviceFamily lets DetectDeviceFamily
 * reduce the whole list to one family, with DeviceFamilyOf judging the contacted rows. Settings
 * are touched only when that result is known and new.
 */
#include "ModelFeatures.h"

#include <initializer_list>

namespace quorvel {

namespace {

bool Equals(const QString& m, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        if (m == QLatin1String(n))
            return true;
    }
    return false;
}

bool Contains(const QString& m, std::initializer_list<const char*> parts)
{
    for (const char* p : parts) {
        if (m.contains(QLatin1String(p)))
            return true;
    }
    return false;
}

bool StartsWith(const QString& m, char c)
{
    return !m.isEmpty() && m[0] == QLatin1Char(c);
}

bool IsZk(const QString& m)
{
    return Equals(m, {"ZK7444", "ZK9444"});
}

// Shared by features 1 and 9, which differ only in whether XJ-K models count: "XJ-K20" has feature
// 1 but not feature 9.
bool Feature1Core(const QString& m, bool withXjK)
{
    return Equals(m, {"XJ844", "ZJ844", "ZK7444", "ZK9444"}) || Contains(m, {"X24", "QY94", "QW94", "XJ-L", "XJ-J"})
        || (withXjK && m.contains(QLatin1String("XJ-K"))) || StartsWith(m, 'J');
}

}  // namespace

bool HasModelFeature(const QString& m, int feature)
{
    switch (feature) {
    case 1: return Feature1Core(m, true);
    // Features 2, 5 and 16 are defined by exclusion, so an empty or unknown name has them.
    case 2:
        return !(Contains(m, {"QY", "QW", "X8K", "X8G", "XJ-"}) || StartsWith(m, 'J')
                 || Equals(m, {"ZK7444", "ZK9444", "NDNG7444"}));
    case 3: return Contains(m, {"ZJ", "QW", "XJ-J", "J744", "J3J"});
    // Not the exact opposite of feature 5: "XJ-U" must be the whole name here but just a part
    // there, so "XJ-U-P" has neither.
    case 4: return StartsWith(m, 'K') || m.contains(QLatin1String("XJ-R")) || Equals(m, {"XJ-U_JF", "XJ-U"});
    case 5: return !(StartsWith(m, 'K') || Contains(m, {"XJ-R", "XJ-U"}) || m == QLatin1String("NDNG7444"));
    case 6: return StartsWith(m, 'J') || IsZk(m);
    case 7: return StartsWith(m, 'J') && !m.contains(QLatin1String("J744"));
    case 8: return Equals(m, {"ZK7444", "ZK9444", "NDNG7444"});
    case 9: return Feature1Core(m, false);
    case 10:
        return Equals(m, {"XJ844", "ZJ844", "ZK7444", "ZK9444"})
            || Contains(m, {"X24", "QY94", "QW94", "XJ-L", "XJ-J", "X8", "J8"});
    case 11: return StartsWith(m, 'J') || Equals(m, {"ZK7444", "ZK9444", "NDNG7444"});
    case 12: return Contains(m, {"QY94", "QW94", "X24+"});
    case 13: return Equals(m, {"J3", "J9", "J8"});
    case 14: return Equals(m, {"J3", "J9", "J8", "ZK7444", "ZK9444", "NDNG7444"});
    case 15: return Equals(m, {"ZK7444", "ZK9444", "J9"}) || Contains(m, {"X24", "XJ-L"});
    case 16: return !(m == QLatin1String("NDNG7444") || m.contains(QLatin1String("X8")));
    case 17: return Equals(m, {"J3", "J9", "J8", "ZK7444", "ZK9444", "NDNG7444"}) || m.contains(QLatin1String("X8"));
    default: return false;
    }
}

int DeviceFamilyOf(const FamilyRow& row)
{
    if (row.deviceType == QLatin1String("1"))
        return kFaceFamily;
    // The version prefix outranks the model, so the table is not consulted for such a row.
    if (row.version.startsWith(QLatin1String("U9")))
        return 15;
    const QString& m = row.model;
    struct Rule {
        const char* parts[6];  // unused entries are null
        int family;
    };
    // Rules are tried from the top and the first match wins, so a longer part must stand above a
    // shorter one it contains. With "J3" above "J3J", a J3J model would get 5 instead of 11; "X84"
    // and "X8" depend on order in the same way.
    static const Rule kRules[] = {
        {{"XJ-U-P", "XJ-U-KGP", "XJ-U-JFP", "XJ-R-P", "XJ-R-KGP", "XJ-R-JFP"}, 1},
        {{"XJ-K"}, 2},
        {{"XJ-L", "QY", "X24"}, 3},
        {{"XJ-J", "QW"}, 4},
        {{"J744"}, 7},
        {{"J3J"}, 11},
        {{"J3"}, 5},
        {{"ZK"}, 6},
        {{"X84"}, 8},
        {{"X8"}, 9},
        {{"J9"}, 10},
        {{"NDNG7444"}, 13},
        {{"J8"}, 14},
        {{"H8"}, 9},
    };
    for (const Rule& r : kRules) {
        for (const char* p : r.parts) {
            // The null test skips unused entries, which would otherwise act as empty patterns that
            // every name contains.
            if (p && m.contains(QLatin1String(p)))
                return r.family;
        }
    }
    return 0;
}

std::optional<int> DetectDeviceFamily(const QList<FamilyRow>& rows)
{
    int family = kNoTerminalFamily;
    bool first = true;
    for (const FamilyRow& row : rows) {
        int f;
        if (row.deviceType == QLatin1String("1")) {
            f = kFaceFamily;
        } else {
            // Without both texts the row's family cannot be told, and a guess could replace a good
            // stored value.
            if (row.version.isEmpty() || row.model.isEmpty())
                return std::nullopt;
            f = DeviceFamilyOf(row);
        }
        if (first) {
            family = f;
            first = false;
        } else if (f != family) {
            // Ends at the first difference, so later rows are not looked at: families 1 and 2
            // followed by an empty row give 3.
            return kMixedFamily;
        }
    }
    return family;
}

bool UpdateDeviceFamily(const QList<FamilyRow>& rows, TBaseSet& base, IniFile& settings)
{
    const std::optional<int> family = DetectDeviceFamily(rows);
    // An unknown family and an unchanged one both return false and write nothing. Going from
    // family 3 to a mixed list also counts as unchanged, because both are stored as 3.
    if (!family || *family == base.DeviceType)
        return false;
    base.DeviceType = *family;
    settings.writeInteger(QStringLiteral("System"), QStringLiteral("DeviceType"), *family);
    return true;
}

}  // namespace quorvel
