/*
 * Translates between a verification byte and the ten check boxes. SwitchVerifyBox holds the
 * exclusion rules, and VerifyBoxesFor replays a byte through it one box at a time, so the order of
 * its calls decides which box of an exclusive pair stays on. VerifyCodeOf goes the other way and
 * adds up the bits of the three groups. Nothing is kept between calls.
 */
#include "VerifyMode.h"

#include <initializer_list>

namespace quorvel {

namespace {

// The values are positions in VerifyBoxes, so renumbering them moves the boxes.
enum Box {
    Default = 0,
    Finger = 1,
    FingerPassword = 2,
    FingerPasswordCard = 3,
    NumberPassword = 4,
    NumberFinger = 5,
    NumberPasswordFinger = 6,
    Card = 7,
    CardPassword = 8,
    CardFinger = 9,
};

void off(VerifyBoxes& b, std::initializer_list<int> boxes)
{
    for (int i : boxes)
        b[static_cast<std::size_t>(i)] = false;
}

}  // namespace

void SwitchVerifyBox(VerifyBoxes& b, int index, bool on, const VerifyRules& rules)
{
    if (index < 0 || index >= kVerifyBoxCount)
        return;
    b[static_cast<std::size_t>(index)] = on;
    if (!on)
        return;
    // The default box clears the whole array first, so its own flag has to be set again
    // afterwards.
    if (index == Default) {
        b.fill(false);
        b[Default] = true;
        return;
    }
    b[Default] = false;
    switch (index) {
    case Finger: off(b, {FingerPassword, FingerPasswordCard}); break;
    case FingerPassword: off(b, {Finger, FingerPasswordCard}); break;
    case FingerPasswordCard: off(b, {Finger, FingerPassword}); break;
    case NumberPassword:
        off(b, {NumberPasswordFinger});
        if (rules.pairsExclusive)
            off(b, {NumberFinger});
        break;
    case NumberFinger:
        off(b, {NumberPasswordFinger});
        if (rules.pairsExclusive)
            off(b, {NumberPassword});
        break;
    case NumberPasswordFinger: off(b, {NumberPassword, NumberFinger}); break;
    case Card: off(b, {CardPassword, CardFinger}); break;
    case CardPassword:
        off(b, {Card});
        if (rules.pairsExclusive)
            off(b, {CardFinger});
        break;
    case CardFinger:
        off(b, {Card});
        if (rules.pairsExclusive)
            off(b, {CardPassword});
        break;
    default: break;
    }
}

VerifyBoxes VerifyBoxesFor(quint8 code, const VerifyRules& rules)
{
    VerifyBoxes b{};
    const auto set = [&](int box) { SwitchVerifyBox(b, box, true, rules); };
    // This test must come before the bit tests: 6 has bit 0x04 set and would otherwise show as
    // boxes 4 and 5.
    if (code == kVerifyDefault) {
        set(Default);
        return b;
    }
    if ((code & 0xC0) == 0xC0)
        set(Finger);
    else if (code & 0x40)
        set(FingerPassword);
    else if (code & 0x80)
        set(FingerPasswordCard);

    // With pairsExclusive the second call switches the first box off again. A low part of 4 then
    // leaves only box 5, which VerifyCodeOf writes back as 2.
    if (code & 0x04) {
        set(NumberPassword);
        set(NumberFinger);
    } else if ((code & 0x03) == 0x03) {
        set(NumberPasswordFinger);
    } else if (code & 0x01) {
        set(NumberPassword);
    } else if (code & 0x02) {
        set(NumberFinger);
    }

    // Tested before 0x20 alone, because 0x38 contains that bit.
    if ((code & 0x38) == 0x38) {
        set(Card);
    } else if (code & 0x20) {
        set(CardPassword);
        set(CardFinger);
    } else {
        if (code & 0x08)
            set(CardPassword);
        if (code & 0x10)
            set(CardFinger);
    }
    return b;
}

quint8 VerifyCodeOf(const VerifyBoxes& b)
{
    if (b[Default])
        return kVerifyDefault;
    int code = 0;
    if (b[Finger])
        code += 0xC0;
    else if (b[FingerPassword])
        code += 0x40;
    else if (b[FingerPasswordCard])
        code += 0x80;

    // Adding 1 and 2 would give 3, the code of box 6, so the pair has its own value 4.
    if (b[NumberPassword] && b[NumberFinger])
        code += 4;
    else
        code += (b[NumberPassword] ? 1 : 0) + (b[NumberFinger] ? 2 : 0) + (b[NumberPasswordFinger] ? 3 : 0);

    // As above, the pair is 0x20 and not the sum 0x18. Boxes 1, 4, 5 and 7 together give 0xC0 + 4
    // + 0x38 = 0xFC.
    if (b[CardPassword] && b[CardFinger])
        code += 0x20;
    else
        code += (b[Card] ? 0x38 : 0) + (b[CardPassword] ? 0x08 : 0) + (b[CardFinger] ? 0x10 : 0);
    return static_cast<quint8>(code & 0xFF);
}

}  // namespace quorvel
