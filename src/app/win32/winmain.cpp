// ve2upd.exe: the window program for Windows.
#include "platform/win32/winapi.h"

#include <commctrl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/newestfile.h"
#include "app/win32/mainwnd.h"
#include "app/win32/wintext.h"
#include "platform/arguments.h"
#include "platform/paths.h"
#include "platform/programfolder.h"

namespace {

constexpr const char* kUsage =
    "Aufruf: ve2upd.exe [--dir ORDNER] [DATEI.ZRU]\n\n"
    "--dir ORDNER\tOrdner mit den Update-Dateien (*.ZRU), ihren Images und VE2_Upd.INF; "
    "dort entsteht auch VE2_Upd.log (Standard: der Ordner des Programms).\n"
    "DATEI.ZRU\tDiese Update-Datei statt der neuesten im Ordner.\n"
    "--help\tDiese Hilfe.\n--version\tDie Version.";

int Say(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, ve2::win::Wide(text).c_str(), L"VE2 Update", MB_OK | icon);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                                        ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  // A window program has no console: mistakes on its command line are
  // shown in a box and end it with 2, as ve2upd-cli's end it.
  const std::vector<std::string> args = ve2::Utf8Arguments(0, nullptr);
  std::string dir, file, mistake;
  bool haveDir = false;
  for (size_t i = 1; i < args.size() && mistake.empty(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h" || a == "/?") return Say(kUsage, MB_ICONINFORMATION);
    if (a == "--version") return Say(std::string("ve2upd ") + VE2_VERSION_TEXT, MB_ICONINFORMATION);
    if (a == "--dir" || a.rfind("--dir=", 0) == 0) {
      haveDir = true;
      if (a == "--dir") {
        if (i + 1 < args.size()) dir = args[++i];
      } else {
        dir = a.substr(6);
      }
      if (dir.empty() || dir.rfind("--", 0) == 0) mistake = "--dir braucht einen Wert" + (dir.empty() ? "" : ", nicht die Option " + dir);
    } else if (a.rfind("--", 0) == 0) {
      mistake = "unbekannte Option " + a;
    } else if (!file.empty()) {
      mistake = "nur eine Update-Datei, nicht " + file + " " + a;
    } else {
      file = a;
    }
  }
  if (!mistake.empty()) {
    Say("ve2upd: " + mistake + "\n\n" + kUsage, MB_ICONWARNING);
    return 2;
  }

  std::error_code ec;
  const std::filesystem::path folder =
      haveDir ? std::filesystem::absolute(ve2::PathFromUtf8(dir), ec) : ve2::ProgramFolder();
  if (!file.empty()) file = ve2::GivenUpdateFile(folder, file, std::filesystem::current_path(ec));
  ve2::win::MainWnd window(folder, file);
  return window.Run(show);
}
