// The line of the Windows programs: the clock that waits on the port's
// handle and the port chosen by its name, made on the thread that runs the
// update.
#pragma once

#include <memory>

#include "platform/line.h"

namespace ve2 {

std::unique_ptr<Line> MakeWinLine();

}  // namespace ve2
