// The command line of ve2upd.exe, toolkit-free so that tests run it.
#pragma once

#include <string>
#include <vector>

namespace ve2::win {

struct WinArgs {
  enum class Action { Run, Help, Version, Mistake };
  Action action = Action::Run;
  bool haveDir = false;
  std::string dir;      // with haveDir
  std::string file;     // an update file given, or empty
  std::string mistake;  // with Action::Mistake, in the run's language
};

// `args` without the program's name. An option where a value belongs
// (--dir --x) is a mistake, never taken as the value.
WinArgs ParseWinArgs(const std::vector<std::string>& args);

}  // namespace ve2::win
