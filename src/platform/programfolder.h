// The folder that holds the program; the settings file and the update
// package lie there.
#pragma once

#include <filesystem>

namespace ve2 {

// The folder of the running executable; the current folder if the system
// cannot tell.
std::filesystem::path ProgramFolder();

}  // namespace ve2
