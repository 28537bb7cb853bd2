// The port the program uses: by its name a serial port, or LocoNet over
// TCP for "tcp:HOST[:PORT]".
#pragma once

#include <functional>
#include <string>

#include "platform/qt/qtserialport.h"
#include "platform/qt/tcpport.h"

namespace ve2 {

class AnyPort : public SerialPort {
 public:
  AnyPort();

  // Picks the kind of port; only while closed.
  void SetPortName(const std::string& name) override;
  bool ApplyLineSettings(const LineSettings& line) override { return active_->ApplyLineSettings(line); }
  bool Open() override { return active_->Open(); }
  bool IsOpen() const override { return active_->IsOpen(); }
  void Close() override { active_->Close(); }
  void DiscardInput() override { active_->DiscardInput(); }
  void DiscardOutput() override { active_->DiscardOutput(); }
  bool Write(const uint8_t* data, size_t size) override { return active_->Write(data, size); }
  std::string ErrorText() const override { return active_->ErrorText(); }

  // The line went away under the open port.
  bool Lost() const override { return active_ == &tcp_ ? tcp_.Lost() : serial_.Lost(); }
  bool IsTcp() const { return active_ == &tcp_; }
  // Server lines worth a trace; TCP only.
  void SetNotice(TcpPort::Notice notice) { tcp_.SetNotice(std::move(notice)); }

 private:
  QtSerialPort serial_;
  TcpPort tcp_;
  SerialPort* active_ = &serial_;
};

}  // namespace ve2
