// The window logic with a recording view; the update runs on the runner's
// thread against the simulated device on its virtual clock. The test is
// the window's thread: it takes the reports when the runner rings, and
// acts in the middle of an update while a gate holds the runner at a
// chosen yield.
#include "app/mainlogic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>

#include "app/progressplan.h"
#include "sim/device.h"
#include "sim/samplepackage.h"
#include "sim/virtuallink.h"
#include "probeclock.h"
#include "tempdir.h"
#include "threadgate.h"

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
  void ShowStep(const std::string& text) override { steps.push_back(text); }
  void Offer(const Offers& o) override { offers = o; }
  void ShowError(const ErrorBoxText& box) override {
    calls.push_back("error");
    errors.push_back(box);
    if (onError) onError();
  }
  void ShowReport(const std::string& t, const std::string& text) override {
    calls.push_back("report");
    reports.push_back(t + "\n" + text);
  }
  void AskQuit(const Question& q) override {
    calls.push_back("ask");
    questions.push_back(q);
    asking = true;
  }
  void CloseQuestion() override {
    calls.push_back("close question");
    asking = false;
  }
  std::optional<std::string> ChooseUpdateFile(const std::string& f, const std::string& c) override {
    calls.push_back("file dialog");
    folderAsked = f;
    currentAsked = c;
    return chosen;
  }
  void ShowOptions() override { calls.push_back("options"); }
  void CloseOptions() override { ++optionsClosed; }
  void EndProgram() override {
    calls.push_back("end");
    ++ended;
    if (onEnd) onEnd();
  }
  void Wake() override { bell.Ring(); }  // the runner's thread

  std::string title, version, date, name, path, port, baud, status, serial;
  int progress = -1;
  std::vector<std::string> shown, times, steps, calls;
  Offers offers;
  std::vector<ErrorBoxText> errors;
  std::vector<std::string> reports;
  std::vector<Question> questions;
  bool asking = false;
  std::optional<std::string> chosen;
  std::string folderAsked, currentAsked;
  int optionsClosed = 0, ended = 0;
  std::function<void()> onError, onEnd;
  test::Bell bell;
};

using test::ProbeClock;

class Window : public ::testing::Test {
 protected:
  Window() {
    std::string error;
    EXPECT_TRUE(sim::MakeSample(dir.path(), {2, 1234}, error)) << error;
    device.config().serialRaw = 1234;
    dir.Write("VE2_Upd.INF", kSettings);
    clock.probe = [this](long yield) {
      if (yield == holdAt.load() || (holdBlocks > 0 && Blocks() >= holdBlocks)) {
        holdBlocks = 0;
        gate.Park();
      }
    };
  }
  ~Window() override {
    // A test that failed midway may leave the runner at the gate.
    gate.OpenForGood();
    logic.reset();
  }
  MainLogic& Logic(std::string file = {}) {
    logic = std::make_unique<MainLogic>(view, dir.path(),
                                        [this] { return std::make_unique<BorrowedLine>(clock, vlink); },
                                        std::move(file));
    logic->SetWallTime([this] { return "2026-12-13 10:0" + std::to_string(runs++) + ":00"; });
    logic->Load();
    return *logic;
  }
  std::string Sample() const { return (dir.path() / "VE2_0204.ZRU").string(); }

  // The runner stops at its yield n (counted over all runs), or once n
  // blocks are written, until Go().
  void HoldAt(long n) { holdAt = n; }
  void HoldAtBlocks(int n) { holdBlocks = n; }
  // Waits until the runner is held, taking its reports meanwhile.
  bool Held() {
    for (int i = 0; i < 600; ++i) {
      if (gate.WaitParked(0.05)) {
        logic->OnReports();
        return true;
      }
      logic->OnReports();
    }
    return false;
  }
  void Go() { gate.Release(); }
  // Takes reports until the update under way has ended.
  bool RunToEnd() {
    return test::TakeUntil(view.bell, [this] { logic->OnReports(); }, [this] { return !logic->updating(); });
  }
  int Sent() const {
    int n = 0;
    for (const auto& r : device.records()) n += r.fromProgram;
    return n;
  }
  int Blocks() const { return device.CountOf(sim::Kind::KpuWriteBlock) + device.CountOf(sim::Kind::SpuWriteBlock); }

