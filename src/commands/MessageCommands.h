#pragma once
// Short messages kept by a terminal in 50 numbered slots: the index of the
// slots, one message's text, adding a message and deleting one or all.
//
// A slot entry is 11 bytes: the staff number (5 bytes, most significant
// first; 0 for a public message, all 0xFF for an empty slot), then the start
// and the end date as year within the century, month and day. A message
// travels in one of two forms: narrow, the entry and 48 text bytes (59 data
// bytes), or wide, the entry and 48 UTF-16 characters (107 data bytes).

#include "Commands.h"
#include "MemTables.h"

#include <QDate>
#include <QList>

namespace quorvel {

inline constexpr int kMessageSlots = 50;
inline constexpr int kMessageEntrySize = 11;
inline constexpr int kMessageTextBytes = 48;  // narrow form
inline constexpr int kMessageTextChars = 48;  // wide form, UTF-16 units
inline constexpr int kNarrowMessageSize = kMessageEntrySize + kMessageTextBytes;
inline constexpr int kWideMessageSize = kMessageEntrySize + 2 * kMessageTextChars;
inline constexpr quint8 kAllMessages = 255;
// Staff numbers have 5 bytes on the wire.
inline constexpr quint64 kMaxMessageUserId = 0xFFFFFFFFFFULL;

struct ShortMessage {
    quint64 userId = 0;  // 0: a public message
    QDate start;
    QDate end;
    QString text;
};

// The form a terminal takes: narrow for models with feature 17 and for
// firmware versions whose second character is "1", wide otherwise.
bool NarrowMessageForm(const QString& model, const QString& firmwareVersion);

// The 0x57 data for this model and firmware version: the text of the narrow
// form as the model keeps it, of the wide form as UTF-16, each cut to its
// 48 bytes or 48 characters on a character boundary. ansiCodePage 0: the PC's.
QByteArray MessageRequestData(const ShortMessage& m, const QString& model, const QString& firmwareVersion,
                              int ansiCodePage = 0);

// The index data (50 entries) as rows of MemMessage, one per used slot in
// slot order, with the type texts Msg143 / Msg144 of the language.
QList<MemMessageRow> ParseMessages(const Language& lang, QByteArrayView indexData);

// 0x58: the used slots into rows (emptied first). Logs Msg104 or Msg103.
bool ReadMessageIndex(CommandSession& s, const QString& caption, QList<MemMessageRow>& rows, qint64 machineSid);
// 0x56: one slot's text, converted for CurMachine's model; cleared first. A
// reply of 59 data bytes is the narrow form; any other must hold the whole
// wide form. No log line.
bool ReadMessage(CommandSession& s, const QString& caption, quint8 slot, QString& text, qint64 machineSid,
                 int ansiCodePage = 0);
// 0x57 in the form of CurMachine's model and firmware version. A staff number
// beyond 5 bytes is refused without sending. Logs Msg141 or Msg140.
bool AddMessage(CommandSession& s, const QString& caption, const ShortMessage& m, qint64 machineSid,
                int ansiCodePage = 0);
// 0x59: one slot, or every message with kAllMessages. No log line.
bool DeleteMessage(CommandSession& s, const QString& caption, quint8 slot, qint64 machineSid);

}  // namespace quorvel
