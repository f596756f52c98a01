/*
 * Answers the requests that ask a terminal who it is, and lets the machine number be rewritten
 * over the link. Replies have fixed lengths, so the texts are filled with 0 bytes, the model when
 * it is sent and the version block and serial when they are stored. The setters and the state file
 * fill the same fields, and load applies each key as soon as it has been checked.
 */
#include "InfoArea.h"

#include "SimJson.h"

namespace sim {

InfoArea::InfoArea(Terminal& t) : Area(t) {}

// Cuts but does not pad, so that model() gives back the bare text; the reply adds the filling.
void InfoArea::setModel(const QByteArray& model)
{
    auto l = lock();
    model_ = model.left(8);
}

// Keeps the block at 18 bytes whatever is passed. The 0x30 reply sends it unchanged, and load
// replaces parts of it at fixed offsets.
void InfoArea::setFirmware(const QByteArray& block18)
{
    auto l = lock();
    firmware_ = block18.left(18).leftJustified(18, char(0));
}

void InfoArea::setSerial(const QByteArray& bytes16)
{
    auto l = lock();
    serial_ = bytes16.left(16).leftJustified(16, char(0));
}

QByteArray InfoArea::answer(const Request& r, bool* known, quint8* status)
{
    switch (r.command) {
    // Identify gets six 0 bytes; nothing of the terminal's identity is in the data.
    case 0x38: return QByteArray(6, char(0));
    case 0x48: return model_.leftJustified(8, char(0));
    case 0x30: return firmware_;
    // The serial is given only to a request without data; one that carries data is refused.
    case 0x24:
        if (r.data.isEmpty())
            return serial_;
        *status = 1;
        return {};
    case 0x46:
    case 0x74: {
        QByteArray d;
        // Four bytes, high byte first: machine 1 is sent as 00 00 00 01, and the write commands
        // below read the same order.
        PutBE(d, machine_, 4);
        return d;
    }
    case 0x47:
    case 0x75:
        if (r.data.size() != 4) {
            *status = 1;
            return {};
        }
        machine_ = static_cast<quint32>(GetBE(r.data, 0, 4));
        return {};
    default: *known = false; return {};
    }
}

QList<StateKey> InfoArea::stateKeys() const
{
    return {
        {QStringLiteral("machine"), QStringLiteral("machine number, 0 to 4294967295 (default 1)")},
        {QStringLiteral("model"), QStringLiteral("model name, up to 8 characters (default \"X628\")")},
        {QStringLiteral("firmware"),
         QStringLiteral("the version block of command 0x30: {\"version\": text of up to 8 characters (default "
                        "\"V2.08.80\"), \"bytes\": the 10 bytes after it in hexadecimal (default \"FF FF FF FF FF FF "
                        "FF FF 00 12\")}. With characters 7 and 8 of the version at \"80\" or more the program reads "
                        "record times as the records key writes them")},
        {QStringLiteral("serial"),
         QStringLiteral("serial number of command 0x24, up to 16 characters (default \"SN0123456789ABCD\"); the "
                        "program shows it for version bytes from \"02\" on, else the machine number")},
    };
}

bool InfoArea::load(const QJsonObject& state, QString* error)
{
    // The helper works on 64 bits. Its upper bound makes the narrowing below lossless, and the
    // preset value stays when the key is absent.
    quint64 machine = machine_;
    if (!JsonTakeUInt(state, {}, QStringLiteral("machine"), 0xFFFFFFFFu, &machine, error))
        return false;
    machine_ = static_cast<quint32>(machine);
    if (state.contains(QLatin1String("model"))) {
        const std::optional<QByteArray> model = JsonAscii(state.value(QLatin1String("model")), 8);
        if (!model)
            return JsonFail(error, QStringLiteral("model"), QStringLiteral("a text of up to 8 ASCII characters"));
        model_ = *model;
    }
    if (state.contains(QLatin1String("firmware"))) {
        const QJsonValue v = state.value(QLatin1String("firmware"));
        if (!v.isObject())
            return JsonFail(error, QStringLiteral("firmware"), QStringLiteral("an object with \"version\" and \"bytes\""));
        const QJsonObject f = v.toObject();
        if (!JsonOnlyKeys(f, QStringLiteral("firmware"), {QStringLiteral("version"), QStringLiteral("bytes")}, error))
            return false;
        // Works on a copy of the present block, so either half may be left out and keeps its
        // bytes, and an error in one half leaves the stored block whole.
        QByteArray block = firmware_;
        if (f.contains(QLatin1String("version"))) {
            const std::optional<QByteArray> text = JsonAscii(f.value(QLatin1String("version")), 8);
            if (!text)
                return JsonFail(error, QStringLiteral("firmware.version"), QStringLiteral("a text of up to 8 ASCII characters"));
            // Padding to 8 keeps the later bytes in place: "V1.0" becomes 4 characters and 4 zero
            // bytes, and the parameter bytes still start at 8.
            block.replace(0, 8, text->leftJustified(8, char(0)));
        }
        if (f.contains(QLatin1String("bytes"))) {
            const std::optional<QByteArray> bytes = JsonHex(f.value(QLatin1String("bytes")));
            // Exactly 10 bytes, since 8 + 10 makes up the 18 of the block.
            if (!bytes || bytes->size() != 10)
                return JsonFail(error, QStringLiteral("firmware.bytes"), QStringLiteral("10 bytes in hexadecimal"));
            block.replace(8, 10, *bytes);
        }
        firmware_ = block;
    }
    if (state.contains(QLatin1String("serial"))) {
        const std::optional<QByteArray> serial = JsonAscii(state.value(QLatin1String("serial")), 16);
        if (!serial)
            return JsonFail(error, QStringLiteral("serial"), QStringLiteral("a text of up to 16 ASCII characters"));
        // Same stored form as setSerial gives, as the 0x24 reply adds no filling of its own.
        serial_ = serial->leftJustified(16, char(0));
    }
    return true;
}

}  // namespace sim
