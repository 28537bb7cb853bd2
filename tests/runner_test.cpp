// The runner on its own: the update on a thread of its own, its reports in
// order, and a stop request that ends whatever wait the update is in.
#include "app/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "bootloader/progress.h"
#include "sim/device.h"
#include "sim/samplepackage.h"
#include "sim/virtuallink.h"
#include "fakeport.h"
#include "probeclock.h"
#include "tempdir.h"
#include "threadgate.h"

namespace ve2 {
namespace {

using ::testing::ElementsAre;

// An update of the sample package in dir through the port named.
RunOrder SampleOrder(const test::TempDir& dir, const std::string& port) {
  RunOrder order;
  order.UpdFileName = (dir.path() / sim::kSampleUpdateFile).string();
  order.AppPath = dir.path();
  order.ComPortNr = port;
  return order;
}

// The result of the run under way, once its End is taken; none when it
// did not end within the limit.
std::optional<UpdateResult> TakeEnd(Runner& runner, test::Bell& bell) {
  std::optional<UpdateResult> result;
  test::TakeUntil(
      bell,
      [&] {
        for (const RunReport& r : runner.Take())
          if (r.kind == RunReport::Kind::End) result = r.result;
      },
      [&] { return result.has_value(); });
  return result;
}

class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() {
    std::string error;
    // More blocks than percents: a percent repeats at the line.
    EXPECT_TRUE(sim::MakeSample(dir.path(), {1, 1234, 300, 48, 8}, error)) << error;
    device.config().serialRaw = 1234;
    clock.probe = [this](long) {
      if (holdWhen && !held && holdWhen()) {
        held = true;
        stopSent = Sent();
        stopAt = vlink.Now();
        gate.Park();
      }
    };
  }
  ~RunnerTest() override { gate.OpenForGood(); }

  RunOrder Order() const {
    RunOrder order = SampleOrder(dir, "sim");
    order.logFile = dir.path() / "run.log";
    order.wallTime = "heute";
    return order;
  }
  // Takes every report until the run's end.
  bool TakeToEnd() {
    bool ended = false;
    return test::TakeUntil(
        bell,
        [&] {
          for (RunReport& r : runner.Take()) {
            ended |= r.kind == RunReport::Kind::End;
            reports.push_back(std::move(r));
          }
        },
        [&] { return ended; });
  }
  int Sent() const {
    int n = 0;
    for (const auto& r : device.records()) n += r.fromProgram;
    return n;
  }

  test::TempDir dir;
  sim::Device device;
  sim::VirtualLink vlink{device};
  test::ProbeClock clock{vlink};
  test::Bell bell;
  std::atomic<int> linesMade{0};
  std::vector<RunReport> reports;
  // Where the runner's thread is held: the first yield at which this holds.
  std::function<bool()> holdWhen;
  bool held = false;
  int stopSent = 0;
  double stopAt = 0;
  test::Gate gate;
  // Last: it goes first, its thread with it.
  Runner runner{[this] {
                  ++linesMade;
                  return std::make_unique<BorrowedLine>(clock, vlink);
                },
                [this] { bell.Ring(); }};
};

TEST_F(RunnerTest, ReportsComeInTheUpdatesOrderEachPercentOnceAndTheEndLast) {
  ASSERT_TRUE(runner.Start(Order()));
  EXPECT_TRUE(runner.Busy());
  EXPECT_FALSE(runner.Start(Order()));  // one update at a time
  ASSERT_TRUE(TakeToEnd());
  EXPECT_FALSE(runner.Busy());

  std::vector<std::string> statuses;
  std::string serialAfter;
  int lastPercent = -1, repeats = 0, ends = 0;
  for (const RunReport& r : reports) {
    switch (r.kind) {
      case RunReport::Kind::Status:
        statuses.push_back(r.text);
        lastPercent = -1;
        break;
      case RunReport::Kind::Percent:
        repeats += r.percent == lastPercent;
        lastPercent = r.percent;
        break;
      case RunReport::Kind::Serial:
        serialAfter = statuses.empty() ? "" : statuses.back();
        EXPECT_EQ(r.text, "1200001234");
        break;
      case RunReport::Kind::Error:
        ADD_FAILURE() << r.code;
        break;
      case RunReport::Kind::End:
        ++ends;
        break;
    }
    EXPECT_EQ(ends == 0 || r.kind == RunReport::Kind::End, true) << "a report after the end";
  }
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(reports.back().kind, RunReport::Kind::End);
  EXPECT_EQ(reports.back().result.end, UpdateEnd::Done);
  EXPECT_EQ(repeats, 0);
  EXPECT_EQ(serialAfter, "Seriennummer lesen");
  ASSERT_GE(statuses.size(), 12u);
  EXPECT_THAT(std::vector<std::string>(statuses.begin(), statuses.begin() + 5),
              ElementsAre("Teste auf 'SPU im Bootloadermodus'", "Gerät in Updatemodus versetzen", "Seriennummer lesen",
                          "Update SPU", "Update KPU"));
  EXPECT_THAT(statuses.back(), testing::StartsWith(" *** Fertig ***  "));
  // The elapsed time grows report by report.
  for (size_t i = 1; i < reports.size(); ++i)
    EXPECT_GE(reports[i].progress.elapsed, reports[i - 1].progress.elapsed);
  EXPECT_THAT(dir.Read("run.log"), testing::EndsWith("Ende: " + statuses.back() + "\n"));
}

// Each run makes its own line, so that nothing of the last one (a lost
// connection, a reason) reaches it.
TEST_F(RunnerTest, EveryRunMakesAFreshLine) {
  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(runner.Start(Order()));
    ASSERT_TRUE(TakeToEnd());
    EXPECT_EQ(linesMade, run);
  }
}

