// The window program's boxes: the error box and the package check's
// report, modal; the question before an update is cut off, modeless, so
// that the window's messages (the update's reports among them) go on while
// it waits for the answer.
#pragma once

#include "platform/win32/winapi.h"

#include <functional>

#include "app/mainlogic.h"

namespace ve2::win {

void ErrorBox(HWND owner, const ErrorBoxText& box);
void ReportBox(HWND owner, const std::string& title, const std::string& text);

// Shows the question centred over owner, which stays disabled while it is
// open, as under a modal box; its messages go through IsDialogMessage.
// answer gets true for the question's "yes" (Escape and the close box
// answer "no"), once the box is gone and owner enabled again.
HWND OpenQuestionBox(HWND owner, const Question& question, std::function<void(bool stop)> answer);
// Takes the question away unanswered.
void CloseQuestionBox(HWND box);

}  // namespace ve2::win
