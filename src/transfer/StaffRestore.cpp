#include "StaffRestore.h"

#include "DecimalText.h"
#include "DepartmentCommands.h"
#include "Departments.h"
#include "ModelFeatures.h"
#include "TemplateCommands.h"
#include "TextFormat.h"
#include "UserCommands.h"

#include <QThread>

#include <limits>
#include <utility>

namespace quorvel {

namespace {

constexpr MessageText kDeptsSending{"Msg219", "上传部门资料..."};
constexpr MessageText kDeptsFailed{"Msg220", " 上传部门资料失败"};
constexpr MessageText kDeptsDone{"Msg221", "上传部门完成"};
constexpr MessageText kFingerUploadFailed{"Msg35", " 上传指纹 %d 失败"};
constexpr MessageText kDeleteRefused{"Msg26", "删除失败"};
constexpr MessageText kDeleteDone{"Msg27", "从设备删除人员完成"};
// A member the record cannot carry: named by its Userid, never by the value.
constexpr MessageText kUserIdSkipped{"MsgUserIdSkipped", "人员编号无法写入机器，未发送：%s"};
constexpr MessageText kPasswordSkipped{"MsgUserPwdSkipped", "人员密码无法写入机器，未发送：%s"};
constexpr MessageText kCardSkipped{"MsgUserCardSkipped", "人员卡号无法写入机器，未发送：%s"};

constexpr int kFeatureNoFingerprints = 3;
constexpr int kFeatureDepartments = 6;  // also: ten fingers
constexpr int kFeatureUtf8 = 7;
constexpr int kFeatureWideModes = 8;
constexpr int kDeptSendings = 3;
constexpr quint8 kModeAllWide = 0xF9;
constexpr quint8 kModeAll = 0xFC;
constexpr quint8 kModeTerminalDefault = 6;
constexpr int kAdminFlag = 3;

const QLatin1String kIrisModel("NDNG7444");

std::optional<qint64> WholeNumber(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

quint8 LowByte(qint64 v)
{
    return quint8(quint64(v) & 0xFF);
}

// The byte of a mode number that terminals without the wide modes take: 0 to 4.
quint8 NarrowMode(qint64 u)
{
    return u >= 0 && u <= 4 ? quint8(u) : 0;
}

quint8 DatabaseMode(UserLayout layout, qint64 u, const QString& model)
{
    const bool f7 = HasModelFeature(model, kFeatureUtf8);
    const bool f8 = HasModelFeature(model, kFeatureWideModes);
    switch (layout) {
    case UserLayout::Bytes27: return LowByte(u);
    case UserLayout::Bytes30:
        if (model == kIrisModel)
            return 0;
        if (u == 0 && (f7 || f8))
            return f8 ? kModeAllWide : kModeAll;
        return f8 ? LowByte(u) : NarrowMode(u);
    case UserLayout::Bytes40:
        if (u == 0 && (f7 || f8))
            return f8 ? kModeAllWide : kModeAll;
        return NarrowMode(u);
    case UserLayout::Bytes84: return u == 0 && f7 ? kModeTerminalDefault : LowByte(u);
    }
    return 0;
}

quint8 GridMode(UserLayout layout, const QString& t, const QString& model)
{
    const bool f7 = HasModelFeature(model, kFeatureUtf8);
    const bool f8 = HasModelFeature(model, kFeatureWideModes);
    const bool none = t == QLatin1String("0") || t.isEmpty();
    const qint64 n = WholeNumber(t).value_or(0);
    switch (layout) {
    case UserLayout::Bytes27: return LowByte(n);
    case UserLayout::Bytes30:
    case UserLayout::Bytes40:
        if (layout == UserLayout::Bytes30 && model == kIrisModel)
            return 0;
        if (f8)
            return none || t == QLatin1String("6") ? kModeAllWide : LowByte(n);
        if (none && f7)
            return kModeAll;
        return NarrowMode(n);
    case UserLayout::Bytes84: return none && f7 ? kModeTerminalDefault : LowByte(n);
    }
    return 0;
}

}  // namespace

quint8 RecordVerifyMode(UserLayout layout, const QString& userFlag, const QString& model, RecordSource source)
{
    if (source == RecordSource::Grid)
        return GridMode(layout, userFlag, model);
    return DatabaseMode(layout, WholeNumber(userFlag).value_or(0), model);
}

std::optional<QByteArray> FillUserRecord(UserLayout layout, const StaffRecordTexts& m, const QString& model,
                                         RecordSource source, quint64* userId, RecordRefusal* why)
{
    const std::optional<quint64> id = ParseDigits(m.userid.trimmed());
    if (!id || *id > kMaxUserId) {
        if (why)
            *why = RecordRefusal::UserId;
        return std::nullopt;
    }
    if (userId)
        *userId = *id;
    TerminalUserRecord u;
    u.userId = *id;
    u.password = m.pwd;
    u.card = m.cardnum;
    u.name = m.name;
    u.department = LowByte(WholeNumber(m.deptid).value_or(0));
    u.group = LowByte(WholeNumber(m.groupid).value_or(0));
    u.verifyMode = RecordVerifyMode(layout, m.userFlag, model, source);
    const bool admin = source == RecordSource::Grid ? m.mgFlag == QLatin1String("3")
                                                    : WholeNumber(m.mgFlag) == kAdminFlag;
    u.privilege = admin ? kAdminLevel : kUserLevel;
    return EncodeUserRecord(layout, u, TerminalTextRegime(model), why);
}

bool StaffRestore::sendDeptPage(const QString& caption, qint64 machineSid, const QByteArray& records)
{
    for (int sending = 1; sending <= kDeptSendings; ++sending) {
        if (UploadDepts(s_, caption, machineSid, records))
            return true;
        QThread::msleep(ulong(qMax(0, settings_.delayMs)));
    }
    return false;
}

TransferEnd StaffRestore::SendDepartments(const QString& caption, qint64 machineSid)
{
    OperationContext& ctx = context();
    if (!HasModelFeature(s_.machine().ModelName, kFeatureDepartments) || !DeleteAllDepts(s_, machineSid))
        return TransferEnd::Done;
    QList<DeptRow> depts;
    QString error;
    if (!AllDepartments(db_.database(), depts, &error)) {
        ctx.log(caption, error);
        return TransferEnd::Done;
    }
    const int maximum = int(depts.size()) + 10;
    ctx.progress(0, maximum);
    ctx.status(s_.text(kDeptsSending));
    s_.log(caption, kDeptsSending);
    QByteArray page;
    int position = 0;
    for (const DeptRow& d : depts) {
        if (ctx.stopRequested())
            return TransferEnd::Stopped;
        if (const std::optional<QByteArray> r = DeptRecord(d.Deptid, d.DeptName, d.SupDeptid))
            page += *r;
        ctx.progress(++position, maximum);
        if (page.size() < kDeptsPerPage * kDeptRecordSize)
            continue;
        const bool sent = sendDeptPage(caption, machineSid, page);
        page.clear();
        if (!sent) {
            memo(s_.text(kDeptsFailed));
            if (endsAfterFailure())
                return TransferEnd::Disconnected;
        }
    }
    if (!page.isEmpty() && !sendDeptPage(caption, machineSid, page)) {
        s_.log(caption, kDeptsFailed);
        if (endsAfterFailure())
            return TransferEnd::Disconnected;
    }
    ctx.progress(maximum, maximum);
    ctx.status(caption + s_.text(kDeptsDone));
    s_.log(caption, kDeptsDone);
    return TransferEnd::Done;
}

TransferEnd StaffRestore::departmentsFirst(UserLayout layout, const QString& caption, qint64 machineSid)
{
    if (layout == UserLayout::Bytes27 || layout == UserLayout::Bytes30)
        return SendDepartments(caption, machineSid);
    return TransferEnd::Done;
}

bool StaffRestore::addMember(Page& page, UserLayout layout, const StaffRecordTexts& member, RecordSource source,
                             const QString& caption)
{
    quint64 id = 0;
    RecordRefusal why = RecordRefusal::None;
    const std::optional<QByteArray> record = FillUserRecord(layout, member, s_.machine().ModelName, source, &id, &why);
    if (!record) {
        const MessageText& text = why == RecordRefusal::Password ? kPasswordSkipped
                                  : why == RecordRefusal::Card   ? kCardSkipped
                                                                 : kUserIdSkipped;
        context().log(caption, FormatTextV(s_.text(text), member.userid));
        return false;
    }
    page.records += *record;
    page.ids << id;
    return true;
}

bool StaffRestore::sendTemplates(quint64 id, qint64 machineSid)
{
    const QString& model = s_.machine().ModelName;
    if (HasModelFeature(model, kFeatureNoFingerprints))
        return true;
    const int fingers = HasModelFeature(model, kFeatureDepartments) ? 10 : 2;
    return eachFinger(QString::number(id), fingers, kFingerUploadFailed, [&](int finger) {
        return UploadTemplate(s_, settings_.programDir, finger, machineSid, qint64(id));
    });
}

TransferEnd StaffRestore::sendPage(Page& page, UserLayout layout, qint64 machineSid, const MessageText& refused)
{
    const Page sent = std::exchange(page, Page{});
    if (sent.ids.isEmpty())
        return TransferEnd::Done;
    PageResultMask mask = kPageNoValidReply;
    if (!WriteUser(s_, layout, sent.records, machineSid, mask)) {
        memo(s_.text(refused));
        if (endsAfterFailure())
            return TransferEnd::Disconnected;
    }
    if (mask == kPageNoValidReply)
        return TransferEnd::Done;
    for (int i = 0; i < sent.ids.size(); ++i) {
        if (mask != kPageAllTaken && !RecordAccepted(mask, i)) {
            memo(s_.text(refused) + u'(' + QString::number(sent.ids[i]) + u')');
            continue;
        }
        if (!sendTemplates(sent.ids[i], machineSid))
            return TransferEnd::Disconnected;
    }
    return TransferEnd::Done;
}

TransferEnd StaffRestore::sendMembers(UserLayout layout, const QString& caption, qint64 machineSid,
                                      const QList<StaffRecordTexts>& members, const Members& how)
{
    OperationContext& ctx = context();
    const UserLayoutInfo& info = LayoutInfo(layout);
    const int maximum = int(members.size()) + (layout == UserLayout::Bytes84 ? 3 : 6);
    ctx.progress(0, maximum);
    if (how.start)
        ctx.status(s_.text(*how.start));
    Page page;
    int position = 0;
    for (const StaffRecordTexts& m : members) {
        if (ctx.stopRequested())
            return TransferEnd::Stopped;
        if (how.include(m))
            addMember(page, layout, m, how.source, caption);
        ctx.progress(++position, maximum);
        if (page.ids.size() == info.perPage) {
            if (const TransferEnd e = sendPage(page, layout, machineSid, how.refused); e != TransferEnd::Done)
                return e;
        }
    }
    if (const TransferEnd e = sendPage(page, layout, machineSid, how.refused); e != TransferEnd::Done)
        return e;
    ctx.progress(maximum, maximum);
    ctx.status(caption + s_.text(how.done));
    s_.log(caption, how.done);
    return TransferEnd::Done;
}

TransferEnd StaffRestore::RestoreUsers(UserLayout layout, const QString& caption, qint64 machineSid)
{
    if (const TransferEnd d = departmentsFirst(layout, caption, machineSid); d != TransferEnd::Done)
        return d;
    QList<StaffRecordTexts> rows;
    QString error;
    if (!TerminalRecordRows(db_.database(), clientNumber_, rows, &error)) {
        context().log(caption, error);
        return TransferEnd::Failed;
    }
    if (rows.isEmpty()) {
        memo(caption + s_.text(kNoStaffToRestore));
        return TransferEnd::Done;
    }
    const Members how{RecordSource::Database, &kRestoring, kRestoreRefused, kRestoreDone,
                      [](const StaffRecordTexts&) { return true; }};
    return sendMembers(layout, caption, machineSid, rows, how);
}

TransferEnd StaffRestore::UploadSelectedUsers(UserLayout layout, const QString& caption, qint64 machineSid,
                                              const QList<StaffRecordTexts>& selection)
{
    if (const TransferEnd d = departmentsFirst(layout, caption, machineSid); d != TransferEnd::Done)
        return d;
    TerminalStaffIndex index;
    if (!loadIndex(index, caption))
        return TransferEnd::Failed;
    const Members how{RecordSource::Grid, nullptr, kUploadRefused, kUploadDone, [&](const StaffRecordTexts& m) {
                          const std::optional<quint64> id = StaffNumber(m.userid);
                          if (!id)
                              context().log(caption, FormatTextV(s_.text(kUserIdSkipped), m.userid));
                          return id && index.hasRight(*id);
                      }};
    return sendMembers(layout, caption, machineSid, selection, how);
}

TransferEnd StaffRestore::DeleteSelectedUsers(const QString& caption, qint64 machineSid, const QStringList& userids)
{
    OperationContext& ctx = context();
    TerminalStaffIndex index;
    if (!loadIndex(index, caption))
        return TransferEnd::Failed;
    const bool face = s_.machine().DeviceType == 1;
    const int n = int(userids.size());
    ctx.progress(0, n);
    for (int i = 0; i < n; ++i) {
        if (ctx.stopRequested())
            return TransferEnd::Stopped;
        const std::optional<quint64> id = StaffNumber(userids[i]);
        if (!id || *id > quint64(std::numeric_limits<qint64>::max())) {
            ctx.log(caption, FormatTextV(s_.text(kUserIdSkipped), userids[i]));
        } else if (index.hasRight(*id)) {
            const bool deleted = face ? DeleteUserFace(s_, caption, qint64(*id)) : DeleteUser(s_, machineSid, qint64(*id));
            if (!deleted) {
                memo(QString::number(*id) + s_.text(kDeleteRefused));
                if (endsAfterFailure())
                    return TransferEnd::Disconnected;
            } else if (QString error; !DeleteStaffRight(db_.database(), index.right(*id), clientNumber_, &error)) {
                ctx.log(caption, error);
            }
        }
        ctx.progress(i + 1, n);
    }
    ctx.status(caption + s_.text(kDeleteDone));
    s_.log(caption, kDeleteDone);
    return TransferEnd::Done;
}

}  // namespace quorvel
