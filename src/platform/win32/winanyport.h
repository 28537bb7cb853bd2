// The port of the Windows programs: by its name a serial port, or LocoNet
// over TCP for "tcp:HOST[:PORT]". The clock waits on whichever is in use.
#pragma once

#include <string>

#include "platform/win32/winserialport.h"
#include "platform/win32/wintcpport.h"

namespace ve2 {

class WinAnyPort : public SerialPort, public WaitSource {
 public:
  WinAnyPort();

  // Picks the kind of port; only while closed.
  void SetPortName(const std::string& name) override;
  bool ApplyLineSettings(const LineSettings& line) override { return active_->ApplyLineSettings(line); }
  bool Open() override { return active_->Open(); }
  bool IsOpen() const override { return active_->IsOpen(); }
  void Close() override { active_->Close(); }
  void DiscardInput() override { active_->DiscardInput(); }
  void DiscardOutput() override { active_->DiscardOutput(); }
  void DiscardInputAndOutput() override { active_->DiscardInputAndOutput(); }
  bool Write(const uint8_t* data, size_t size) override { return active_->Write(data, size); }
  std::string ErrorText() const override { return active_->ErrorText(); }

  // The line went away under the open port.
  bool Lost() const { return IsTcp() ? tcp_.Lost() : serial_.Lost(); }
  bool IsTcp() const { return active_ == &tcp_; }
  // Server lines worth a trace; TCP only.
  void SetNotice(WinTcpPort::Notice notice) { tcp_.SetNotice(std::move(notice)); }

  HANDLE WaitHandle() const override { return IsTcp() ? tcp_.WaitHandle() : serial_.WaitHandle(); }
  bool Poll() override { return IsTcp() ? tcp_.Poll() : serial_.Poll(); }

 private:
  WinSerialPort serial_;
  WinTcpPort tcp_;
  SerialPort* active_ = &serial_;
};

}  // namespace ve2
