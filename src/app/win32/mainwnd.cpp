#include "app/win32/mainwnd.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <utility>

#include "app/win32/boxes.h"
#include "app/win32/optdlg.h"
#include "app/win32/resource.h"
#include "app/win32/wintext.h"
#include "platform/win32/portlist.h"
#include "platform/win32/systemtext.h"
#include "platform/win32/winline.h"

namespace ve2::win {
namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 500;  // the time display moves on during the restart waits too
// Posted by the runner's thread: reports wait to be taken.
constexpr UINT kReportsMessage = WM_APP + 1;

HICON LoadIconSized(int metricX, int metricY) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_VE2), IMAGE_ICON,
                                       GetSystemMetrics(metricX), GetSystemMetrics(metricY), 0));
}

// The menu in the language of the run, with the keys the accelerator
// table gives.
HMENU MakeMenu() {
  const std::string ctrl = T(Tx::KeyCtrl);
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, IDM_Load, Wide(T(Tx::MenuLoad) + "\t" + ctrl + "+O").c_str());
  AppendMenuW(file, MF_STRING, IDM_Check, Wide(T(Tx::MenuCheck)).c_str());
  AppendMenuW(file, MF_STRING, IDM_Probe, Wide(T(Tx::MenuProbe)).c_str());
  AppendMenuW(file, MF_STRING, IDM_Opt, Wide(T(Tx::MenuOptions)).c_str());
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file, MF_STRING, IDM_ende, Wide(T(Tx::MenuQuit) + "\t" + ctrl + "+Q").c_str());
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), Wide(T(Tx::MenuFile)).c_str());
  return bar;
}

std::string NativeSeparators(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

MainWnd::MainWnd(std::filesystem::path appPath, std::string file)
    : logic_(*this, std::move(appPath), MakeWinLine, std::move(file)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  hwnd_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, Proc, reinterpret_cast<LPARAM>(this));
  for (const auto& [item, text] : {std::pair{IDC_Label6, Tx::LabelFile}, {IDC_Label1, Tx::LabelVersion},
                                   {IDC_Label2, Tx::LabelDate}, {IDC_Seri_Lbl, Tx::LabelSerial},
                                   {IDC_Label4, Tx::LabelPort}, {IDC_Label5, Tx::LabelBaud},
                                   {IDC_BdRtTxt, Tx::BaudUnknown}, {IDC_Update_But, Tx::StartUpdate}})
    SetItemText(hwnd_, item, text);
  // The menu comes after the layout: the window grows by its bar, and the
  // controls keep their room.
  RECT frame;
  GetClientRect(hwnd_, &frame);
  SetMenu(hwnd_, MakeMenu());  // the dialog's window destroys it with itself
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)), TRUE,
                     static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE)));
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  keys_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCEL));
  bigIcon_ = LoadIconSized(SM_CXICON, SM_CYICON);
  smallIcon_ = LoadIconSized(SM_CXSMICON, SM_CYSMICON);
  tips_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
  SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, 600);
  logic_.Load();
}

