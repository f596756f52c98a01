/*
 * Serves template download, upload and user deletion by reading and changing the terminal's
 * StaffStore. Its own state is just two sets of refused user ids, filled by load or the setters
 * and consulted before the store is changed.
 */
#include "TemplateArea.h"

#include "SimJson.h"
#include "SimTerminal.h"


namespace sim {

int TemplateArea::templateSize() const
{
    return terminal().info().model() == "NDNG7444" ? 1280 : 338;
}

QByteArray TemplateArea::answer(const Request& r, bool* known, quint8* status)
{
    const QByteArray& d = r.data;
    StaffStore& staff = terminal().staff();
    auto fail = [&] {
        *status = 1;
        return QByteArray();
    };
    switch (r.command) {
    case 0x44: {
        if (d.size() != 6 || U8(d, 5) < 1 || U8(d, 5) > 10)
            return fail();
        const quint64 id = GetBE(d, 0, 5);
        // Tested ahead of the template, because templateOf gives empty bytes when there is none,
        // and an unknown user must get status 1, not 2.
        if (!staff.member(id))
            return fail();
        const QByteArray t = staff.templateOf(id, U8(d, 5) - 1);
        if (t.isEmpty())
            *status = 2;
        return t;
    }
    case 0x45: {
        // 6 + 338 = 344 bytes, or 1286 on the iris model. Finger 10 on the wire becomes index 9 in
        // the store.
        if (d.size() != 6 + templateSize() || U8(d, 5) < 1 || U8(d, 5) > 10)
            return fail();
        const quint64 id = GetBE(d, 0, 5);
        if (refused_.contains(id) || !staff.setTemplate(id, U8(d, 5) - 1, d.mid(6)))
            return fail();
        return {};
    }
    case 0x4C:
        // remove comes last because it deletes as it is tested; a refused id stops the chain
        // first.
        if (d.size() != 6 || U8(d, 5) != 0xFF || refusedDeletions_.contains(GetBE(d, 0, 5))
            || !staff.remove(GetBE(d, 0, 5)))
            return fail();
        return {};
    default: *known = false; return {};
    }
}

QList<StateKey> TemplateArea::stateKeys() const
{
    return {{QStringLiteral("refused_templates"), QStringLiteral("user ids whose template uploads the terminal refuses")},
            {QStringLiteral("refused_deletions"), QStringLiteral("user ids the terminal refuses to delete")}};
}

bool TemplateArea::load(const QJsonObject& state, QString* error)
{
    return JsonTakeUserIds(state, QStringLiteral("refused_templates"), &refused_, error)
        && JsonTakeUserIds(state, QStringLiteral("refused_deletions"), &refusedDeletions_, error);
}

}  // namespace sim
