#pragma once
// Why a link could not be opened or an exchange failed. The command routines
// report their own failure texts to the operator; this is for the log of the
// developer and for tests.

namespace quorvel {

enum class LinkError {
    None,
    Busy,            // a link is already open or being opened
    NoPort,          // no serial port answered, or the port number names no device
    OpenFailed,      // the device or port could not be opened or set up
    ConnectFailed,   // the TCP connection was not made within its time-out
    NoTerminal,      // no USB drive identified as a terminal; no inbound connection
    NoPermission,    // the system refused access to the device (USB: CAP_SYS_RAWIO, the node's group)
    NotAvailable,    // the link kind is not available in this build
    NotOpen,         // an exchange without an open link
    WriteFailed,
    Timeout,         // the terminal fell silent for longer than the time-out
    PartialReply,    // part of a frame came, then nothing for longer than the time-out
    Closed,          // the connection or port ended during the exchange
    TooLong,         // more bytes came than the reply announced
    OverBuffer,      // the announced reply does not fit the reply buffer
    BadCrc,
    BusyReply,       // a 0xDF reply where it fails the exchange (USB)
    NoFrame,         // a USB block that holds no frame
    ReadFailed,
    LogFailed,       // the exchange log could not be written; the command is abandoned
    BadRequest,      // an empty request or one larger than the link can carry
};

const char* LinkErrorText(LinkError e);

// A reply came back but could not be taken (bad CRC, bad length, no frame, a
// busy frame where it fails, a frame cut short): worth asking for a page
// again. Silence, a closed link or a failed write are not.
bool ReplyCameBack(LinkError e);

}  // namespace quorvel
