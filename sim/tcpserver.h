// The simulated device behind a LocoNet-over-TCP server on 127.0.0.1: the
// program connects as to the server of a layout computer.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/device.h"

namespace ve2::sim {

// A SEND that the server refuses: "SENT ERROR reason" instead of passing
// the message to the bus.
struct SentError {
  Kind kind = Kind::Other;
  int nth = 1;  // the nth message of this kind, counted from 1; 0 = every one
  std::string reason = "LocoNet busy";
};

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
  // Each SEND that a refusal names is answered with SENT ERROR and goes
  // nowhere.
  void Run(Device& device, const volatile std::sig_atomic_t& stop, std::FILE* log, long vanishAfter = 0,
           const std::vector<SentError>& refusals = {});

 private:
  int listen_ = -1;
  uint16_t port_ = 0;
};

}  // namespace ve2::sim
