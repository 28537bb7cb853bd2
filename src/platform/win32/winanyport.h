// The port of the Windows programs: by its name the Win32 serial port, or
// LocoNet over TCP on Winsock. The clock waits on whichever is in use.
#pragma once

#include "platform/portbyname.h"
#include "platform/win32/winserialport.h"
#include "platform/win32/wintcpport.h"

namespace ve2 {

class WinAnyPort final : public PortByName<WinSerialPort, WinTcpPort>, public WaitSource {
 public:
  HANDLE WaitHandle() const override { return IsTcp() ? tcp_.WaitHandle() : serial_.WaitHandle(); }
  bool Poll() override { return IsTcp() ? tcp_.Poll() : serial_.Poll(); }
  // A stop request of `clock` ends a lookup or connect under way.
  void WatchStop(const WaitClock* clock) { tcp_.WatchStop(clock); }
};

}  // namespace ve2
