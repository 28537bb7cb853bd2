// For tests of what runs on the runner's thread: a gate that holds it at a
// chosen point while the test acts, and a bell that the runner's reports
// ring. Every wait has a limit in real time, so a fault fails the test
// instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ve2::test {

class Gate {
 public:
  // On the runner's thread: waits here until the test lets it go.
  void Park() {
    std::unique_lock lock(mu_);
    if (open_) return;
    parked_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return released_ || open_; });
    parked_ = released_ = false;
    cv_.notify_all();
  }
  // On the test's thread: true once the runner waits at the gate.
  bool WaitParked(double seconds = 30) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return parked_; });
  }
  // From now on nobody waits at the gate (a test's end).
  void OpenForGood() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Lets it go and waits until it has left the gate.
  void Release() {
    std::unique_lock lock(mu_);
    released_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !parked_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool parked_ = false;
  bool released_ = false;
  bool open_ = false;
};

class Bell {
 public:
  void Ring() {
    std::lock_guard lock(mu_);
    ++rings_;
    cv_.notify_all();
  }
  // True when rung since the last wait, within `seconds`.
  bool Wait(double seconds) {
    std::unique_lock lock(mu_);
    const bool rung = cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return rings_ > 0; });
    rings_ = 0;
    return rung;
  }
  int rings() {
    std::lock_guard lock(mu_);
    return rings_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int rings_ = 0;
};

// Takes reports (take()) each time the bell rings, until done() holds;
// false when it did not within `seconds` of real time.
template <typename Take, typename Done>
bool TakeUntil(Bell& bell, Take take, Done done, double seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    bell.Wait(0.05);
    take();
  }
  return true;
}

}  // namespace ve2::test
