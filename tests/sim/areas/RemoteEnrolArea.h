#pragma once
// Remote enrolment: 0x5C with a user id (5 bytes), 0x01 and a step byte (0
// the request to enrol, 1 its start). Each accepted request is kept as
// (user id, step); the reply has status 0 and no data, or status 1 when the
// terminal refuses (enrol_refused) or the data are not 7 bytes.
// enrol_reply_data: data bytes every reply carries (a terminal that answers
// out of form).
// State file keys: "enrol_refused", "enrol_reply_data".

#include "SimArea.h"

#include <QPair>

namespace sim {

class RemoteEnrolArea : public Area {
public:
    explicit RemoteEnrolArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;

    QList<QPair<quint64, int>> steps() const { return locked(steps_); }
    void setRefused(bool refused) { lockedSet(refused_, refused); }
    void setReplyData(const QByteArray& data) { lockedSet(replyData_, data); }

private:
    QList<QPair<quint64, int>> steps_;
    bool refused_ = false;
    QByteArray replyData_;
};

}  // namespace sim
