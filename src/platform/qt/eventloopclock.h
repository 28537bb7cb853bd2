// The clock and yield of the thread that runs an update: a monotonic
// clock, and a yield that runs that thread's Qt event loop once. Made on
// that thread, which it gives an event loop if it has none.
#pragma once

#include <QEventLoop>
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
  QEventLoop loop_;  // gives a thread not started by Qt its event dispatcher
  QTimer wake_;
};

}  // namespace ve2
