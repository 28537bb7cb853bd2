/*
 * Keeps the record as two lines in the given folder, the time and the package file. A record that
 * is found becomes the catalogue's head, time, file and tail texts.
 */
#include "app/unfinished.h"

#include <fstream>
#include <system_error>

#include "app/texts.h"
#include "platform/paths.h"
#include "platform/regularfile.h"

namespace ve2 {

void MarkUpdateBegun(const std::filesystem::path& folder, const std::string& when, const std::string& file) {
  std::error_code ec;
  // Errors are dropped here: a folder that already exists is fine, and a stream that does not open
  // writes nothing.
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(folder / kUnfinishedFileName, std::ios::binary | std::ios::trunc);
  out << when << '\n' << file << '\n';
}

void MarkUpdateEnded(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove(folder / kUnfinishedFileName, ec);
}

std::optional<std::string> UnfinishedNotice(const std::filesystem::path& folder) {
  std::string text;
  if (!ReadSmallFile(folder / kUnfinishedFileName, 4096, text)) return std::nullopt;
  const size_t eol = text.find('\n');
  const std::string when = text.substr(0, eol);
  // Without a newline the whole text is the time and there is no file. Only the file's last path
  // part is shown, with its line ends trimmed.
  std::string file = eol == std::string::npos ? std::string() : text.substr(eol + 1);
  while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
  const std::string name = file.empty() ? std::string() : Utf8FromPath(PathFromUtf8(file).filename());
  return T(Tx::UnfinishedHead) + (when.empty() ? std::string() : T(Tx::UnfinishedWhen, {when})) +
         (name.empty() ? std::string() : T(Tx::UnfinishedFile, {name})) + T(Tx::UnfinishedTail);
}

}  // namespace ve2
