// The clock and the yield that every wait uses.
#pragma once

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
};

// Returns once more than `seconds` have passed; the first check comes
// before the first yield.
void WaitSeconds(Clock& clock, double seconds);

// Yields until done() holds or more than `limit` seconds have passed;
// true when done() held. done() is checked before the time.
template <typename Done>
bool WaitUntil(Clock& clock, double limit, Done done) {
  const double start = clock.Now();
  while (!done()) {
    if (clock.Now() - start > limit) return false;
    clock.Yield();
  }
  return true;
}

}  // namespace ve2
