// endsession.exe TEXT: ends the Windows session for the window whose title
// holds TEXT, as Windows does at logoff: WM_QUERYENDSESSION, then
// WM_ENDSESSION with the session ending anyway. Prints "query: allowed" or
// "query: refused" and "end: done" once the window has handled the end.
// Exit status 1 when no such window is there. Wine's own session end stops
// at a refusal; this one goes on, as a forced logoff does.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  std::wstring part;
  HWND found = nullptr;
};

BOOL CALLBACK TopLevel(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t title[512] = {};
  GetWindowTextW(window, title, 512);
  if (std::wstring(title).find(search->part) == std::wstring::npos) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  Search search{argv[1]};
  EnumWindows(TopLevel, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 1;
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(search.found, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer);
  std::printf("query: %s\n", answer ? "allowed" : "refused");
  std::fflush(stdout);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(search.found, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 30000, &ignored);
  std::printf("end: done\n");
  return 0;
}
