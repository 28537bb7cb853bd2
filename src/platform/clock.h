// The clock and the yield that every wait uses.
#pragma once

#include <atomic>

namespace ve2 {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic clock: never runs backwards, so a wait always
  // ends by its limit.
  virtual double Now() = 0;
  // Processes pending events once; received bytes reach the receive path
  // only in here. In the program it blocks until an event arrives or about
  // a millisecond has passed.
  virtual void Yield() = 0;

  // A stop request (Ctrl-C, the window closing): every wait returns at
  // once, as if its time had run out, until the request is cleared. Safe
  // to set from a signal handler; a clock that sleeps in Yield must also
  // be woken for it.
  void RequestStop() { stop_ = true; }
  void ClearStop() { stop_ = false; }
  bool StopRequested() const { return stop_; }

 private:
  std::atomic<bool> stop_{false};
};

// Returns once more than `seconds` have passed, or at once on a stop
// request; the first check comes before the first yield.
void WaitSeconds(Clock& clock, double seconds);

// Yields until done() holds or more than `limit` seconds have passed;
// true when done() held. done() is checked before the time. A stop request
// ends the wait as if the time had run out.
template <typename Done>
bool WaitUntil(Clock& clock, double limit, Done done) {
  const double start = clock.Now();
  while (!done()) {
    if (clock.StopRequested() || clock.Now() - start > limit) return false;
    clock.Yield();
  }
  return true;
}

}  // namespace ve2
