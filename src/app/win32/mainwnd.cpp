#include "app/win32/mainwnd.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>

#include "app/win32/boxes.h"
#include "app/win32/optdlg.h"
#include "app/win32/resource.h"
#include "app/win32/wintext.h"
#include "platform/win32/portlist.h"
#include "platform/win32/systemtext.h"

namespace ve2::win {
namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 500;  // the time display moves on during the restart waits too

HICON LoadIconSized(int metricX, int metricY) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_VE2), IMAGE_ICON,
                                       GetSystemMetrics(metricX), GetSystemMetrics(metricY), 0));
}

std::string NativeSeparators(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

MainWnd::MainWnd(std::filesystem::path appPath, std::string file)
    : logic_(*this, std::move(appPath), clock_, port_, std::move(file)) {
  clock_.AddSource(&port_);
  clock_.SetMessagePump([this] { PumpMessages(); });
  // What a LocoNet-over-TCP server says besides the messages.
  port_.SetNotice([this](const std::string& text) { logic_.PortNotice(text); });

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  hwnd_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, Proc, reinterpret_cast<LPARAM>(this));
  keys_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCEL));
  bigIcon_ = LoadIconSized(SM_CXICON, SM_CYICON);
  smallIcon_ = LoadIconSized(SM_CXSMICON, SM_CYSMICON);
  tips_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
  SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, 600);
  logic_.Load();
}

MainWnd::~MainWnd() {
  options_.reset();
  if (hwnd_) DestroyWindow(hwnd_);
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

int MainWnd::Run(int show) {
  ShowWindow(hwnd_, show);
  SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_Update_But)), TRUE);
  MSG msg;
  while (!ended_ && GetMessageW(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
  return 0;
}

void MainWnd::PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ended_ = true;  // the main loop ends once the update has let go
      continue;
    }
    Dispatch(msg);
  }
}

void MainWnd::Dispatch(MSG& msg) {
  const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (root == hwnd_ && keys_ && TranslateAcceleratorW(hwnd_, keys_, &msg)) return;
  // Tab, the arrow keys, Return and Escape in either dialog.
  if (root && (root == hwnd_ || (options_ && root == options_->hwnd())) && IsDialogMessageW(root, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

INT_PTR CALLBACK MainWnd::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<MainWnd*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    self->hwnd_ = dialog;
    return FALSE;  // the focus is set when the window is shown
  }
  auto* self = reinterpret_cast<MainWnd*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    case WM_COMMAND:
      return self->Command(LOWORD(wParam));
    case WM_CLOSE:
      // The window goes only with the program, and during an update only
      // when the user confirms.
      self->logic_.QuitClicked();
      return TRUE;
    case WM_TIMER:
      if (wParam == kTickTimer) self->logic_.Tick();
      return TRUE;
  }
  return FALSE;
}

bool MainWnd::Command(int id) {
  switch (id) {
    case IDC_Update_But:
      logic_.StartClicked();
      return true;
    case IDM_Load:
      logic_.LoadFileClicked();
      return true;
    case IDM_Check:
      logic_.CheckClicked();
      return true;
    case IDM_Opt:
      if (logic_.updating()) return true;
      if (!options_) options_ = std::make_unique<OptDlg>(hwnd_, logic_, [] { return AvailablePorts(); });
      options_->Show();
      return true;
    case IDM_ende:
      logic_.QuitClicked();
      return true;
    case IDCANCEL:  // Escape does not end the program
      return true;
  }
  return false;
}

void MainWnd::SetTip(int control, const std::string& text) {
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(Item(control));
  SendMessageW(tips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  if (text.empty()) return;
  std::wstring wide = Wide(text);
  tool.lpszText = wide.data();
  SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWnd::SetTitle(const std::string& title) {
  SetText(hwnd_, title);
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

void MainWnd::ShowFile(const std::string& version, const std::string& date, const std::string& name,
                       const std::string& path) {
  SetText(Item(IDC_Ver_txt), version);
  SetText(Item(IDC_Date_txt), date);
  SetText(Item(IDC_DateiTxt), name);
  SetTip(IDC_DateiTxt, NativeSeparators(path));
}

void MainWnd::ShowPortSettings(const std::string& port, const std::string& baud) {
  SetText(Item(IDC_ComPortNrTxt), port);
  SetTip(IDC_ComPortNrTxt, port);  // shortened in the middle when long
  SetText(Item(IDC_BdRtTxt), baud);
}

void MainWnd::ShowStatus(const std::string& text) { SetText(Item(IDC_InfoTxt), text); }

void MainWnd::ShowProgress(int percent) {
  SendMessageW(Item(IDC_ProzBalken), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  SetText(Item(IDC_ProzTxt), std::to_string(percent) + "%");
}

void MainWnd::ShowSerialNumber(const std::string& text) { SetText(Item(IDC_SerienTxt), text); }

void MainWnd::ShowTime(const std::string& text) { SetText(Item(IDC_ZeitTxt), text); }

void MainWnd::SetRunning(bool running) {
  HWND button = Item(IDC_Update_But);
  // A disabled control cannot keep the focus; the window takes it, so that
  // its keys (Ctrl+Q) still work.
  if (running && GetFocus() == button) SetFocus(hwnd_);
  EnableWindow(button, !running);
  const HMENU menu = GetMenu(hwnd_);
  for (const UINT item : {IDM_Load, IDM_Check, IDM_Opt})
    EnableMenuItem(menu, item, MF_BYCOMMAND | (running ? MF_GRAYED : MF_ENABLED));
  DrawMenuBar(hwnd_);
  if (running) {
    SetTimer(hwnd_, kTickTimer, kTickMs, nullptr);
  } else {
    KillTimer(hwnd_, kTickTimer);
    if (GetFocus() == hwnd_ || !GetFocus())
      SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
  }
}

void MainWnd::SetStartEnabled(bool enabled) { EnableWindow(Item(IDC_Update_But), enabled); }

void MainWnd::ShowError(const ErrorBoxText& box) { ErrorBox(hwnd_, box); }

void MainWnd::ShowReport(const std::string& title, const std::string& text) { ReportBox(hwnd_, title, text); }

bool MainWnd::Ask(const Question& question) { return AskBox(hwnd_, question); }

std::optional<std::string> MainWnd::ChooseUpdateFile(const std::string& folder, const std::string& current) {
  std::wstring chosen(32768, L'\0');
  // The current file chosen, in its folder; none: the folder alone.
  const std::wstring start = Wide(NativeSeparators(current));
  std::copy_n(start.begin(), std::min(start.size(), chosen.size() - 1), chosen.begin());
  const std::wstring initial = Wide(NativeSeparators(folder));
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = hwnd_;
  dialog.lpstrFilter = L"ZRB Dateien (*.ZRU)\0*.ZRU\0";
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.lpstrInitialDir = initial.c_str();
  dialog.lpstrTitle = L"Update-File";
  dialog.lpstrDefExt = L"ZRU";
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return Utf8FromWide(chosen.c_str(), wcslen(chosen.c_str()));
}

void MainWnd::CloseOptions() {
  if (options_) options_->Hide();
}

void MainWnd::EndProgram() {
  ended_ = true;
  KillTimer(hwnd_, kTickTimer);
  options_.reset();
  ShowWindow(hwnd_, SW_HIDE);
  PostQuitMessage(0);
}

}  // namespace ve2::win
