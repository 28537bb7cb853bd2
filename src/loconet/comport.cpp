#include "loconet/comport.h"

#include <cmath>
#include <string>

#include "platform/portname.h"

namespace ve2 {
namespace {

// A number from the settings file as the port rule reads it: its digits
// when it is a whole port number, else nothing, which names no port.
std::string PortText(const ComPortValue& setting) {
  if (const double* n = std::get_if<double>(&setting))
    return (*n >= 1 && *n <= 255 && std::floor(*n) == *n) ? std::to_string(static_cast<int>(*n)) : std::string();
  return std::get<std::string>(setting);
}

}  // namespace

LineSettings LineSettingsFor(const Settings& settings) {
  if (settings.Mode == InterfaceMode::Fixed) return {};
  const double rate = settings.Baudrate;
  LineSettings line;
  line.baud = (rate >= 1 && rate <= 10'000'000 && std::floor(rate) == rate) ? static_cast<int32_t>(rate) : 0;
  line.rtscts = settings.Mode == InterfaceMode::RateRtsCts;
  return line;
}

void OpenComPort(Link& link, const ComPortValue& ComPortNr, int16_t& ErrCode) {
  OpenComPort(link, ComPortNr, LineSettings{}, ErrCode);
}

void OpenComPort(Link& link, const ComPortValue& ComPortNr, const LineSettings& line, int16_t& ErrCode) {
  SerialPort& port = link.port;
  const bool wasOpen = port.IsOpen();
  if (!wasOpen) {
    std::string name = PortNameFor(PortText(ComPortNr));
    if (name.empty()) {
      port.SetPortName({});  // no reason of an earlier port stays behind
      ErrCode = kErrOpenPort;
      return;
    }
    port.SetPortName(name);
  }
  if (!port.ApplyLineSettings(line) || (!wasOpen && !port.Open())) {
    ErrCode = kErrOpenPort;
    return;
  }
  port.DiscardInput();
}

}  // namespace ve2
