// The window logic with a recording view, on the simulated device's
// virtual clock: start-up, the options, a whole update, each error end,
// quitting in the middle, and the log of several runs.
#include "app/mainlogic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "sim/device.h"
#include "sim/samplepackage.h"
#include "sim/virtuallink.h"
#include "probeclock.h"
#include "tempdir.h"

namespace ve2 {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class RecordingMainView : public MainView {
 public:
  void SetTitle(const std::string& t) override { title = t; }
  void ShowFile(const std::string& v, const std::string& d, const std::string& n, const std::string& p) override {
    version = v;
    date = d;
    name = n;
    path = p;
  }
  void ShowPortSettings(const std::string& p, const std::string& b) override {
    port = p;
    baud = b;
  }
  void ShowStatus(const std::string& text) override { shown.push_back("status " + text); status = text; }
  void ShowProgress(int percent) override {
    shown.push_back("progress " + std::to_string(percent));
    progress = percent;
  }
  void ShowSerialNumber(const std::string& text) override { shown.push_back("serial " + text); serial = text; }
  void ShowTime(const std::string& text) override { times.push_back(text); }
  void SetRunning(bool r) override { running = r; }
  void SetStartEnabled(bool e) override { startEnabled = e; }
  void ShowError(const ErrorBoxText& box) override {
    errors.push_back(box);
    if (onError) onError();
  }
  void ShowReport(const std::string& t, const std::string& text) override { reports.push_back(t + "\n" + text); }
  bool Ask(const Question& q) override {
    questions.push_back(q);
    return answer;
  }
  std::optional<std::string> ChooseUpdateFile(const std::string& f, const std::string& c) override {
    folderAsked = f;
    currentAsked = c;
    return chosen;
  }
  void CloseOptions() override { ++optionsClosed; }
  void EndProgram() override {
    ++ended;
    if (onEnd) onEnd();
  }

  std::string title, version, date, name, path, port, baud, status, serial;
  int progress = -1;
  std::vector<std::string> shown, times;
  bool running = false, startEnabled = true;
  std::vector<ErrorBoxText> errors;
  std::vector<std::string> reports;
  std::vector<Question> questions;
  bool answer = false;
  std::optional<std::string> chosen;
  std::string folderAsked, currentAsked;
  int optionsClosed = 0, ended = 0;
  std::function<void()> onError, onEnd;
};

using test::ProbeClock;

class Window : public ::testing::Test {
 protected:
  Window() {
    std::string error;
    EXPECT_TRUE(sim::MakeSample(dir.path(), {2, 1234}, error)) << error;
    device.config().serialRaw = 1234;
    dir.Write("VE2_Upd.INF", kSettings);
  }
  MainLogic& Logic(std::string file = {}) {
    logic = std::make_unique<MainLogic>(view, dir.path(), clock, vlink, std::move(file));
    logic->SetWallTime([this] { return "2026-12-13 10:0" + std::to_string(runs++) + ":00"; });
    logic->Load();
    return *logic;
  }
  std::string Sample() const { return (dir.path() / "VE2_0204.ZRU").string(); }

