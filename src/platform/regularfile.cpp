/*
 * Reads files only when they are regular files: IsRegularFile checks the path, OpenRegularFile
 * opens it for binary reading, and ReadSmallFile reads it whole within a byte limit.
 */
#include "platform/regularfile.h"

namespace ve2 {

bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool OpenRegularFile(std::ifstream& in, const std::filesystem::path& path) {
  in.close();
  in.clear();
  if (!IsRegularFile(path)) return false;
  in.open(path, std::ios::binary);
  return in.is_open();
}

bool ReadSmallFile(const std::filesystem::path& path, uintmax_t maxBytes, std::string& content) {
  content.clear();
  std::ifstream in;
  if (!OpenRegularFile(in, path)) return false;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // An unknown size refuses nothing here; the chunk loop below still enforces maxBytes.
  if (!ec && size > maxBytes) return false;
  char chunk[16384];
  while (in) {
    in.read(chunk, sizeof chunk);
    const auto got = static_cast<size_t>(in.gcount());
    // For example, with maxBytes 20000, a first chunk of 16384 fits, but the next 16384 would make
    // 32768, so the file is refused.
    if (content.size() + got > maxBytes) {
      content.clear();
      return false;
    }
    content.append(chunk, got);
  }
  if (in.bad()) {
    content.clear();
    return false;
  }
  return true;
}

}  // namespace ve2
