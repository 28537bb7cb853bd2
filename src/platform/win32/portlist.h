// The serial ports Windows knows, as plain values.
#pragma once

#include <vector>

#include "platform/portinfo.h"

namespace ve2 {

// Every port of the registry's SERIALCOMM map, with the description, maker
// and USB ids that the device manager holds for it; COM2 before COM10.
std::vector<PortInfo> AvailablePorts();

}  // namespace ve2
