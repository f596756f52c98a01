#pragma once
// Request frames and the buffer sizes of the command routines.
//   request: 0xA5, machine number (4, big-endian), command, N (2, big-endian), data (N), CRC (2, low first)
//   reply:   0xA5, machine number, command + 0x80, status, N (2), data (N), CRC (2)

#include "ReplyAssembler.h"

#include <QByteArray>
#include <QByteArrayView>

namespace quorvel {

// Request and reply buffers of the command routines.
inline constexpr qsizetype kFrameBufferSize = 600;
inline constexpr qsizetype kTemplateBufferSize = 1300;  // single-template download and upload
inline constexpr qsizetype kSmallBufferSize = 512;      // status-switch schedule, departments
inline constexpr qsizetype kSerialReadChunk = 599;      // most a serial read takes at a time
inline constexpr qsizetype kUsbBlockSize = 600;         // one USB read

inline constexpr quint8 kIdentifyCommand = 0x38;
inline constexpr quint8 kReplyFlag = 0x80;

// Offsets in a reply.
inline constexpr int kReplyCodeOffset = 5;
inline constexpr int kReplyStatusOffset = 6;
inline constexpr int kReplyDataOffset = 9;

// A complete request. The machine number travels as its low 32 bits (terminals
// have no more); data longer than 65535 bytes cannot be framed and gives an
// empty result.
QByteArray BuildRequest(qint64 machineSid, quint8 command, QByteArrayView data = {});

// The data length a reply announces, and its data (empty when the reply is too
// short to hold what it announces).
int ReplyDataLength(QByteArrayView reply);
QByteArrayView ReplyData(QByteArrayView reply);

// True when the reply answers the command with status 0.
bool ReplyOk(QByteArrayView reply, quint8 command);

void PutU16BE(QByteArray& out, quint16 v);
void PutU32BE(QByteArray& out, quint32 v);
quint32 GetU32BE(const char* p);

}  // namespace quorvel
