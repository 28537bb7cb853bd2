// The main window of ve2upd.exe: a view over MainLogic. Controls, the menu
// and keys handed on; what happens is decided there. The update runs
// inside the click on "Start Update"; the clock's yield keeps the window's
// messages flowing meanwhile (WaitClock::SetMessagePump).
#pragma once

#include "platform/win32/winapi.h"

#include <filesystem>
#include <memory>
#include <string>

#include "app/mainlogic.h"
#include "platform/win32/waitclock.h"
#include "platform/win32/winanyport.h"

namespace ve2::win {

class OptDlg;

class MainWnd : public MainView {
 public:
  MainWnd(std::filesystem::path appPath, std::string file);
  ~MainWnd() override;
  MainWnd(const MainWnd&) = delete;
  MainWnd& operator=(const MainWnd&) = delete;

  // Shows the window and serves its messages until the program ends; the
  // exit status.
  int Run(int show);

  // MainView
  void SetTitle(const std::string& title) override;
  void ShowFile(const std::string& version, const std::string& date, const std::string& name,
                const std::string& path) override;
  void ShowPortSettings(const std::string& port, const std::string& baud) override;
  void ShowStatus(const std::string& text) override;
  void ShowProgress(int percent) override;
  void ShowSerialNumber(const std::string& text) override;
  void ShowTime(const std::string& text) override;
  void SetRunning(bool running) override;
  void SetStartEnabled(bool enabled) override;
  void ShowError(const ErrorBoxText& box) override;
  void ShowReport(const std::string& title, const std::string& text) override;
  bool Ask(const Question& question) override;
  std::optional<std::string> ChooseUpdateFile(const std::string& folder, const std::string& current) override;
  void CloseOptions() override;
  void EndProgram() override;

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  bool Command(int id);
  // Hands on what the queue holds: keys, dialog navigation, the rest.
  void PumpMessages();
  void Dispatch(MSG& msg);
  void SetTip(int control, const std::string& text);
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

  WaitClock clock_;
  WinAnyPort port_;
  MainLogic logic_;
  HWND hwnd_ = nullptr;
  HWND tips_ = nullptr;
  HACCEL keys_ = nullptr;
  HICON bigIcon_ = nullptr, smallIcon_ = nullptr;
  std::unique_ptr<OptDlg> options_;
  bool ended_ = false;
};

}  // namespace ve2::win
