// Every kind of device command failing in every way, inside a whole update
// on virtual time: the code that ends it, how long the failure took to
// notice, the port closed and nothing sent after the failure.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/texts.h"
#include "app/updatesequence.h"
#include "sim/report.h"
#include "sim/samplepackage.h"
#include "transferfixture.h"

namespace ve2 {
namespace {

using sim::FaultAction;
using sim::Kind;

constexpr FaultAction kMissing = FaultAction::NoAnswer;
constexpr FaultAction kRefused = FaultAction::Refuse;
constexpr FaultAction kLate = FaultAction::Late;
constexpr FaultAction kForeign = FaultAction::Foreign;

// Seconds a failing wait may take past its limit: the virtual clock's step.
constexpr double kSlack = 0.01;
constexpr double kCommandWait = 2.0;
constexpr double kRestartWatch = 15.0;

// Stands for the first data message of the data flash, whose number
// depends on the size of the KPU image.
constexpr int kFirstFlashData = -1;

class FaultMatrix : public test::TransferTest {
 protected:
  FaultMatrix() {
    std::string error;
    sim::SampleOptions small;
    small.kpuBlocks = 8;
    small.spuBlocks = 6;
    small.pages = 2;
    EXPECT_TRUE(sim::MakeSample(dir.path(), small, error)) << error;
    session.UpdFileName = (dir.path() / sim::kSampleUpdateFile).string();
    expected = dir.Read(sim::kSampleExpectedFile);
  }

  // A device as it comes from the factory, its clock started now.
  void Fresh() {
    FreshDevice();
    device.SetStartTime(vlink.Now());
    device.config().serialRaw = 1234;
    view = test::RecordingView();
  }

  struct Run {
    UpdateResult result;
    double seconds = 0;       // virtual, click to end
    double afterLastSend = 0;  // virtual, last message of the program to end
  };
  Run Update() {
    Run r;
    const double start = vlink.Now();
    r.result = Update_But_Click(session, std::string("sim"));
    r.seconds = vlink.Now() - start;
    double last = start;
    for (const auto& rec : device.records())
      if (rec.fromProgram) last = rec.time;
    r.afterLastSend = vlink.Now() - last;
    return r;
  }

  std::optional<Kind> LastSentKind() const {
    for (auto it = device.records().rbegin(); it != device.records().rend(); ++it)
      if (it->fromProgram) return it->kind;
    return std::nullopt;
  }

  std::vector<std::string> Differences() const { return sim::CompareReport(expected, sim::DeviceReport(device)); }

  std::string expected;
};

// The step texts with the virtual time each was shown.
class TimedView : public test::RecordingView {
 public:
  explicit TimedView(const sim::VirtualLink& link) : link_(link) {}
  void ShowStatus(const std::string& text) override {
    RecordingView::ShowStatus(text);
    shown.push_back({link_.Now(), text});
    if (onStatus) onStatus(text);
  }
  // How long each showing of `step` lasted, to the next step shown; the
  // error end does not count as a step.
  std::vector<double> Durations(const std::string& step) const {
    std::vector<double> out;
    for (size_t i = 0; i + 1 < shown.size(); ++i)
      if (shown[i].second == step && shown[i + 1].second != T(Tx::UpdateFailed))
        out.push_back(shown[i + 1].first - shown[i].first);
    return out;
  }
  std::vector<std::pair<double, std::string>> shown;
  std::function<void(const std::string&)> onStatus;

