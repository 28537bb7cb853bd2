// How the port setting names a port on this platform.
#pragma once

#include <string>

namespace ve2 {

// Blanks and tabs at either end do not count. A text that reads as a whole
// number N (1..255) names the platform's Nth COM port (COMN on Windows,
// /dev/ttyS<N-1> elsewhere); any other non-empty text is the port's name or
// path. Anything else gives an empty text.
std::string PortNameFor(const std::string& setting);

// The name Windows opens a port by: COMn (any case) as \\.\COMn, which
// also reaches COM10 and above; any other text as it is.
std::string WindowsDeviceName(const std::string& port);

}  // namespace ve2
