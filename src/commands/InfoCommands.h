#pragma once
// The terminal's model name and firmware version block, both cached in the
// terminal's list row, its own machine number or serial text, and the change
// of its machine number.

#include "Commands.h"

namespace quorvel {

// The cached columns of one terminal-list row: the model name (column 9) and
// the first 10 bytes of the version block (column 10), one character per
// byte, 0 bytes included. Empty until the first successful read. The caller
// copies them from its row before the call and back to the row after it.
struct TerminalCache {
    QString model;
    QString version;
};

// The 18-byte version block of 0x30: bytes 0..7 the firmware version text,
// 8..9 the two upper-case hexadecimal digits of a further version byte,
// 10..17 the basic parameters.
inline constexpr qsizetype kVersionBlockSize = 18;
inline constexpr qsizetype kCachedVersionSize = 10;

// One character per byte, and back.
QString VersionCacheText(QByteArrayView block);
QByteArray VersionCacheBytes(const QString& text);

// 0x48: CurMachine.ModelName := the reply's first 8 data bytes (fewer when the
// reply holds fewer; none is a failure) up to the first 0 byte;
// UseTemplate1 := false. Logs its failure.
bool GetModelName(CommandSession& s, const QString& caption, qint64 machineSid);
// The cached model when there is one (nothing is sent), else GetModelName,
// whose name then fills the cache.
bool GetModelCached(CommandSession& s, TerminalCache& row, const QString& caption, qint64 machineSid);

// 0x30: fills block (18 bytes) and sets CurMachine.FirmwareVersion and
// RecTimeSeconds. On failure the block is left as it was, and so that nothing
// learnt from an earlier terminal is used for this one, FirmwareVersion is
// cleared and RecTimeSeconds follows the model alone. Logs its failure.
bool GetFirmwareVersion(CommandSession& s, const QString& caption, QByteArray& block, qint64 machineSid);
// The cached version when there is one: block bytes 0..9 from it, and the
// same CurMachine fields as GetFirmwareVersion; else GetFirmwareVersion,
// whose bytes 0..9 then fill the cache. Needs CurMachine.ModelName first
// (GetModelCached).
bool GetFirmwareCached(CommandSession& s, TerminalCache& row, const QString& caption, QByteArray& block,
                       qint64 machineSid);

// 0x46 / 0x74: the terminal's machine number as unsigned decimal text.
bool GetMachineSID(CommandSession& s, const QString& caption, QString& text, qint64 machineSid);
bool GetMachineSIDEx(CommandSession& s, const QString& caption, QString& text, qint64 machineSid);
// 0x47 / 0x75 addressed to the current number, carrying the new one. A new
// number outside 0..4294967295 is refused without sending.
bool SetMachineSID(CommandSession& s, const QString& caption, qint64 currentSid, qint64 newSid);
bool SetMachineSIDEx(CommandSession& s, const QString& caption, qint64 currentSid, qint64 newSid);
// 0x24: the serial text, the first 16 data bytes (or all the reply holds,
// at least one) up to the first 0 byte.
bool GetSerialText(CommandSession& s, const QString& caption, QString& text, qint64 machineSid);

}  // namespace quorvel
