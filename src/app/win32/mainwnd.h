// The main window of ve2upd.exe: a view over MainLogic. Controls, the menu
// and keys handed on; what happens is decided there. The update runs on
// the logic's own thread, whose reports come back as a posted message, so
// the window's thread only ever waits for its messages.
#pragma once

#include "platform/win32/winapi.h"

#include <filesystem>
#include <memory>
#include <string>

#include "app/mainlogic.h"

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
  void ShowStep(const std::string& text) override;
  void Offer(const Offers& offers) override;
  void ShowError(const ErrorBoxText& box) override;
  void ShowReport(const std::string& title, const std::string& text) override;
  void AskQuit(const Question& question) override;
  void CloseQuestion() override;
  std::optional<std::string> ChooseUpdateFile(const std::string& folder, const std::string& current) override;
  void ShowOptions() override;
  void CloseOptions() override;
  void EndProgram() override;
  void Wake() override;

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Message(UINT message, WPARAM wParam);
  bool Command(int id, int code);
  void Dispatch(MSG& msg);
  // Return and Space that would press "Start Update": judged by the logic,
  // not by the dialog manager. True when the key was taken.
  bool StartKey(const MSG& msg);
  // The focus on the window itself, where no key starts anything.
  void FocusWindow();
  void FocusStart();
  void DropBlockReason();
  void SetTip(int control, const std::string& text);
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

  MainLogic logic_;
  HWND hwnd_ = nullptr;  // set once; the runner's thread posts to it
  HWND tips_ = nullptr;
  HWND question_ = nullptr;
  HACCEL keys_ = nullptr;
  HICON bigIcon_ = nullptr, smallIcon_ = nullptr;
  std::unique_ptr<OptDlg> options_;
  bool focusStart_ = true;   // the button may have the focus
  bool userMove_ = false;    // a Tab or a click on the button is being handled
  bool ticking_ = false;
  bool blockReason_ = false;  // a reason for refusing the session's end is set
  bool ended_ = false;
};

}  // namespace ve2::win
