// The simulated device's virtual clock, with a hook on every yield of a
// running update: a test looks at (or acts on) the window in the middle.
#pragma once

#include <functional>

#include "platform/clock.h"
#include "sim/virtuallink.h"

namespace ve2::test {

class ProbeClock : public Clock {
 public:
  explicit ProbeClock(sim::VirtualLink& link) : link_(link) {}
  double Now() override { return link_.Now(); }
  void Yield(double deadline) override {
    link_.Yield(deadline);
    ++yields;
    if (probe) probe(yields);
  }
  std::function<void(long)> probe;
  long yields = 0;

 private:
  sim::VirtualLink& link_;
};

}  // namespace ve2::test
