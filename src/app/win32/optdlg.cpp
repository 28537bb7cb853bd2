/*
 * Runs the modeless options dialog over MainLogic. The constructor builds it from IDD_OPTIONS and
 * sets its texts. Show refills it from the logic's stored values when it was hidden, and each
 * activation asks the logic whether to refill it. Each Fill also rebuilds the port list from the
 * ports callback, and choosing an entry copies that port's name into the free text box. "O.K."
 * reads the checked rate and mode buttons and the typed port, hides the dialog and hands the
 * values to OptionsAccepted; the close box and Escape hide it and call OptionsClosed instead.
 */
#include "app/win32/optdlg.h"

#include <commctrl.h>

#include <utility>

#include "app/win32/resource.h"
#include "app/win32/wintext.h"

namespace ve2::win {

OptDlg::OptDlg(HWND owner, MainLogic& logic, std::function<std::vector<PortInfo>()> ports)
    : logic_(logic), ports_(std::move(ports)) {
  // The object's pointer goes as the init parameter, so that Proc can store it in DWLP_USER when
  // WM_INITDIALOG arrives.
  hwnd_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_OPTIONS), owner, Proc,
                             reinterpret_cast<LPARAM>(this));
  SetText(hwnd_, T(Tx::OptionsTitle));
  // Each control id is paired with its catalogue text; the three mode buttons are IDC_ModeOpt0
  // plus their mode number.
  for (const auto& [item, text] : {std::pair{IDC_Frame3, Tx::OptPort}, {IDC_OptLabel1, Tx::OptNumber},
                                   {IDC_Frame1, Tx::OptBaud}, {IDC_Frame2, Tx::OptMode},
                                   {IDC_ModeOpt0, Tx::ModeFixed}, {IDC_ModeOpt0 + 1, Tx::ModeRate},
                                   {IDC_ModeOpt0 + 2, Tx::ModeRtsCts}, {IDC_OK_But, Tx::OptOk}})
    SetItemText(hwnd_, item, text);
  // The wide cue text is kept in a local, so its buffer lives through the send that sets it on the
  // port list.
  const std::wstring cue = Wide(T(Tx::OptPorts));
  SendDlgItemMessageW(hwnd_, IDC_PortList, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(cue.c_str()));
}

OptDlg::~OptDlg() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void OptDlg::Show() {
  // Shown anew it holds the stored values, even where it does not become
  // active.
  if (!IsWindowVisible(hwnd_)) Fill(logic_.OptionsOpened());
  // A dialog that is already visible keeps the user's pending edits and is only raised.
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
}

void OptDlg::Activated(HWND previous) {
  DWORD process = 0;
  if (previous) GetWindowThreadProcessId(previous, &process);
  // The logic learns whether the window that was active before belongs to this process. A null
  // previous window leaves process at 0, so it counts as another program. Only when the logic
  // returns values is the dialog refilled.
  if (const auto values = logic_.OptionsActivated(previous && process == GetCurrentProcessId())) Fill(*values);
}

INT_PTR CALLBACK OptDlg::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // This lParam is the object pointer that the constructor passed to CreateDialogParamW.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    return TRUE;
  }
  auto* self = reinterpret_cast<OptDlg*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Messages that come before WM_INITDIALOG find no object and get the dialog manager's default
  // handling.
  if (!self) return FALSE;
  switch (message) {
    case WM_ACTIVATE:
      // lParam: the window that was active before, if any.
      if (LOWORD(wParam) != WA_INACTIVE) self->Activated(reinterpret_cast<HWND>(lParam));
      // Returning FALSE leaves the activation to the dialog manager's own handling as well.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        // Return arrives as IDOK and is treated like a click on the button.
        case IDOK:
        case IDC_OK_But:
          self->OK_But_Click();
          return TRUE;
        case IDCANCEL:  // the close box and Escape drop the edits
          ShowWindow(dialog, SW_HIDE);
          self->logic_.OptionsClosed();
          return TRUE;
        case IDC_PortList:
          // Choosing a port writes its name into the box, which stays free
          // for any other.
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            const LRESULT i = SendDlgItemMessageW(dialog, IDC_PortList, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL gives -1 when nothing is chosen. The index is checked against
            // portNames_, which FillPortList keeps in step with the list's entries.
            if (i >= 0 && static_cast<size_t>(i) < self->portNames_.size())
              SetText(GetDlgItem(dialog, IDC_ComPortTxT), self->portNames_[static_cast<size_t>(i)]);
          }
          return TRUE;
      }
      break;
  }
  return FALSE;
}

void OptDlg::Fill(const OptionValues& values) {
  for (size_t i = 0; i < kRates.size(); ++i)
    CheckDlgButton(hwnd_, IDC_BdrtOpt0 + static_cast<int>(i), values.baud == kRates[i] ? BST_CHECKED : BST_UNCHECKED);
  for (int i = 0; i < 3; ++i)
    CheckDlgButton(hwnd_, IDC_ModeOpt0 + i, static_cast<int>(values.mode) == i ? BST_CHECKED : BST_UNCHECKED);
  SetText(GetDlgItem(hwnd_, IDC_ComPortTxT), values.port);
  FillPortList();
}

void OptDlg::FillPortList() {
  // Anew on each activation: an adapter may have been plugged in meanwhile.
  HWND list = GetDlgItem(hwnd_, IDC_PortList);
  // The list and portNames_ are emptied together, so entry i and name i always stay the same port.
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  portNames_.clear();
  for (const PortInfo& port : ports_()) {
    std::string shown;
    for (const std::string& c : PortInfoColumns(port))
      if (!c.empty()) shown += (shown.empty() ? "" : "  ") + c;
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(shown).c_str()));
    portNames_.push_back(port.name);
  }
  // No entry is left selected, so the port text box keeps the stored or typed name.
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void OptDlg::OK_But_Click() {
  OptionValues values;
  // Zero stands for no rate button checked; if several were checked, the last one would win.
  values.baud = 0;
  for (size_t i = 0; i < kRates.size(); ++i)
    if (IsDlgButtonChecked(hwnd_, IDC_BdrtOpt0 + static_cast<int>(i)) == BST_CHECKED) values.baud = kRates[i];
  for (int i = 0; i < 3; ++i)
    if (IsDlgButtonChecked(hwnd_, IDC_ModeOpt0 + i) == BST_CHECKED) values.mode = static_cast<InterfaceMode>(i);
  values.port = ControlText(GetDlgItem(hwnd_, IDC_ComPortTxT));
  // The dialog hides before OptionsAccepted runs.
  ShowWindow(hwnd_, SW_HIDE);
  logic_.OptionsAccepted(values);
}

}  // namespace ve2::win
