#include "GprsCommands.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr quint8 kGetGprs = 0x16;
constexpr quint8 kSetGprs = 0x17;

constexpr MessageText kSetFailed{"Msg213", "设置GPRS失败"};
constexpr MessageText kSetDone{"Msg214", "设置GPRS成功"};
constexpr MessageText kReadFailed{"Msg215", "获取GPRS信息失败"};
constexpr MessageText kReadDone{"Msg216", "获取GPRS信息成功"};

// Where the fields of one wire form lie.
struct WireForm {
    int size;
    int apnSize;
    int credentialSize;
    int numbers() const { return apnSize; }  // server IP, port, own IP: 10 bytes
    int user() const { return apnSize + 10; }
    int password() const { return user() + credentialSize; }
    int enabled() const { return password() + credentialSize; }
};
constexpr WireForm kForm1{int(kGprsWireSize1), 16, 40};
constexpr WireForm kForm2{int(kGprsWireSize2), 32, 18};

const WireForm& FormOf(int version)
{
    return version == 1 ? kForm1 : kForm2;
}

int RoomOf(int at)
{
    return at == GprsSettingsBlock::Apn ? GprsSettingsBlock::kApnMost : GprsSettingsBlock::kCredentialMost;
}

// A text field of the wire up to its first 0 byte.
QByteArray FieldText(QByteArrayView data, int at, int size)
{
    const QByteArrayView field = data.sliced(at, size);
    const qsizetype end = field.indexOf('\0');
    return (end < 0 ? field : field.first(end)).toByteArray();
}

void PutField(QByteArray& wire, int at, int size, const QByteArray& text)
{
    wire.replace(at, size, text.left(size).leftJustified(size, '\0'));
}

// The user-name and password bytes of a frame whose data starts at `data`
// and whose length stands at `lengthAt`. The form follows the announced
// length as the decoding does; a frame that really holds more than the second
// form is masked for the first as well, so no misframed password shows.
QList<MaskedBytes> CredentialBytes(QByteArrayView frame, qsizetype data, qsizetype lengthAt)
{
    if (frame.size() <= lengthAt + 1)
        return {{data, frame.size()}};
    const int announced = (quint8(frame[lengthAt]) << 8) | quint8(frame[lengthAt + 1]);
    const auto range = [data](const WireForm& f) { return MaskedBytes{data + f.user(), 2 * qsizetype(f.credentialSize)}; };
    if (announced == kGprsWireSize1)
        return {range(kForm1)};
    QList<MaskedBytes> out{range(kForm2)};
    if (frame.size() - data - 2 > kGprsWireSize2)
        out.append(range(kForm1));
    return out;
}

}  // namespace

QByteArray GprsSettingsBlock::text(int at) const
{
    const int n = std::min<int>(quint8(bytes[at]), RoomOf(at));
    return bytes.mid(at + 1, n);
}

void GprsSettingsBlock::setText(int at, const QByteArray& chars)
{
    const int room = RoomOf(at);
    const QByteArray cut = chars.left(room);
    bytes[at] = static_cast<char>(cut.size());
    bytes.replace(at + 1, room, cut.leftJustified(room, '\0'));
}

QByteArray GprsWireData(const GprsSettingsBlock& block)
{
    const WireForm& f = FormOf(block.version());
    QByteArray wire(f.size, '\0');
    PutField(wire, 0, f.apnSize, block.text(GprsSettingsBlock::Apn));
    wire.replace(f.numbers(), 10, block.bytes.mid(GprsSettingsBlock::ServerIp, 10));
    PutField(wire, f.user(), f.credentialSize, block.text(GprsSettingsBlock::UserName));
    PutField(wire, f.password(), f.credentialSize, block.text(GprsSettingsBlock::Password));
    wire[f.enabled()] = block.bytes[GprsSettingsBlock::Enabled];
    wire[f.enabled() + 1] = block.bytes[GprsSettingsBlock::Further];
    return wire;
}

std::optional<GprsSettingsBlock> GprsBlockFromWire(QByteArrayView data)
{
    const int version = data.size() == kGprsWireSize1 ? 1 : 2;
    const WireForm& f = FormOf(version);
    if (data.size() < f.size)
        return std::nullopt;
    GprsSettingsBlock b;
    b.bytes[GprsSettingsBlock::Version] = static_cast<char>(version);
    b.setText(GprsSettingsBlock::Apn, FieldText(data, 0, f.apnSize));
    b.bytes.replace(GprsSettingsBlock::ServerIp, 10, data.sliced(f.numbers(), 10).toByteArray());
    b.setText(GprsSettingsBlock::UserName, FieldText(data, f.user(), f.credentialSize));
    b.setText(GprsSettingsBlock::Password, FieldText(data, f.password(), f.credentialSize));
    b.bytes[GprsSettingsBlock::Enabled] = data[f.enabled()];
    b.bytes[GprsSettingsBlock::Further] = data[f.enabled() + 1];
    return b;
}

bool GetGprsInfoCmd(CommandSession& s, const QString& caption, GprsSettingsBlock& block, qint64 machineSid)
{
    const auto data = s.exchange(machineSid, kGetGprs, {}, kGprsWireSize2);
    std::optional<GprsSettingsBlock> read;
    if (data) {
        read = GprsBlockFromWire(*data);
        if (!read)
            s.refuse(CommandFailure::ShortReply);
    }
    if (read)
        block = *read;
    return s.finish(read.has_value(), caption, &kReadDone, &kReadFailed);
}

bool SetGprsInfoCmd(CommandSession& s, const QString& caption, GprsSettingsBlock block, qint64 machineSid)
{
    if (block.bytes.size() != kGprsBlockSize) {
        s.refuse();
        return s.finish(false, caption, &kSetDone, &kSetFailed);
    }
    const auto reply = s.exchange(machineSid, kSetGprs, GprsWireData(block));
    return s.finish(reply.has_value(), caption, &kSetDone, &kSetFailed);
}

void RegisterGprsMasks(PasswordMasks& masks)
{
    // A request's length is at bytes 6-7 and its data at 8; a reply's length at 7-8 and its data at 9.
    masks.add(kSetGprs, FrameDirection::Request, [](QByteArrayView frame) { return CredentialBytes(frame, 8, 6); });
    masks.add(kGetGprs, FrameDirection::Reply,
              [](QByteArrayView frame) { return CredentialBytes(frame, kReplyDataOffset, 7); });
}

}  // namespace quorvel