  static constexpr const char* kSettings = "\"sim\"\r\n115200\r\n";
  test::TempDir dir;
  sim::Device device;
  sim::VirtualLink vlink{device};
  ProbeClock clock{vlink};
  RecordingMainView view;
  std::unique_ptr<MainLogic> logic;
  test::Gate gate;
  std::atomic<long> holdAt{-1};
  std::atomic<int> holdBlocks{0};
  int runs = 0;
};

// --- Start-up and the file --------------------------------------------------

TEST_F(Window, StartUpShowsTitleNewestFileAndSettings) {
  dir.Write("VE2_0104.ZRU", "DAT,01.04.2026\r\nVER,1.04\r\nSO,1,1\r\n");
  Logic();
  EXPECT_EQ(view.title, " VE2 Update - Ver.: 1.3.1");
  EXPECT_EQ(view.name, "VE2_0204.ZRU");
  EXPECT_EQ(view.path, Sample());
  EXPECT_EQ(view.port, "sim");
  EXPECT_EQ(view.baud, "115200");
  EXPECT_EQ(view.status, "-");
  EXPECT_EQ(view.progress, 0);
  EXPECT_EQ(view.serial, "  -----");
  EXPECT_EQ(view.offers, (Offers{true, true, false, true}));
}

TEST_F(Window, FileFromTheCommandLineWinsOverTheNewest) {
  const std::string older = dir.Write("VE2_0104.ZRU", "DAT,01.04.2026\r\nVER,1.04\r\nSO,1,1\r\n").string();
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
  logic->OptionsClicked();
  EXPECT_EQ(view.calls, std::vector<std::string>{"options"});
  OptionValues values = logic->OptionsOpened();
  EXPECT_FALSE(view.offers.start);
  EXPECT_EQ(values.port, "sim");
  // Start is refused while the dialog is open, whatever the view lets through.
  logic->StartClicked();
  logic->StartKey();
  EXPECT_EQ(logic->state(), RunState::Idle);
  logic->OptionsClosed();  // the close box drops the edits
  EXPECT_TRUE(view.offers.start);
  EXPECT_EQ(view.port, "sim");

  values = logic->OptionsOpened();
  values.port = "/dev/serial/by-id/usb-Some_Very_Long_Adapter_Name_0123456789-if00-port0";
  values.baud = 19200;
  values.mode = InterfaceMode::Rate;
  logic->OptionsAccepted(values);
  EXPECT_TRUE(view.offers.start);
  EXPECT_EQ(view.port, values.port);
  EXPECT_EQ(view.baud, "19200");
  EXPECT_EQ(SettingText(logic->settings().ComPortNr), values.port);
}

// Activated from the main window, the dialog shows the stored values again;
// back from another program (where the user looked the port up), what he
// typed stays. Either way "Start Update" stays locked.
TEST_F(Window, OptionsRefillOnlyWhenComingFromTheMainWindow) {
  Logic();
  logic->OptionsOpened();
  logic->OptionsClosed();
  const std::optional<OptionValues> fromMain = logic->OptionsActivated(true);
  ASSERT_TRUE(fromMain.has_value());
  EXPECT_EQ(fromMain->port, "sim");
  EXPECT_FALSE(view.offers.start);
  logic->OptionsClosed();
  EXPECT_FALSE(logic->OptionsActivated(false).has_value());
  EXPECT_FALSE(view.offers.start);
}

