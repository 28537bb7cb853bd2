#pragma once

#include <cstdint>

#include "loconet/link.h"
#include "settings/settings.h"

namespace ve2 {

inline constexpr int16_t kErrOpenPort = 20040;

// The line settings of an interface mode: mode 0 runs at 115200 without
// handshake whatever rate is stored. A stored rate that is no whole number
// of baud gives rate 0, which no port accepts.
LineSettings LineSettingsFor(const Settings& settings);

// Opens the port named by the setting with the given line settings and
// empties its receive buffer. A port already open keeps its name and stays
// open but is configured again. 20040 on any failure.
void OpenComPort(Link& link, const ComPortValue& ComPortNr, const LineSettings& line, int16_t& ErrCode);
// The same at 115200 baud without handshake.
void OpenComPort(Link& link, const ComPortValue& ComPortNr, int16_t& ErrCode);

}  // namespace ve2
