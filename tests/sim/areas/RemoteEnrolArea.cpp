/*
 * Answers the enrolment command from two settings, set by load or by the setters, and logs each
 * accepted request in the list that steps() returns.
 */
#include "RemoteEnrolArea.h"

#include "SimJson.h"

namespace sim {

QByteArray RemoteEnrolArea::answer(const Request& r, bool* known, quint8* status)
{
    if (r.command != 0x5C) {
        *known = false;
        return {};
    }
    const QByteArray& d = r.data;
    // The size test comes before the byte tests, so bytes 5 and 6 are read only when they exist.
    // Byte 6 may be 0 or 1.
    if (refused_ || d.size() != 7 || U8(d, 5) != 0x01 || U8(d, 6) > 1) {
        *status = 1;
        // A refusal still carries the configured reply data, but the request is not added to
        // steps_.
        return replyData_;
    }
    steps_ << qMakePair(GetBE(d, 0, 5), int(U8(d, 6)));
    return replyData_;
}

QList<StateKey> RemoteEnrolArea::stateKeys() const
{
    return {
        {QStringLiteral("enrol_refused"), QStringLiteral("true: the terminal refuses remote enrolment")},
        {QStringLiteral("enrol_reply_data"),
         QStringLiteral("data bytes in hexadecimal that every enrolment reply carries (default none)")},
    };
}

bool RemoteEnrolArea::load(const QJsonObject& state, QString* error)
{
    // A key missing from the state leaves its field as it was.
    if (state.contains(QLatin1String("enrol_refused"))) {
        const QJsonValue v = state.value(QLatin1String("enrol_refused"));
        if (!v.isBool())
            return JsonFail(error, QStringLiteral("enrol_refused"), QStringLiteral("true or false"));
        refused_ = v.toBool();
    }
    if (state.contains(QLatin1String("enrol_reply_data"))) {
        const std::optional<QByteArray> data = JsonHex(state.value(QLatin1String("enrol_reply_data")));
        if (!data)
            return JsonFail(error, QStringLiteral("enrol_reply_data"), QStringLiteral("bytes in hexadecimal"));
        replyData_ = *data;
    }
    return true;
}

}  // namespace sim
