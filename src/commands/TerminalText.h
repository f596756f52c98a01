#pragma once
// Texts kept by terminals (staff names and the like), between the terminal's
// bytes and the program's text. Which form a terminal keeps follows from its
// model and the PC's ANSI code page:
//   Utf8     the model has feature 7: UTF-8;
//   GbkBig5  the ANSI code page is 950 and the model lacks feature 8: the
//            terminal keeps GBK, the PC reads Big5 (simplified and
//            traditional characters are converted on the way);
//   Ansi     otherwise: the bytes are text in the ANSI code page.
// Wide fields (the 40-byte user record) hold UTF-16 code units, high byte
// first, whatever the model.
//
// Every writer cuts a text to its field on a character boundary: a
// character that does not fit whole is left out with everything after it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quorvel {

enum class TextRegime { Ansi, Utf8, GbkBig5 };

// ansiCodePage: AnsiCodePage() in the program; a parameter for tests.
TextRegime TerminalTextRegime(const QString& model, int ansiCodePage);
TextRegime TerminalTextRegime(const QString& model);

// The text of a field: its bytes up to the first 0 byte (all of them when
// there is none).
QString DecodeTerminalText(QByteArrayView field, TextRegime regime);
// The bytes of a text for a field of at most maxBytes bytes (not padded),
// up to the text's first NUL character.
QByteArray EncodeTerminalText(const QString& text, TextRegime regime, qsizetype maxBytes);

// A wide field: the text before the first zero code unit; an odd last byte is ignored.
QString DecodeWideField(QByteArrayView field);
// The first code units of the text, at most `units` (a surrogate pair is
// never split), high byte first, padded with zero units to the full field.
QByteArray EncodeWideField(const QString& text, int units);

// The longest start of the text that takes at most maxBytes bytes in the
// ANSI code page, cut on a character boundary; the characters stay as they are.
QString FitAnsiBytes(const QString& text, qsizetype maxBytes);

}  // namespace quorvel
