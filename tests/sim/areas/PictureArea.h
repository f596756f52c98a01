#pragma once
// The comparison pictures a terminal keeps, by their 9-byte keys (user id 5
// bytes, time 4): their count (0x2A), pages of their list (0x2B: mode 1 the
// first page, 0 the next, 0x10 the last one again, then the number asked),
// the packets of one picture (0x2C: flag 1 the first, 0 the next, 0x10 the
// last one again, then the key; the reply is a last-packet flag and the
// packet's bytes) and deleting one or all of them (0x2D, all on nine 0xFF
// bytes).
// State file key: "pictures".

#include "SimArea.h"

#include <QHash>

namespace sim {

// The key of a picture.
QByteArray PictureKey(quint64 user, quint32 seconds);

class PictureArea : public Area {
public:
    explicit PictureArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;
    void initialise() override;

    // The pictures, in list order; a key without bytes of its own (see
    // setPicture) sends made-up ones, the same for the same key.
    void setCompareImages(const QList<QByteArray>& keys9);
    QList<QByteArray> compareImages() const { return locked(compareImages_); }
    // The file of one picture.
    void setPicture(const QByteArray& key9, const QByteArray& bytes);
    // The bytes a picture sends, its own or made up.
    QByteArray pictureBytes(const QByteArray& key9) const;
    // Picture bytes per 0x2C packet (default 500).
    void setPacketBytes(int n) { lockedSet(packetBytes_, n); }
    // Every list page claims this many entries, whatever it holds (a reply a
    // terminal cannot really give); -1: the entries it holds.
    void setListCountByte(int n) { lockedSet(countByte_, n); }

private:
    QByteArray listPage(quint8 mode, int asked, quint8* status);
    QByteArray packet(quint8 flag, const QByteArray& key, quint8* status);

    QList<QByteArray> compareImages_;
    QHash<QByteArray, QByteArray> pictures_;
    qsizetype listCursor_ = 0;
    QByteArray lastPage_;
    QByteArray packetKey_;
    qsizetype packetOffset_ = 0;
    QByteArray lastPacket_;
    int packetBytes_ = 500;
    int countByte_ = -1;
};

}  // namespace sim
