// The simulated device in-process: a serial port and a virtual clock in
// one. Each yield moves the clock on by at most a millisecond (to the next
// byte the device has due, if sooner) and hands what has fallen due to the
// receive path, so long waits cost no real time.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serialport.h"
#include "sim/device.h"

namespace ve2::sim {

class VirtualLink : public Clock, public SerialPort {
 public:
  explicit VirtualLink(Device& device, double start = 1000.0);

  double Now() override { return now_; }
  double Now() const { return now_; }  // for reading through a const link
  void Yield(double deadline) override;

  void SetPortName(const std::string& name) override { name_ = name; }
  bool ApplyLineSettings(const LineSettings& line) override;
  bool Open() override;
  bool IsOpen() const override { return open_; }
  void Close() override { open_ = false; }
  void DiscardInput() override { pending_.clear(); ++discards_; }
  void DiscardOutput() override {}
  bool Write(const uint8_t* data, size_t size) override;
  std::string ErrorText() const override { return errorText_; }
  bool Lost() const override { return lost_; }

  // Test controls.
  // The reason of a failure, until the next successful open.
  void SetErrorText(std::string text) { errorText_ = std::move(text); }
  void SetOpenFails(bool fails) { openFails_ = fails; }
  void SetWriteFails(bool fails) { writeFails_ = fails; }
  void SetSettingsFail(bool fails) { settingsFail_ = fails; }
  // The interface is unplugged: the port closes under the program.
  void Vanish() {
    open_ = false;
    lost_ = true;
  }
  // Hand received bytes to the receive path at most this many per yield
  // (0 = all that are due), to split messages across receive events.
  void SetChunkSize(size_t size) { chunk_ = size; }
  // Bytes delivered to the receive path straight away at the next yield,
  // as if they had arrived on the wire.
  void Inject(const std::vector<uint8_t>& bytes);

  const std::string& portName() const { return name_; }
  int opens() const { return opens_; }
  int settingsApplied() const { return settingsApplied_; }
  // What the program last asked the port for.
  const LineSettings& lineSettings() const { return line_; }
  int discards() const { return discards_; }
  long yields() const { return yields_; }
  Device& device() { return device_; }

 private:
  Device& device_;
  double now_;
  std::string name_;
  bool open_ = false;
  bool lost_ = false;
  bool openFails_ = false;
  bool writeFails_ = false;
  bool settingsFail_ = false;
  size_t chunk_ = 0;
  std::vector<uint8_t> pending_;  // due but not yet handed over
  std::vector<uint8_t> injected_;  // arrive at the next yield, after any discard
  int opens_ = 0;
  int settingsApplied_ = 0;
  LineSettings line_;
  std::string errorText_;
  int discards_ = 0;
  long yields_ = 0;
};

}  // namespace ve2::sim
