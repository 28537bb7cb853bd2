// LocoNet over TCP on Winsock: each message goes out as a SEND line,
// every RECEIVE line of the server comes in as the bytes of its message.
// The lines are those of the shared codec in platform/lbserver.h.
#pragma once

#include "platform/win32/winapi.h"

#include <ws2tcpip.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/lbserver.h"
#include "platform/serialport.h"
#include "platform/win32/waitclock.h"

namespace ve2 {

class WinTcpPort : public SerialPort, public WaitSource {
 public:
  // Lines of the server worth showing in a trace (VERSION, SENT ERROR).
  using Notice = std::function<void(const std::string& line)>;
  // A name's lookup as getaddrinfo does it, results freed by freeaddrinfo.
  // It runs on a thread of its own that nobody waits for, and may outlive
  // the port.
  using Resolve = std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** found)>;

  WinTcpPort();
  WinTcpPort(const WinTcpPort&) = delete;
  WinTcpPort& operator=(const WinTcpPort&) = delete;
  ~WinTcpPort() override;

  // "tcp:HOST[:PORT]"
  void SetPortName(const std::string& name) override;
  bool ApplyLineSettings(const LineSettings&) override { return true; }  // no line to set
  // Looks the name up and connects, within kConnectMs together; a stop
  // request of the watched clock ends both at once.
  bool Open() override;
  bool IsOpen() const override { return socket_ != INVALID_SOCKET; }
  void Close() override;
  void DiscardInput() override;
  void DiscardOutput() override {}
  bool Write(const uint8_t* data, size_t size) override;

  // Why the connection failed, or the server's reason for refusing the
  // last message; empty when neither.
  std::string ErrorText() const override { return error_; }
  // The server closed the connection under the open port; until the next open.
  bool Lost() const override { return lost_; }
  void SetNotice(Notice notice) { notice_ = std::move(notice); }
  // The clock whose stop request ends a lookup or connect under way; its
  // wake ends the wait at once. It must outlive the port's use.
  void WatchStop(const WaitClock* clock) { stopClock_ = clock; }
  // Instead of getaddrinfo (a name server that never answers, in tests).
  void SetResolve(Resolve resolve) { resolve_ = std::move(resolve); }

  HANDLE WaitHandle() const override { return IsOpen() ? event_ : nullptr; }
  bool Poll() override;

  static constexpr int kConnectMs = 3000;

 private:
  struct Lookup;
  static DWORD WINAPI RunLookup(void* lookup);
  enum class Waited { Done, Late, Stopped };
  // Until `event` is signalled, `deadline` passes or a stop is requested.
  Waited Await(HANDLE event, std::chrono::steady_clock::time_point deadline) const;
  bool StopRequested() const { return stopClock_ && stopClock_->StopRequested(); }
  // Reads what the socket holds into the decoder; hands on the messages
  // when `deliver`, else only notes the server's other lines. True when a
  // message was handed on.
  bool Take(bool deliver);

  bool started_;  // WSAStartup succeeded
  SOCKET socket_ = INVALID_SOCKET;
  WSAEVENT event_;
  std::string name_;
  std::string error_;
  LbLineDecoder decoder_;
  Notice notice_;
  Resolve resolve_;
  const WaitClock* stopClock_ = nullptr;
  bool lost_ = false;
};

}  // namespace ve2
