#include "app/win32/boxes.h"

#include "app/win32/resource.h"
#include "app/win32/wintext.h"

namespace ve2::win {
namespace {

// What a box shows; handed to its dialog procedure at creation.
struct BoxContent {
  const ErrorBoxText* error = nullptr;
  const Question* question = nullptr;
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
        SetText(GetDlgItem(dialog, IDC_BoxDetails), box->details);
        MessageBeep(MB_ICONERROR);
      } else if (const Question* q = content->question) {
        SetText(dialog, q->title);
        SetIcon(dialog, IDI_WARNING);
        SetText(GetDlgItem(dialog, IDC_BoxText), q->text);
        SetText(GetDlgItem(dialog, IDC_StopButton), q->yes);
        SetText(GetDlgItem(dialog, IDCANCEL), q->no);
        MessageBeep(MB_ICONWARNING);
      } else {
        SetText(dialog, *content->title);
        content->fixed = FixedFontFor(dialog);
        HWND report = GetDlgItem(dialog, IDC_ReportTxt);
        SendMessageW(report, WM_SETFONT, reinterpret_cast<WPARAM>(content->fixed), FALSE);
        SetText(report, WithCrLf(*content->report));
      }
      // The button, not the text, has the focus: Return closes the box, and
      // the text is not shown all selected.
      HWND button = GetDlgItem(dialog, content->question ? IDCANCEL : IDOK);
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDC_StopButton:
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

bool AskBox(HWND owner, const Question& question) {
  BoxContent content;
  content.question = &question;
  return Run(owner, IDD_ASK, content) == IDC_StopButton;
}

}  // namespace ve2::win
