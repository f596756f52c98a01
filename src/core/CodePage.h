#pragma once
// Conversions between 8-bit text in a Windows code page, UTF-16 and UTF-8.
// Terminals and the settings files keep text as code-page bytes; the program
// holds QString. Code page 0 stands for the PC's ANSI code page.

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

// The code page a locale names by its region (zh_TW, zh_HK, zh_MO 950; zh_CN,
// zh_SG 936; ja 932; ko 949), from the locale variables in the order the C
// library honours them (LC_ALL, LC_CTYPE, LANG; the first one set wins); 0
// when it names none, as C.UTF-8 and en_US.UTF-8 do.
int LocaleCodePage(const QByteArray& lcAll, const QByteArray& lcCtype, const QByteArray& lang);

// The ANSI code page: the locale's when it names one; else the PageCode of the
// language file in use, when this system can convert that code page; else 1252.
int AnsiCodePageFor(int localeCodePage, int languagePageCode);

// The ANSI code page of this process: the locale read once from the
// environment, with the language file now in use.
int AnsiCodePage();

// The PageCode of the language file now in use (0: none).
void SetLanguageCodePage(int pageCode);

// Whether the code page names a converter this system has.
bool CodePageAvailable(unsigned codePage);

// Whole-text conversions: no buffer limit; an embedded NUL is converted as a character.
QString AnsiToWideCP(unsigned codePage, const QByteArray& text);
// Converts up to the first NUL of the text. Characters that do not fit become '?'.
QByteArray WideToAnsiCP(unsigned codePage, const QString& text);
// The whole text, NULs included; characters that do not fit become '?', and
// `replaced` (when given) grows by their number.
QByteArray WideToAnsiCounted(unsigned codePage, const QString& text, qsizetype* replaced);
// The whole text when every character has its own form in the code page and
// reads back the same; nothing otherwise.
std::optional<QByteArray> WideToAnsiExact(unsigned codePage, const QString& text);

// Buffered conversions used for language texts and terminal fields. They stop
// at the first NUL, keep at most 511 UTF-16 units and return at most 1023
// bytes, cut at a character boundary.
QByteArray WideToAnsiBuf(const QString& text, unsigned codePage);
QByteArray AnsiToUtf8CP(unsigned codePage, const QByteArray& text);
QByteArray Utf8ToAnsiCP(unsigned codePage, const QByteArray& text);

constexpr int kWideBufferChars = 512;
constexpr int kAnsiBufferBytes = 1024;

}  // namespace quorvel
