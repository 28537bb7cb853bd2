// The simulated device behind a LocoNet-over-TCP server on 127.0.0.1: the
// program connects as to the server of a layout computer.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/device.h"

namespace ve2::sim {

class TcpServer {
 public:
  TcpServer() = default;
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;
  ~TcpServer();

  // Listens on 127.0.0.1:port; port 0 takes a free one.
  bool Open(uint16_t port, std::string& error);
  uint16_t port() const { return port_; }

  // Serves one client at a time until stop becomes nonzero. Each SEND goes
  // to the device as from the program; its echo and every other message
  // of the device go out as RECEIVE, and each send is confirmed with
  // SENT OK. With vanishAfter > 0 the server closes the connection and its
  // listening socket once that many messages of the program have come,
  // and Run returns.
  void Run(Device& device, const volatile std::sig_atomic_t& stop, std::FILE* log, long vanishAfter = 0);

 private:
  int listen_ = -1;
  uint16_t port_ = 0;
};

}  // namespace ve2::sim