// The package is judged as it is loaded: a broken one says so beside its
// name and in the status line; the next good one clears it.
TEST_F(Window, ABrokenPackageShowsAsBrokenWhenLoaded) {
  dir.Write("kpu0204.bin", dir.Read("kpu0204.bin").substr(0, 3000));
  Logic();
  EXPECT_EQ(view.name, "VE2_0204.ZRU (fehlerhaft)");
  EXPECT_EQ(view.status, "Paket fehlerhaft (7030): KPU-Image \\kpu0204.bin: endet in einem Datensatz");
  view.chosen = dir.Write("ok/VE2_0300.ZRU", "DAT,03.03.2027\r\nVER,3.00\r\nSO,1,1\r\n").string();
  logic->LoadFileClicked();
  EXPECT_EQ(view.name, "VE2_0300.ZRU");
  EXPECT_EQ(view.status, "-");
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
  HoldAt(3000);
  logic->StartClicked();
  ASSERT_TRUE(Held());
  // In the middle: locked, ticking, a step of the plan and the time left.
  EXPECT_EQ(view.offers, (Offers{false, false, true, false}));
  ASSERT_FALSE(view.steps.empty());
  // Plain matchers: the regular expressions differ between the systems.
  EXPECT_THAT(view.steps.back(), testing::AllOf(StartsWith("Schritt "), EndsWith(" von 11")));
  logic->Tick();
  EXPECT_THAT(view.times.back(), testing::AllOf(StartsWith("0:0"), HasSubstr(" vergangen, noch ca. ")));
  Go();
  ASSERT_TRUE(RunToEnd());

  EXPECT_EQ(logic->lastResult().end, UpdateEnd::Done);
  EXPECT_EQ(logic->state(), RunState::Ended);
  EXPECT_EQ(view.offers, (Offers{true, true, false, false}));
  EXPECT_THAT(view.status, StartsWith(" *** Fertig ***  "));
  EXPECT_EQ(view.serial, "1200001234");
  // The sample: three steps of entry, both images, two data-flash files,
  // both restarts with the serial SO values between them, the SO list.
  EXPECT_EQ(view.steps.back(), "Schritt 11 von 11");
  EXPECT_TRUE(view.errors.empty());
  EXPECT_FALSE(vlink.IsOpen());
  EXPECT_THAT(view.times.back(), EndsWith(" vergangen"));

  const std::string log = dir.Read("VE2_Upd.log");
  EXPECT_THAT(log, StartsWith("==== 2026-12-13 10:00:00 ====\n"));
  EXPECT_THAT(log, HasSubstr("Update-File: " + Sample() + "\n"));
  EXPECT_THAT(log, HasSubstr("ComPort: sim\n"));
  for (const char* step : {"Seriennummer lesen", "Update SPU", "Update KPU", "Warte auf KPU Neustart"})
    EXPECT_THAT(log, HasSubstr(std::string(" Schritt: ") + step + "\n")) << step;
  EXPECT_THAT(log, EndsWith("Ende: " + view.status + "\n"));
}

// After a failed run the next one starts from a clean display and shows
// the time left again.
TEST_F(Window, EveryStartResetsTheDisplayAndShowsTheTimeLeftAgain) {
  Logic();
  vlink.SetOpenFails(true);
  logic->StartClicked();
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(view.status, " Fehler beim Update (20040)");
  EXPECT_EQ(view.steps.back(), "");
  EXPECT_THAT(view.times.back(), EndsWith(" vergangen"));
  view.shown.clear();
  vlink.SetOpenFails(false);
  view.progress = 100;
  view.serial = "1200009999";
  HoldAt(clock.yields + 2000);
  logic->StartClicked();
  ASSERT_GE(view.shown.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(view.shown.begin(), view.shown.begin() + 3),
            (std::vector<std::string>{"status -", "progress 0", "serial   -----"}));
  EXPECT_EQ(view.steps.back(), "");
  ASSERT_TRUE(Held());
  logic->Tick();
  EXPECT_THAT(view.times.back(), HasSubstr(" vergangen, noch ca. "));
  Go();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(logic->lastResult().end, UpdateEnd::Done);
}

// --- Error ends -------------------------------------------------------------

struct ErrorEnd {
  const char* name;
  std::function<void(sim::VirtualLink&, ProbeClock&, test::TempDir&)> fault;
  int32_t code;
  const char* lines;   // the three lines of the box
  const char* reason;  // "" when none
  const char* hint;    // a part of the line on what to do
  const char* step;    // the step line at the end
  friend void PrintTo(const ErrorEnd& c, std::ostream* os) { *os << c.name; }
};

