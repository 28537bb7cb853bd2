/*
 * Each yield first polls every source and returns if any had something or a stop is asked;
 * otherwise it sleeps on the wake event and the sources' handles until the deadline, then polls
 * once more.
 */
#include "platform/win32/waitclock.h"

#include <algorithm>
#include <cmath>

namespace ve2 {

WaitClock::WaitClock()
    : origin_(std::chrono::steady_clock::now()), wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

WaitClock::~WaitClock() {
  if (wake_) CloseHandle(wake_);
}

double WaitClock::Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

bool WaitClock::PollAll() {
  bool any = false;
  for (WaitSource* source : sources_) any = source->Poll() || any;
  return any;
}

void WaitClock::Yield(double deadline) {
  if (PollAll() || StopRequested()) return;
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  // The wake event goes first, so it is never the one dropped when sources offer more handles than
  // fit.
  handles[count++] = wake_;
  for (WaitSource* source : sources_)
    if (HANDLE h = source->WaitHandle(); h && count < MAXIMUM_WAIT_OBJECTS) handles[count++] = h;
  // Rounded up to the next millisecond, so that the wait's limit has passed
  // when the sleep ends on time.
  const double left = deadline - Now();
  if (!(left > 0)) return;
  // The wait is capped at a day; for example, 1.5 ms left becomes a 2 ms wait.
  const DWORD ms = static_cast<DWORD>(std::min(std::ceil(left * 1000), 86400000.0));
  WaitForMultipleObjects(count, handles, FALSE, ms);
  PollAll();
}

void WaitClock::Wake() {
  if (wake_) SetEvent(wake_);
}

}  // namespace ve2
