/*
 * Picks the update file at start-up. FindNewestUpdateFile collects the regular files of a folder
 * whose extension is .zru in any case, sorts their names ignoring case, and keeps the one whose
 * characters 5 to 8 read as the greatest number. GivenUpdateFile resolves a name the user typed,
 * first against the working directory and then against the folder.
 */
#include "app/newestfile.h"

#include <algorithm>
#include <vector>

#include "platform/filelookup.h"
#include "platform/paths.h"
#include "updatefile/numbers.h"

namespace ve2 {
namespace {

// Characters 5 to 8 (counted from 1) of a UTF-8 name, fewer if it is shorter.
std::string Mid5To8(const std::string& name) {
  std::string out;
  size_t ch = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    // A byte starts a new character unless it is a UTF-8 continuation byte (10xxxxxx). For
    // example, "UPD_0042.ZRU" gives "0042".
    bool starts = (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80;
    if (starts) ++ch;
    // The loop stops on the first byte of character 9, so any continuation bytes of character 8
    // have already been copied.
    if (ch > 8) break;
    if (ch >= 5) out += name[i];
  }
  return out;
}

}  // namespace

std::string FindNewestUpdateFile(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // If the folder cannot be opened, ec is set and the loop runs zero times, so the function
  // returns an empty text.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = Utf8FromPath(entry.path().filename());
    if (!EqualsIgnoringCase(Utf8FromPath(entry.path().extension()), ".zru")) continue;
    if (!entry.is_regular_file(ec)) continue;
    names.push_back(std::move(name));
  }
  if (names.empty()) return {};

  // Sorting first means the strict comparison below keeps the earliest name on a tie. Since best
  // starts at 0, a number of 0 or less never wins and chosen stays empty.
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  double best = 0;
  std::string chosen;
  for (const std::string& name : names) {
    double number = ReadNumber(Mid5To8(name));
    if (best < number) {
      best = number;
      chosen = name;
    }
  }
  return Utf8FromPath(folder / PathFromUtf8(chosen));
}

std::string GivenUpdateFile(const std::filesystem::path& folder, const std::string& file,
                            const std::filesystem::path& cwd) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path given = PathFromUtf8(file);
  // A relative name is tried under cwd first. Only a bare name, one with no directory part, falls
  // back to folder. When neither exists, the cwd-based path is returned anyway.
  const fs::path here = given.is_absolute() ? given : cwd / given;
  if (fs::exists(here, ec)) return Utf8FromPath(here);
  if (!given.has_parent_path() && fs::exists(folder / given, ec)) return Utf8FromPath(folder / given);
  return Utf8FromPath(here);
}

}  // namespace ve2