  static constexpr const char* kSettings = "\"sim\"\r\n115200\r\n";
  test::TempDir dir;
  sim::Device device;
  sim::VirtualLink vlink{device};
  ProbeClock clock{vlink};
  RecordingMainView view;
  std::unique_ptr<MainLogic> logic;
  int runs = 0;
};

// --- Start-up and the file --------------------------------------------------

TEST_F(Window, StartUpShowsTitleNewestFileAndSettings) {
  dir.Write("VE2_0104.ZRU", "DAT,01.04.2026\r\nVER,1.04\r\n");
  Logic();
  EXPECT_EQ(view.title, " VE2 Update - Ver.: 1.3.1");
  EXPECT_EQ(view.name, "VE2_0204.ZRU");
  EXPECT_EQ(view.path, Sample());
  EXPECT_EQ(view.port, "sim");
  EXPECT_EQ(view.baud, "115200");
  EXPECT_EQ(view.status, "-");
  EXPECT_EQ(view.progress, 0);
  EXPECT_EQ(view.serial, "  -----");
}

TEST_F(Window, FileFromTheCommandLineWinsOverTheNewest) {
  const std::string older = dir.Write("VE2_0104.ZRU", "DAT,01.04.2026\r\nVER,1.04\r\n").string();
  Logic(older);
  EXPECT_EQ(logic->UpdFileName(), older);
  EXPECT_EQ(view.version, "1.04");
  EXPECT_EQ(view.date, "01.04.2026");
  EXPECT_EQ(view.name, "VE2_0104.ZRU");
  EXPECT_EQ(view.path, older);
}

TEST_F(Window, LoadFileOpensInTheFolderOfTheCurrentFile) {
  const std::string other = dir.Write("sub/VE2_0300.ZRU", "DAT,03.03.2027\r\nVER,3.00\r\n").string();
  Logic(other);
  view.chosen.reset();  // cancel: the file stays
  logic->LoadFileClicked();
  EXPECT_EQ(view.folderAsked, (dir.path() / "sub").string());
  EXPECT_EQ(view.currentAsked, other);
  EXPECT_EQ(logic->UpdFileName(), other);
  view.chosen = Sample();
  logic->LoadFileClicked();
  EXPECT_EQ(logic->UpdFileName(), Sample());
  EXPECT_EQ(view.name, "VE2_0204.ZRU");
  logic->LoadFileClicked();
  EXPECT_EQ(view.folderAsked, dir.path().string());
}

TEST_F(Window, OptionsLockStartUntilTakenOrDropped) {
  Logic();
  OptionValues values = logic->OptionsOpened();
  EXPECT_FALSE(view.startEnabled);
  EXPECT_EQ(values.port, "sim");
  // Start is refused while the dialog is open, whatever the view lets through.
  logic->StartClicked();
  EXPECT_EQ(vlink.opens(), 0);
  logic->OptionsClosed();  // the close box drops the edits
  EXPECT_TRUE(view.startEnabled);
  EXPECT_EQ(view.port, "sim");

  values = logic->OptionsOpened();
  values.port = "/dev/serial/by-id/usb-Some_Very_Long_Adapter_Name_0123456789-if00-port0";
  values.baud = 19200;
  values.mode = InterfaceMode::Rate;
  logic->OptionsAccepted(values);
  EXPECT_TRUE(view.startEnabled);
  EXPECT_EQ(view.port, values.port);
  EXPECT_EQ(view.baud, "19200");
  EXPECT_EQ(SettingText(logic->settings().ComPortNr), values.port);
}

TEST_F(Window, PackageCheckShowsTheReport) {
  Logic();
  logic->CheckClicked();
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_THAT(view.reports[0], StartsWith("Paket prüfen\n"));
  EXPECT_THAT(view.reports[0], HasSubstr("VE2_0204.ZRU"));
  EXPECT_EQ(vlink.opens(), 0);
}

// --- A whole update ---------------------------------------------------------

TEST_F(Window, WholeUpdateShowsStepsTimeAndWritesTheLog) {
  Logic();
  bool runningSeen = false;
  clock.probe = [&](long) { runningSeen |= view.running; };
  logic->StartClicked();

  EXPECT_EQ(logic->lastResult().end, UpdateEnd::Done);
  EXPECT_TRUE(runningSeen);
  EXPECT_FALSE(view.running);
  EXPECT_THAT(view.status, StartsWith(" *** Fertig ***  "));
  EXPECT_EQ(view.serial, "1200001234");
  EXPECT_TRUE(view.errors.empty());
  EXPECT_FALSE(vlink.IsOpen());
  // An estimate from the start, the elapsed time at the end.
  ASSERT_GE(view.times.size(), 3u);
  EXPECT_THAT(view.times[2], StartsWith("0:00 vergangen, noch ca. "));
  EXPECT_NE(view.times[2], "0:00 vergangen, noch ca. 0:00");
  EXPECT_THAT(view.times.back(), EndsWith(" vergangen"));

  const std::string log = dir.Read("VE2_Upd.log");
  EXPECT_THAT(log, StartsWith("==== 2026-12-13 10:00:00 ====\n"));
  EXPECT_THAT(log, HasSubstr("Update-File: " + Sample() + "\n"));
  EXPECT_THAT(log, HasSubstr("ComPort: sim\n"));
  for (const char* step : {"Seriennummer lesen", "Update SPU", "Update KPU", "Warte auf KPU Neustart"})
    EXPECT_THAT(log, HasSubstr(std::string(" Schritt: ") + step + "\n")) << step;
  EXPECT_THAT(log, EndsWith("Ende: " + view.status + "\n"));
}

TEST_F(Window, EveryStartResetsTheDisplay) {
  Logic();
  vlink.SetOpenFails(true);
  logic->StartClicked();
  ASSERT_EQ(view.status, " Fehler beim Update ");
  view.shown.clear();
  vlink.SetOpenFails(false);
  view.progress = 100;
  view.serial = "1200009999";
  logic->StartClicked();
  ASSERT_GE(view.shown.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(view.shown.begin(), view.shown.begin() + 3),
            (std::vector<std::string>{"status -", "progress 0", "serial   -----"}));
}

// --- Error ends -------------------------------------------------------------

struct ErrorEnd {
  const char* name;
  std::function<void(sim::VirtualLink&, ProbeClock&, test::TempDir&, RecordingMainView&)> fault;
  int32_t code;
  const char* lines;   // the three lines of the box
  const char* reason;  // "" when none
  const char* hint;    // a part of the line on what to do
  friend void PrintTo(const ErrorEnd& c, std::ostream* os) { *os << c.name; }
};

class ErrorEnds : public Window, public ::testing::WithParamInterface<ErrorEnd> {};

TEST_P(ErrorEnds, BoxShowsCodeReasonAndHintAndTheLogIsWritten) {
  const ErrorEnd& c = GetParam();
  c.fault(vlink, clock, dir, view);
  Logic();
  std::string logThen;
  std::string timeThen;
  view.onError = [&] {
    logThen = dir.Read("VE2_Upd.log");
    logic->Tick();
    timeThen = view.times.back();
  };
  logic->StartClicked();

  ASSERT_EQ(view.errors.size(), 1u);
  const ErrorBoxText& box = view.errors[0];
  EXPECT_EQ(box.title, "Fehler beim Update");
  std::string expected = std::string(c.lines) + "\n\nFehlercode: " + std::to_string(c.code);
  if (*c.reason) {
    expected += std::string("\n") + c.reason;
  }
  EXPECT_THAT(box.text, StartsWith(expected + "\n\n")) << box.text;
  EXPECT_THAT(box.text, HasSubstr(c.hint)) << box.text;
  EXPECT_THAT(box.details, HasSubstr((dir.path() / "VE2_Upd.log").string()));
  EXPECT_EQ(logic->lastResult().code, c.code);
  // The file is whole while the box names it, reason included.
  const std::string end = logThen.substr(logThen.rfind("\nEnde: ") + 1);
  EXPECT_THAT(end, StartsWith("Ende: Fehler " + std::to_string(c.code) + ": "));
  if (*c.reason) {
    EXPECT_THAT(end, EndsWith(std::string(" | ") + c.reason + "\n"));
  }
  EXPECT_TRUE(dir.Read("VE2_Upd.log") == logThen);
  EXPECT_EQ(view.status, " Fehler beim Update ");
  EXPECT_FALSE(view.running);
  EXPECT_FALSE(vlink.IsOpen());
  // While the box is open the time no longer counts down.
  EXPECT_THAT(timeThen, EndsWith(" vergangen"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorEnds,
    ::testing::Values(
        ErrorEnd{"PortDoesNotOpen",
                 [](sim::VirtualLink& v, ProbeClock&, test::TempDir&, RecordingMainView&) {
                   v.SetOpenFails(true);
                   v.SetErrorText("Keine Berechtigung für Port sim");
                 },
                 20040, "\nOpen ComPort:\nPort kann nicht geöffnet werden", "Keine Berechtigung für Port sim",
                 "Kabel und den Port unter Datei › Optionen"},
        ErrorEnd{"NoUpdateFile",
                 [](sim::VirtualLink&, ProbeClock&, test::TempDir& d, RecordingMainView&) {
                   std::filesystem::remove(d.path() / "VE2_0204.ZRU");
                 },
                 24150, "\nÖffnen *.ZRU File:\nFehler beim öffnen der Datei", "", "Datei › Datei laden"},
        ErrorEnd{"InterfaceUnplugged",
                 [](sim::VirtualLink& v, ProbeClock& c, test::TempDir&, RecordingMainView& w) {
                   // In the middle of the KPU image.
                   c.probe = [&v, &w](long) {
                     if (w.status == "Update KPU" && w.progress >= 50 && v.IsOpen()) v.Vanish();
                   };
                 },
                 3102, "Update KPU\nEnter Boot Loader:\nkeine Antwort von der Zentrale",
                 "Verbindung zum ComPort verloren: sim", "wieder anschließen"},
        ErrorEnd{"DeviceSilent",
                 [](sim::VirtualLink& v, ProbeClock&, test::TempDir&, RecordingMainView&) {
                   sim::Fault f;
                   f.kind = sim::Kind::KpuReadSerial1;
                   f.action = sim::FaultAction::NoAnswer;
                   v.device().AddFault(f);
                 },
                 21102, "Seriennummer lesen\nRead Serial Number:\nkeine Antwort von der Zentrale", "",
                 "bleibt in ihren Bootloadern"},
        ErrorEnd{"ImageMissing",
                 [](sim::VirtualLink&, ProbeClock&, test::TempDir& d, RecordingMainView&) {
                   for (const auto& e : std::filesystem::directory_iterator(d.path()))
                     if (e.path().filename() == "kpu0204.bin") std::filesystem::remove(e.path());
                 },
                 7020, "Update KPU\nLoad Data:\nUpdatefile falsch", "KPU-Image \\kpu0204.bin: nicht gefunden",
                 "Paket prüfen"}),
    [](const auto& info) { return info.param.name; });

// --- Quitting ---------------------------------------------------------------

class Quit : public Window {
 protected:
  // Quits at the nth yield of the update; the answer to the question.
  void QuitAt(long nth, bool stop) {
    view.answer = stop;
    clock.probe = [this, nth](long n) {
      if (n != nth) return;
      quitAt = n;
      logic->settings().Baudrate = 9600;
      logic->QuitClicked();
    };
    view.onEnd = [this] { portOpenAtEnd = vlink.IsOpen(); };
  }
  long quitAt = 0;
  bool portOpenAtEnd = true;
};

TEST_F(Quit, MidUpdateAskedAndRefusedGoesOn) {
  Logic();
  QuitAt(3000, false);
  logic->StartClicked();
  ASSERT_EQ(view.questions.size(), 1u);
  const Question& q = view.questions[0];
  EXPECT_THAT(q.text, HasSubstr("Bootloadern"));
  EXPECT_THAT(q.text, HasSubstr("Start Update"));
  EXPECT_EQ(q.yes, "Abbrechen");
  EXPECT_EQ(q.no, "Weiter aktualisieren");
  EXPECT_EQ(logic->lastResult().end, UpdateEnd::Done);
  EXPECT_EQ(view.ended, 0);
  EXPECT_FALSE(logic->quitting());
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), kSettings);  // nothing written yet
}

TEST_F(Quit, MidUpdateConfirmedCutsItOffWritesSettingsAndEndsAfterThePortIsFree) {
  Logic();
  QuitAt(3000, true);
  logic->StartClicked();
  EXPECT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(logic->lastResult().end, UpdateEnd::CutOff);
  EXPECT_LE(clock.yields - quitAt, 2);  // the waits end at once
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.ended, 1);
  EXPECT_FALSE(portOpenAtEnd);
  EXPECT_EQ(view.optionsClosed, 1);
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"sim\"\r\n9600\r\n");
  EXPECT_THAT(dir.Read("VE2_Upd.log"), EndsWith("Ende: Abgebrochen\n"));
  // No second update behind the closed window.
  const int opens = vlink.opens();
  logic->StartClicked();
  EXPECT_EQ(vlink.opens(), opens);
}

