#pragma once
// What the staff and template transfers of one terminal share: how a
// transfer ended, the settings it takes with it, and what follows a send that
// failed on the way (its memo line, and with AutoDisconnect the end of the
// whole batch after this terminal).
//
// A transfer serves the terminal whose link the caller has opened (and whose
// model it has read), on the operation thread, with a database connection of
// that thread. It tests the stop flag before every page and every user, so a
// stop takes effect inside the terminal, and it writes its own texts.

#include "Commands.h"
#include "Database.h"
#include "TerminalStaff.h"

#include <QString>

#include <functional>

namespace quorvel {

enum class TransferEnd {
    Done,          // ran to its end, also when single users or fingers failed on the way
    Failed,        // the terminal could not be served (its users could not be read)
    Stopped,       // the operator stopped the run
    Disconnected,  // AutoDisconnect: an exchange failed, the batch ends after this terminal
};

// The terminal's row after a transfer: a stopped terminal stays online; one
// that failed, also by the failed send that ended the batch, goes offline.
inline bool OnlineAfter(TransferEnd e)
{
    return e == TransferEnd::Done || e == TransferEnd::Stopped;
}
// No further terminal is served after this one.
inline bool EndsBatch(TransferEnd e)
{
    return e == TransferEnd::Stopped || e == TransferEnd::Disconnected;
}

struct StaffTransferSettings {
    bool AutoDisconnect = false;  // a failed send ends the batch
    QString programDir;           // where the Template and TemplatePhoto folders lie
    int delayMs = 200;            // DelayTime: the pause after a department page that failed
};

// Texts that several transfers write.
inline constexpr MessageText kFingerFailed{"Msg23", "下载指纹 %d 失败"};
inline constexpr MessageText kFaceFeatureFailed{"Msg223", "下载模板失败"};
// The restore's and the upload's texts, shared by their frame and face forms.
inline constexpr MessageText kNoStaffToRestore{"Msg101", " 数据库中没有该机器的人员，无法恢复！"};
inline constexpr MessageText kRestoring{"Msg102", "恢复人员资料..."};
inline constexpr MessageText kRestoreRefused{"Msg120", " 恢复人员资料失败"};
inline constexpr MessageText kRestoreDone{"Msg39", "恢复人员完成"};
inline constexpr MessageText kUploadRefused{"Msg121", " 上传人员资料失败"};
inline constexpr MessageText kUploadDone{"Msg33", "上传人员和指纹完成"};
// A staff row the database refused; the transfer goes on with the next user.
inline constexpr MessageText kStaffNotStored{"MsgStaffStore", "人员资料保存失败：%s"};

class StaffTransfer {
public:
    // clientNumber: CurClientNumberText, the terminal's key in UserPower.
    StaffTransfer(CommandSession& session, TDM& db, StaffTransferSettings settings, QString clientNumber);

protected:
    OperationContext& context() { return s_.context(); }
    // A memo line: the text alone, without time and caption.
    void memo(const QString& text) { s_.context().host().logLine(text); }
    // After the memo line of a failed send: true when AutoDisconnect ends the
    // transfer here (it then ends Disconnected); otherwise it goes on.
    bool endsAfterFailure() const { return settings_.AutoDisconnect; }
    // The end of a transfer whose terminal did not deliver what it is made
    // of (counts, pages, the face users): Failed, or with AutoDisconnect the
    // end of the batch too.
    TransferEnd unread() const { return endsAfterFailure() ? TransferEnd::Disconnected : TransferEnd::Failed; }
    // The staff and the rights on this terminal; false, with a log line, when the database refused.
    bool loadIndex(TerminalStaffIndex& index, const QString& caption);
    // Fingers 1 to `fingers` of one user, each by `send`; one that fails
    // writes the user's id followed by `failed` with the finger. False when
    // AutoDisconnect ends the transfer there.
    bool eachFinger(const QString& userText, int fingers, const MessageText& failed,
                    const std::function<bool(int finger)>& send);

    CommandSession& s_;
    TDM& db_;
    StaffTransferSettings settings_;
    QString clientNumber_;
};

}  // namespace quorvel
