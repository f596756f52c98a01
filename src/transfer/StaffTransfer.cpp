#include "StaffTransfer.h"

#include "TextFormat.h"

namespace quorvel {

StaffTransfer::StaffTransfer(CommandSession& session, TDM& db, StaffTransferSettings settings, QString clientNumber)
    : s_(session), db_(db), settings_(std::move(settings)), clientNumber_(std::move(clientNumber))
{
}

bool StaffTransfer::loadIndex(TerminalStaffIndex& index, const QString& caption)
{
    QString error;
    if (index.load(db_.database(), clientNumber_, &error))
        return true;
    context().log(caption, error);
    return false;
}

bool StaffTransfer::eachFinger(const QString& userText, int fingers, const MessageText& failed,
                               const std::function<bool(int finger)>& send)
{
    for (int finger = 1; finger <= fingers; ++finger) {
        if (send(finger))
            continue;
        memo(userText + FormatTextV(s_.text(failed), finger));
        if (endsAfterFailure())
            return false;
    }
    return true;
}

}  // namespace quorvel
