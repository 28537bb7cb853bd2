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
  // only in here. With nothing pending it sleeps until an event arrives or
  // Now() reaches `deadline`, the end of the calling wait: an answer ends
  // its wait at once, and a silent line costs next to nothing.
  virtual void Yield(double deadline) = 0;
  // Ends a sleeping Yield early, e.g. after a stop request. Safe from any
  // thread, but not from a POSIX signal handler.
  virtual void Wake() {}

  // A stop request (Ctrl-C, the window closing): every wait returns at
  // once, as if its time had run out, until the request is cleared. Safe
  // to set from a signal handler; follow it with Wake() where that is
  // allowed, so that a sleeping wait sees it at once.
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
    clock.Yield(start + limit);
  }
  return true;
}

}  // namespace ve2