class ErrorEnds : public Window, public ::testing::WithParamInterface<ErrorEnd> {};

TEST_P(ErrorEnds, BoxShowsCodeReasonAndHintAndTheLogIsWritten) {
  const ErrorEnd& c = GetParam();
  c.fault(vlink, clock, dir);
  Logic();
  std::string logThen;
  std::string timeThen;
  view.onError = [&] {
    logThen = dir.Read("VE2_Upd.log");
    logic->Tick();
    timeThen = view.times.back();
  };
  logic->StartClicked();
  ASSERT_TRUE(RunToEnd());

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
  // The window keeps showing the end: the result line with its code, the
  // step where it stopped.
  EXPECT_EQ(view.status, " Fehler beim Update (" + std::to_string(c.code) + ")");
  EXPECT_EQ(view.steps.back(), c.step);
  EXPECT_TRUE(view.offers.start);
  EXPECT_FALSE(vlink.IsOpen());
  // While the box is open the time no longer counts down.
  EXPECT_THAT(timeThen, EndsWith(" vergangen"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorEnds,
    ::testing::Values(
        ErrorEnd{"PortDoesNotOpen",
                 [](sim::VirtualLink& v, ProbeClock&, test::TempDir&) {
                   v.SetOpenFails(true);
                   v.SetErrorText("Keine Berechtigung für Port sim");
                 },
                 20040, "\nOpen ComPort:\nPort kann nicht geöffnet werden", "Keine Berechtigung für Port sim",
                 "Kabel und den Port unter Datei › Optionen", ""},
        ErrorEnd{"NoUpdateFile",
                 [](sim::VirtualLink&, ProbeClock&, test::TempDir& d) {
                   std::filesystem::remove(d.path() / "VE2_0204.ZRU");
                 },
                 24150, "\nÖffnen *.ZRU File:\nFehler beim öffnen der Datei", "", "Datei › Datei laden", ""},
        ErrorEnd{"InterfaceUnplugged",
                 [](sim::VirtualLink& v, ProbeClock& c, test::TempDir&) {
                   // In the middle of the KPU image (the probe runs on the runner's thread).
                   c.probe = [&v](long) {
                     if (v.device().CountOf(sim::Kind::KpuWriteBlock) >= 40 && v.IsOpen()) v.Vanish();
                   };
                 },
                 102, "Update KPU\n\nkeine Antwort von der Zentrale", "Verbindung zum ComPort verloren: sim",
                 "wieder anschließen", "Schritt 5 von 11"},
        ErrorEnd{"DeviceSilent",
                 [](sim::VirtualLink& v, ProbeClock&, test::TempDir&) {
                   sim::Fault f;
                   f.kind = sim::Kind::KpuReadSerial1;
                   f.action = sim::FaultAction::NoAnswer;
                   v.device().AddFault(f);
                 },
                 21102, "Seriennummer lesen\nRead Serial Number:\nkeine Antwort von der Zentrale", "",
                 "bleibt in ihren Bootloadern", "Schritt 3 von 11"},
        ErrorEnd{"ImageMissing",
                 [](sim::VirtualLink&, ProbeClock&, test::TempDir& d) {
                   for (const auto& e : std::filesystem::directory_iterator(d.path()))
                     if (e.path().filename() == "kpu0204.bin") std::filesystem::remove(e.path());
                 },
                 7020, "Update KPU\nLoad Data:\nUpdatefile falsch", "KPU-Image \\kpu0204.bin: nicht gefunden",
                 "Paket prüfen", ""},
        // The package's fault needs no device: a port that does not open
        // does not hide it.
        ErrorEnd{"ImageMissingAndNoPort",
                 [](sim::VirtualLink& v, ProbeClock&, test::TempDir& d) {
                   std::filesystem::remove(d.path() / "kpu0204.bin");
                   v.SetOpenFails(true);
                 },
                 7020, "Update KPU\nLoad Data:\nUpdatefile falsch", "KPU-Image \\kpu0204.bin: nicht gefunden",
                 "Paket prüfen", ""}),
    [](const auto& info) { return info.param.name; });

// --- An update that never reached its end -------------------------------------

// The record is there from the step that puts the device into update mode
// until the run's end line; a start that finds it says so first.
TEST_F(Window, AnUnfinishedUpdateIsRecordedUntilItsEndAndToldAtTheNextStart) {
  const std::filesystem::path record = dir.path() / "VE2_Upd.run";
  Logic();
  HoldAt(1000);  // in the first step: nothing changed yet
  logic->StartClicked();
  ASSERT_TRUE(Held());
  EXPECT_FALSE(std::filesystem::exists(record));
  HoldAtBlocks(5);
  Go();
  ASSERT_TRUE(Held());
  EXPECT_EQ(dir.Read("VE2_Upd.run"), "2026-12-13 10:00:00\n" + Sample() + "\n");
  Go();
  ASSERT_TRUE(RunToEnd());
  EXPECT_FALSE(std::filesystem::exists(record));

  // As a killed run leaves it.
  dir.Write("VE2_Upd.run", "2026-12-13 10:00:00\n" + Sample() + "\n");
  Logic();
  EXPECT_EQ(view.status,
            "Das letzte Update vom 2026-12-13 10:00:00 mit VE2_0204.ZRU wurde nicht abgeschlossen. Bitte das Update "
            "erneut starten; es schließt ab, was fehlt.");
  // A failed run reaches its end line too: nothing is left to tell.
  sim::Fault f;
  f.kind = sim::Kind::KpuReadSerial1;
  f.action = sim::FaultAction::NoAnswer;
  f.nth = 0;
  device.AddFault(f);
  logic->StartClicked();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(logic->lastResult().code, 21102);
  EXPECT_FALSE(std::filesystem::exists(record));
}

// --- Quitting ---------------------------------------------------------------

// While the question is open the update goes on; "Weiter aktualisieren"
// changes nothing.
TEST_F(Window, QuitMidUpdateAsksAndTheUpdateGoesOnMeanwhile) {
  Logic();
  HoldAt(3000);
  logic->StartClicked();
  ASSERT_TRUE(Held());
  logic->QuitClicked();
  ASSERT_EQ(view.questions.size(), 1u);
  const Question& q = view.questions[0];
  EXPECT_EQ(q.title, "Update läuft");
  EXPECT_THAT(q.text, HasSubstr("Bootloadern"));
  EXPECT_THAT(q.text, HasSubstr("Start Update"));
  EXPECT_EQ(q.yes, "Update abbrechen und beenden");
  EXPECT_EQ(q.no, "Weiter aktualisieren");
  const int blocksAsked = Blocks();
  HoldAtBlocks(blocksAsked + 20);
  Go();
  ASSERT_TRUE(Held());
  EXPECT_GE(Blocks(), blocksAsked + 20);  // written while the question was open
  EXPECT_TRUE(view.asking);
  logic->QuitClicked();  // a second close does not ask again
  EXPECT_EQ(view.questions.size(), 1u);
  logic->QuitAnswered(false);
  Go();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(logic->lastResult().end, UpdateEnd::Done);
  EXPECT_EQ(view.ended, 0);
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), kSettings);  // nothing written yet
}