TEST_F(Quit, WithoutUpdateEndsAtOnceWithoutAsking) {
  Logic();
  logic->settings().Baudrate = 19200;
  logic->QuitClicked();
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(view.ended, 1);
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"sim\"\r\n19200\r\n");
}

// --- The log ----------------------------------------------------------------

TEST_F(Window, LogKeepsEarlierRunsNewestLast) {
  Logic();
  vlink.SetOpenFails(true);
  logic->StartClicked();
  vlink.SetOpenFails(false);
  logic->StartClicked();
  const std::string log = dir.Read("VE2_Upd.log");
  const size_t first = log.find("==== 2026-12-13 10:00:00 ====\n");
  const size_t second = log.find("==== 2026-12-13 10:01:00 ====\n");
  ASSERT_EQ(first, 0u) << log.substr(0, 200);
  ASSERT_NE(second, std::string::npos);
  const size_t failed = log.find("Ende: Fehler 20040");
  EXPECT_LT(failed, second);
  EXPECT_EQ(log.find("Ende: ", failed + 1), log.rfind("Ende: "));  // one end per run
  EXPECT_THAT(log.substr(second), HasSubstr("Update-File: " + Sample() + "\n"));
  EXPECT_THAT(log, EndsWith("Ende: " + view.status + "\n"));
}

