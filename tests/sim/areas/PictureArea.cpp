/*
 * Serves a list of pictures and their bytes to the picture commands, and fills both from a state
 * file. answer() checks the data size of a request and hands list pages to listPage() and picture
 * packets to packet(). Both keep a cursor between requests and store their last reply, so a read
 * starts with mode or flag 1, goes on with 0 and can repeat with 0x10. The key list decides what
 * can be fetched; the separate map of bytes only overrides the made-up content.
 */
#include "PictureArea.h"

#include "RecordArea.h"
#include "SimJson.h"

namespace sim {

namespace {

bool ReadPicture(const QJsonValue& v, const QString& at, QByteArray* key, QByteArray* bytes, QString* error)
{
    QJsonObject o;
    quint64 user = 0;
    quint32 seconds = 0;
    if (!JsonTimedEntry(v, at, {QStringLiteral("bytes")}, &o, &user, &seconds, error))
        return false;
    *key = PictureKey(user, seconds);
    // Stays empty when the entry has no "bytes"; load() then stores nothing for the key and
    // pictureBytes() makes the content up.
    bytes->clear();
    if (o.contains(QLatin1String("bytes"))) {
        const std::optional<QByteArray> b = JsonHex(o.value(QLatin1String("bytes")));
        if (!b)
            return JsonFail(error, JsonPlace(at, QStringLiteral("bytes")), QStringLiteral("bytes in hexadecimal"));
        *bytes = *b;
    }
    return true;
}

}  // namespace

QByteArray PictureKey(quint64 user, quint32 seconds)
{
    // Nine bytes, big-endian: user 1 at second 60 gives 00 00 00 00 01 00 00 00 3C. Requests are
    // compared with the list byte by byte, so both must use this layout.
    QByteArray k;
    PutBE(k, user, 5);
    PutBE(k, seconds, 4);
    return k;
}

void PictureArea::setCompareImages(const QList<QByteArray>& keys9)
{
    auto l = lock();
    // A new list makes the old position and the stored page meaningless, so both are reset with
    // it.
    compareImages_ = keys9;
    listCursor_ = 0;
    lastPage_.clear();
}

void PictureArea::setPicture(const QByteArray& key9, const QByteArray& bytes)
{
    auto l = lock();
    pictures_.insert(key9, bytes);
}

QByteArray PictureArea::pictureBytes(const QByteArray& key9) const
{
    auto l = lock();
    if (const auto it = pictures_.constFind(key9); it != pictures_.constEnd())
        return *it;
    // Made up: a JPEG's start and end markers around 1200 bytes that follow from the key.
    QByteArray b("\xFF\xD8", 2);
    // For a 9-byte key, byte 40 is 40 * 7 + key[4]; with user 1 that is 281, cut to 25. Nothing
    // random goes in, since packet() builds the picture anew for each piece and the pieces must
    // fit together.
    for (int i = 0; i < 1200; ++i)
        b.append(char((i * 7 + U8(key9, i % key9.size())) & 0xFF));
    return b + QByteArray("\xFF\xD9", 2);
}

void PictureArea::initialise()
{
    // packetOffset_ may stay: with packetKey_ empty no 9-byte key matches it, so the next read has
    // to begin with flag 1, which zeroes the offset. The packet size and the forced count are
    // settings and also stay.
    compareImages_.clear();
    pictures_.clear();
    listCursor_ = 0;
    lastPage_.clear();
    packetKey_.clear();
    lastPacket_.clear();
}

QByteArray PictureArea::listPage(quint8 mode, int asked, quint8* status)
{
    if (mode == 0x10)
        return lastPage_.isEmpty() ? QByteArray(1, char(0)) : lastPage_;
    if (mode != 0x00 && mode != 0x01) {
        *status = 1;
        return {};
    }
    if (mode == 0x01)
        listCursor_ = 0;
    QByteArray keys;
    int n = 0;
    // The cursor outlives the call. Five keys read two at a time give pages of 2, 2 and 1, then a
    // page with count 0.
    for (; listCursor_ < compareImages_.size() && n < asked; ++listCursor_, ++n)
        keys += compareImages_[listCursor_];
    lastPage_ = QByteArray(1, char(countByte_ >= 0 ? countByte_ : n)) + keys;
    return lastPage_;
}

QByteArray PictureArea::packet(quint8 flag, const QByteArray& key, quint8* status)
{
    // With no packet stored yet, 0x10 falls through to the next test and is refused there.
    if (flag == 0x10 && !lastPacket_.isEmpty())
        return lastPacket_;
    // Going on is allowed only for the picture whose first packet was fetched last; changing to
    // another key needs flag 1.
    if ((flag != 0x00 && flag != 0x01) || !compareImages_.contains(key) || (flag == 0x00 && key != packetKey_)) {
        *status = 1;
        return {};
    }
    if (flag == 0x01) {
        packetKey_ = key;
        packetOffset_ = 0;
    }
    const QByteArray bytes = pictureBytes(key);
    const QByteArray piece = bytes.mid(packetOffset_, packetBytes_);
    packetOffset_ += piece.size();
    // The leading byte is 1 once the offset reaches the end. A made-up picture has 1204 bytes, so
    // packets of 500 carry 500, 500 and 204, flagged 0, 0 and 1.
    lastPacket_ = QByteArray(1, char(packetOffset_ >= bytes.size() ? 1 : 0)) + piece;
    return lastPacket_;
}

QByteArray PictureArea::answer(const Request& r, bool* known, quint8* status)
{
    const QByteArray& d = r.data;
    switch (r.command) {
    case 0x2A: {
        if (!d.isEmpty()) {
            *status = 1;
            return {};
        }
        QByteArray out;
        PutBE(out, static_cast<quint32>(compareImages_.size()), 3);
        return out;
    }
    case 0x2B:
        if (d.size() != 2) {
            *status = 1;
            return {};
        }
        return listPage(U8(d, 0), U8(d, 1), status);
    case 0x2C:
        if (d.size() != 10) {
            *status = 1;
            return {};
        }
        return packet(U8(d, 0), d.mid(1), status);
    case 0x2D:
        // Deleting takes keys off the list, which is enough to make packet() refuse them. A key
        // that is not listed changes nothing and sets no error status.
        if (d.size() != 9)
            *status = 1;
        else if (d == QByteArray(9, char(0xFF)))
            compareImages_.clear();
        else
            compareImages_.removeAll(d);
        return {};
    default: *known = false; return {};
    }
}

QList<StateKey> PictureArea::stateKeys() const
{
    return {{QStringLiteral("pictures"),
             QStringLiteral("the comparison pictures, in list order: a list of {\"user\": user id, \"time\": "
                            "\"yyyy-MM-dd HH:mm:ss\" (counted from 2000-01-02; a number gives the 4-byte count as it "
                            "is), \"bytes\": the picture file in hexadecimal (left out: about 1200 made-up bytes)}")}};
}

bool PictureArea::load(const QJsonObject& state, QString* error)
{
    if (!state.contains(QLatin1String("pictures")))
        return true;
    // Collected apart from the members, so a bad entry leaves the present pictures as they were.
    QList<QByteArray> keys;
    QHash<QByteArray, QByteArray> pictures;
    const bool ok = JsonTakeList(state, QStringLiteral("pictures"), QStringLiteral("a list of pictures"),
                                 [&](const QJsonValue& v, const QString& at) {
                                     QByteArray key, bytes;
                                     if (!ReadPicture(v, at, &key, &bytes, error))
                                         return false;
                                     keys << key;
                                     if (!bytes.isEmpty())
                                         pictures.insert(key, bytes);
                                     return true;
                                 },
                                 error);
    if (!ok)
        return false;
    setCompareImages(keys);
    auto l = lock();
    pictures_ = pictures;
    return true;
}

}  // namespace sim
