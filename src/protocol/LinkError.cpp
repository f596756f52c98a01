/*
 * Maps a link error to a fixed English text and sorts out the errors where bytes did arrive. Both
 * functions are plain switches on the value, with no shared state, so they may be called in any
 * order and from any thread.
 */
#include "LinkError.h"

namespace quorvel {

const char* LinkErrorText(LinkError e)
{
    // Has no default on purpose of coverage: a compiler that checks enum switches can then report
    // an enumerator added without a text. The texts are string literals, so callers may keep the
    // pointer and must not free it.
    switch (e) {
    case LinkError::None: return "no error";
    case LinkError::Busy: return "a link is already open";
    case LinkError::NoPort: return "no serial port answered";
    case LinkError::OpenFailed: return "the port could not be opened";
    case LinkError::ConnectFailed: return "the connection could not be made";
    case LinkError::NoTerminal: return "no terminal found";
    case LinkError::NoPermission: return "access to the device was refused";
    case LinkError::NotAvailable: return "this link is not available";
    case LinkError::NotOpen: return "no link is open";
    case LinkError::WriteFailed: return "the request could not be sent";
    case LinkError::Timeout: return "no reply within the time-out";
    case LinkError::PartialReply: return "part of a reply, then nothing within the time-out";
    case LinkError::Closed: return "the connection ended";
    case LinkError::TooLong: return "the reply is longer than announced";
    case LinkError::OverBuffer: return "the reply is longer than the buffer";
    case LinkError::BadCrc: return "the reply's CRC does not match";
    case LinkError::BusyReply: return "the terminal answered busy";
    case LinkError::NoFrame: return "the reply holds no frame";
    case LinkError::ReadFailed: return "the reply could not be read";
    case LinkError::LogFailed: return "the exchange log could not be written";
    case LinkError::BadRequest: return "the request cannot be sent";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "unknown error";
}

bool ReplyCameBack(LinkError e)
{
    // PartialReply counts but Timeout does not, though both end in silence: only the first had
    // bytes.
    switch (e) {
    case LinkError::PartialReply:
    case LinkError::BadCrc:
    case LinkError::TooLong:
    case LinkError::OverBuffer:
    case LinkError::NoFrame:
    case LinkError::BusyReply: return true;
    // None lands here too, so false does not mean failure; a new enumerator also gives false until
    // listed above.
    default: return false;
    }
}

}  // namespace quorvel
