#pragma once
// A simulated terminal's state from a small JSON file, for quorvel_sim and
// for tests that start it. The format is described in SimStateFile.cpp.

#include <QString>

namespace sim {

class Terminal;

// Reads the file into the terminal. False with *error set ("file: place:
// what is wrong") when it cannot be read or a value is refused; the terminal
// may then hold part of the file.
bool LoadStateFile(Terminal& terminal, const QString& path, QString* error);

// The keys of a state file and their meaning, one paragraph each, from the terminal's areas.
QString StateFileHelp(const Terminal& terminal);

}  // namespace sim
