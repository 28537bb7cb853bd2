// The clock and yield of the program: a monotonic clock, and a yield that
// runs the Qt event loop once.
#pragma once

#include <QTimer>
#include <chrono>

#include "platform/clock.h"

namespace ve2 {

class EventLoopClock : public Clock {
 public:
  EventLoopClock();

  double Now() override;
  // Handles what is pending; with nothing pending, sleeps in the event loop
  // until an event (such as received bytes) arrives or the deadline comes.
  void Yield(double deadline) override;
  void Wake() override;

 private:
  std::chrono::steady_clock::time_point origin_;
  QTimer wake_;
};

}  // namespace ve2
