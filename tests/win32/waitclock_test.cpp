// The Windows clock: what arrives is taken before any sleep, an event of a
// source or a wake ends a sleep long before its deadline.
#include "platform/win32/waitclock.h"

#include <gtest/gtest.h>

#include <thread>

namespace ve2 {
namespace {

// A source whose handle a test sets by hand, counting what the clock took.
class ManualSource : public WaitSource {
 public:
  ManualSource() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~ManualSource() override { CloseHandle(event_); }
  HANDLE WaitHandle() const override { return event_; }
  bool Poll() override {
    if (WaitForSingleObject(event_, 0) != WAIT_OBJECT_0) return false;
    ResetEvent(event_);
    ++taken;
    return true;
  }
  void Signal() { SetEvent(event_); }
  int taken = 0;

 private:
  HANDLE event_;
};

// Far enough that a yield that ended by its deadline cannot be mistaken
// for one ended by an event.
constexpr double kFar = 60;

class WaitClockTest : public ::testing::Test {
 protected:
  WaitClockTest() { clock.AddSource(&source); }
  // Runs `action` on another thread a little after the yield has begun.
  void Soon(std::function<void()> action) {
    helper = std::thread([action] {
      Sleep(50);
      action();
    });
  }
  ~WaitClockTest() override {
    if (helper.joinable()) helper.join();
  }
  WaitClock clock;
  ManualSource source;
  std::thread helper;
};

TEST_F(WaitClockTest, WhatIsThereIsTakenWithoutSleeping) {
  source.Signal();
  const double deadline = clock.Now() + kFar;
  clock.Yield(deadline);
  EXPECT_EQ(source.taken, 1);
  EXPECT_LT(clock.Now(), deadline - kFar / 2);
}

TEST_F(WaitClockTest, AnEventEndsTheSleepAndIsTaken) {
  Soon([this] { source.Signal(); });
  const double deadline = clock.Now() + kFar;
  clock.Yield(deadline);
  EXPECT_EQ(source.taken, 1);
  EXPECT_LT(clock.Now(), deadline - kFar / 2);
}

TEST_F(WaitClockTest, StopRequestFromAnotherThreadEndsTheWaitAtOnce) {
  Soon([this] {
    clock.RequestStop();
    clock.Wake();
  });
  const double start = clock.Now();
  EXPECT_FALSE(WaitUntil(clock, kFar, [] { return false; }));
  EXPECT_LT(clock.Now() - start, kFar / 2);
  EXPECT_EQ(source.taken, 0);
}

TEST_F(WaitClockTest, SilentWaitEndsOnlyAfterItsLimit) {
  const double start = clock.Now();
  EXPECT_FALSE(WaitUntil(clock, 0.05, [] { return false; }));
  EXPECT_GT(clock.Now() - start, 0.05);
}

}  // namespace
}  // namespace ve2
