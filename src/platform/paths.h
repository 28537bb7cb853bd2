// The one crossing between our texts (UTF-8) and file-system paths. A path
// made from a std::string, or read back with .string(), is in the active
// code page on Windows, so a name with an umlaut would come out garbled.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ve2 {

// A UTF-8 text as a path. Bytes that are not UTF-8 never throw: on Windows
// they become U+FFFD (such a name cannot be found), elsewhere the bytes
// are the name.
std::filesystem::path PathFromUtf8(std::string_view text);

// A path as UTF-8 text, for display and for texts such as UpdFileName.
// Never throws; a Windows name that is not valid UTF-16 gets U+FFFD.
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace ve2