TEST(LogTrim, DropsTheOldestRunsToStayBelowTheLimit) {
  const std::string a = "==== 1 ====\naaaa\n", b = "==== 2 ====\nbbbb\n", c = "==== 3 ====\ncc\n";
  const std::string old = "before any mark\n" + a + b + c;
  struct Case {
    size_t next, limit;
    std::string kept;
  } cases[] = {
      {10, 1000, old},             // room for all
      {10, 10 + old.size(), old},  // exactly full
      {10, 9 + old.size(), a + b + c},
      {10, 10 + b.size() + c.size(), b + c},
      {10, 9 + c.size(), ""},      // the newest run alone is too large for the rest
      {5000, 1000, ""},
  };
  for (const Case& k : cases) EXPECT_EQ(TrimRuns(old, k.next, k.limit), k.kept) << k.next << " " << k.limit;
}

TEST(LogTrim, FileStaysBelowItsLimitAndKeepsTheNewestRun) {
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "run.log";
  UpdateLog log(file, 400);
  for (int run = 0; run < 20; ++run) {
    log.Begin("run " + std::to_string(run), 0);
    for (int i = 0; i < 5; ++i) log.Line("line " + std::to_string(i));
    EXPECT_TRUE(log.End("fertig"));
    EXPECT_LE(std::filesystem::file_size(file), 400u) << run;
  }
  const std::string text = dir.Read("run.log");
  EXPECT_THAT(text, StartsWith("==== run "));
  EXPECT_THAT(text, HasSubstr("==== run 19 ====\n"));
  EXPECT_THAT(text, HasSubstr("==== run 18 ====\n"));
}

