#pragma once
// Conversions between 8-bit text in a Windows code page, UTF-16 and UTF-8.
// Terminals and the settings files keep text as code-page bytes; the program
// holds QString. Code page 0 stands for the PC's ANSI code page.

#include <QByteArray>
#include <QString>

namespace quorvel {

// The ANSI code page a Windows PC of the same locale would have, from the
// locale variables in the order the C library honours them (LC_ALL, LC_CTYPE,
// LANG; the first one set wins).
int AnsiCodePageFromLocale(const QByteArray& lcAll, const QByteArray& lcCtype, const QByteArray& lang);

// The ANSI code page of this process, read once from the environment.
int AnsiCodePage();

// Whether the code page names a converter this system has.
bool CodePageAvailable(unsigned codePage);

// Whole-text conversions: no buffer limit; an embedded NUL is converted as a character.
QString AnsiToWideCP(unsigned codePage, const QByteArray& text);
// Converts up to the first NUL of the text. Characters that do not fit become '?'.
QByteArray WideToAnsiCP(unsigned codePage, const QString& text);

// Buffered conversions used for language texts and terminal fields. They stop
// at the first NUL, keep at most 511 UTF-16 units and return at most 1023
// bytes, cut at a character boundary.
QByteArray WideToAnsiBuf(const QString& text, unsigned codePage);
QByteArray AnsiToUtf8CP(unsigned codePage, const QByteArray& text);
QByteArray Utf8ToAnsiCP(unsigned codePage, const QByteArray& text);

constexpr int kWideBufferChars = 512;
constexpr int kAnsiBufferBytes = 1024;

}  // namespace quorvel
