// The check of the line: what it finds on each kind of line, within three
// seconds, and that it changes nothing on the device.
#include "app/probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/device.h"
#include "sim/virtuallink.h"
#include "recordingview.h"

namespace ve2 {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

struct ProbeCase {
  const char* name;
  std::function<void(sim::DeviceConfig&, sim::VirtualLink&)> setup;
  bool opened, echo, answered, spuWaits;
  std::optional<int> so214, so215;
  const char* advice;  // a part of the last line
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, FindsWhatTheLineShowsWithinThreeSecondsAndChangesNothing) {
  const ProbeCase& c = GetParam();
  sim::Device device;
  sim::VirtualLink vlink(device);
  c.setup(device.config(), vlink);
  // What an earlier update left: the serial value in SO 214/215.
  device.SetSo(214, 186);
  device.SetSo(215, 8);
  test::RecordingView view;
  Session s(vlink, vlink, view);
  const double start = vlink.Now();
  const ProbeResult r = ProbeLine(s, std::string("sim"), LineSettings{});
  EXPECT_LE(vlink.Now() - start, 3.0);
  EXPECT_EQ(r.opened, c.opened);
  EXPECT_EQ(r.seen.echo, c.echo);
  EXPECT_EQ(r.Answered(), c.answered);
  EXPECT_EQ(r.spuInBootLoader, c.spuWaits);
  EXPECT_EQ(r.so214, c.so214);
  EXPECT_EQ(r.so215, c.so215);
  EXPECT_FALSE(vlink.IsOpen());
  const std::vector<std::string> report = ProbeReport(r, "sim", LineSettings{}, AdviceFor::Cli);
  ASSERT_FALSE(report.empty());
  EXPECT_THAT(report.back(), HasSubstr(c.advice));

  // Reads only: no SO written, no block, no page, no boot loader entered,
  // and the SPU's boot-mode messages not answered.
  for (sim::Kind k : {sim::Kind::SoWrite, sim::Kind::KpuEnter1, sim::Kind::SpuEnter1, sim::Kind::KpuWriteBlock,
                      sim::Kind::SpuWriteBlock, sim::Kind::KpuWritePage, sim::Kind::BootModeAnswer})
    EXPECT_EQ(device.CountOf(k), 0) << sim::KindName(k);
  EXPECT_EQ(device.So(214), 186);
  EXPECT_EQ(device.So(215), 8);
  EXPECT_EQ(device.BlocksWritten(sim::Processor::Kpu) + device.BlocksWritten(sim::Processor::Spu), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Probe,
    ::testing::Values(
        ProbeCase{"DeviceAnswers", [](sim::DeviceConfig&, sim::VirtualLink&) {}, true, true, true, false, 186, 8,
                  "Das Update kann beginnen"},
        ProbeCase{"EchoOnly", [](sim::DeviceConfig& d, sim::VirtualLink&) { d.deviceOff = true; }, true, true, false,
                  false, std::nullopt, std::nullopt, "Ist sie eingeschaltet"},
        ProbeCase{"NothingComesBack", [](sim::DeviceConfig& d, sim::VirtualLink&) { d.silent = true; }, true, false,
                  false, false, std::nullopt, std::nullopt, "nicht einmal das Echo"},
        ProbeCase{"SpuWaitsInItsBootLoader",
                  [](sim::DeviceConfig& d, sim::VirtualLink&) {
                    d.spuInBootLoader = true;
                    d.bootModeTestAnswersNeeded = 1;
                  },
                  true, true, true, true, 186, 8, "schließt ab, was fehlt"},
        ProbeCase{"PortDoesNotOpen", [](sim::DeviceConfig&, sim::VirtualLink& v) { v.SetOpenFails(true); }, false,
                  false, false, false, std::nullopt, std::nullopt, "Port (--port)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ve2
