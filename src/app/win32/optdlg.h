// The options dialog: the port and the baud rate, taken with "O.K.", kept
// in memory until the program ends. Modeless; "Start Update" stays locked
// from its showing until "O.K." or the close box.
#pragma once

#include "platform/win32/winapi.h"

#include <array>
#include <functional>
#include <vector>

#include "app/mainlogic.h"
#include "platform/portinfo.h"

namespace ve2::win {

class OptDlg {
 public:
  OptDlg(HWND owner, MainLogic& logic, std::function<std::vector<PortInfo>()> ports);
  ~OptDlg();
  OptDlg(const OptDlg&) = delete;
  OptDlg& operator=(const OptDlg&) = delete;

  HWND hwnd() const { return hwnd_; }
  // Shown with the stored values, or raised with what it holds.
  void Show();
  void Hide() { ShowWindow(hwnd_, SW_HIDE); }

  // Rates of the option buttons by index; 57600 came last and sits
  // between 19200 and 115200 on screen.
  static constexpr std::array<int, 5> kRates = {9600, 16666, 19200, 115200, 57600};

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  // Fills the dialog with these values, dropping unconfirmed edits.
  void Fill(const OptionValues& values);
  // Activated: from another window of this program, or from another
  // program, where the user may have looked up the port while his typing
  // waits here.
  void Activated(HWND previous);
  void FillPortList();
  void OK_But_Click();

  MainLogic& logic_;
  std::function<std::vector<PortInfo>()> ports_;
  std::vector<std::string> portNames_;
  HWND hwnd_ = nullptr;
};

}  // namespace ve2::win
