// The command line of the headless program and the choice of its update file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ve2::cli {

struct Options {
  std::optional<std::string> dir;   // program folder; default: the executable's
  std::optional<std::string> port;  // replaces the stored port for this run
  std::optional<std::string> file;  // replaces the newest update file
  std::optional<std::string> log;   // the log file of the window, appended to
  bool trace = false;
  std::optional<int> baud;  // with it the port runs at this rate for this run
  bool rtscts = false;      // with baud: RTS/CTS handshake
  bool check = false;  // only check the package, without a port
  bool probe = false;  // only check the line, changing nothing
  std::optional<std::string> lang;  // "de" or "en"; chosen before the parse
};

enum class Action { Run, Help, Version, UsageError, ListPorts };

struct Parsed {
  Action action = Action::Run;
  Options options;
  std::string error;  // UsageError: what was wrong, in the run's language
};

// Arguments without the program name, in order: --help or --version ends
// the parse where it stands, so does the first mistake. Values come as
// "--dir DIR" or "--dir=DIR".
Parsed ParseArgs(const std::vector<std::string>& args);

std::string HelpText();
std::string UsageText();    // the short form after a usage error
std::string VersionText();  // "ve2upd-cli 1.3.1"

// The update file of the run: without `file` the newest in dir (empty when
// there is none). A given file is taken relative to cwd; a bare name that
// is not there but lies in dir is taken from dir. A file found nowhere is
// returned as given, so reading it fails as any unreadable file does.
std::string ChooseUpdateFile(const std::filesystem::path& dir, const std::optional<std::string>& file,
                             const std::filesystem::path& cwd);

}  // namespace ve2::cli