TEST_F(Window, QuitConfirmedCutsTheUpdateOffWritesSettingsAndEndsAfterThePortIsFree) {
  Logic();
  HoldAt(3000);
  bool portOpenAtEnd = true;
  view.onEnd = [&] { portOpenAtEnd = vlink.IsOpen(); };
  logic->StartClicked();
  ASSERT_TRUE(Held());
  logic->settings().Baudrate = 9600;
  logic->QuitClicked();
  logic->QuitAnswered(true);
  EXPECT_EQ(logic->state(), RunState::Stopping);
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"sim\"\r\n9600\r\n");
  EXPECT_EQ(view.optionsClosed, 1);
  logic->QuitClicked();  // while stopping: no second question
  logic->StartClicked();
  EXPECT_EQ(view.questions.size(), 1u);
  const long yieldsAtStop = clock.yields;
  const int sentAtStop = Sent();
  Go();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(logic->lastResult().end, UpdateEnd::CutOff);
  EXPECT_LE(clock.yields - yieldsAtStop, 2);  // the waits end at once
  EXPECT_EQ(Sent(), sentAtStop);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.ended, 1);
  EXPECT_FALSE(portOpenAtEnd);
  EXPECT_THAT(dir.Read("VE2_Upd.log"), EndsWith("Ende: Abgebrochen\n"));
  // No second update behind the closed window.
  const int opens = vlink.opens();
  logic->StartClicked();
  EXPECT_EQ(vlink.opens(), opens);
  EXPECT_FALSE(logic->updating());
}

