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

}  // namespace ve2
