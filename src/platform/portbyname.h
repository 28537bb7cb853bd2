// The port the programs use: by its name a serial port, or LocoNet over
// TCP for "tcp:HOST[:PORT]". Serial and Tcp are one toolkit's two ports;
// whichever is in use hands its bytes on as this port's own.
#pragma once

#include <string>
#include <utility>

#include "platform/lbserver.h"
#include "platform/serialport.h"

namespace ve2 {

template <class Serial, class Tcp>
class PortByName : public SerialPort {
 public:
  PortByName() {
    auto forward = [this](const uint8_t* data, size_t size) { Deliver(data, size); };
    serial_.SetReceiver(forward);
    tcp_.SetReceiver(forward);
  }
  PortByName(const PortByName&) = delete;
  PortByName& operator=(const PortByName&) = delete;

  // Picks the kind of port; only while closed.
  void SetPortName(const std::string& name) override {
    if (active_->IsOpen()) return;
    active_ = IsTcpPortName(name) ? static_cast<SerialPort*>(&tcp_) : &serial_;
    active_->SetPortName(name);
  }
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
  bool Lost() const override { return active_->Lost(); }

  bool IsTcp() const { return active_ == &tcp_; }
  // Server lines worth a trace; TCP only.
  void SetNotice(typename Tcp::Notice notice) { tcp_.SetNotice(std::move(notice)); }

 protected:
  Serial serial_;
  Tcp tcp_;
  SerialPort* active_ = &serial_;
};

}  // namespace ve2
