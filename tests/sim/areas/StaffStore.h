#pragma once
// The users a terminal keeps, with their fingerprint templates. Plain data
// for the staff and template areas to answer from: it answers no command of
// its own. The counts reply (0x3C) shows its staff, fingerprint, password and
// card counters, and an initialise (0x4F) empties it.
// State file key: "staff".
//
// Members keep the order they were added in (the order a terminal pages
// through its users); user ids are unique. Every accessor copies under the
// terminal's lock, so a test may call them while the terminal answers.

#include "SimArea.h"

#include <array>
#include <optional>

namespace sim {

struct StaffMember {
    quint64 id = 0;               // user id, 0 to 2^40 - 1
    QString name;
    std::optional<quint32> card;  // card number; none: no card
    QString password;             // decimal digits, leading zeros kept; empty: none
    int privilege = 1;            // level 0 to 3: 3 administrator, 1 ordinary user
    quint8 department = 0;        // department id, low 8 bits
    quint8 group = 0;
    quint8 verifyMode = 0;        // the verification-mode byte
    // Template bytes as the terminal keeps them, for fingers 0 to 9 (finger
    // number 1 to 10 on the wire); empty: no template for that finger.
    std::array<QByteArray, 10> fingers;

    int fingerprintCount() const;
    quint16 fingerMask() const;  // bit f set when finger f has a template
    bool operator==(const StaffMember&) const = default;
};

class StaffStore : public Area {
public:
    explicit StaffStore(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;
    void initialise() override;

    QList<StaffMember> members() const;
    std::optional<StaffMember> member(quint64 id) const;
    // Replaces every member; false (and nothing changed) when two share an id.
    bool setMembers(const QList<StaffMember>& members);
    // Adds a member, or replaces the one with the same id in its place.
    void put(const StaffMember& m);
    bool remove(quint64 id);  // false when there is none with that id
    void clear();
    // One finger's template (0 to 9); false when the member or finger does not exist.
    bool setTemplate(quint64 id, int finger, const QByteArray& bytes);
    QByteArray templateOf(quint64 id, int finger) const;  // empty when there is none

    struct Counts {
        quint32 staff = 0;
        quint32 fingerprints = 0;  // templates over all members
        quint32 passwords = 0;     // members with a password
        quint32 cards = 0;         // members with a card
    };
    Counts counts() const;

private:
    qsizetype indexOf(quint64 id) const;

    QList<StaffMember> members_;
};

}  // namespace sim
