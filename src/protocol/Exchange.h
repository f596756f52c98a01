#pragma once
// One request/reply exchange over any transport: drop unread input, log the
// request, send it, take the reply by the transport's rules (noise, length
// against the buffer, CRC, 0xDF), log the reply. A reply that stops partway
// fails as PartialReply, apart from silence (Timeout).

#include "CommLog.h"
#include "LinkError.h"
#include "Transport.h"

#include <QByteArray>

namespace quorvel {

// reply: the checked reply frame on success, empty otherwise.
// log may be null (nothing is written).
LinkError RunExchange(Transport& link, QByteArrayView request, qsizetype replyCapacity, QByteArray& reply, CommLog* log);

}  // namespace quorvel