// The stop request ends the wait the update is in, whatever wait that is:
// nothing more is sent, and no wait runs out its time.
struct WaitCase {
  const char* name;
  std::function<bool(const sim::Device&, const sim::VirtualLink&)> in;
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
};

class StopInAWait : public RunnerTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(StopInAWait, EndsWithinThatWaitAsCutOff) {
  const WaitCase& c = GetParam();
  holdWhen = [this, &c] { return c.in(device, vlink); };
  ASSERT_TRUE(runner.Start(Order()));
  ASSERT_TRUE(gate.WaitParked()) << "the update never reached " << c.name;
  runner.RequestStop();
  gate.Release();
  ASSERT_TRUE(TakeToEnd());
  EXPECT_EQ(reports.back().result.end, UpdateEnd::CutOff);
  for (const RunReport& r : reports) EXPECT_NE(r.kind, RunReport::Kind::Error);
  EXPECT_EQ(Sent(), stopSent);
  EXPECT_LT(vlink.Now() - stopAt, 0.01);
  EXPECT_FALSE(vlink.IsOpen());
  EXPECT_THAT(dir.Read("run.log"), testing::EndsWith("Ende: Abgebrochen\n"));
}

bool After(const sim::Device& d, sim::Kind kind, int count = 1) { return d.CountOf(kind) >= count; }
bool Shown(const sim::Device& d, const char* text) {
  return !d.display().empty() && d.display().back().text.find(text) != std::string::npos;
}

INSTANTIATE_TEST_SUITE_P(
    Waits, StopInAWait,
    ::testing::Values(
        WaitCase{"BootModeWatch", [](const sim::Device&, const sim::VirtualLink& v) { return v.Now() > 1001.0; }},
        WaitCase{"PauseBeforeTheSpuImage",
                 [](const sim::Device& d, const sim::VirtualLink& v) {
                   return After(d, sim::Kind::KpuReadSerial2) && v.Now() > d.records().back().time + 0.5;
                 }},
        // The first yield after the tenth block's write command: its answer's wait.
        WaitCase{"AnswerOfAKpuBlock",
                 [](const sim::Device& d, const sim::VirtualLink&) { return After(d, sim::Kind::KpuWriteBlock, 10); }},
        WaitCase{"PauseAfterAnImage",
                 [](const sim::Device& d, const sim::VirtualLink& v) {
                   return Shown(d, "F E R T I G") && v.Now() > d.records().back().time + 0.5;
                 }},
        WaitCase{"SpuRestartWatch",
                 [](const sim::Device& d, const sim::VirtualLink& v) {
                   return After(d, sim::Kind::SpuExit) && v.Now() > d.records().back().time + 2.5;
                 }},
        WaitCase{"KpuRestartWatch",
                 [](const sim::Device& d, const sim::VirtualLink& v) {
                   return After(d, sim::Kind::KpuExit) && v.Now() > d.records().back().time + 0.5;
                 }}),
    [](const auto& info) { return info.param.name; });

// A line on a real clock: its yield sleeps until it is woken, so only the
// runner's wake can end the wait the update sleeps in.
class SleepingClock : public Clock {
 public:
  double Now() override { return 0; }  // time stands still: no wait ends by its limit
  void Yield(double) override {
    std::unique_lock lock(mu_);
    asleep_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return woken_; });
    woken_ = asleep_ = false;
  }
  void Wake() override {
    std::lock_guard lock(mu_);
    woken_ = true;
    cv_.notify_all();
  }
  bool WaitAsleep() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return asleep_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool asleep_ = false, woken_ = false;
};

TEST(RunnerWake, AStopRequestWakesTheWaitThatSleeps) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(sim::MakeSample(dir.path(), {}, error)) << error;
  SleepingClock clock;
  test::FakePort port;  // opens, and never answers
  test::Bell bell;
  Runner runner([&] { return std::make_unique<BorrowedLine>(clock, port); }, [&] { bell.Ring(); });
  ASSERT_TRUE(runner.Start(SampleOrder(dir, "fake")));
  ASSERT_TRUE(clock.WaitAsleep());
  runner.RequestStop();
  const std::optional<UpdateResult> result = TakeEnd(runner, bell);
  clock.Wake();  // else a failed test would wait here for ever
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->end, UpdateEnd::CutOff);
}

// A stop that comes before the run has made its line: the port is never
// opened.
TEST(RunnerStop, BeforeTheLineIsMadeNothingIsOpened) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(sim::MakeSample(dir.path(), {}, error)) << error;
  sim::Device device;
  sim::VirtualLink vlink(device);
  test::Gate making;
  test::Bell bell;
  Runner runner(
      [&] {
        making.Park();
        return std::make_unique<BorrowedLine>(vlink, vlink);
      },
      [&] { bell.Ring(); });
  ASSERT_TRUE(runner.Start(SampleOrder(dir, "sim")));
  ASSERT_TRUE(making.WaitParked());
  runner.RequestStop();
  making.Release();
  const std::optional<UpdateResult> result = TakeEnd(runner, bell);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->end, UpdateEnd::CutOff);
  EXPECT_EQ(vlink.opens(), 0);
}

}  // namespace
}  // namespace ve2
