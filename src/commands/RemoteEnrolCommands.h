#pragma once
// Remote enrolment: the terminal is asked to start a fingerprint enrolment
// of user 1 (0x5C, twice: data 00 00 00 00 01, 01, then step 00 and step 01).
// Each reply must be 0xDC with status 0 and no data, its CRC checked here
// once more (bytes 9 and 10 the CRC of bytes 0 to 8, low byte first), also on
// links that take replies without a CRC check. No log line.

#include "Commands.h"

namespace quorvel {

// True only when both requests were answered so; a failed first request
// ends it without the second.
bool RemoteEnrollFinger(CommandSession& s, qint64 machineSid);

}  // namespace quorvel
