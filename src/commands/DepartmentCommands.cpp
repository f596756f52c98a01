#include "DepartmentCommands.h"

#include "CodePage.h"
#include "TerminalText.h"
#include "TextFormat.h"

namespace quorvel {

const MessageText kDeptUnusualStatus{"MsgDeptStatus", "上传部门资料：机器返回状态 %d"};

namespace {

constexpr quint8 kDeleteAllDepts = 0x62;
constexpr quint8 kUploadDepts = 0x61;
constexpr quint8 kRefusedStatus = 1;

void PutU16(QByteArray& out, int v)
{
    out.append(char((v >> 8) & 0xFF));
    out.append(char(v & 0xFF));
}

}  // namespace

std::optional<QByteArray> DeptRecord(int deptId, const QString& name, int supDeptId)
{
    if (deptId < 0 || deptId > kMaxDeptNumber || supDeptId < 0 || supDeptId > kMaxDeptNumber)
        return std::nullopt;
    QByteArray r;
    PutU16(r, deptId);
    // Names go as the database's own single-byte text, without the
    // conversions staff names get.
    r.append(EncodeTerminalText(name, TextRegime::Ansi, kDeptNameBytes).leftJustified(kDeptNameBytes, char(0)));
    PutU16(r, supDeptId);
    return r;
}

bool DeleteAllDepts(CommandSession& s, qint64 machineSid)
{
    return s.exchange(machineSid, kDeleteAllDepts, QByteArray(2, char(0xFF))).has_value();
}

bool UploadDepts(CommandSession& s, const QString& caption, qint64 machineSid, const QByteArray& records)
{
    const qsizetype count = records.size() / kDeptRecordSize;
    if (count < 1 || count > kDeptsPerPage || records.size() != count * kDeptRecordSize) {
        s.refuse();
        return false;
    }
    CommandSession::Request r;
    r.command = kUploadDepts;
    r.data.append(char(count));
    r.data.append(records);
    r.checkStatus = false;
    r.replyCapacity = kSmallBufferSize;
    if (!s.exchange(machineSid, r) || s.lastStatus() == kRefusedStatus)
        return false;
    if (s.lastStatus() != 0)
        s.context().log(caption, FormatTextV(s.text(kDeptUnusualStatus), int(s.lastStatus())));
    return true;
}

}  // namespace quorvel
