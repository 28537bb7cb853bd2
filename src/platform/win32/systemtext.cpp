/*
 * Converts Windows' UTF-16 strings to UTF-8 and fetches the system's text for an error code,
 * falling back to a numbered text when Windows has none.
 */
#include "platform/win32/systemtext.h"

#include "platform/platformtexts.h"

namespace ve2 {

std::string Utf8FromWide(const wchar_t* text, size_t size) {
  if (size == 0) return {};
  // The first call only measures; n is 0 on failure, which yields an empty string.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 && buffer ? Utf8FromWide(buffer, n) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Only one final full stop goes, after the line end and spaces have been trimmed.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text.empty() ? PlatformT(PlatformText::SystemError, {std::to_string(code)}) : text;
}

}  // namespace ve2
