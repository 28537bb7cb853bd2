// The advice after a failed update follows what the line showed: nothing
// at all, only the interface's echo, the device's answers, or a processor
// in its boot loader.
#include "app/advice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/texts.h"
#include "app/updatesequence.h"
#include "sim/device.h"
#include "sim/samplepackage.h"
#include "sim/virtuallink.h"
#include "recordingview.h"
#include "tempdir.h"

namespace ve2 {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const LineSeen kNothing{};
const LineSeen kEcho{true, false, false};
const LineSeen kAnswered{true, true, false};
const LineSeen kInBootLoader{true, true, true};

// The advice's key phrase for each case, "" when there is none.
constexpr const char* kCheckInterface = "nicht einmal das Echo";
constexpr const char* kSwitchOn = "Ist sie eingeschaltet";
constexpr const char* kNothingChanged = "an ihr wurde nichts geändert";
constexpr const char* kStaysInBootLoaders = "bleibt in ihren Bootloadern";

TEST(UpdateAdvice, WhatWasSeenAndTheFailingStepGiveTheHint) {
  struct Case {
    const char* step;
    int32_t code;
    std::string reason;
    LineSeen seen;
    const char* hint;
  } cases[] = {
      // No answer to "Enter Boot Loader", the first command of the update.
      {"enter", 3102, "", kNothing, kCheckInterface},
      {"enter", 3102, "", kEcho, kSwitchOn},
      {"enter", 3105, "", kAnswered, kNothingChanged},
      {"enter", 3102, "", kInBootLoader, kStaysInBootLoaders},
      // The serial number, after both boot loaders were entered.
      {"serial", 21102, "", kInBootLoader, kStaysInBootLoaders},
      {"serial", 21102, "", kEcho, kSwitchOn},
      // A block of the KPU image.
      {"block", 102, "", kInBootLoader, kStaysInBootLoaders},
      {"block", 102, "", kNothing, kCheckInterface},
      // The restart watches.
      {"restart", 202, "", kInBootLoader, kStaysInBootLoaders},
      // The boot-mode watch, before any boot loader.
      {"boot mode", 8999, "", kAnswered, kNothingChanged},
      // The SO list after both restarts: an answer that did not fit.
      {"SO list", 22106, "", kInBootLoader, kStaysInBootLoaders},
      {"SO read back", 23121, "", kInBootLoader, ""},
      // Codes whose advice is about the port, the file or the package,
      // whatever the line showed.
      {"port", 20040, "Keine Berechtigung", kNothing, "Port unter Datei › Optionen"},
      {"update file", 24150, "", kNothing, "Datei › Datei laden"},
      {"package", 7030, "KPU-Image: endet in einem Datensatz", kNothing, "Paket prüfen"},
      // The interface went away: in the boot loaders or before.
      {"lost", 102, T(Tx::PortLost, {"sim"}), kInBootLoader, "bis dahin bleibt die Zentrale"},
      {"lost", 3102, T(Tx::PortLost, {"sim"}), kEcho, "an der Zentrale wurde nichts geändert"},
  };
  for (const Case& c : cases) {
    const std::string advice = UpdateAdvice(c.code, c.reason, c.seen, AdviceFor::Window);
    if (*c.hint) {
      EXPECT_THAT(advice, HasSubstr(c.hint)) << c.step << " " << c.code;
    } else {
      EXPECT_THAT(advice, IsEmpty()) << c.step << " " << c.code;
    }
    // Never the frightening advice where no boot loader was entered.
    if (!c.seen.bootLoader) {
      EXPECT_THAT(advice, Not(HasSubstr("Bootloader"))) << c.step << " " << c.code;
    }
  }
}

TEST(UpdateAdvice, TheHeadlessProgramIsPointedToItsOptions) {
  EXPECT_THAT(UpdateAdvice(3102, "", kNothing, AdviceFor::Cli), HasSubstr("(--port, --baud)"));
  EXPECT_THAT(UpdateAdvice(3102, "", kNothing, AdviceFor::Cli), Not(HasSubstr("Datei ›")));
  EXPECT_THAT(UpdateAdvice(7030, "", kNothing, AdviceFor::Cli), HasSubstr("ve2upd-cli --check"));
}

// What the link sees against the simulated device: a line without the
// interface, an interface whose command station is off, a device that
// stops answering after its boot loaders were entered.
TEST(LineSeenByTheUpdate, FollowsWhatTheLineShowed) {
  struct Case {
    const char* name;
    bool silent, deviceOff;
    bool faultAtSerial;
    int32_t code;
    LineSeen seen;
  } cases[] = {
      {"nothing comes back", true, false, false, 3102, kNothing},
      {"echo only", false, true, false, 3102, kEcho},
      {"no serial number", false, false, true, 21102, kInBootLoader},
      {"whole update", false, false, false, 0, kInBootLoader},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(sim::MakeSample(dir.path(), {}, error)) << error;
    sim::DeviceConfig config;
    config.serialRaw = 1234;
    config.silent = c.silent;
    config.deviceOff = c.deviceOff;
    sim::Device device(config);
    if (c.faultAtSerial) {
      sim::Fault f;
      f.kind = sim::Kind::KpuReadSerial1;
      f.action = sim::FaultAction::NoAnswer;
      device.AddFault(f);
    }
    sim::VirtualLink vlink(device);
    test::RecordingView view;
    Session s(vlink, vlink, view);
    s.AppPath = dir.path();
    s.UpdFileName = (dir.path() / sim::kSampleUpdateFile).string();
    const UpdateResult r = Update_But_Click(s, std::string("sim"));
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.seen.echo, c.seen.echo) << c.name;
    EXPECT_EQ(r.seen.answer, c.seen.answer) << c.name;
    EXPECT_EQ(r.seen.bootLoader, c.seen.bootLoader) << c.name;
  }
}

}  // namespace
}  // namespace ve2
