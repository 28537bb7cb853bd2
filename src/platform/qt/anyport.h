// The port of the Qt programs: by its name the Qt serial port, or LocoNet
// over TCP on a Qt socket.
#pragma once

#include "platform/portbyname.h"
#include "platform/qt/qtserialport.h"
#include "platform/qt/tcpport.h"

namespace ve2 {

class AnyPort final : public PortByName<QtSerialPort, TcpPort> {
 public:
  // A stop request ends a connect that waits.
  void SetStopCheck(std::function<bool()> stop) { tcp_.SetStopCheck(std::move(stop)); }
};

}  // namespace ve2
