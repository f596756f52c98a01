#pragma once
// One user's templates and the user himself (StaffStore):
//   0x44 download: user id (5), finger (1 to 10); status 0 with the template,
//        2 when that finger has none, 1 for an unknown user
//   0x45 upload: user id, finger, template (338 bytes, 1280 on the iris
//        model NDNG7444); status 0, 1 for an unknown user or a wrong size
//   0x4C delete: user id, 0xFF; status 0, 1 for an unknown user
// refused_templates: users whose template uploads the terminal refuses (status 1);
// refused_deletions: users the terminal refuses to delete (status 1, the user stays).
// State file keys: "refused_templates", "refused_deletions".

#include "SimArea.h"

#include <QSet>

namespace sim {

class TemplateArea : public Area {
public:
    explicit TemplateArea(Terminal& t) : Area(t) {}

    QByteArray answer(const Request& r, bool* known, quint8* status) override;
    QList<StateKey> stateKeys() const override;
    bool load(const QJsonObject& state, QString* error) override;

    void setRefusedTemplates(const QSet<quint64>& ids) { lockedSet(refused_, ids); }
    void setRefusedDeletions(const QSet<quint64>& ids) { lockedSet(refusedDeletions_, ids); }
    int templateSize() const;  // 338, or 1280 on the iris model

private:
    QSet<quint64> refused_;
    QSet<quint64> refusedDeletions_;
};

}  // namespace sim
