// The serial port on Win32: overlapped reads and writes on \\.\COMn, so
// that the clock's yield can sleep on the read's event. One read is always
// under way; it ends with the first bytes that arrive, or empty after a
// short time, and the next poll starts the next.
#pragma once

#include "platform/win32/winapi.h"

#include <string>

#include "platform/serialport.h"
#include "platform/win32/waitclock.h"

namespace ve2 {

// Why a port would not open, for the system's error code of CreateFile.
std::string OpenFailureText(const std::string& port, DWORD error);

class WinSerialPort : public SerialPort, public WaitSource {
 public:
  WinSerialPort();
  WinSerialPort(const WinSerialPort&) = delete;
  WinSerialPort& operator=(const WinSerialPort&) = delete;
  ~WinSerialPort() override;

  // COM5, or any name CreateFileW takes.
  void SetPortName(const std::string& name) override;
  bool ApplyLineSettings(const LineSettings& line) override;
  bool Open() override;
  bool IsOpen() const override { return port_ != INVALID_HANDLE_VALUE; }
  void Close() override;
  void DiscardInput() override;
  void DiscardOutput() override;
  void DiscardInputAndOutput() override;
  bool Write(const uint8_t* data, size_t size) override;
  // Why the last open or configuration failed, or the system's reason
  // for a line that went away, for the user; empty after a new port name
  // or a successful open.
  std::string ErrorText() const override { return reason_; }
  // The device went away under the open port (unplugged adapter); until
  // the next open.
  bool Lost() const override { return lost_; }

  // How long a read waits for its first byte before it ends empty.
  static constexpr DWORD kReadWaitMs = 100;

  HANDLE WaitHandle() const override;
  bool Poll() override;

 private:
  bool Configure(const LineSettings& line, DWORD& error);
  // Starts the next read; false when the line is gone.
  bool StartRead();
  // Drops a finished read's bytes; the next poll starts a new one.
  void DropFinishedRead();
  // The line is gone for the system's reason `error`.
  void GoneAway(DWORD error);

  std::string name_;
  std::string reason_;
  LineSettings line_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
  HANDLE readEvent_;
  HANDLE writeEvent_;
  OVERLAPPED read_{};
  bool reading_ = false;  // read_ is under way or done and not yet taken
  bool lost_ = false;
  uint8_t buffer_[512];
};

}  // namespace ve2
