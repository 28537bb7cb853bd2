// Choice of the update file at start-up.
#pragma once

#include <filesystem>
#include <string>

namespace ve2 {

// The *.ZRU file of folder whose name carries the greatest number in its
// characters 5 to 8; on a tie the first by name, ignoring case. A folder
// with *.ZRU files none of which carries a number above 0 gives the folder
// path with a trailing separator (which cannot be read); a folder without
// any gives an empty text.
std::string FindNewestUpdateFile(const std::filesystem::path& folder);

// The update file a user named (UTF-8): a path relative to cwd or
// absolute, or a bare name that lies in folder.
std::string GivenUpdateFile(const std::filesystem::path& folder, const std::string& file,
                            const std::filesystem::path& cwd);

}  // namespace ve2
