// What the main window and the options dialog decide, without a toolkit:
// start-up, the update file, the options, "Start Update" with its error
// box and log, the package check, and ending the program. A toolkit's
// window is a MainView that shows what it is told and forwards the user's
// clicks and keys to MainLogic.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/updatelog.h"
#include "app/updatesequence.h"
#include "platform/clock.h"
#include "platform/serialport.h"
#include "session/view.h"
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
  // An update runs: only "Beenden" is offered.
  virtual void SetRunning(bool running) = 0;
  // "Start Update" alone, while the options dialog is open.
  virtual void SetStartEnabled(bool enabled) = 0;
  // Modal; return when the user has closed them.
  virtual void ShowError(const ErrorBoxText& box) = 0;
  virtual void ShowReport(const std::string& title, const std::string& text) = 0;
  // True for the question's "yes".
  virtual bool Ask(const Question& question) = 0;
  // The file dialog, opened in folder with current chosen; none on cancel.
  virtual std::optional<std::string> ChooseUpdateFile(const std::string& folder, const std::string& current) = 0;
  virtual void CloseOptions() = 0;
  // The settings are written and the port let go: the program ends.
  virtual void EndProgram() = 0;
};

inline constexpr const char* kNoSerialText = "  -----";
inline constexpr const char* kNoStatusText = "-";

// The error box's visible text: the three lines, the code, the reason and,
// where there is a clear one, what to do next.
std::string ErrorBoxBody(int32_t code, const std::string& prompt, const std::string& reason);
// That last line alone; empty when there is none.
std::string ErrorHint(int32_t code, const std::string& reason);
// "m:ss", from an hour on "h:mm:ss"; whole seconds.
std::string ClockText(double seconds);

// The estimate of the time an update takes: the package's own size as the
// package check counts it plus the restarts and handshakes, stretched by
// the pace of the transfers so far.
class TimeEstimate {
 public:
  void Begin(double now, double wireSeconds, double kpuSeconds, double spuSeconds);
  void Step(double now, const std::string& status);
  void Progress(double now, int percent);
  double Elapsed(double now) const { return now - start_; }
  // Seconds still to go; none before the first update has begun.
  std::optional<double> Left(double now) const;
  double pace() const { return pace_; }

 private:
  double start_ = 0;
  double total_ = 0;
  double pace_ = 1;
  double stepStart_ = 0;
  double stepSeconds_ = 0;  // the running transfer's own estimate, 0: none
  double kpu_ = 0, spu_ = 0;  // each image's transfer
  bool begun_ = false;
};

class MainLogic : private UpdateView {
 public:
  // appPath: the folder of the update files, their images, the settings
  // and the log. file: the update file named on the command line, if any.
  MainLogic(MainView& view, std::filesystem::path appPath, Clock& clock, SerialPort& port, std::string file = {});

  // Start-up: texts, the update file, the settings.
  void Load();
  void LoadFileClicked();
  void StartClicked();
  // "Beenden" and the window's close box.
  void QuitClicked();
  void CheckClicked();
  // About once a second: the time display during an update.
  void Tick();

  // The options dialog: its fields, and "Start Update" locked while it is open.
  OptionValues OptionsOpened();
  void OptionsAccepted(const OptionValues& values);
  void OptionsClosed();

  // What a LocoNet-over-TCP server says besides the messages, for the log.
  void PortNotice(const std::string& text);
  // The clock and port of the following updates instead of those given.
  void UseLine(Clock& clock, SerialPort& port);
  // The wall time written at the start of each run.
  void SetWallTime(std::function<std::string()> now) { wallTime_ = std::move(now); }

  Settings& settings() { return settings_; }
  const std::string& UpdFileName() const { return UpdFileName_; }
  bool updating() const { return updating_; }
  bool quitting() const { return quitting_; }
  std::filesystem::path LogPath() const;
  const UpdateResult& lastResult() const { return result_; }

 private:
  void ReadAndShowFile();
  void ShowPortSettings();
  void ResetDisplay();
  void ShowTimeNow();

  // UpdateView, for the sequence.
  void ShowStatus(const std::string& text) override;
  void ShowProgress(int percent) override;
  void ShowSerialNumber(const std::string& text) override;
  void ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) override;
  void SetUpdateButtonEnabled(bool enabled) override;

  MainView& view_;
  std::filesystem::path AppPath_;
  Clock* clock_;
  SerialPort* port_;
  std::string UpdFileName_;
  Settings settings_;
  UpdateLog log_;
  std::function<std::string()> wallTime_ = LocalTimeText;
  TimeEstimate time_;
  UpdateResult result_;
  bool updating_ = false;
  bool failed_ = false;  // the running update has failed: no time left to show
  bool quitting_ = false;
  bool optionsOpen_ = false;
};

}  // namespace ve2
