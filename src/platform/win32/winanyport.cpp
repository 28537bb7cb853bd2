/*
 * Both inner ports forward received bytes to this port's receiver; a new name picks the TCP or
 * serial port only while the current one is closed.
 */
#include "platform/win32/winanyport.h"

#include "platform/lbserver.h"

namespace ve2 {

WinAnyPort::WinAnyPort() {
  auto forward = [this](const uint8_t* data, size_t size) { Deliver(data, size); };
  serial_.SetReceiver(forward);
  tcp_.SetReceiver(forward);
}

void WinAnyPort::SetPortName(const std::string& name) {
  if (active_->IsOpen()) return;
  active_ = IsTcpPortName(name) ? static_cast<SerialPort*>(&tcp_) : &serial_;
  active_->SetPortName(name);
}

}  // namespace ve2
