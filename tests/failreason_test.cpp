// The reason the link gives for a failure is that of the step that failed:
// not that of what is sent after it, nor that of a message whose refusal
// the update ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kpu/dataflash.h"
#include "kpu/kpucommands.h"
#include "kpu/kpuupdate.h"
#include "platform/paths.h"
#include "recordingview.h"
#include "samplerun.h"
#include "sim/device.h"
#include "sim/samplepackage.h"
#include "sim/virtuallink.h"
#include "spu/spucommands.h"
#include "tempdir.h"

namespace ve2 {
namespace {

// In front of the simulated device, refuses chosen messages as a
// LocoNet-over-TCP server does: the message goes nowhere, and the reason
// is the port's until the next message.
class RefusingPort : public SerialPort {
 public:
  RefusingPort(sim::VirtualLink& inner, sim::Device& device) : inner_(inner), device_(device) {
    inner_.SetReceiver([this](const uint8_t* data, size_t size) { Deliver(data, size); });
  }

  void Refuse(sim::Kind kind, int nth, std::string reason) { refusals_.push_back({kind, nth, 0, std::move(reason)}); }
  void ClearRefusals() { refusals_.clear(); }

  void SetPortName(const std::string& name) override { inner_.SetPortName(name); }
  bool ApplyLineSettings(const LineSettings& line) override { return inner_.ApplyLineSettings(line); }
  bool Open() override { return inner_.Open(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  void Close() override { inner_.Close(); }
  void DiscardInput() override { inner_.DiscardInput(); }
  void DiscardOutput() override { inner_.DiscardOutput(); }
  std::string ErrorText() const override { return reason_; }

  bool Write(const uint8_t* data, size_t size) override {
    const std::vector<uint8_t> msg(data, data + size);
    const sim::Kind kind = device_.KindOf(msg);
    reason_.clear();
    bool refused = false;
    for (Refusal& r : refusals_) {
      if (r.kind != kind) continue;
      if (++r.seen == r.nth && !refused) {
        refused = true;
        reason_ = r.reason;
      }
    }
    return refused || inner_.Write(data, size);
  }

 private:
  struct Refusal {
    sim::Kind kind;
    int nth;
    int seen;
    std::string reason;
  };
  sim::VirtualLink& inner_;
  sim::Device& device_;
  std::vector<Refusal> refusals_;
  std::string reason_;
};

class FailReasonTest : public ::testing::Test {
 protected:
  FailReasonTest() {
    port.SetPortName("sim");
    port.Open();
    session.AppPath = dir.path();
  }

  void EnterBothLoaders() {
    int16_t e = 0;
    EnterBootLoader(session, e);
    ASSERT_EQ(e, 0);
    KpuEnterBootLoader(session, e);
    ASSERT_EQ(e, 0);
  }

  sim::Device device;
  sim::VirtualLink vlink{device};
  RefusingPort port{vlink, device};
  test::RecordingView view;
  Session session{vlink, port, view};
  test::TempDir dir;
};

TEST_F(FailReasonTest, RefusedSerialReadKeepsItsReasonOverTheExitSentAfterIt) {
  struct Case {
    const char* name;
    sim::Kind refused;
  } cases[] = {
      {"first command of the reading", sim::Kind::KpuReadSerial1},
      {"second command of the reading", sim::Kind::KpuReadSerial2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device = sim::Device();
    session.link.rx = RxState{};
    port.ClearRefusals();
    EnterBothLoaders();
    port.Refuse(c.refused, 1, "LocoNet busy");
    port.Refuse(sim::Kind::KpuExit, 1, "exit refused");  // the exit's own reason must not show
    int16_t e = 0;
    ReadSerienNr(session, e);
    EXPECT_EQ(e, 21102);
    EXPECT_EQ(session.link.FailReason(), "LocoNet busy");
    EXPECT_EQ(port.ErrorText(), "exit refused") << "the exit went out after the failed reading";
  }
}

TEST_F(FailReasonTest, ExitAfterAFailedReadingDoesNotLendItsReasonEither) {
  // The reading fails without a reason of the port (the device is silent);
  // the refused exit after it must not give it one.
  EnterBothLoaders();
  sim::Fault silent;
  silent.kind = sim::Kind::KpuReadSerial2;
  silent.action = sim::FaultAction::NoAnswer;
  device.AddFault(silent);
  port.Refuse(sim::Kind::KpuExit, 1, "exit refused");
  int16_t e = 0;
  ReadSerienNr(session, e);
  EXPECT_EQ(e, 21102);
  EXPECT_EQ(session.link.FailReason(), "");
}

TEST_F(FailReasonTest, IgnoredRefusalOfThePrepareCommandIsNoReasonOfALaterFailure) {
  // The image cannot be read right after the refused prepare command: no
  // message lies between the two.
  EnterBothLoaders();
  port.Refuse(sim::Kind::KpuPrepare, 1, "prepare refused");
  session.UpdFileName = Utf8FromPath(dir.path() / "VE2_0204.ZRU");
  session.upd.KpuFile = "missing.bin";
  int16_t e = 0;
  KpuUpdate(session, e);
  EXPECT_EQ(e, 7020);
  EXPECT_EQ(device.CountOf(sim::Kind::KpuPrepare), 0) << "the prepare command was refused";
  EXPECT_EQ(session.link.FailReason(), "");
}

TEST_F(FailReasonTest, AfterAnIgnoredRefusalALaterFailureHasItsOwnReason) {
  struct Case {
    const char* name;
    bool serverRefuses;  // else the device is silent
    const char* reason;
  } cases[] = {
      {"time-out of the device", false, ""},
      {"refused by the server", true, "LocoNet busy"},
  };
  std::string error;
  ASSERT_TRUE(sim::MakeSample(dir.path(), {1, 1234}, error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device = sim::Device();
    device.config().serialRaw = 1234;
    session.link.rx = RxState{};
    port.ClearRefusals();
    port.Refuse(sim::Kind::KpuPrepare, 1, "prepare refused");
    if (c.serverRefuses) {
      port.Refuse(sim::Kind::KpuData, 1, "LocoNet busy");
    } else {
      sim::Fault silent;
      silent.kind = sim::Kind::KpuData;
      silent.action = sim::FaultAction::NoAnswer;
      device.AddFault(silent);
    }
    std::string step;
    EXPECT_NE(test::WriteSamplePackage(session, Utf8FromPath(dir.path() / sim::kSampleUpdateFile), step), 0);
    EXPECT_EQ(step, "KPU image");
    EXPECT_EQ(session.link.FailReason(), c.reason);
  }
}

}  // namespace
}  // namespace ve2
