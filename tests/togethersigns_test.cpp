// Messages that follow an answer closely: on a USB interface the driver
// hands bytes over in packets, so the answer and what comes right after it
// often arrive in one read. Each case runs with the second message in the
// same read and a millisecond later, for both processors.
#include <gmock/gmock.h>

#include <string>

#include "kpu/kpucommands.h"
#include "loconet/options.h"
#include "simfixture.h"
#include "spu/spucommands.h"

namespace ve2 {
namespace {

using sim::Processor;
using Routine = void (*)(Session&, int16_t&);

struct Together {
  Processor cpu;
  double gap;  // seconds from the answer to the message behind it; 0 = same read
};

std::string CaseName(const ::testing::TestParamInfo<Together>& info) {
  return std::string(info.param.cpu == Processor::Kpu ? "Kpu" : "Spu") +
         (info.param.gap == 0 ? "SameRead" : "OneMsLater");
}

class TogetherTest : public test::SimTest, public ::testing::WithParamInterface<Together> {
 protected:
  TogetherTest() {
    // Echo and answer at the moment of the send: whatever else falls due
    // then comes in the same read.
    device.config().echoDelay = 0;
    device.config().answerDelay = 0;
  }

  bool kpu() const { return GetParam().cpu == Processor::Kpu; }
  double gap() const { return GetParam().gap; }
  Routine enter() const { return kpu() ? KpuEnterBootLoader : EnterBootLoader; }
  Routine exit() const { return kpu() ? KpuExitBootLoader : SpuExitBootLoader; }
  Routine waitRestart() const { return kpu() ? KpuWaitRestart : SpuWaitRestart; }
  int16_t noRestart() const { return kpu() ? kErrKpuNoRestart : kErrSpuNoRestart; }
  uint8_t& started() { return kpu() ? session.link.rx.KpuStarted : session.link.rx.SpuStarted; }
  uint8_t& restarted() { return kpu() ? session.link.rx.KpuRestarted : session.link.rx.SpuRestarted; }
  double& restartDelay() { return kpu() ? device.config().kpuRestartDelay : device.config().spuRestartDelay; }

