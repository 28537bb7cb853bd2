// The simulated device behind a pseudo-terminal: the program opens the
// slave side as if it were the serial port of the LocoNet interface.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

#include "sim/device.h"

namespace ve2::sim {

class PtyServer {
 public:
  PtyServer() = default;
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;
  ~PtyServer();

  // Opens the pseudo-terminal with a raw 115200-baud slave.
  bool Open(std::string& error);
  const std::string& slavePath() const { return slavePath_; }
  // A symbolic link path -> the slave, removed again when the server goes.
  bool MakeLink(const std::string& path, std::string& error);
  // The line settings the program must ask the port for: a standard rate
  // (0 = any) and RTS/CTS. A pseudo-terminal carries bytes at any setting,
  // so they are checked as the program set them, whenever its bytes come;
  // a mismatch is a violation, once. False for a rate termios lacks.
  bool RequireLine(long baud, bool rtscts);

  // Serves the device until stop becomes nonzero. With a log, every
  // message on the wire is printed there as it happens. With vanishAfter
  // > 0 the interface goes away once that many messages of the program
  // have come: both ends of the terminal are closed, as when an adapter is
  // unplugged, and Run returns.
  void Run(Device& device, const volatile std::sig_atomic_t& stop, std::FILE* log, long vanishAfter = 0);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string link_;
  long requireBaud_ = 0;
  bool requireRtscts_ = false;
  bool lineChecked_ = false;  // a mismatch has been reported

  void CheckLine(Device& device, double now);

  void Vanish();
};

}  // namespace ve2::sim