// The update ends while the question is open: the question goes, the
// result shows, and an answer that comes late changes nothing.
TEST_F(Window, UpdateEndingWhileAskedClosesTheQuestionAndALateAnswerChangesNothing) {
  Logic();
  HoldAt(3000);
  logic->StartClicked();
  ASSERT_TRUE(Held());
  logic->QuitClicked();
  ASSERT_TRUE(view.asking);
  Go();
  ASSERT_TRUE(RunToEnd());
  EXPECT_FALSE(view.asking);
  EXPECT_THAT(view.calls, testing::ElementsAre("ask", "close question"));
  EXPECT_THAT(view.status, StartsWith(" *** Fertig ***  "));
  logic->QuitAnswered(true);
  EXPECT_EQ(view.ended, 0);
  EXPECT_EQ(logic->state(), RunState::Ended);
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), kSettings);
}

TEST_F(Window, QuitWithoutUpdateEndsAtOnceWithoutAsking) {
  Logic();
  logic->settings().Baudrate = 19200;
  logic->QuitClicked();
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(view.ended, 1);
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"sim\"\r\n19200\r\n");
  // The program's own end passes through the session's end handler too.
  logic->SessionEnding();
  EXPECT_EQ(view.ended, 1);
}

// --- The end of the desktop session -------------------------------------------

TEST_F(Window, SessionEndIsRefusedWhileUpdatingAndWhenItComesAnywayTheUpdateStopsCleanly) {
  Logic();
  EXPECT_FALSE(logic->SessionEndRefusal().has_value());
  HoldAt(3000);
  logic->StartClicked();
  ASSERT_TRUE(Held());
  const std::optional<std::string> why = logic->SessionEndRefusal();
  ASSERT_TRUE(why.has_value());
  EXPECT_THAT(*why, HasSubstr("Bootloadern"));
  logic->QuitClicked();  // a question left open by the session's end
  logic->settings().Baudrate = 57600;
  // On the window's thread, which waits while the runner goes on.
  std::thread letGo([this] { Go(); });
  logic->SessionEnding();
  letGo.join();
  EXPECT_EQ(logic->lastResult().end, UpdateEnd::CutOff);
  EXPECT_FALSE(view.asking);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.ended, 1);
  EXPECT_FALSE(vlink.IsOpen());
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"sim\"\r\n57600\r\n");
  EXPECT_THAT(dir.Read("VE2_Upd.log"), EndsWith("Ende: Abgebrochen\n"));
}

TEST_F(Window, SessionEndWithoutUpdateWritesTheSettingsAndEnds) {
  Logic();
  logic->settings().Baudrate = 19200;
  logic->SessionEnding();
  EXPECT_EQ(view.ended, 1);
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"sim\"\r\n19200\r\n");
}

// --- Every event in every state ------------------------------------------------

enum class Event { Start, StartKey, StartFocused, LoadFile, Check, Probe, Options, Quit, AnswerStop, AnswerGoOn };

struct Transition {
  RunState from;
  bool asking;  // the quit question is open
  Event event;
  RunState to;
  std::vector<std::string> calls;  // of the view, besides what it shows
  bool updateStarted = false;
};

