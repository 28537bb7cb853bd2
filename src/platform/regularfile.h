// Files the program reads are ordinary files: a device such as /dev/zero
// never ends, a FIFO blocks until someone writes, a folder reads as nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace ve2 {

// True when path (after links) is a regular file.
bool IsRegularFile(const std::filesystem::path& path);

// Opens in for binary reading only when path is a regular file.
bool OpenRegularFile(std::ifstream& in, const std::filesystem::path& path);

// The whole of a small regular file into content. False, with content
// empty, when path is no regular file, cannot be read, or holds more than
// maxBytes; the size is judged by what is read, not by what the system
// says, so a file that grows meanwhile is refused too.
bool ReadSmallFile(const std::filesystem::path& path, uintmax_t maxBytes, std::string& content);

}  // namespace ve2
