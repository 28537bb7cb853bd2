// The program's command line as UTF-8 texts.
#pragma once

#include <string>
#include <vector>

namespace ve2 {

// argv as given on POSIX systems. On Windows main's argv is in the active
// code page, which cannot hold every name (and garbles an umlaut once read
// as UTF-8), so the arguments come from the system's wide command line.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace ve2