  // Virtual seconds a routine takes, and its code.
  double Timed(Routine r, int16_t& err) {
    const double before = vlink.Now();
    err = Run(r);
    return vlink.Now() - before;
  }
};

INSTANTIATE_TEST_SUITE_P(BothProcessors, TogetherTest,
                         ::testing::Values(Together{Processor::Kpu, 0}, Together{Processor::Kpu, 0.001},
                                           Together{Processor::Spu, 0}, Together{Processor::Spu, 0.001}),
                         CaseName);

TEST_P(TogetherTest, EnterSeesTheAnnouncementThatCameWithTheAcknowledgement) {
  device.config().announceDelay = gap();
  int16_t err = 0;
  EXPECT_LT(Timed(enter(), err), 0.1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(started(), kDetectorSeen);
  EXPECT_EQ(device.CountOf(kpu() ? sim::Kind::KpuEnter2 : sim::Kind::SpuEnter2), 1);
}

TEST_P(TogetherTest, RestartWaitEndsAtOnceOnASignThatCameWithTheExitAnswer) {
  restartDelay() = gap();
  ASSERT_EQ(Run(enter()), 0);
  ASSERT_EQ(Run(exit()), 0);
  // The SPU's boot-mode watch lies between its exit and the wait.
  if (!kpu()) {
    ASSERT_EQ(Run(SpuBootModeEnd), 0);
  }
  int16_t err = 0;
  EXPECT_LT(Timed(waitRestart(), err), 0.1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(restarted(), kDetectorOff);
  // The sign counts once: a second wait does not find it again.
  EXPECT_EQ(Run(waitRestart()), noRestart());
  EXPECT_EQ(device.CountOf(kpu() ? sim::Kind::KpuExit : sim::Kind::SpuExit), 1);
}

TEST_P(TogetherTest, CommandsTakeTheirAnswerThoughAThirdMessageFollowsIt) {
  device.config().trafficAfterAnswer = gap();
  ASSERT_EQ(Run(enter()), 0);
  EXPECT_EQ(Run(kpu() ? KpuPrepareBootLoader : SpuPrepareBootLoader), 0);
  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) session.BlockBuf[c][r] = static_cast<uint8_t>(c * 13 + r);
  EXPECT_EQ(Run(kpu() ? KpuLoadBlockData : SpuLoadBlockData), 0);
  session.dev.BlockNr = 7;
  EXPECT_EQ(Run(kpu() ? KpuWriteBlock : SpuWriteBlock), 0);
  const auto& block = device.Block(GetParam().cpu, 7);
  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) ASSERT_EQ(block[c * 16 + r - 1], session.BlockBuf[c][r]) << c << "," << r;
  if (kpu()) {
    device.config().serialRaw = 4321;
    EXPECT_EQ(Run(ReadSerienNr), 0);
    EXPECT_EQ(session.dev.SerienNr, 1200004321);
    EXPECT_EQ(Run(KpuDisplayClear), 0);
    int16_t err = 0;
    WriteSO(session.link, 214, 0x9C, err);
    int16_t value = 0;
    ReadSO(session.link, 214, value, err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(value, 0x9C);
  }
  EXPECT_EQ(Run(exit()), 0);
  EXPECT_TRUE(device.violations().empty());
}

// The SPU's restart sign while its boot-mode watch after the exit runs:
// with the echo of the answer that silences the 0x55 messages, with the
// exit answer while they still run, with one of them, or alone.
class SpuWatchTest : public test::SimTest {};

TEST_F(SpuWatchTest, RestartSignDuringTheBootModeWatchEndsTheWaitAtOnce) {
  struct Case {
    const char* name;
    int bootModeEnd;  // answers the 0x55 messages need
    bool fromExit;    // the sign counts from the exit answer
    double delay;     // before the gap
  };
  const Case cases[] = {
      {"with the silencing answer", 1, false, 0},
      {"with the exit answer, 55 running", 1, true, 0},
      {"with a 55 message", 2, true, 0.5},
      {"alone in the watch", 0, false, 1.2},
  };
  for (const Case& c : cases) {
    for (double gap : {0.0, 0.001}) {
      const std::string name = std::string(c.name) + (gap == 0 ? ", same read" : ", 1 ms later");
      sim::DeviceConfig config;
      config.echoDelay = config.answerDelay = 0;
      config.bootModeEndAnswersNeeded = c.bootModeEnd;
      config.bootModePeriod = 0.5;
      config.spuRestartFromExit = c.fromExit;
      config.spuRestartDelay = c.delay + gap;
      device = sim::Device(config);
      session.link.rx = RxState{};

      ASSERT_EQ(Run(EnterBootLoader), 0) << name;
      ASSERT_EQ(Run(SpuExitBootLoader), 0) << name;
      EXPECT_EQ(Run(SpuBootModeEnd), 0) << name;
      EXPECT_EQ(device.BootModeAnswers(0x00), c.bootModeEnd) << name;
      const double before = vlink.Now();
      EXPECT_EQ(Run(SpuWaitRestart), 0) << name;
      EXPECT_LT(vlink.Now() - before, 0.1) << name;
      EXPECT_TRUE(device.violations().empty()) << name;
    }
  }
}

// The announcement detector is armed before the first enter command and
// stays armed only while the announcement is still awaited.
class EnterDetectorTest : public test::SimTest {};

TEST_F(EnterDetectorTest, ArmedOnlyAfterATimeOut) {
  struct Case {
    const char* name;
    void (*setUp)(sim::Device&, sim::VirtualLink&, Processor);
    int16_t expected;
    uint8_t detector;
  };
  const Case cases[] = {
      {"announced", [](sim::Device&, sim::VirtualLink&, Processor) {}, 0, kDetectorSeen},
      {"announcement late",
       [](sim::Device& d, sim::VirtualLink&, Processor) { d.config().announceDelay = 2.5; }, 3102,
       kDetectorLooking},
      {"loader already runs",
       [](sim::Device& d, sim::VirtualLink&, Processor p) {
         (p == Processor::Kpu ? d.config().kpuInBootLoader : d.config().spuInBootLoader) = true;
       },
       0, kDetectorOff},
      {"refused",
       [](sim::Device& d, sim::VirtualLink&, Processor p) {
         sim::Fault f;
         f.kind = p == Processor::Kpu ? sim::Kind::KpuEnter1 : sim::Kind::SpuEnter1;
         f.action = sim::FaultAction::Refuse;
         d.AddFault(f);
       },
       3105, kDetectorOff},
      {"not an acknowledgement",
       [](sim::Device& d, sim::VirtualLink& l, Processor p) {
         sim::Fault f;
         f.kind = p == Processor::Kpu ? sim::Kind::KpuEnter1 : sim::Kind::SpuEnter1;
         f.action = sim::FaultAction::NoAnswer;
         d.AddFault(f);
         l.Inject({0xB4, 0x3F, 0x7F, 0x0B});  // a long acknowledgement of another opcode
       },
       3102, kDetectorOff},
      {"silent",
       [](sim::Device& d, sim::VirtualLink&, Processor p) {
         sim::Fault f;
         f.kind = p == Processor::Kpu ? sim::Kind::KpuEnter1 : sim::Kind::SpuEnter1;
         f.action = sim::FaultAction::NoAnswer;
         d.AddFault(f);
       },
       3102, kDetectorOff},
      {"send failed, answered all the same",
       [](sim::Device&, sim::VirtualLink& l, Processor) {
         l.SetWriteFails(true);
         l.Inject({0xB4, 0x6D, 0x7F, 0x59, 0xB4, 0x6D, 0x7F, 0x59});
       },
       3101, kDetectorOff},
  };
  for (Processor p : {Processor::Kpu, Processor::Spu}) {
    for (const Case& c : cases) {
      const std::string name = std::string(p == Processor::Kpu ? "KPU " : "SPU ") + c.name;
      device = sim::Device();
      vlink.SetWriteFails(false);
      session.link.rx = RxState{};
      c.setUp(device, vlink, p);
      EXPECT_EQ(Run(p == Processor::Kpu ? KpuEnterBootLoader : EnterBootLoader), c.expected) << name;
      EXPECT_EQ(p == Processor::Kpu ? session.link.rx.KpuStarted : session.link.rx.SpuStarted, c.detector)
          << name;
      WaitSeconds(vlink, 3);  // let late answers pass
    }
  }
}

}  // namespace
}  // namespace ve2
