// A sample package written in whole into the simulated device leaves
// exactly what its description expects.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/paths.h"
#include "samplerun.h"
#include "sim/report.h"
#include "sim/samplepackage.h"
#include "transferfixture.h"

namespace ve2 {
namespace {

class SampleUpdateTest : public test::TransferTest {
 protected:
  // Makes the package for the device's serial number and writes it.
  std::vector<std::string> UpdateAndCompare(uint32_t serial, uint32_t seed) {
    device.config().serialRaw = serial;
    std::string error;
    EXPECT_TRUE(sim::MakeSample(dir.path(), {seed, serial}, error)) << error;
    std::string step;
    EXPECT_EQ(test::WriteSamplePackage(session, Utf8FromPath(dir.path() / sim::kSampleUpdateFile), step), 0) << step;
    return sim::CompareReport(dir.Read(sim::kSampleExpectedFile), sim::DeviceReport(device));
  }
};

TEST_F(SampleUpdateTest, DeviceInTheFirstSerialRangeHoldsWhatTheDescriptionExpects) {
  EXPECT_EQ(UpdateAndCompare(1234, 1), std::vector<std::string>{});
}

TEST_F(SampleUpdateTest, DeviceInTheSecondSerialRangeHoldsWhatTheDescriptionExpects) {
  EXPECT_EQ(UpdateAndCompare(4194303, 99), std::vector<std::string>{});
}

TEST_F(SampleUpdateTest, ComparisonNamesTheBlockAnUpdateLeftOut) {
  // The KPU refuses the write of block 2: that block alone is missing.
  sim::Fault f;
  f.kind = sim::Kind::KpuWriteBlock;
  f.nth = 2;
  f.action = sim::FaultAction::Refuse;
  device.AddFault(f);
  device.config().serialRaw = 1234;
  std::string error;
  ASSERT_TRUE(sim::MakeSample(dir.path(), {1, 1234}, error));
  std::string step;
  EXPECT_EQ(test::WriteSamplePackage(session, Utf8FromPath(dir.path() / sim::kSampleUpdateFile), step), 2000);
  EXPECT_EQ(step, "KPU image");
  const auto diffs = sim::CompareReport(dir.Read(sim::kSampleExpectedFile), sim::DeviceReport(device), 10000);
  auto named = [&diffs](const std::string& text) { return std::find(diffs.begin(), diffs.end(), text) != diffs.end(); };
  EXPECT_TRUE(named("block kpu 2: not written"));
  EXPECT_TRUE(named("page 1: not written"));
  for (const auto& d : diffs) EXPECT_NE(d.rfind("block kpu 1:", 0), 0u) << d;  // written before the refusal
}

}  // namespace
}  // namespace ve2
