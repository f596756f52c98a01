#pragma once
// The user records of the staff a terminal keeps (StaffStore), as the four
// record layouts carry them:
//   0x42 read / 0x43 write  27-byte records, 12 a page
//   0x72 read / 0x73 write  30- or 40-byte records (user_record_size), 12 or 8 a page
//   0x22 read / 0x23 write  84-byte records, 6 a page
// Read request: mode (1 first page, 0 next, 0x10 the last page again), count;
// reply: count, records. Write request: count, records; a record whose user
// the terminal refuses (refused_users) leaves it out, and the reply then has
// status 2 and the page's word (bit i: record i taken, high byte first).
// Names are kept in UTF-8 or GBK ("names"; by default UTF-8 for a model that
// starts with "J" and does not contain "J744", else GBK), in the 40-byte
// layout as UTF-16 high byte first. A write keeps the member's templates.
// State file keys: "user_record_size", "names", "refused_users".

#include "SimArea.h"

#include <QSet>

namespace sim {

class UserArea : public Area {
public:
    enum class Names { ByModel, Utf8, Gbk };

    explicit UserArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;
    void initialise() override;

    void setRecordSize72(int size) { lockedSet(size72_, size == 40 ? 40 : 30); }  // 30 or 40
    int recordSize72() const { return locked(size72_); }
    void setNames(Names n) { lockedSet(names_, n); }
    // Whether the terminal keeps its texts in UTF-8 (else GBK); other areas' texts follow it.
    bool utf8Names() const;
    void setRefusedUsers(const QSet<quint64>& ids) { lockedSet(refused_, ids); }
    // Each page read carries this many records more than were asked for (a
    // terminal that miscounts), as far as there are users left.
    void setOverfill(int extra) { lockedSet(overfill_, extra); }
    // The record pages written to it, each as the request's data.
    QList<QByteArray> writtenPages() const { return locked(written_); }

private:
    struct Layout {
        int size;
        int perPage;
    };
    Layout layoutOf(quint8 command) const;
    QByteArray read(const Request& r, const Layout& l, quint8* status);
    QByteArray write(const Request& r, const Layout& l, quint8* status);

    int size72_ = 30;
    Names names_ = Names::ByModel;
    QSet<quint64> refused_;
    int overfill_ = 0;
    qsizetype cursor_ = 0;
    QByteArray lastPage_;
    QList<QByteArray> written_;
};

}  // namespace sim
