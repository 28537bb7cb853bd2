/*
 * Gives the arguments as UTF-8: from the wide command line on Windows, from argv elsewhere.
 */
#include "platform/arguments.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/paths.h"
#endif

namespace ve2 {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  int n = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(Utf8FromPath(std::filesystem::path(wide[i])));
    LocalFree(wide);
    return args;
  }
#endif
  // Also reached on Windows when the wide command line cannot be split.
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace ve2
