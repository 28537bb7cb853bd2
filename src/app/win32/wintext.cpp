/*
 * Converts between the program's UTF-8 texts and the UTF-16 that Windows controls take. It also
 * reads and sets control texts and gives line ends CR LF for edit controls.
 */
#include "app/win32/wintext.h"

#include "platform/paths.h"
#include "platform/win32/systemtext.h"

namespace ve2::win {

// The one UTF-8 crossing of the program, that of file names.
std::wstring Wide(const std::string& utf8) { return PathFromUtf8(utf8).native(); }

std::string ControlText(HWND control) {
  // The buffer is one longer than the text, for the terminating null. Only the n characters that
  // GetWindowTextW reports are converted.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  const int n = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  return Utf8FromWide(text.data(), static_cast<size_t>(n));
}

void SetText(HWND control, const std::string& utf8) { SetWindowTextW(control, Wide(utf8).c_str()); }

void SetItemText(HWND dialog, int item, Tx text) { SetText(GetDlgItem(dialog, item), T(text)); }

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR goes before each LF that has none, so "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace ve2::win
