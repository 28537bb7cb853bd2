// ve2upd.exe: the window program for Windows.
#include "platform/win32/winapi.h"

#include <commctrl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/newestfile.h"
#include "app/texts.h"
#include "app/win32/mainwnd.h"
#include "app/win32/wintext.h"
#include "platform/arguments.h"
#include "platform/paths.h"
#include "platform/programfolder.h"

namespace {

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
  ve2::SetLang(ve2::StartLang(ve2::LangFlag(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()))));
  const std::string& usage = ve2::T(ve2::Tx::WinUsage);
  std::string dir, file, mistake;
  bool haveDir = false;
  for (size_t i = 1; i < args.size() && mistake.empty(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h" || a == "/?") return Say(usage, MB_ICONINFORMATION);
    if (a == "--version") return Say(std::string("ve2upd ") + VE2_VERSION_TEXT, MB_ICONINFORMATION);
    if (a == "--dir" || a.rfind("--dir=", 0) == 0) {
      haveDir = true;
      if (a == "--dir") {
        if (i + 1 < args.size()) dir = args[++i];
      } else {
        dir = a.substr(6);
      }
      if (dir.empty() || dir.rfind("--", 0) == 0)
        mistake = dir.empty() ? ve2::T(ve2::Tx::CliNeedsValue, {"--dir"})
                              : ve2::T(ve2::Tx::CliNeedsValueNotOption, {"--dir", dir});
    } else if (a == "--lang" || a.rfind("--lang=", 0) == 0) {
      // Chosen already; here only checked.
      const std::string lang = a == "--lang" ? (i + 1 < args.size() ? args[++i] : std::string()) : a.substr(7);
      if (lang.empty()) mistake = ve2::T(ve2::Tx::CliNeedsValue, {"--lang"});
      else if (!ve2::LangFromName(lang)) mistake = ve2::T(ve2::Tx::CliBadLang, {lang});
    } else if (a.rfind("--", 0) == 0) {
      mistake = ve2::T(ve2::Tx::WinUnknownOption, {a});
    } else if (!file.empty()) {
      mistake = ve2::T(ve2::Tx::GuiOneFile, {file + " " + a});
    } else {
      file = a;
    }
  }
  if (!mistake.empty()) {
    Say("ve2upd: " + mistake + "\n\n" + usage, MB_ICONWARNING);
    return 2;
  }

  std::error_code ec;
  const std::filesystem::path folder =
      haveDir ? std::filesystem::absolute(ve2::PathFromUtf8(dir), ec) : ve2::ProgramFolder();
  if (!file.empty()) file = ve2::GivenUpdateFile(folder, file, std::filesystem::current_path(ec));
  ve2::win::MainWnd window(folder, file);
  return window.Run(show);
}
