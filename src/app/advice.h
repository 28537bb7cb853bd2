// What to do after a failed update, from its code, its cause and what the
// line showed: a wrong port, a switched-off command station and a device
// left in its boot loaders each want other advice.
#pragma once

#include <cstdint>
#include <string>

#include "loconet/link.h"

namespace ve2 {

// Where the user sets the port: the window's options, or the headless
// program's command line.
enum class AdviceFor { Window, Cli };

// One line; empty when there is nothing clear to advise.
std::string UpdateAdvice(int32_t code, const std::string& reason, const LineSeen& seen, AdviceFor who);

}  // namespace ve2
