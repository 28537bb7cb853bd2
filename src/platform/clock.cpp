/*
 * Implements the plain wait on a Clock, ending on time or stop.
 */
#include "platform/clock.h"

namespace ve2 {

void WaitSeconds(Clock& clock, double seconds) {
  const double start = clock.Now();
  while (!clock.StopRequested() && !(clock.Now() - start > seconds)) clock.Yield(start + seconds);
}

}  // namespace ve2
