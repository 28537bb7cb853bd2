// The line of the Qt programs: the event-loop clock and the port chosen by
// its name, made on the thread that runs the update.
#pragma once

#include <memory>

#include "platform/line.h"

namespace ve2 {

std::unique_ptr<Line> MakeQtLine();

}  // namespace ve2