std::ostream& operator<<(std::ostream& os, RunState s) {
  const char* names[] = {"Idle", "Running", "Stopping", "Ended"};
  return os << names[static_cast<int>(s)];
}
void PrintTo(const Transition& t, std::ostream* os) {
  *os << t.from << (t.asking ? "+question" : "") << " event " << static_cast<int>(t.event);
}

class StateMachine : public Window, public ::testing::WithParamInterface<Transition> {
 protected:
  // Brings the logic into the row's state, the runner held where it runs.
  void Enter(RunState state, bool asking) {
    Logic();
    view.chosen.reset();
    if (state == RunState::Idle) return;
    if (state == RunState::Ended) {
      logic->StartClicked();
      ASSERT_TRUE(RunToEnd());
      ASSERT_EQ(logic->state(), RunState::Ended);
      return;
    }
    HoldAt(3000);
    logic->StartClicked();
    ASSERT_TRUE(Held());
    if (asking || state == RunState::Stopping) logic->QuitClicked();
    if (state == RunState::Stopping) logic->QuitAnswered(true);
    ASSERT_EQ(logic->state(), state);
  }
  void Act(Event e) {
    switch (e) {
      case Event::Start: logic->StartClicked(); break;
      case Event::StartKey: logic->StartKey(); break;
      case Event::StartFocused: logic->StartFocused(); break;
      case Event::LoadFile: logic->LoadFileClicked(); break;
      case Event::Check: logic->CheckClicked(); break;
      case Event::Probe: logic->ProbeClicked(); break;
      case Event::Options: logic->OptionsClicked(); break;
      case Event::Quit: logic->QuitClicked(); break;
      case Event::AnswerStop: logic->QuitAnswered(true); break;
      case Event::AnswerGoOn: logic->QuitAnswered(false); break;
    }
  }
};

TEST_P(StateMachine, EventGivesItsViewCallsAndNextState) {
  const Transition& t = GetParam();
  ASSERT_NO_FATAL_FAILURE(Enter(t.from, t.asking));
  view.calls.clear();
  const int opens = vlink.opens();
  if (t.from == RunState::Ended || t.from == RunState::Idle) HoldAt(clock.yields + 50);
  Act(t.event);
  EXPECT_EQ(logic->state(), t.to);
  EXPECT_EQ(view.calls, t.calls);
  if (t.updateStarted) {
    ASSERT_TRUE(Held());
  }
  EXPECT_EQ(vlink.opens() - opens, t.updateStarted ? 1 : 0);
  if (gate.WaitParked(0)) Go();
  if (logic->updating()) {
    if (view.asking) logic->QuitAnswered(false);
    EXPECT_TRUE(RunToEnd());
  }
}

using E = Event;
using S = RunState;
using Calls = std::vector<std::string>;
INSTANTIATE_TEST_SUITE_P(
    Table, StateMachine,
    ::testing::Values(
        Transition{S::Idle, false, E::Start, S::Running, {}, true},
        Transition{S::Idle, false, E::StartKey, S::Running, {}, true},
        Transition{S::Idle, false, E::StartFocused, S::Idle, {}},
        Transition{S::Idle, false, E::LoadFile, S::Idle, {"file dialog"}},
        Transition{S::Idle, false, E::Check, S::Idle, {"report"}},
        Transition{S::Idle, false, E::Options, S::Idle, {"options"}},
        Transition{S::Idle, false, E::Probe, S::Running, {}, true},
        Transition{S::Idle, false, E::Quit, S::Idle, {"end"}},
        Transition{S::Idle, false, E::AnswerStop, S::Idle, {}},
        Transition{S::Running, false, E::Start, S::Running, {}},
        Transition{S::Running, false, E::StartKey, S::Running, {}},
        Transition{S::Running, false, E::LoadFile, S::Running, {}},
        Transition{S::Running, false, E::Check, S::Running, {}},
        Transition{S::Running, false, E::Options, S::Running, {}},
        Transition{S::Running, false, E::Probe, S::Running, {}},
        Transition{S::Running, false, E::Quit, S::Running, {"ask"}},
        Transition{S::Running, false, E::AnswerStop, S::Running, {}},
        Transition{S::Running, true, E::Quit, S::Running, {}},
        Transition{S::Running, true, E::AnswerGoOn, S::Running, {}},
        Transition{S::Running, true, E::AnswerStop, S::Stopping, {}},
        Transition{S::Stopping, false, E::Quit, S::Stopping, {}},
        Transition{S::Stopping, false, E::Start, S::Stopping, {}},
        Transition{S::Stopping, false, E::LoadFile, S::Stopping, {}},
        Transition{S::Stopping, false, E::Options, S::Stopping, {}},
        Transition{S::Ended, false, E::Start, S::Running, {}, true},
        Transition{S::Ended, false, E::StartKey, S::Ended, {}},
        Transition{S::Ended, false, E::StartFocused, S::Idle, {}},
        Transition{S::Ended, false, E::LoadFile, S::Ended, {"file dialog"}},
        Transition{S::Ended, false, E::Options, S::Ended, {"options"}},
        Transition{S::Ended, false, E::Probe, S::Running, {}, true},
        Transition{S::Ended, false, E::Quit, S::Ended, {"end"}}));

