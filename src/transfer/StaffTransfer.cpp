/*
 * Keeps session and database by reference, so both must outlive the transfer object.
 */
#include "StaffTransfer.h"

namespace quorvel {

StaffTransfer::StaffTransfer(CommandSession& session, TDM& db, StaffTransferSettings settings, QString clientNumber)
    : s_(session), db_(db), settings_(std::move(settings)), clientNumber_(std::move(clientNumber))
{
}

}  // namespace quorvel
