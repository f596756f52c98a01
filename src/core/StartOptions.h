#pragma once
// What the command line and the settings say about the start: any parameter
// that is not one of Qt's own starts the unattended run, as [System]
// AutoDownload = 1 does. Without a display the unattended run uses Qt's
// offscreen platform, so it also runs from a scheduler on a machine with no
// desktop.

#include <QStringList>

namespace quorvel {

// The parameters after the program name, less Qt's own options (and their values).
QStringList ProgramParameters(int argc, const char* const* argv);

// True when the environment names no display Qt could use.
bool NoDisplay();

// Called before the application object exists: chooses the offscreen platform
// for an unattended start without a display, unless a platform was asked for.
void ChoosePlatformForUnattendedStart(bool unattended);

}  // namespace quorvel