 private:
  const sim::VirtualLink& link_;
};

struct Row {
  const char* name;
  Kind kind;
  FaultAction action;
  int nth;
  int32_t code;  // 0: the update completes all the same
  // The last message the program sends; unset: the faulted one itself,
  // and none of its kind after it.
  std::optional<Kind> last = std::nullopt;
  // Waits the update may take beyond those of a clean one: by default one
  // command wait.
  double extra = kCommandWait;
};

// An SPU waiting in its boot loader costs the watch's wait after the
// answer; an answer it did not take, one more round: the first wait and
// the one after the answer.
constexpr double kBootModeAnswered = 2.0;
constexpr double kBootModeRound = 2.0 + 2.0;

TEST_F(FaultMatrix, EveryCommandKindMissingRefusedLateOrCrossedByForeignTraffic) {
  // A clean update first: its length bounds the faulted ones, and its
  // messages tell where the data flash begins.
  Fresh();
  const Run clean = Update();
  ASSERT_EQ(clean.result.end, UpdateEnd::Done);
  ASSERT_EQ(Differences(), std::vector<std::string>{});
  int firstFlashData = 0, prepares = 0;
  for (const auto& rec : device.records()) {
    if (!rec.fromProgram) continue;
    if (rec.kind == Kind::KpuPrepare && ++prepares == 2) break;
    if (rec.kind == Kind::KpuData) ++firstFlashData;
  }
  ASSERT_EQ(prepares, 2);
  ++firstFlashData;

  const Row rows[] = {
      // A missing answer: the command's wait runs out, 102 in its group.
      {"SPU enter 1 missing", Kind::SpuEnter1, kMissing, 1, 3102},
      {"SPU enter 2 missing", Kind::SpuEnter2, kMissing, 1, 3102},
      {"KPU enter 1 missing", Kind::KpuEnter1, kMissing, 1, 3102},
      {"KPU enter 2 missing", Kind::KpuEnter2, kMissing, 1, 3102},
      {"KPU enter of the image missing", Kind::KpuEnter1, kMissing, 2, 3102},
      {"SPU prepare missing", Kind::SpuPrepare, kMissing, 1, 0},
      {"KPU prepare missing", Kind::KpuPrepare, kMissing, 1, 0},
      {"data-flash prepare missing", Kind::KpuPrepare, kMissing, 2, 0},
      {"SPU data missing", Kind::SpuData, kMissing, 1, 102},
      {"KPU data missing", Kind::KpuData, kMissing, 1, 102},
      {"data-flash data missing", Kind::KpuData, kMissing, kFirstFlashData, 11102},
      {"SPU write missing", Kind::SpuWriteBlock, kMissing, 1, 102},
      {"KPU write missing", Kind::KpuWriteBlock, kMissing, 1, 102},
      {"page write missing", Kind::KpuWritePage, kMissing, 1, 11102},
      {"SPU exit missing", Kind::SpuExit, kMissing, 1, 4102},
      {"KPU exit missing", Kind::KpuExit, kMissing, 1, 4102},
      {"serial read 1 missing", Kind::KpuReadSerial1, kMissing, 1, 21102, Kind::KpuExit},
      {"serial read 2 missing", Kind::KpuReadSerial2, kMissing, 1, 21102, Kind::KpuExit},
      {"display missing", Kind::KpuDisplay, kMissing, 1, 10102},
      {"SO write missing", Kind::SoWrite, kMissing, 1, 23102},
      {"SO read missing", Kind::SoRead, kMissing, 1, 22102},
      {"boot-mode answer lost once", Kind::BootModeAnswer, kMissing, 1, 0, {}, kBootModeAnswered + kBootModeRound},
      {"boot-mode answer always lost", Kind::BootModeAnswer, kMissing, 0, 8999},

      // A refusal: B4 6D 00 instead of the proper answer.
      {"SPU enter 1 refused", Kind::SpuEnter1, kRefused, 1, 3105},
      {"SPU enter 2 refused", Kind::SpuEnter2, kRefused, 1, 4106, Kind::SpuExit},  // tag 00 taken
      {"KPU enter 1 refused", Kind::KpuEnter1, kRefused, 1, 3105},
      {"KPU enter 2 refused", Kind::KpuEnter2, kRefused, 1, 0},  // the image's enter brings the tag
      {"KPU enter of the image refused", Kind::KpuEnter1, kRefused, 2, 3105},
      {"SPU prepare refused", Kind::SpuPrepare, kRefused, 1, 0},
      {"KPU prepare refused", Kind::KpuPrepare, kRefused, 1, 0},
      {"data-flash prepare refused", Kind::KpuPrepare, kRefused, 2, 0},
      {"SPU data refused", Kind::SpuData, kRefused, 1, 1106},
      {"KPU data refused", Kind::KpuData, kRefused, 1, 1106},
      {"data-flash data refused", Kind::KpuData, kRefused, kFirstFlashData, 11106},
      {"SPU write refused", Kind::SpuWriteBlock, kRefused, 1, 2106},
      {"KPU write refused", Kind::KpuWriteBlock, kRefused, 1, 2000},
      {"page write refused", Kind::KpuWritePage, kRefused, 1, 11106},
      {"SPU exit refused", Kind::SpuExit, kRefused, 1, 4106},
      {"KPU exit refused", Kind::KpuExit, kRefused, 1, 4106},
      {"serial read 1 refused", Kind::KpuReadSerial1, kRefused, 1, 21106, Kind::KpuExit},
      {"serial read 2 refused", Kind::KpuReadSerial2, kRefused, 1, 21102, Kind::KpuExit},
      {"display refused", Kind::KpuDisplay, kRefused, 1, 0},
      {"SO write refused", Kind::SoWrite, kRefused, 1, 23120},
      {"SO read refused", Kind::SoRead, kRefused, 1, 23121},
      {"boot-mode answer refused once", Kind::BootModeAnswer, kRefused, 1, 0, {}, kBootModeAnswered + kBootModeRound},

      // A late answer (2.5 s): a missing one, then a stale message.
      {"SPU enter 1 late", Kind::SpuEnter1, kLate, 1, 3102},
      {"SPU enter 2 late", Kind::SpuEnter2, kLate, 1, 3102},
      {"KPU enter 1 late", Kind::KpuEnter1, kLate, 1, 3102},
      {"KPU enter 2 late", Kind::KpuEnter2, kLate, 1, 3102},
      {"SPU prepare late", Kind::SpuPrepare, kLate, 1, 0},
      {"KPU prepare late", Kind::KpuPrepare, kLate, 1, 0},
      {"data-flash prepare late", Kind::KpuPrepare, kLate, 2, 0},
      {"SPU data late", Kind::SpuData, kLate, 1, 102},
      {"KPU data late", Kind::KpuData, kLate, 1, 102},
      {"data-flash data late", Kind::KpuData, kLate, kFirstFlashData, 11102},
      {"SPU write late", Kind::SpuWriteBlock, kLate, 1, 102},
      {"KPU write late", Kind::KpuWriteBlock, kLate, 1, 102},
      {"page write late", Kind::KpuWritePage, kLate, 1, 11102},
      {"SPU exit late", Kind::SpuExit, kLate, 1, 4102},
      {"KPU exit late", Kind::KpuExit, kLate, 1, 4102},
      {"serial read 1 late", Kind::KpuReadSerial1, kLate, 1, 21102, Kind::KpuExit},
      {"serial read 2 late", Kind::KpuReadSerial2, kLate, 1, 21102, Kind::KpuExit},
      {"display late", Kind::KpuDisplay, kLate, 1, 10102},
      {"SO write late", Kind::SoWrite, kLate, 1, 23102},
      {"SO read late", Kind::SoRead, kLate, 1, 22102},
      {"boot-mode answer late", Kind::BootModeAnswer, kLate, 1, 0},

      // Foreign traffic between echo and answer: the KPU's answer is the
      // second message, now the foreign one; the SPU waits for B4.
      {"SPU enter 1 crossed", Kind::SpuEnter1, kForeign, 1, 0},
      {"SPU enter 2 crossed", Kind::SpuEnter2, kForeign, 1, 0},
      {"KPU enter 1 crossed", Kind::KpuEnter1, kForeign, 1, 3102},
      {"KPU enter 2 crossed", Kind::KpuEnter2, kForeign, 1, 3106},
      {"KPU enter of the image crossed", Kind::KpuEnter1, kForeign, 2, 3102},
      {"SPU prepare crossed", Kind::SpuPrepare, kForeign, 1, 0},
      // Not judged, but its answer, come after the foreign message, is the
      // first message of the next exchanges: the first judged one fails.
      {"KPU prepare crossed", Kind::KpuPrepare, kForeign, 1, 1106, Kind::KpuData},
      {"SPU data crossed", Kind::SpuData, kForeign, 1, 0},
      {"KPU data crossed", Kind::KpuData, kForeign, 1, 1106},
      {"data-flash data crossed", Kind::KpuData, kForeign, kFirstFlashData, 11106},
      {"SPU write crossed", Kind::SpuWriteBlock, kForeign, 1, 0},
      {"KPU write crossed", Kind::KpuWriteBlock, kForeign, 1, 2000},
      {"page write crossed", Kind::KpuWritePage, kForeign, 1, 11106},
      {"SPU exit crossed", Kind::SpuExit, kForeign, 1, 0},
      {"KPU exit crossed", Kind::KpuExit, kForeign, 1, 4106},
      {"serial read 1 crossed", Kind::KpuReadSerial1, kForeign, 1, 21106, Kind::KpuExit},
      {"serial read 2 crossed", Kind::KpuReadSerial2, kForeign, 1, 21102, Kind::KpuExit},
      {"display crossed", Kind::KpuDisplay, kForeign, 1, 0},
      {"SO write crossed", Kind::SoWrite, kForeign, 1, 23120},
      {"SO read crossed", Kind::SoRead, kForeign, 1, 23121},
      {"boot-mode answer crossed", Kind::BootModeAnswer, kForeign, 1, 0},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    // The boot-mode answer exists only when the SPU waits in its boot loader.
    if (row.kind == Kind::BootModeAnswer) device.config().bootModeTestAnswersNeeded = 1;
    const int nth = row.nth == kFirstFlashData ? firstFlashData : row.nth;
    Fault(row.kind, row.action, nth, 0x00, 2.5);
    const Run r = Update();

    EXPECT_EQ(r.result.code, row.code);
    EXPECT_FALSE(vlink.IsOpen());
    EXPECT_TRUE(view.buttonEnabled);
    if (row.code == 0) {
      EXPECT_EQ(r.result.end, UpdateEnd::Done);
      EXPECT_EQ(Differences(), std::vector<std::string>{});
      EXPECT_LE(r.seconds, clean.seconds + row.extra + kSlack);
      continue;
    }
    EXPECT_EQ(r.result.end, UpdateEnd::Failed);
    EXPECT_EQ(view.codes, std::vector<int32_t>{row.code});
    EXPECT_EQ(view.statuses.back(), " Fehler beim Update ");
    // Nothing after the failing command, whose wait is the last thing.
    EXPECT_EQ(LastSentKind(), row.last.value_or(row.kind));
    if (!row.last && row.nth != 0) {
      EXPECT_EQ(device.CountOf(row.kind), nth);
    }
    EXPECT_LE(r.afterLastSend, kCommandWait + kSlack);
    EXPECT_LE(r.seconds, clean.seconds + row.extra + kSlack);
  }
}

// Signs that never come and a port that goes away: each failing wait ends
// by its own limit, a restart watch once per pass and no more.
TEST_F(FaultMatrix, SignsThatNeverComeAndAPortThatGoesAway) {
  Fresh();
  ASSERT_EQ(Update().result.end, UpdateEnd::Done);
  // Messages of the clean update up to the fifth KPU data message.
  size_t midKpuImage = 0;
  int data = 0;
  for (const auto& rec : device.records()) {
    if (!rec.fromProgram) continue;
    ++midKpuImage;
    if (rec.kind == Kind::KpuData && ++data == 5) break;
  }

  struct Case {
    const char* name;
    std::function<void(sim::DeviceConfig&)> setup;
    const char* closeInStep;  // the port goes away when this step is shown
    bool closeInKpuImage;     // ... or with the fifth KPU data message
    int32_t code;
    Kind last;
    int kpuWatchesRunOut, spuWatchesRunOut;  // that ran out and were followed by a step
    double afterLastSend;  // the waits that ended the update, from its last message
  };
  const Case cases[] = {
      {"KPU restart sign never comes", [](sim::DeviceConfig& d) { d.kpuRestartFailures = 100; }, nullptr, false,
       31501, Kind::KpuReadSerial2, 2, 0, 0},
      {"SPU restart sign never comes", [](sim::DeviceConfig& d) { d.spuRestartFailures = 100; }, nullptr, false,
       32501, Kind::KpuReadSerial2, 0, 2, 0},
      {"SPU announcement never comes", [](sim::DeviceConfig& d) { d.announceDelay = 100; }, nullptr, false, 3102,
       Kind::SpuEnter1, 0, 0, kCommandWait},
      {"KPU announcement never comes",
       [](sim::DeviceConfig& d) {
         d.spuInBootLoader = true;  // so that only the KPU announces itself
         d.announceDelay = 100;
       },
       nullptr, false, 3102, Kind::KpuEnter1, 0, 0, kCommandWait},
      {"port gone in the KPU image", {}, nullptr, true, 102, Kind::KpuData, 0, 0, kCommandWait},
      // After the exit: the boot-mode watch, the restart watch, and the
      // KPU exit that can no longer go out.
      {"port gone in the SPU restart watch", {}, "Warte auf SPU Neustart", false, 4102, Kind::SpuExit, 0, 0,
       2.0 + kRestartWatch + kCommandWait},
      {"port gone in the KPU restart watch", {}, "Warte auf KPU Neustart", false, 23102, Kind::KpuExit, 1, 0,
       kRestartWatch + kCommandWait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.setup) c.setup(device.config());
    // A session of its own, whose view stamps the steps.
    TimedView timed(vlink);
    if (c.closeInStep)
      timed.onStatus = [&](const std::string& t) {
        if (t == c.closeInStep) vlink.Close();
      };
    Session s(vlink, vlink, timed);
    s.AppPath = session.AppPath;
    s.UpdFileName = session.UpdFileName;
    size_t sent = 0;
    if (c.closeInKpuImage)
      s.link.Trace = [&](bool out, const uint8_t*, size_t) {
        if (out && ++sent == midKpuImage) vlink.Close();
      };

    const double start = vlink.Now();
    const UpdateResult r = Update_But_Click(s, std::string("sim"));
    double last = start;
    for (const auto& rec : device.records())
      if (rec.fromProgram) last = rec.time;

    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(timed.codes, std::vector<int32_t>{c.code});
    EXPECT_FALSE(vlink.IsOpen());
    EXPECT_EQ(LastSentKind(), c.last);
    EXPECT_GE(vlink.Now() - last, c.afterLastSend);
    EXPECT_LE(vlink.Now() - last, c.afterLastSend + kSlack);
    // Each watch without its sign ends by its limit; no more of them than
    // the passes that a processor still needs.
    int kpuRunOut = 0, spuRunOut = 0;
    for (double d : timed.Durations("Warte auf KPU Neustart"))
      if (d > kRestartWatch - kSlack) {
        ++kpuRunOut;
        EXPECT_LE(d, kRestartWatch + kSlack);
      }
    for (double d : timed.Durations("Warte auf SPU Neustart"))
      if (d > kRestartWatch - kSlack) {
        ++spuRunOut;
        EXPECT_LE(d, kRestartWatch + kSlack);
      }
    EXPECT_EQ(kpuRunOut, c.kpuWatchesRunOut);
    EXPECT_EQ(spuRunOut, c.spuWatchesRunOut);
  }
}

}  // namespace
}  // namespace ve2
