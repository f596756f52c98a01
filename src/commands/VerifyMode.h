#pragma once
// The verification-mode byte of terminals and staff members, and the ten
// check boxes that edit it:
//   box 0   the terminal's own default: the whole byte is 6
//   box 1..3 fingerprint; fingerprint + password; fingerprint + password + card   (bits 7-6: 11, 01, 10)
//   box 4..6 number + password; number + fingerprint; number + password + fingerprint (bits 2-0: 1, 2, 3; 4 for 4 and 5 together)
//   box 7..9 card; card + password; card + fingerprint (bits 5-3: 111, 001, 010; 100 for 8 and 9 together)

#include <QtGlobal>

#include <array>

namespace quorvel {

inline constexpr int kVerifyBoxCount = 10;
inline constexpr quint8 kVerifyDefault = 6;
// What stands in when a terminal reports 0.
inline constexpr quint8 kVerifyAll = 0xFC;

using VerifyBoxes = std::array<bool, kVerifyBoxCount>;

// pairsExclusive: the two number modes, and the two card modes, exclude each
// other (device family 6, whose terminals take one of each).
struct VerifyRules {
    bool pairsExclusive = false;
};

// Switching box i on switches off the default box and the boxes it excludes
// (the default box switches off every other one). Switching a box off changes
// nothing else.
void SwitchVerifyBox(VerifyBoxes& boxes, int index, bool on, const VerifyRules& rules);

// The boxes that show a byte: each one the byte names switched on in turn,
// with the switching rule, so that family 6 shows only the second box of a pair.
VerifyBoxes VerifyBoxesFor(quint8 code, const VerifyRules& rules);

// The byte of the boxes.
quint8 VerifyCodeOf(const VerifyBoxes& boxes);

}  // namespace quorvel
