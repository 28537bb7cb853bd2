// Seconds on the system's monotonic clock, for the device's own timing.
#pragma once

#include <ctime>

namespace ve2::sim {

inline double Monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace ve2::sim
