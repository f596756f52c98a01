#pragma once
// The attendance statuses a terminal keeps: its status list (0x70 read, 0x71
// write) and its 16 automatic status switch entries (0x20 read, 0x21 write).
//
// The status list is kept as the data block of the terminal's form:
//   narrow 161 bytes: count, then 16 texts of 10 bytes (in the terminal's
//          text form, UTF-8 or GBK as UserArea keeps names), padded with 0;
//   wide   321 bytes: count, then 16 texts of 10 UTF-16 units, high byte first.
// By default the form follows the version text: narrow when its second
// character is "1", else wide. A write must be of the terminal's form
// (status 1 otherwise); a changed form starts from an empty list.
//
// A switch entry is 29 bytes: seven days Monday first (start hour, start
// minute, end hour, end minute), then the status index. A write is the entry
// number 1..16 and those 29 bytes; a read asks with the number. The values
// are kept as given, whatever they are.
// State file keys: "statusList", "statusSwitch".

#include "SimArea.h"

#include <array>

namespace sim {

class StatusArea : public Area {
public:
    enum class Form { ByVersion, Narrow, Wide };

    explicit StatusArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;

    void setForm(Form f);
    bool narrow() const;  // the form now in use
    // The list block as the terminal holds it (161 or 321 bytes).
    QByteArray statusList() const;
    void setStatusList(const QByteArray& block);  // sets the form by its size (161 or 321)
    int statusCount() const;
    QByteArray statusEntry(int i) const;  // its 10 or 20 bytes
    QString statusText(int i) const;      // up to its first 0

    // Entry 1..16: the 29 bytes it holds.
    QByteArray switchEntry(int number) const;
    void setSwitchEntry(int number, const QByteArray& bytes29);

private:
    bool narrowNow() const;
    qsizetype listSize() const;
    void fitList();

    Form form_ = Form::ByVersion;
    QByteArray list_;
    std::array<QByteArray, 16> switches_;
};

}  // namespace sim
