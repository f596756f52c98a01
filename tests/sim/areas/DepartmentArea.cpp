/*
 * Keeps the department list of a simulated terminal and answers the two requests that change it,
 * delete all and upload. A refusal sets status 1 and returns before the list is touched; an
 * unknown command only clears the known flag. The list can also come from a state file, whose
 * names are encoded to GBK so that they match the bytes an upload stores. The refusal switch and
 * the upload status, set by a test or by the same state file, steer later answers.
 */
#include "DepartmentArea.h"

#include "SimJson.h"

#include <QJsonArray>
#include <QStringDecoder>
#include <QStringEncoder>

namespace sim {

namespace {

constexpr int kRecord = 14;

// Fills d only when the whole entry is valid. A missing name is read as an empty text, and a
// missing id or parent stays 0.
bool ReadDepartment(const QJsonValue& v, const QString& at, Department* d, QString* error)
{
    if (!v.isObject())
        return JsonFail(error, at, QStringLiteral("an object with \"id\", \"name\" and \"parent\""));
    const QJsonObject o = v.toObject();
    if (!JsonOnlyKeys(o, at, {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("parent")}, error))
        return false;
    quint64 id = 0;
    quint64 parent = 0;
    if (!JsonTakeUInt(o, at, QStringLiteral("id"), 0xFFFF, &id, error)
        || !JsonTakeUInt(o, at, QStringLiteral("parent"), 0xFFFF, &parent, error))
        return false;
    QStringEncoder gbk("GBK");
    const QByteArray name = gbk.encode(o.value(QLatin1String("name")).toString());
    // The limit counts encoded bytes, not characters: five Chinese characters of 2 bytes each fill
    // the field.
    if (name.size() > 10)
        return JsonFail(error, JsonPlace(at, QStringLiteral("name")), QStringLiteral("a text of at most 10 GBK bytes"));
    *d = {int(id), name, int(parent)};
    return true;
}

}  // namespace

QByteArray DepartmentArea::answer(const Request& r, bool* known, quint8* status)
{
    const QByteArray& d = r.data;
    switch (r.command) {
    case 0x62:
        if (d != QByteArray(2, char(0xFF)) || deleteRefused_) {
            *status = 1;
            return {};
        }
        departments_.clear();
        return {};
    case 0x61: {
        const int n = d.isEmpty() ? 0 : U8(d, 0);
        // The length must fit the count exactly: 2 records take 1 + 2 * 14 = 29 bytes, the full 20
        // take 281. Empty data counts as n = 0 and is refused here too.
        if (n < 1 || n > 20 || d.size() != 1 + n * kRecord) {
            *status = 1;
            return {};
        }
        // Noted before the configured status is looked at, so a page refused by that status is
        // counted, while one of the wrong length is not.
        uploadCounts_ << n;
        *status = uploadStatus_;
        if (uploadStatus_ == 1)
            return {};
        for (int i = 0; i < n; ++i) {
            const QByteArray rec = d.mid(1 + i * kRecord, kRecord);
            QByteArray name = rec.mid(2, 10);
            // A name that fills all 10 bytes has no 0 and stays whole.
            if (const qsizetype z = name.indexOf('\0'); z >= 0)
                name.truncate(z);
            const Department dept{int(GetBE(rec, 0, 2)), name, int(GetBE(rec, 12, 2))};
            auto it = std::find_if(departments_.begin(), departments_.end(),
                                   [&](const Department& o) { return o.id == dept.id; });
            // A known id keeps its place in the list. If a page names one id twice, the later
            // record wins.
            if (it == departments_.end())
                departments_ << dept;
            else
                *it = dept;
        }
        return {};
    }
    default: *known = false; return {};
    }
}

void DepartmentArea::initialise()
{
    // Only the list goes; the refusal switch, the upload status and the noted counts stay.
    departments_.clear();
}

QList<StateKey> DepartmentArea::stateKeys() const
{
    return {
        {QStringLiteral("departments"),
         QStringLiteral("the departments: a list of {\"id\": 0 to 65535, \"name\": text of up to 10 GBK bytes, "
                        "\"parent\": the upper department's id (0: top level)}")},
        {QStringLiteral("dept_delete_refused"), QStringLiteral("true: the terminal refuses to delete its departments")},
        {QStringLiteral("dept_upload_status"),
         QStringLiteral("the status of every department upload reply (default 0; 1 refuses the page)")},
    };
}

bool DepartmentArea::load(const QJsonObject& state, QString* error)
{
    QList<Department> depts;
    const bool ok = JsonTakeList(state, QStringLiteral("departments"), QStringLiteral("a list of departments"),
                                 [&](const QJsonValue& v, const QString& at) {
                                     Department d;
                                     if (!ReadDepartment(v, at, &d, error))
                                         return false;
                                     depts << d;
                                     return true;
                                 },
                                 error);
    if (!ok)
        return false;
    // An absent key keeps the present list, while an empty list in the file clears it.
    if (state.contains(QLatin1String("departments")))
        departments_ = depts;
    if (state.contains(QLatin1String("dept_delete_refused"))) {
        const QJsonValue v = state.value(QLatin1String("dept_delete_refused"));
        if (!v.isBool())
            return JsonFail(error, QStringLiteral("dept_delete_refused"), QStringLiteral("true or false"));
        deleteRefused_ = v.toBool();
    }
    quint64 status = uploadStatus_;
    if (!JsonTakeUInt(state, QString(), QStringLiteral("dept_upload_status"), 0xFF, &status, error))
        return false;
    uploadStatus_ = quint8(status);
    return true;
}

}  // namespace sim
