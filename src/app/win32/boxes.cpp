#include "app/win32/boxes.h"

#include <algorithm>

#include "app/win32/resource.h"
#include "app/win32/wintext.h"

namespace ve2::win {
namespace {

// What a box shows; handed to its dialog procedure at creation.
struct BoxContent {
  const ErrorBoxText* error = nullptr;
  const std::string* title = nullptr;
  const std::string* report = nullptr;
  HFONT fixed = nullptr;  // the report's font, made for its dialog's size
};

void SetIcon(HWND dialog, LPCWSTR which) {
  SendDlgItemMessageW(dialog, IDC_BoxIcon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, which)), 0);
}

// A fixed-pitch font of the dialog's own height, so that it scales with it.
HFONT FixedFontFor(HWND dialog) {
  LOGFONTW font{};
  HFONT own = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  if (!own || !GetObjectW(own, sizeof font, &font)) font.lfHeight = -12;
  LOGFONTW fixed{};
  fixed.lfHeight = font.lfHeight;
  fixed.lfCharSet = DEFAULT_CHARSET;
  fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  wcscpy(fixed.lfFaceName, L"Consolas");
  return CreateFontIndirectW(&fixed);
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* content = reinterpret_cast<BoxContent*>(lParam);
      if (const ErrorBoxText* box = content->error) {
        SetText(dialog, box->title);
        SetIcon(dialog, IDI_ERROR);
        SetText(GetDlgItem(dialog, IDC_BoxText), WithCrLf(box->text));
        // Wrapped, not cut: the log's whole path is to be read and copied.
        SetText(GetDlgItem(dialog, IDC_BoxDetails), WithCrLf(box->details));
        MessageBeep(MB_ICONERROR);
      } else {
        SetText(dialog, *content->title);
        content->fixed = FixedFontFor(dialog);
        HWND report = GetDlgItem(dialog, IDC_ReportTxt);
        SendMessageW(report, WM_SETFONT, reinterpret_cast<WPARAM>(content->fixed), FALSE);
        SetText(report, WithCrLf(*content->report));
      }
      SetItemText(dialog, IDOK, Tx::BoxOk);
      // The button, not the text, has the focus: Return closes the box, and
      // the text is not shown all selected.
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
      }
      break;
  }
  return FALSE;
}

INT_PTR Run(HWND owner, int id, BoxContent& content) {
  const INT_PTR answer =
      DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), owner, BoxProc, reinterpret_cast<LPARAM>(&content));
  if (content.fixed) DeleteObject(content.fixed);
  return answer;
}

}  // namespace

void ErrorBox(HWND owner, const ErrorBoxText& box) {
  BoxContent content;
  content.error = &box;
  Run(owner, IDD_ERROR, content);
}

void ReportBox(HWND owner, const std::string& title, const std::string& text) {
  BoxContent content;
  content.title = &title;
  content.report = &text;
  Run(owner, IDD_REPORT, content);
}

namespace {

struct QuestionBox {
  HWND owner;
  std::function<void(bool)> answer;
};

// Over the middle of owner, kept on owner's screen.
void CentreOver(HWND box, HWND owner) {
  RECT own{}, mine{};
  GetWindowRect(owner, &own);
  GetWindowRect(box, &mine);
  const LONG width = mine.right - mine.left, height = mine.bottom - mine.top;
  LONG x = (own.left + own.right - width) / 2, y = (own.top + own.bottom - height) / 2;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    x = std::max(work.left, std::min(x, work.right - width));
    y = std::max(work.top, std::min(y, work.bottom - height));
  }
  SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK QuestionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      return FALSE;  // the focus is set once the box shows
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) != BN_CLICKED || (id != IDCANCEL && id != IDC_StopButton)) break;
      auto* box = reinterpret_cast<QuestionBox*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (!box) return TRUE;
      // The owner first, so that it becomes active again when the box goes.
      const std::function<void(bool)> answer = std::move(box->answer);
      EnableWindow(box->owner, TRUE);
      DestroyWindow(dialog);
      if (answer) answer(id == IDC_StopButton);
      return TRUE;
    }
    case WM_DESTROY:
      delete reinterpret_cast<QuestionBox*>(GetWindowLongPtrW(dialog, DWLP_USER));
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

HWND OpenQuestionBox(HWND owner, const Question& question, std::function<void(bool stop)> answer) {
  auto* state = new QuestionBox{owner, std::move(answer)};
  HWND box = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ASK), owner, QuestionProc,
                                reinterpret_cast<LPARAM>(state));
  if (!box) {
    delete state;
    return nullptr;
  }
  SetText(box, question.title);
  SetIcon(box, IDI_WARNING);
  SetText(GetDlgItem(box, IDC_BoxText), question.text);
  SetText(GetDlgItem(box, IDC_StopButton), question.yes);
  SetText(GetDlgItem(box, IDCANCEL), question.no);
  CentreOver(box, owner);
  EnableWindow(owner, FALSE);
  ShowWindow(box, SW_SHOW);
  // The safe choice has the focus: Return and Escape both keep updating.
  SendMessageW(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(box, IDCANCEL)), TRUE);
  MessageBeep(MB_ICONWARNING);
  return box;
}

void CloseQuestionBox(HWND box) {
  if (!box) return;
  if (auto* state = reinterpret_cast<QuestionBox*>(GetWindowLongPtrW(box, DWLP_USER))) EnableWindow(state->owner, TRUE);
  DestroyWindow(box);
}

}  // namespace ve2::win
