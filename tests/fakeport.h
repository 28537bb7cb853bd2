// A serial port that records what is written and delivers what a test feeds.
#pragma once

#include <vector>

#include "platform/serialport.h"

namespace ve2::test {

// Starts open. After Close, Write records nothing and returns false until Open runs again, so
// tests can check that nothing was sent after closing.
class FakePort : public SerialPort {
 public:
  void SetPortName(const std::string& name) override { name_ = name; }
  bool ApplyLineSettings(const LineSettings&) override { return true; }
  bool Open() override { return open_ = true; }
  bool IsOpen() const override { return open_; }
  void Close() override { open_ = false; }
  void DiscardInput() override { ++discards; }
  void DiscardOutput() override {}
  bool Write(const uint8_t* data, size_t size) override {
    if (!open_) return false;
    writes.emplace_back(data, data + size);
    return true;
  }
  // Passes test bytes through the inherited Deliver path, as if the device had sent them.
  void Feed(const std::vector<uint8_t>& bytes) { Deliver(bytes.data(), bytes.size()); }

  std::vector<std::vector<uint8_t>> writes;
  // Counts DiscardInput calls only.
  int discards = 0;

 private:
  std::string name_;
  bool open_ = true;
};

}  // namespace ve2::test
