#pragma once
// What the command line and the settings say about the start: any parameter
// that is not one of Qt's own starts the unattended run, as [System]
// AutoDownload = 1 does, except the requests for the usage text and the
// version. Without a display the unattended run uses Qt's offscreen platform,
// so it also runs from a scheduler on a machine with no desktop.

#include <QStringList>

namespace quorvel {

class Language;

// Appended to the main caption.
inline constexpr char kVersionText[] = " V4.0.12";

// The exit status of an unattended run.
enum UnattendedExit : int {
    ExitEveryTerminalRead = 0,
    ExitStartFailed = 1,  // the database did not open, or another step the window cannot start without
    ExitTerminalFailed = 2,
    ExitLoginNeeded = 3,
    ExitAnotherCopy = 4,
};

// The parameters after the program name, less Qt's own options (and their values).
QStringList ProgramParameters(int argc, const char* const* argv);

enum class StartRequest { Run, Usage, Version };
// "-h" or "--help" asks for the usage text, "-v" or "--version" for the
// version, whichever comes first; they read no terminal.
StartRequest RequestOf(const QStringList& parameters);

// The texts printed for those requests, and the line of an unattended start
// that found another copy running.
QString UsageText(const Language& language);
QString VersionLine();
QString AnotherCopyText(const Language& language);

// True when the environment names no display Qt could use.
bool NoDisplay();

// Called before the application object exists: chooses the offscreen platform
// for an unattended start without a display, unless a platform was asked for.
void ChoosePlatformForUnattendedStart(bool unattended);

}  // namespace quorvel
