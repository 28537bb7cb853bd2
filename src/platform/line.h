// The clock and port of one update, made on the thread that runs it and
// dropped there: a toolkit's port and timers belong to the thread that
// made them, and every wait of the update sleeps in that thread's yield.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/serialport.h"

namespace ve2 {

class Line {
 public:
  virtual ~Line() = default;
  virtual Clock& clock() = 0;
  virtual SerialPort& port() = 0;
  // What a LocoNet-over-TCP server says besides the messages (VERSION,
  // SENT ERROR); called in a yield. Other ports say nothing.
  virtual void SetNotice(std::function<void(const std::string&)>) {}
};

// Makes a fresh line for each update, so that nothing of an earlier run
// (a lost connection, a reason) reaches the next.
using LineMaker = std::function<std::unique_ptr<Line>()>;

// A line of a clock and port that live elsewhere (the tests' simulated
// device); dropping it leaves them.
class BorrowedLine : public Line {
 public:
  BorrowedLine(Clock& clock, SerialPort& port) : clock_(clock), port_(port) {}
  Clock& clock() override { return clock_; }
  SerialPort& port() override { return port_; }

 private:
  Clock& clock_;
  SerialPort& port_;
};

}  // namespace ve2
