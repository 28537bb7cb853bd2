// LocoNet over TCP on Winsock: each message goes out as a SEND line,
// every RECEIVE line of the server comes in as the bytes of its message.
// The lines are those of the shared codec in platform/lbserver.h.
#pragma once

#include "platform/win32/winapi.h"

#include <functional>
#include <string>

#include "platform/lbserver.h"
#include "platform/serialport.h"
#include "platform/win32/waitclock.h"

namespace ve2 {

class WinTcpPort : public SerialPort, public WaitSource {
 public:
  // Lines of the server worth showing in a trace (VERSION, SENT ERROR).
  using Notice = std::function<void(const std::string& line)>;

  WinTcpPort();
  WinTcpPort(const WinTcpPort&) = delete;
  WinTcpPort& operator=(const WinTcpPort&) = delete;
  ~WinTcpPort() override;

  // "tcp:HOST[:PORT]"
  void SetPortName(const std::string& name) override;
  bool ApplyLineSettings(const LineSettings&) override { return true; }  // no line to set
  // Connects, waiting at most kConnectMs.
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

  HANDLE WaitHandle() const override { return IsOpen() ? event_ : nullptr; }
  bool Poll() override;

  static constexpr int kConnectMs = 3000;

 private:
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
  bool lost_ = false;
};

}  // namespace ve2
