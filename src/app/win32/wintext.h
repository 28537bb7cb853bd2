// Our texts (UTF-8) for Windows (UTF-16) and back.
#pragma once

#include "platform/win32/winapi.h"

#include <string>

#include "app/texts.h"

namespace ve2::win {

std::wstring Wide(const std::string& utf8);
// A control's text as UTF-8.
std::string ControlText(HWND control);
void SetText(HWND control, const std::string& utf8);
// A dialog item's text from the catalogue.
void SetItemText(HWND dialog, int item, Tx text);
// Line ends as an edit control wants them: CR LF.
std::string WithCrLf(const std::string& text);

}  // namespace ve2::win
