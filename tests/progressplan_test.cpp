// The plan of an update: which step of how many, and the time left, held
// against what the update really does on the simulated device.
#include "app/progressplan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app/runner.h"
#include "sim/device.h"
#include "sim/samplepackage.h"
#include "sim/virtuallink.h"
#include "tempdir.h"
#include "threadgate.h"

namespace ve2 {
namespace {

// A whole update through the runner on the simulated device's virtual
// clock; every report is kept with its virtual time.
struct TimedRun {
  std::vector<RunReport> reports;
  std::vector<double> at;  // seconds since the start, of each report
  double total = 0;        // of the whole update
  UpdateResult result;
};

TimedRun RunSample(sim::DeviceConfig config, const sim::SampleOptions& sample = {}) {
  test::TempDir dir;
  std::string error;
  EXPECT_TRUE(sim::MakeSample(dir.path(), sample, error)) << error;
  config.serialRaw = sample.serialRaw;
  sim::Device device(config);
  sim::VirtualLink vlink(device);
  vlink.SetPortName("sim");
  test::Bell bell;
  Runner runner([&vlink] { return std::make_unique<BorrowedLine>(vlink, vlink); }, [&bell] { bell.Ring(); });
  RunOrder order;
  order.UpdFileName = (dir.path() / sim::kSampleUpdateFile).string();
  order.AppPath = dir.path();
  order.ComPortNr = std::string("sim");
  TimedRun run;
  EXPECT_TRUE(runner.Start(order));
  bool ended = false;
  EXPECT_TRUE(test::TakeUntil(
      bell,
      [&] {
        for (RunReport& r : runner.Take()) {
          if (r.kind == RunReport::Kind::End) {
            ended = true;
            run.result = r.result;
            run.total = r.progress.elapsed;
          }
          run.at.push_back(r.progress.elapsed);
          run.reports.push_back(std::move(r));
        }
      },
      [&] { return ended; }, 120));
  return run;
}

std::vector<std::string> Steps(const TimedRun& run) {
  std::vector<std::string> shown;
  std::string last;
  for (const RunReport& r : run.reports) {
    if (r.progress.step == 0) continue;
    const std::string s = std::to_string(r.progress.step) + "/" + std::to_string(r.progress.steps);
    if (s != last) shown.push_back(s);
    last = s;
  }
  return shown;
}

TEST(ProgressPlan, CountsTheStepsOfThePackageOnceAndTheRowsOfTheSoListAsOne) {
  sim::DeviceConfig config;
  const TimedRun run = RunSample(config);
  ASSERT_EQ(run.result.end, UpdateEnd::Done);
  // Test, enter, serial, SPU, KPU, two data-flash files, SPU restart, the
  // serial SO values, KPU restart, the SO list of three rows.
  EXPECT_THAT(Steps(run), testing::ElementsAre("1/11", "2/11", "3/11", "4/11", "5/11", "6/11", "7/11", "8/11",
                                               "9/11", "10/11", "11/11"));
}

// The KPU does not come back from its first restart: another pass brings
// its image again. The count grows with the pass, and never falls behind
// the step shown.
TEST(ProgressPlan, AnotherPassAddsItsStepsAndTheCountEndsWhereTheStepsDo) {
  sim::DeviceConfig config;
  config.kpuRestartFailures = 1;
  const TimedRun run = RunSample(config);
  ASSERT_EQ(run.result.end, UpdateEnd::Done);
  const std::vector<std::string> steps = Steps(run);
  ASSERT_FALSE(steps.empty());
  for (const RunReport& r : run.reports) EXPECT_LE(r.progress.step, r.progress.steps);
  // The second pass: test, enter, serial, KPU, both restarts.
  EXPECT_EQ(steps.back(), "17/17");
  EXPECT_THAT(steps, testing::Contains("11/11"));
}

TEST(ProgressPlan, PackageWithoutSpuRowsHasNoSpuImageAndNoSerialSoValues) {
  ProgressPlan plan;
  PackageCheck check;
  check.kpu = ImageFacts{};
  check.kpu->exchanges = 100;
  plan.Begin(0, check);
  std::vector<std::string> keys;
  for (const PlanStep& s : plan.steps()) keys.push_back(s.key);
  EXPECT_THAT(keys, testing::ElementsAre("Teste auf 'SPU im Bootloadermodus'", "Gerät in Updatemodus versetzen",
                                         "Seriennummer lesen", "Update KPU", "Warte auf SPU Neustart",
                                         "Warte auf KPU Neustart"));
}

// At the pace of the LocoNet wire, from a tenth of the update on, the time
// left stays within a quarter of what really remains (the window shows
// whole seconds: half a second is never too much).
TEST(ProgressPlan, TimeLeftStaysWithinAQuarterOfTheTruthAtWireSpeed) {
  struct Case {
    const char* name;
    sim::SampleOptions sample;
  } cases[] = {
      {"sample", {}},
      {"large KPU image", {1, 1234, 400, 48, 8}},
      {"much data flash", {1, 1234, 96, 48, 60}},
  };
  for (const Case& c : cases) {
    sim::DeviceConfig config;
    config.wire = true;
    const TimedRun run = RunSample(config, c.sample);
    ASSERT_EQ(run.result.end, UpdateEnd::Done) << c.name;
    int checked = 0;
    for (size_t i = 0; i < run.reports.size(); ++i) {
      const double t = run.at[i];
      if (t < 0.1 * run.total || run.reports[i].kind == RunReport::Kind::End) continue;
      ASSERT_TRUE(run.reports[i].progress.left.has_value());
      const double truth = run.total - t;
      const double left = *run.reports[i].progress.left;
      EXPECT_LE(std::abs(left - truth), std::max(0.25 * truth, 0.5))
          << c.name << " at " << t << " s of " << run.total << ": left " << left << ", truth " << truth;
      ++checked;
    }
    EXPECT_GT(checked, 50) << c.name;
  }
}

// Without the wire the simulated device answers at once: the pace is
// measured, not assumed.
TEST(ProgressPlan, TimeLeftFollowsAFasterLine) {
  sim::DeviceConfig config;
  const TimedRun run = RunSample(config, {1, 1234, 400, 48, 8});
  ASSERT_EQ(run.result.end, UpdateEnd::Done);
  for (size_t i = 0; i < run.reports.size(); ++i) {
    const RunReport& r = run.reports[i];
    // In the KPU image, once a quarter of it is done.
    if (r.kind != RunReport::Kind::Percent || r.progress.step != 5 || r.percent < 25) continue;
    const double truth = run.total - run.at[i];
    EXPECT_LE(std::abs(*r.progress.left - truth), 0.25 * truth) << "at " << run.at[i] << " s";
  }
}

}  // namespace
}  // namespace ve2
