// ve2upd.exe: the window program for Windows.
#include "platform/win32/winapi.h"

#include <commctrl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/newestfile.h"
#include "app/texts.h"
#include "app/win32/mainwnd.h"
#include "app/win32/winargs.h"
#include "app/win32/wintext.h"
#include "platform/arguments.h"
#include "platform/paths.h"
#include "platform/programfolder.h"

namespace {

// Shows the text in a box that has no owner window. It returns 0 so that callers can return it as
// the exit status.
int Say(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, ve2::win::Wide(text).c_str(), L"VE2 Update", MB_OK | icon);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  // Registers the standard, progress and bar control classes before any window is made.
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                                        ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  // A window program has no console: mistakes on its command line are
  // shown in a box and end it with 2, as ve2upd-cli's end it.
  const std::vector<std::string> args = ve2::Utf8Arguments(0, nullptr);
  // The first argument, the program's name, is dropped; an empty list stays empty.
  const std::vector<std::string> given(args.begin() + (args.empty() ? 0 : 1), args.end());
  // The language is set before any text is taken, so the usage text and the mistakes come in it.
  ve2::SetLang(ve2::StartLang(ve2::LangFlag(given)));
  const std::string& usage = ve2::T(ve2::Tx::WinUsage);
  const ve2::win::WinArgs parsed = ve2::win::ParseWinArgs(given);
  switch (parsed.action) {
    case ve2::win::WinArgs::Action::Help:
      return Say(usage, MB_ICONINFORMATION);
    case ve2::win::WinArgs::Action::Version:
      return Say(std::string("ve2upd ") + VE2_VERSION_TEXT, MB_ICONINFORMATION);
    case ve2::win::WinArgs::Action::Mistake:
      Say("ve2upd: " + parsed.mistake + "\n\n" + usage, MB_ICONWARNING);
      return 2;
    case ve2::win::WinArgs::Action::Run:
      break;
  }
  std::string file = parsed.file;

  std::error_code ec;
  // With --dir the folder is made absolute, and on failure ec is set and the path is empty;
  // without --dir it is the program's own folder.
  const std::filesystem::path folder =
      parsed.haveDir ? std::filesystem::absolute(ve2::PathFromUtf8(parsed.dir), ec) : ve2::ProgramFolder();
  // A given file goes to GivenUpdateFile together with the folder and the current directory, which
  // is empty if it cannot be read.
  if (!file.empty()) file = ve2::GivenUpdateFile(folder, file, std::filesystem::current_path(ec));
  ve2::win::MainWnd window(folder, file);
  // Run's result becomes the program's exit status.
  return window.Run(show);
}