MainWnd::~MainWnd() {
  if (question_) CloseQuestionBox(question_);
  options_.reset();
  // hwnd_ keeps its value: the logic's end waits for a running update,
  // whose reports may still be posted to it (and are then dropped).
  if (hwnd_) DestroyWindow(hwnd_);
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

int MainWnd::Run(int show) {
  ShowWindow(hwnd_, show);
  if (focusStart_) FocusStart();
  MSG msg;
  while (!ended_ && GetMessageW(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
  return 0;
}

void MainWnd::Dispatch(MSG& msg) {
  const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (root == hwnd_) {
    if (keys_ && TranslateAcceleratorW(hwnd_, keys_, &msg)) return;
    if (StartKey(msg)) return;
  }
  // The focus that a Tab or a click brings to "Start Update" is the user's;
  // where the program or an activation puts it, it is not.
  userMove_ = root == hwnd_ && ((msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) ||
                                ((msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK) &&
                                 msg.hwnd == Item(IDC_Update_But)));
  // Tab, the arrow keys, Return and Escape in the dialogs.
  const bool dialog = root == hwnd_ || (question_ && root == question_) || (options_ && root == options_->hwnd());
  if (!dialog || !IsDialogMessageW(root, &msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  userMove_ = false;
}

bool MainWnd::StartKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) return false;
  const HWND button = Item(IDC_Update_But);
  const bool onButton = GetFocus() == button;
  const bool repeat = msg.message == WM_KEYDOWN && (msg.lParam & (1 << 30)) != 0;
  if (msg.wParam == VK_RETURN) {
    if (msg.message != WM_KEYDOWN) return false;
    // The dialog manager would press the focused button, or else the
    // default one, which is "Start Update".
    const LRESULT def = SendMessageW(hwnd_, DM_GETDEFID, 0, 0);
    const bool isDefault = HIWORD(def) == DC_HASDEFID && LOWORD(def) == IDC_Update_But;
    if (!IsWindowEnabled(button) || !(onButton || isDefault)) return false;
    if (!repeat) logic_.StartKey();
    return true;
  }
  if (msg.wParam == VK_SPACE && onButton) {
    // Down and up both: the button clicks itself when Space goes up.
    if (msg.message == WM_KEYDOWN && !repeat) logic_.StartKey();
    return true;
  }
  return false;
}

void MainWnd::FocusWindow() { SetFocus(hwnd_); }

void MainWnd::FocusStart() {
  SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_Update_But)), TRUE);
}

INT_PTR CALLBACK MainWnd::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<MainWnd*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    self->hwnd_ = dialog;
    return FALSE;  // the focus is set when the window is shown
  }
  auto* self = reinterpret_cast<MainWnd*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return self ? self->Message(message, wParam) : FALSE;
}

INT_PTR MainWnd::Message(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_COMMAND:
      return Command(LOWORD(wParam), HIWORD(wParam));
    case kReportsMessage:
      logic_.OnReports();
      return TRUE;
    case WM_TIMER:
      if (wParam == kTickTimer) logic_.Tick();
      return TRUE;
    case WM_ACTIVATE:
      // Where the button may not have the focus, an activation must not
      // give it back (the dialog manager would): the window keeps it.
      if (LOWORD(wParam) == WA_INACTIVE || focusStart_) return FALSE;
      if (!IsIconic(hwnd_)) FocusWindow();
      return TRUE;
    case WM_SETFOCUS:
      // The dialog manager would hand it on to the button.
      return focusStart_ ? FALSE : TRUE;
    case WM_CLOSE:
      // The window goes only with the program, and during an update only
      // when the user confirms.
      logic_.QuitClicked();
      return TRUE;
    case WM_QUERYENDSESSION: {
      // Not while an update runs, which would leave the command station in
      // its boot loaders; Windows shows the reason.
      const std::optional<std::string> refusal = logic_.SessionEndRefusal();
      if (refusal) blockReason_ = ShutdownBlockReasonCreate(hwnd_, Wide(*refusal).c_str()) || blockReason_;
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, refusal ? FALSE : TRUE);
      return TRUE;
    }
    case WM_ENDSESSION:
      // Ended anyway: the update stops and is waited for, the settings and
      // the log's last line are written before Windows may end the process.
      if (wParam) logic_.SessionEnding();
      DropBlockReason();
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 0);
      return TRUE;
  }
  return FALSE;
}

bool MainWnd::Command(int id, int code) {
  switch (id) {
    case IDC_Update_But:
      // Clicked: the mouse (its keys are taken before the dialog manager).
      if (code == BN_CLICKED) logic_.StartClicked();
      if (code == BN_SETFOCUS && userMove_) logic_.StartFocused();
      return true;
    case IDM_Load:
      logic_.LoadFileClicked();
      return true;
    case IDM_Check:
      logic_.CheckClicked();
      return true;
    case IDM_Probe:
      logic_.ProbeClicked();
      return true;
    case IDM_Opt:
      logic_.OptionsClicked();
      return true;
    case IDM_ende:
      logic_.QuitClicked();
      return true;
    case IDCANCEL:  // Escape does not end the program
      return true;
  }
  return false;
}

