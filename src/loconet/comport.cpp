#include "loconet/comport.h"

#include <string>

#include "platform/portname.h"

namespace ve2 {

void OpenComPort(Link& link, const ComPortValue& ComPortNr, int16_t& ErrCode) {
  SerialPort& port = link.port;
  const bool wasOpen = port.IsOpen();
  if (!wasOpen) {
    std::string name = PortNameFor(ComPortNr);
    if (name.empty()) {
      ErrCode = kErrOpenPort;
      return;
    }
    port.SetPortName(name);
  }
  if (!port.ApplyLineSettings() || (!wasOpen && !port.Open())) {
    ErrCode = kErrOpenPort;
    return;
  }
  port.DiscardInput();
}

}  // namespace ve2
