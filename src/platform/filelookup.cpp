/*
 * Maps file names from an update package onto the local file system. A name is joined to a folder
 * as text, with its backslashes taken as separators. When no file has that exact path, each
 * missing element is looked up in its folder without regard to case. The package folder is tried
 * before the program folder.
 */
#include "platform/filelookup.h"

#include <algorithm>
#include <vector>

#include "platform/paths.h"

namespace ve2 {
namespace {

// Only ASCII letters are folded; the bytes of other UTF-8 characters compare exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Looks up each element below the deepest folder that exists as written,
// taking the first entry by name that matches without regard to case.
std::filesystem::path FindIgnoringCase(const std::filesystem::path& wanted) {
  std::error_code ec;
  std::filesystem::path found = wanted.root_path();
  for (const auto& element : wanted.relative_path()) {
    if (element.empty() || element == ".") continue;
    std::filesystem::path exact = found / element;
    // A listing cannot match "..", so it is taken as written.
    if (element == ".." || std::filesystem::exists(exact, ec)) {
      found = exact;
      continue;
    }
    std::vector<std::string> matches;
    const std::string want = Utf8FromPath(element);
    // A relative path with no existing prefix is searched in the current folder; a listing error
    // gives no matches.
    for (const auto& entry : std::filesystem::directory_iterator(found.empty() ? "." : found, ec)) {
      std::string name = Utf8FromPath(entry.path().filename());
      if (EqualsIgnoringCase(name, want)) matches.push_back(std::move(name));
    }
    // One element without a match ends the lookup, and the path is returned as asked.
    if (matches.empty()) return wanted;
    // Several matches are settled by byte order: for "kpu.bin", the entries "KPU.bin" and
    // "kpu.BIN" give "KPU.bin".
    found /= PathFromUtf8(*std::min_element(matches.begin(), matches.end()));
  }
  return found;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  auto cmp = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](char x, char y) { return Lower(x) < Lower(y); });
  // Example: "abc" against "ABD" is decided by the case-folded order; "ABC" and "abc" are equal
  // that way, so byte order puts "ABC" first.
  if (cmp || !EqualsIgnoringCase(a, b)) return cmp;
  return a < b;
}

std::filesystem::path ResolveImagePath(const std::filesystem::path& folder, std::string_view name) {
  std::string joined = Utf8FromPath(folder);
  // Joined as text, not with /, so the folder must end with a separator or the name must begin
  // with one.
  joined.append(name);
#ifndef _WIN32
  std::replace(joined.begin(), joined.end(), '\\', '/');
#endif
  const std::filesystem::path wanted = PathFromUtf8(joined);
  std::error_code ec;
  if (std::filesystem::exists(wanted, ec)) return wanted;
  return FindIgnoringCase(wanted);
}

std::vector<std::filesystem::path> PackageFilePlaces(const std::filesystem::path& updFile,
                                                     const std::filesystem::path& programFolder,
                                                     std::string_view name) {
  std::vector<std::filesystem::path> places;
  const std::filesystem::path packageFolder = updFile.parent_path();
  if (!packageFolder.empty()) places.push_back(ResolveImagePath(packageFolder, name));
  const std::filesystem::path inProgram = ResolveImagePath(programFolder, name);
  // When updFile has no folder part, or its folder is lexically the program folder, only one place
  // is listed.
  if (places.empty() || places.front().lexically_normal() != inProgram.lexically_normal())
    places.push_back(inProgram);
  return places;
}

std::filesystem::path ResolvePackageFile(const std::filesystem::path& updFile,
                                         const std::filesystem::path& programFolder, std::string_view name) {
  const std::vector<std::filesystem::path> places = PackageFilePlaces(updFile, programFolder, name);
  for (const std::filesystem::path& place : places) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(place, ec)) return place;
  }
  // places is never empty, and its last entry is the path in the program folder.
  return places.back();
}

}  // namespace ve2
