#pragma once
// The terminal's log of operations done at it: pages of entries (0x13, mode
// 1 the first page, 0 the next, 0x10 the last one again, then the number of
// entries asked), answered with the command byte 0xC0. An entry is 73 bytes:
// user id (5), time (4, seconds after 2000-01-02), text (64 bytes of UTF-8,
// filled with 0 bytes).
// State file key: "logs".

#include "SimArea.h"

namespace sim {

// One entry as the terminal keeps it; the text is cut at 64 bytes.
QByteArray LogEntryBytes(quint64 user, quint32 seconds, const QByteArray& utf8);

class LogArea : public Area {
public:
    explicit LogArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    quint8 replyCode(const Request& r) const override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;
    void initialise() override;

    void setLogEntries(const QList<QByteArray>& entries73);
    QList<QByteArray> logEntries() const { return locked(entries_); }
    // Every page claims this many entries, whatever it holds (a reply a
    // terminal cannot really give); -1: the entries it holds.
    void setPageCountByte(int n) { lockedSet(countByte_, n); }

private:
    QList<QByteArray> entries_;
    qsizetype cursor_ = 0;  // the next entry of the next page
    QByteArray lastPage_;   // for mode 0x10
    int countByte_ = -1;
};

}  // namespace sim
