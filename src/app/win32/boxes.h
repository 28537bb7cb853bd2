// The window program's modal boxes: the error box, the package check's
// report and the question before an update is cut off.
#pragma once

#include "platform/win32/winapi.h"

#include "app/mainlogic.h"

namespace ve2::win {

void ErrorBox(HWND owner, const ErrorBoxText& box);
void ReportBox(HWND owner, const std::string& title, const std::string& text);
// True for the question's "yes"; Escape and the close box answer "no".
bool AskBox(HWND owner, const Question& question);

}  // namespace ve2::win
