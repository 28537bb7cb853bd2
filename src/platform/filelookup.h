// Finding files named by an update package, which is written on systems
// that ignore the case of names and separate folders with a backslash.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ve2 {

// ASCII letters compared without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// Order by name ignoring case; names equal but for case by their bytes.
bool LessIgnoringCase(const std::string& a, const std::string& b);

// The path of a file named in the update file: the name appended to the
// folder as it stands ("\kpu.bin" lies in the folder), a backslash taken as
// a folder separator. When no file has exactly that path, an existing file
// whose path elements match without regard to case is taken.
std::filesystem::path ResolveImagePath(const std::filesystem::path& folder, std::string_view name);

// A file named in the update file updFile: looked up beside updFile first, so
// a package works from any folder, then in the program folder. When neither
// holds it, the path in the program folder as ResolveImagePath gives it.
std::filesystem::path ResolvePackageFile(const std::filesystem::path& updFile,
                                         const std::filesystem::path& programFolder, std::string_view name);
// The places ResolvePackageFile looks at, in its order, each once.
std::vector<std::filesystem::path> PackageFilePlaces(const std::filesystem::path& updFile,
                                                     const std::filesystem::path& programFolder,
                                                     std::string_view name);

}  // namespace ve2
