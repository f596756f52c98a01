#pragma once
// The program folder: the prefix of every file the program reads or writes
// (settings, language files, database, templates, logs). It is the folder of
// the executable, or the folder named by QUORVEL_HOME, for tests and for
// installed copies whose own folder is read-only. It always ends in "/".

#include <QString>

namespace quorvel {

// Works out the folder from the environment and the executable; call once at start.
QString ComputeProgramDir();
void SetProgramDir(const QString& dir);
const QString& ProgramDir();

// Appends "/" when missing.
QString WithTrailingSlash(const QString& dir);

// The path of a file in a folder, matching an existing file's name without
// letter case ("RADIdov.dat" finds "RADidov.dat"); the name as given when none exists.
QString FileInFolder(const QString& dir, const QString& name);

}  // namespace quorvel