// "Verbindung prüfen" after an update: its findings in a box, the update's
// end still shown, and the state as it was. Quitting while it runs asks
// nothing, since the check changes nothing.
TEST_F(Window, ProbeReportsInABoxAndLeavesTheLastUpdateShown) {
  Logic();
  logic->StartClicked();
  ASSERT_TRUE(RunToEnd());
  const std::string status = view.status;
  const std::string time = view.times.back();
  logic->ProbeClicked();
  EXPECT_EQ(view.offers, (Offers{false, false, false, false}));
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_THAT(view.reports[0], StartsWith("Verbindung prüfen\nPort: sim, 115200 Baud\nPort geöffnet: ja\n"));
  EXPECT_THAT(view.reports[0], HasSubstr("Antwort der Zentrale: ja (SO 214 = 186, SO 215 = 8)"));
  EXPECT_EQ(view.status, status);
  EXPECT_EQ(view.times.back(), time);
  EXPECT_EQ(logic->state(), RunState::Ended);
  EXPECT_EQ(view.offers, (Offers{true, true, false, false}));

  HoldAt(clock.yields + 100);
  logic->ProbeClicked();
  ASSERT_TRUE(Held());
  logic->QuitClicked();
  Go();
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(view.ended, 1);
  EXPECT_EQ(view.reports.size(), 1u);
}

// After an update has ended, a key on "Start Update" starts the next only
// once the user has brought the focus to the button again.
TEST_F(Window, AfterAnUpdateAKeyStartsTheNextOnlyOnceTheFocusCameBack) {
  Logic();
  logic->StartClicked();
  ASSERT_TRUE(RunToEnd());
  EXPECT_FALSE(view.offers.focusStart);
  logic->StartKey();
  EXPECT_EQ(logic->state(), RunState::Ended);
  logic->StartFocused();
  EXPECT_TRUE(view.offers.focusStart);
  logic->StartKey();
  EXPECT_EQ(logic->state(), RunState::Running);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(logic->lastResult().end, UpdateEnd::Done);
}

// --- The log ----------------------------------------------------------------

TEST_F(Window, LogKeepsEarlierRunsNewestLast) {
  Logic();
  vlink.SetOpenFails(true);
  logic->StartClicked();
  ASSERT_TRUE(RunToEnd());
  vlink.SetOpenFails(false);
  logic->StartClicked();
  ASSERT_TRUE(RunToEnd());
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

TEST(TimeText, MinutesAndHours) {
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},       {59.9, "0:59"},       {60, "1:00"},  {61, "1:01"},          {754, "12:34"},
      {3599, "59:59"},   {3600, "1:00:00"},    {3662, "1:01:02"}, {-3, "0:00"},      {NAN, "0:00"},
      {INFINITY, "0:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ClockText(seconds), text) << seconds;
}

}  // namespace
}  // namespace ve2
