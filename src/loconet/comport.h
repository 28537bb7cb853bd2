#pragma once

#include <cstdint>

#include "loconet/link.h"
#include "settings/settings.h"

namespace ve2 {

inline constexpr int16_t kErrOpenPort = 20040;

// Opens the port named by the setting with the fixed line settings and
// empties its receive buffer. A port already open keeps its name and stays
// open but is configured again. 20040 on any failure.
void OpenComPort(Link& link, const ComPortValue& ComPortNr, int16_t& ErrCode);

}  // namespace ve2
