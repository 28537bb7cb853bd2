// What the main window and the options dialog decide, without a toolkit:
// start-up, the update file, the options, "Start Update" with its error
// box and log, the package check, and ending the program. A toolkit's
// window is a MainView that shows what it is told and forwards the user's
// clicks and keys to MainLogic; the update runs on the Runner's thread and
// reports back here. Every event is judged against one state: idle,
// running, stopping (cut off, the program ends with it), ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/runner.h"
#include "app/updatelog.h"
#include "app/updatesequence.h"
#include "platform/line.h"
#include "settings/settings.h"

namespace ve2 {

struct ErrorBoxText {
  std::string title;
  std::string text;     // visible, selectable: lines, code, reason, what to do
  std::string details;  // the log file
};

struct Question {
  std::string title, text;
  std::string yes;  // the choice that acts (stops the update)
  std::string no;   // the safe choice, the default
};

// The options dialog's fields.
struct OptionValues {
  double baud = 115200;
  InterfaceMode mode = InterfaceMode::Fixed;
  std::string port;
};

enum class RunState { Idle, Running, Stopping, Ended };

// What the window offers the user; all else is greyed.
struct Offers {
  bool start = true;  // "Start Update"
  bool files = true;  // "Datei laden", "Paket prüfen", "Optionen"
  bool ticking = false;  // the time display moves on: Tick() about twice a second
  // "Start Update" may have the focus, where Return and Space start an
  // update: not after one has ended.
  bool focusStart = true;
  bool operator==(const Offers&) const = default;
};

class MainView {
 public:
  virtual ~MainView() = default;
  virtual void SetTitle(const std::string& title) = 0;
  // The update file: version, date, its name and its full path (both empty
  // when there is none).
  virtual void ShowFile(const std::string& version, const std::string& date, const std::string& name,
                        const std::string& path) = 0;
  virtual void ShowPortSettings(const std::string& port, const std::string& baud) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void ShowProgress(int percent) = 0;
  virtual void ShowSerialNumber(const std::string& text) = 0;
  virtual void ShowTime(const std::string& text) = 0;  // empty: none
  virtual void ShowStep(const std::string& text) = 0;  // "Schritt n von m"; empty: none
  virtual void Offer(const Offers& offers) = 0;
  // Modal; return when the user has closed them.
  virtual void ShowError(const ErrorBoxText& box) = 0;
  virtual void ShowReport(const std::string& title, const std::string& text) = 0;
  // The question before an update is cut off: shown, and left at once;
  // the answer comes back through MainLogic::QuitAnswered. Escape and the
  // close box answer "no".
  virtual void AskQuit(const Question& question) = 0;
  // Takes the question away unanswered.
  virtual void CloseQuestion() = 0;
  // The file dialog, opened in folder with current chosen; none on cancel.
  virtual std::optional<std::string> ChooseUpdateFile(const std::string& folder, const std::string& current) = 0;
  // The options dialog: shown, or raised when it is there.
  virtual void ShowOptions() = 0;
  virtual void CloseOptions() = 0;
  // The settings are written and the port let go: the program ends.
  virtual void EndProgram() = 0;
  // From the runner's thread: has MainLogic::OnReports called on the
  // window's thread soon (posts an event; never waits for the window).
  virtual void Wake() = 0;
};

inline constexpr const char* kNoSerialText = "  -----";
inline constexpr const char* kNoStatusText = "-";

// The error box's visible text: the three lines, the code, the reason and,
// where there is a clear one, what to do next.
std::string ErrorBoxBody(int32_t code, const std::string& prompt, const std::string& reason,
                         const std::string& advice);

class MainLogic {
 public:
  // appPath: the folder of the update files, their images, the settings
  // and the log. lines: the clock and port of each update, made on the
  // runner's thread. file: the update file named on the command line.
  MainLogic(MainView& view, std::filesystem::path appPath, LineMaker lines, std::string file = {});
  ~MainLogic();  // a running update is cut off and waited for
  MainLogic(const MainLogic&) = delete;
  MainLogic& operator=(const MainLogic&) = delete;

  // Start-up: texts, the update file, the settings.
  void Load();
  // "Start Update" clicked.
  void StartClicked();
  // Return or Space on "Start Update": after an update has ended, only
  // once the user has brought the focus to it again.
  void StartKey();
  // The user brought the focus to "Start Update" (Tab, a click).
  void StartFocused();
  void LoadFileClicked();
  void CheckClicked();
  // "Verbindung prüfen": the check of the line on the runner's thread;
  // its findings come in a report box.
  void ProbeClicked();
  void OptionsClicked();
  // "Beenden", Ctrl+Q and the window's close box.
  void QuitClicked();
  // The question's answer: true for "Update abbrechen und beenden".
  void QuitAnswered(bool stop);
  // About twice a second while Offers::ticking: the time display.
  void Tick();
  // The runner's reports; on the window's thread, after MainView::Wake.
  void OnReports();

  // The options dialog: its fields when it shows, and when it becomes
  // active from another window of this program (fromOwnWindow); coming
  // back from another program keeps what the user typed. "Start Update"
  // stays locked while it is open.
  OptionValues OptionsOpened();
  std::optional<OptionValues> OptionsActivated(bool fromOwnWindow);
  void OptionsAccepted(const OptionValues& values);
  void OptionsClosed();

  // The desktop session asks to end: the reason to refuse while an update
  // runs, none when it may end.
  std::optional<std::string> SessionEndRefusal() const;
  // The session ends anyway, or SIGTERM: a running update stops at its
  // next wait and is waited for (no boxes), the settings are written, and
  // the program ends. Nothing when the program ends already.
  void SessionEnding();

  // The clock and port of the following updates. Not during one.
  void UseLines(LineMaker lines);
  // The wall time written at the start of each run.
  void SetWallTime(std::function<std::string()> now) { wallTime_ = std::move(now); }
  // The window's own clock, for the time display between reports.
  void SetClock(std::function<double()> now) { now_ = std::move(now); }

  RunState state() const { return state_; }
  bool updating() const { return state_ == RunState::Running || state_ == RunState::Stopping; }
  bool questionOpen() const { return questionOpen_; }
  Settings& settings() { return settings_; }
  const std::string& UpdFileName() const { return UpdFileName_; }
  std::filesystem::path LogPath() const;
  const UpdateResult& lastResult() const { return result_; }

 private:
  void ReadAndShowFile();
  void ShowPortSettings();
  void ResetDisplay();
  void ShowTimeNow();
  void ShowStepNow();
  void OfferNow();
  void Start();
  void Ended(const UpdateResult& result);
  void ProbeEnded(const RunReport& end);
  void WriteSettingsAndClose();
  void EndProgram();

  MainView& view_;
  std::filesystem::path AppPath_;
  std::string UpdFileName_;
  Settings settings_;
  std::function<std::string()> wallTime_ = LocalTimeText;
  std::function<double()> now_;
  Runner runner_;
  RunState state_ = RunState::Idle;
  UpdateResult result_;
  RunProgress progress_;   // of the last report
  double progressAt_ = 0;  // when it came, on the window's clock
  RunReport error_;        // the failure's box contents
  bool questionOpen_ = false;
  bool optionsOpen_ = false;
  bool quitAfter_ = false;      // the update is cut off for the program's end
  bool probing_ = false;        // the run is the check of the line
  bool packageProblemShown_ = false;  // the status line tells what is wrong with the package
  RunState beforeProbe_ = RunState::Idle;
  bool sessionEnding_ = false;  // no boxes any more
  bool programEnded_ = false;   // the view was told to end the program
};

}  // namespace ve2