void MainWnd::DropBlockReason() {
  if (!blockReason_) return;
  ShutdownBlockReasonDestroy(hwnd_);
  blockReason_ = false;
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

void MainWnd::ShowStep(const std::string& text) { SetText(Item(IDC_SchrittTxt), text); }

void MainWnd::Offer(const Offers& offers) {
  focusStart_ = offers.focusStart;
  const HWND button = Item(IDC_Update_But);
  // A disabled control cannot keep the focus, and after an update the
  // button must not have it, where Return or Space would start the next:
  // the window takes it, so that its keys (Ctrl+Q) still work.
  if (!(offers.start && offers.focusStart) && GetFocus() == button) FocusWindow();
  EnableWindow(button, offers.start);
  const HMENU menu = GetMenu(hwnd_);
  for (const UINT item : {IDM_Load, IDM_Check, IDM_Probe, IDM_Opt})
    EnableMenuItem(menu, item, MF_BYCOMMAND | (offers.files ? MF_ENABLED : MF_GRAYED));
  DrawMenuBar(hwnd_);
  const HWND focus = GetFocus();
  if (offers.focusStart && IsWindowVisible(hwnd_) && (focus == hwnd_ || (!focus && GetActiveWindow() == hwnd_)))
    FocusStart();
  if (offers.ticking && !ticking_)
    SetTimer(hwnd_, kTickTimer, kTickMs, nullptr);
  else if (!offers.ticking && ticking_)
    KillTimer(hwnd_, kTickTimer);
  ticking_ = offers.ticking;
  if (!offers.ticking) DropBlockReason();
}

void MainWnd::Wake() {
  // On the runner's thread: only a message, taken on the window's thread.
  PostMessageW(hwnd_, kReportsMessage, 0, 0);
}

void MainWnd::ShowError(const ErrorBoxText& box) { ErrorBox(hwnd_, box); }

void MainWnd::ShowReport(const std::string& title, const std::string& text) { ReportBox(hwnd_, title, text); }

void MainWnd::AskQuit(const Question& question) {
  if (question_) return;
  question_ = OpenQuestionBox(hwnd_, question, [this](bool stop) {
    question_ = nullptr;
    logic_.QuitAnswered(stop);
  });
  if (!question_) logic_.QuitAnswered(false);  // no box: the update goes on
}

void MainWnd::CloseQuestion() {
  const HWND box = question_;
  question_ = nullptr;
  CloseQuestionBox(box);
}

std::optional<std::string> MainWnd::ChooseUpdateFile(const std::string& folder, const std::string& current) {
  std::wstring chosen(32768, L'\0');
  // The current file chosen, in its folder; none: the folder alone.
  const std::wstring start = Wide(NativeSeparators(current));
  std::copy_n(start.begin(), std::min(start.size(), chosen.size() - 1), chosen.begin());
  const std::wstring initial = Wide(NativeSeparators(folder));
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = hwnd_;
  // The name shown, then the pattern, each ended by a null; the list ends
  // with another.
  std::wstring filter = Wide(T(Tx::FileFilter));
  filter += L'\0';
  filter += L"*.ZRU";
  filter += L'\0';
  const std::wstring title = Wide(T(Tx::FileDialogTitle));
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.lpstrInitialDir = initial.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = L"ZRU";
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return Utf8FromWide(chosen.c_str(), wcslen(chosen.c_str()));
}

void MainWnd::ShowOptions() {
  if (!options_) options_ = std::make_unique<OptDlg>(hwnd_, logic_, [] { return AvailablePorts(); });
  options_->Show();
}

void MainWnd::CloseOptions() {
  if (options_) options_->Hide();
}

void MainWnd::EndProgram() {
  ended_ = true;
  KillTimer(hwnd_, kTickTimer);
  ticking_ = false;
  CloseQuestion();
  options_.reset();
  ShowWindow(hwnd_, SW_HIDE);
  PostQuitMessage(0);
}

}  // namespace ve2::win