// --- Time -------------------------------------------------------------------

TEST(TimeLeft, FollowsTheClockAndStretchesWithASlowTransfer) {
  TimeEstimate t;
  EXPECT_FALSE(t.Left(0).has_value());
  t.Begin(100, 60, 40, 0);
  const double atStart = *t.Left(100);
  EXPECT_GE(atStart, 60);  // the package's own size at least
  EXPECT_DOUBLE_EQ(*t.Left(110), atStart - 10);
  // The KPU image at half the expected pace: the package's part doubles.
  t.Step(110, "Update KPU");
  t.Progress(110 + 2 * (1 + 40 * 0.5), 50);
  EXPECT_NEAR(*t.Left(152), atStart - 52 + 60, 1e-9);
  // Other steps' progress says nothing of the pace.
  t.Step(160, "Lade Daten Flash 1");
  t.Progress(500, 50);
  EXPECT_NEAR(*t.Left(160), atStart - 60 + 60, 1e-9);
  EXPECT_EQ(*t.Left(1e6), 0);
}

TEST(TimeText, MinutesAndHours) {
  EXPECT_EQ(ClockText(0), "0:00");
  EXPECT_EQ(ClockText(59.9), "0:59");
  EXPECT_EQ(ClockText(61), "1:01");
  EXPECT_EQ(ClockText(3599), "59:59");
  EXPECT_EQ(ClockText(3600 + 62), "1:01:02");
  EXPECT_EQ(ClockText(-3), "0:00");
}

}  // namespace
}  // namespace ve2
