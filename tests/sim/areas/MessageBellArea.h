#pragma once
// What a terminal keeps of its short messages, bells, door time sections and
// door groups, and the commands that read and change them:
//   0x58 the message index: 50 slots of 11 bytes (staff number 5, start date
//        3, end date 3: year within the century, month, day); an empty slot
//        is all 0xFF
//   0x56 one slot (1 data byte): its 11 bytes and the text, 48 bytes in the
//        narrow form or 48 UTF-16 characters (most significant byte first) in
//        the wide form; an empty slot gets status 1
//   0x57 a message in the terminal's form (59 or 107 data bytes) into the
//        first empty slot; another size, or no empty slot, gets status 1
//   0x59 one slot (1 data byte) emptied, 255 every slot
//   0x55 bell (4 bytes): number 1..30, hour, minute, weekday mask
//   0x51 door section (29 bytes): number 1..32, then Monday to Sunday start
//        hour, start minute, end hour, end minute
//   0x53 door group (5 bytes): number 2..16 and four section numbers 0..32
// A request whose data has another size, or a number out of its range, gets
// status 1 and changes nothing.

#include "SimArea.h"

#include <QMap>

#include <array>

namespace sim {

class MessageBellArea : public Area {
public:
    explicit MessageBellArea(Terminal& t);

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;

    enum class Form { Narrow, Wide };
    struct Message {
        QByteArray entry;  // 11 bytes
        QByteArray text;   // 48 bytes (narrow) or 96 (wide), as kept
    };
    struct Bell {
        int hour = 0;
        int minute = 0;
        int mask = 0;
        bool operator==(const Bell&) const = default;
    };

    void setForm(Form f) { lockedSet(form_, f); }
    Form form() const { return locked(form_); }
    // Slot -> message; slots 0..49.
    void setMessages(const QMap<int, Message>& m) { lockedSet(messages_, m); }
    QMap<int, Message> messages() const { return locked(messages_); }
    // Bell number -> what was last set for it.
    QMap<int, Bell> bells() const { return locked(bells_); }
    void setBells(const QMap<int, Bell>& b) { lockedSet(bells_, b); }
    // Section number -> its 28 bytes; group number -> its 4 section numbers.
    QMap<int, QByteArray> doorSections() const { return locked(sections_); }
    QMap<int, QByteArray> doorGroups() const { return locked(groups_); }

private:
    QByteArray index() const;

    Form form_ = Form::Wide;
    QMap<int, Message> messages_;
    QMap<int, Bell> bells_;
    QMap<int, QByteArray> sections_;
    QMap<int, QByteArray> groups_;
};

}  // namespace sim
