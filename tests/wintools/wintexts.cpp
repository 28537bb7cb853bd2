// wintexts.exe TEXT: what the visible windows whose title holds TEXT show,
// for scripts that drive a window program under Wine, whose controls are no
// X windows. Prints, as UTF-8, "== TITLE" for each such window and then one
// line "ID<TAB>TEXT" for each of its controls (line ends as "\n"), and
// where its thread's keyboard focus is: "focus<TAB>ID" on a control,
// "focus<TAB>window" on the window itself; "menu<TAB>open" while the
// thread is in a menu.
// "none" and exit status 1 when no such window is there.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  // One control, one line.
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// WM_GETTEXT rather than GetWindowText, which does not ask a control of
// another process for its text (an edit control's would come back empty).
std::wstring TextOf(HWND window) {
  DWORD_PTR size = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &size)) return {};
  std::wstring text(size + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000,
                      &got);
  text.resize(got);
  return text;
}

struct Search {
  std::wstring part;
  std::string out;
  int found = 0;
};

BOOL CALLBACK Control(HWND control, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  search->out += std::to_string(GetDlgCtrlID(control)) + "\t" + Utf8(TextOf(control)) + "\n";
  return TRUE;
}

BOOL CALLBACK TopLevel(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  const std::wstring title = TextOf(window);
  if (!IsWindowVisible(window) || title.find(search->part) == std::wstring::npos) return TRUE;
  ++search->found;
  search->out += "== " + Utf8(title) + "\n";
  EnumChildWindows(window, Control, lParam);
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread)) {
    if (thread.hwndFocus == window)
      search->out += "focus\twindow\n";
    else if (thread.hwndFocus && IsChild(window, thread.hwndFocus))
      search->out += "focus\t" + std::to_string(GetDlgCtrlID(thread.hwndFocus)) + "\n";
    if (thread.flags & GUI_INMENUMODE) search->out += "menu\topen\n";
  }
  return TRUE;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 2) return 2;
  Search search;
  search.part = argv[1];
  EnumWindows(TopLevel, reinterpret_cast<LPARAM>(&search));
  // A line in every case: no output at all means that Wine ran nothing.
  if (!search.found) search.out = "none\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), search.out.data(), static_cast<DWORD>(search.out.size()), &written,
            nullptr);
  return search.found ? 0 : 1;
}
