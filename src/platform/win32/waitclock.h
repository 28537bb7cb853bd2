// The clock of the Windows programs: a monotonic clock, and a yield that
// sleeps in WaitForMultipleObjects on the open port's event and a wake
// event until the calling wait's deadline. It runs on the update's own
// thread, never on a window's.
#pragma once

#include "platform/win32/winapi.h"

#include <chrono>
#include <vector>

#include "platform/clock.h"

namespace ve2 {

// What a yield waits on: a handle that is signalled when something has
// arrived, and the taking of it.
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // The handle to wait on; nullptr when there is nothing to wait for.
  virtual HANDLE WaitHandle() const = 0;
  // Hands on what has arrived; true when that was anything, or when the
  // line went away.
  virtual bool Poll() = 0;
};

class WaitClock : public Clock {
 public:
  WaitClock();
  WaitClock(const WaitClock&) = delete;
  WaitClock& operator=(const WaitClock&) = delete;
  ~WaitClock() override;

  double Now() override;
  // Hands on what has arrived; with nothing there, sleeps until a source's
  // handle or the wake event is signalled or the deadline comes.
  void Yield(double deadline) override;
  // Safe from any thread, such as a console control handler's.
  void Wake() override;

  // Polled and waited on by every yield; it must outlive the clock's use.
  void AddSource(WaitSource* source) { sources_.push_back(source); }
  // Signalled by Wake(), for a wait outside the yield (a connect) that a
  // stop request must end; waiting on it takes the wake.
  HANDLE WakeHandle() const { return wake_; }

 private:
  bool PollAll();

  std::chrono::steady_clock::time_point origin_;
  HANDLE wake_;
  std::vector<WaitSource*> sources_;
};

}  // namespace ve2
