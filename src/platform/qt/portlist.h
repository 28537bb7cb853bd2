// The serial ports the system knows, as plain values.
#pragma once

#include <vector>

#include "platform/portinfo.h"

namespace ve2 {

// Sorted by name.
std::vector<PortInfo> AvailablePorts();

}  // namespace ve2
