/*
 * Implements MainLogic, the toolkit-free state machine behind the main window and the options
 * dialog. Each user action arrives as a call that is first checked against state_ and the flags
 * questionOpen_, optionsOpen_, quitAfter_ and probing_. Updates and line checks go to runner_ as
 * RunOrders, and their reports return through OnReports on the window's thread after Wake. Every
 * change of state ends in OfferNow, which recomputes what the view enables. Ended and ProbeEnded
 * close a run; with sessionEnding_ or quitAfter_ set they show no boxes, and quitAfter_ ends the
 * program.
 */
#include "app/mainlogic.h"
#include "app/progressplan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/errortext.h"
#include "app/newestfile.h"
#include "app/packagecheck.h"
#include "app/texts.h"
#include "app/unfinished.h"
#include "loconet/comport.h"
#include "platform/paths.h"
#include "session/session.h"
#include "settings/settingsfolder.h"
#include "updatefile/updfile.h"

#ifndef VE2_VERSION_TEXT
#error "VE2_VERSION_TEXT must come from the build"
#endif

namespace ve2 {

// Carriage returns in the prompt become newlines. For example, prompt "A\rB", code 7, an empty
// reason and advice "X" give "A\nB", a blank line, the ErrorCode text for 7, a blank line, then
// "X".
std::string ErrorBoxBody(int32_t code, const std::string& prompt, const std::string& reason,
                         const std::string& advice) {
  std::string text = prompt;
  for (char& c : text)
    if (c == '\r') c = '\n';
  text += "\n\n" + T(Tx::ErrorCode, {std::to_string(code)});
  if (!reason.empty()) text += "\n" + reason;
  if (!advice.empty()) text += "\n\n" + advice;
  return text;
}

// --- MainLogic ---------------------------------------------------------------

namespace {

// Monotonic seconds used as the default now_; only differences between two readings are used.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The runner's callback calls view.Wake from the runner's thread and holds the view by reference,
// as view_ does.
MainLogic::MainLogic(MainView& view, std::filesystem::path appPath, LineMaker lines, std::string file)
    : view_(view),
      AppPath_(std::move(appPath)),
      UpdFileName_(std::move(file)),
      now_(SteadySeconds),
      runner_(std::move(lines), [&view] { view.Wake(); }) {}

MainLogic::~MainLogic() = default;

std::filesystem::path MainLogic::LogPath() const { return SettingsFolder(AppPath_) / kLogFileName; }

// Order matters: offers are computed last, after the file, the settings and the status line are in
// place.
void MainLogic::Load() {
  view_.SetTitle(T(Tx::WindowTitle, {VE2_VERSION_TEXT}));
  ResetDisplay();
  // A file named on the command line wins over the newest of the folder.
  if (UpdFileName_.empty()) UpdFileName_ = FindNewestUpdateFile(AppPath_);
  if (!UpdFileName_.empty())
    ReadAndShowFile();
  else
    view_.ShowFile("- ?? -", "- - -", "", "");
  ReadSettings(settings_, SettingsReadFolder(AppPath_));
  ShowPortSettings();
  // An update that never reached its end is the first thing to know.
  if (const auto notice = UnfinishedNotice(SettingsFolder(AppPath_))) view_.ShowStatus(*notice);
  OfferNow();
}

void MainLogic::ResetDisplay() {
  view_.ShowStatus(kNoStatusText);
  view_.ShowProgress(0);
  view_.ShowSerialNumber(kNoSerialText);
  view_.ShowTime("");
  view_.ShowStep("");
}

// Traces: idle with the dialog closed gives all four true. A running update gives start, files and
// focusStart false and ticking true. A probe gives ticking false. After Ended, start is true but
// focusStart stays false until StartFocused.
void MainLogic::OfferNow() {
  const bool busy = updating();
  const bool start = !busy && !optionsOpen_ && !quitAfter_;
  view_.Offer({start, !busy && !quitAfter_, busy && !probing_, start && state_ == RunState::Idle});
}

void MainLogic::ReadAndShowFile() {
  UpdateTables tables;
  int16_t err = 0;
  ReadUpdFile(tables, UpdFileName_, err);
  const std::filesystem::path path = PathFromUtf8(UpdFileName_);
  std::string name = Utf8FromPath(path.filename());
  // The package is judged as it is loaded, not only at "Start Update".
  const PackageCheck check = CheckPackageFile(UpdFileName_, AppPath_);
  if (!check.Sound()) name += T(Tx::PackageFaulty);
  if (err == 0)
    view_.ShowFile(tables.UpdVersion, tables.UpdDatum, name, UpdFileName_);
  else
    view_.ShowFile(" ?? ", "-", name, UpdFileName_);
  if (!check.Sound()) {
    // An unreadable update file takes precedence; otherwise the status names the first problem the
    // check found.
    const std::string what = check.updCode != 0 ? T(Tx::UpdateFileUnreadable) : check.problems.front().what;
    const int32_t code = check.updCode != 0 ? check.updCode : check.problems.front().code;
    view_.ShowStatus(T(Tx::PackageFaultyStatus, {std::to_string(code), what}));
    // Remembered, so that a later sound file clears only a status line this method wrote, not
    // another message.
    packageProblemShown_ = true;
  } else if (packageProblemShown_) {
    view_.ShowStatus(kNoStatusText);
    packageProblemShown_ = false;
  }
}

void MainLogic::ShowPortSettings() {
  // The rate the port runs at: in the fixed mode 115200 whatever is stored.
  const LineSettings line = LineSettingsFor(settings_);
  view_.ShowPortSettings(SettingText(settings_.ComPortNr), settings_.Mode == InterfaceMode::Fixed
                                                               ? std::to_string(line.baud)
                                                               : SettingText(settings_.Baudrate));
}

void MainLogic::LoadFileClicked() {
  if (updating() || quitAfter_) return;  // the tables belong to the running update
  std::error_code ec;
  const std::filesystem::path current = PathFromUtf8(UpdFileName_);
  // The error_code overload makes a missing or inaccessible path yield false instead of throwing.
  const bool isFile = !UpdFileName_.empty() && std::filesystem::is_regular_file(current, ec);
  const std::string folder = isFile ? Utf8FromPath(current.parent_path()) : Utf8FromPath(AppPath_);
  // A cancel keeps the file in use and reads it again.
  if (const auto chosen = view_.ChooseUpdateFile(folder, isFile ? UpdFileName_ : std::string()))
    UpdFileName_ = *chosen;
  // Empty only when no file was set before and the dialog was cancelled.
  if (UpdFileName_.empty()) {
    view_.ShowFile(" --- ", "- - -", "", "");
    return;
  }
  ReadAndShowFile();
}

void MainLogic::CheckClicked() {
  if (updating() || quitAfter_) return;
  const std::string& title = T(Tx::CheckTitle);
  if (UpdFileName_.empty()) {
    view_.ShowReport(title, T(Tx::CheckNoFile, {Utf8FromPath(AppPath_)}));
    return;
  }
  view_.ShowReport(title, CheckReport(CheckPackageFile(UpdFileName_, AppPath_)));
}

void MainLogic::ProbeClicked() {
  if (updating() || quitAfter_) return;
  RunOrder order;
  order.AppPath = AppPath_;
  order.ComPortNr = settings_.ComPortNr;
  order.line = LineSettingsFor(settings_);
  order.probe = true;
  if (!runner_.Start(std::move(order))) return;
  probing_ = true;
  // Saved so that ProbeEnded returns to Idle or Ended; a probe does not lift the focus lock left
  // by an ended update.
  beforeProbe_ = state_;
  state_ = RunState::Running;
  OfferNow();
}

void MainLogic::OptionsClicked() {
  if (updating() || quitAfter_) return;  // a new port under a running update
  view_.ShowOptions();
}

OptionValues MainLogic::OptionsOpened() {
  optionsOpen_ = true;
  OfferNow();
  // Sets the lock first, so "Start Update" is offered as off while the dialog shows.
  return {settings_.Baudrate, settings_.Mode, SettingText(settings_.ComPortNr)};
}

std::optional<OptionValues> MainLogic::OptionsActivated(bool fromOwnWindow) {
  // Called even when nothing is returned, so the lock holds on every activation.
  const OptionValues values = OptionsOpened();
  // Back from another program (where the user may have looked up the
  // port's name), what he typed stays.
  if (!fromOwnWindow) return std::nullopt;
  return values;
}

void MainLogic::OptionsAccepted(const OptionValues& values) {
  if (values.baud > 0) settings_.Baudrate = values.baud;  // 0: no rate chosen, keep the stored one
  settings_.Mode = values.mode;
  // The typed port text is stored as it is; nothing here checks it.
  settings_.ComPortNr = values.port;
  ShowPortSettings();
  OptionsClosed();
}

void MainLogic::OptionsClosed() {
  optionsOpen_ = false;
  OfferNow();
}

void MainLogic::UseLines(LineMaker lines) {
  // Silently ignored while a run is in progress, so that run keeps its clock and port.
  if (!updating()) runner_.UseLines(std::move(lines));
}

void MainLogic::StartClicked() {
  if (updating() || quitAfter_ || optionsOpen_) return;
  Start();
}

void MainLogic::StartKey() {
  // After an update the key that closed its box, or one pressed by habit,
  // must not start the next: the user brings the focus to the button first.
  if (state_ == RunState::Ended) return;
  StartClicked();
}

void MainLogic::StartFocused() {
  if (state_ != RunState::Ended) return;
  state_ = RunState::Idle;
  OfferNow();
}

void MainLogic::Start() {
  packageProblemShown_ = false;
  RunOrder order;
  order.UpdFileName = UpdFileName_;
  order.AppPath = AppPath_;
  order.ComPortNr = settings_.ComPortNr;
  order.line = LineSettingsFor(settings_);
  order.logFile = LogPath();
  order.wallTime = wallTime_();
  order.recordFolder = SettingsFolder(AppPath_);
  // When the runner refuses, the state, the display and the previous results stay as they were.
  if (!runner_.Start(std::move(order))) return;
  state_ = RunState::Running;
  // Cleared before ResetDisplay and ShowTimeNow, so the time display starts from zero elapsed.
  result_ = UpdateResult{};
  error_ = RunReport{};
  progress_ = RunProgress{};
  progressAt_ = now_();
  ResetDisplay();
  ShowTimeNow();
  OfferNow();
}

void MainLogic::QuitClicked() {
  switch (state_) {
    case RunState::Idle:
    case RunState::Ended:
      WriteSettingsAndClose();
      EndProgram();
      return;
    case RunState::Running:
      if (probing_) {
        // The check changes nothing: no question, it just stops.
        QuitAnswered(true);
        return;
      }
      // A second quit while the question is open asks nothing more.
      if (questionOpen_) return;
      questionOpen_ = true;
      view_.AskQuit({T(Tx::QuitTitle), T(Tx::QuitText), T(Tx::QuitStop), T(Tx::QuitGoOn)});
      return;
    case RunState::Stopping:
      return;  // it ends at its next wait, and the program with it
  }
}

void MainLogic::QuitAnswered(bool stop) {
  if (!questionOpen_ && !probing_) return;  // the update ended meanwhile: nothing is left to decide
  questionOpen_ = false;
  // "No" only clears the question; the update goes on.
  if (!stop || state_ != RunState::Running) return;
  // The settings are written now, but the program ends only when the runner's End report reaches
  // Ended or ProbeEnded with quitAfter_ set.
  state_ = RunState::Stopping;
  quitAfter_ = true;
  WriteSettingsAndClose();
  runner_.RequestStop();
  OfferNow();
}

void MainLogic::EndProgram() {
  programEnded_ = true;
  view_.EndProgram();
}

void MainLogic::WriteSettingsAndClose() {
  WriteSettingsMakingFolder(settings_, SettingsFolder(AppPath_));
  view_.CloseOptions();
}

std::optional<std::string> MainLogic::SessionEndRefusal() const {
  // Refuses only while a run is in progress, in either the Running or the Stopping state.
  if (!updating()) return std::nullopt;
  return T(Tx::SessionEndRefusal);
}

void MainLogic::SessionEnding() {
  if (programEnded_) return;  // it ends already, the settings written
  sessionEnding_ = true;
  if (updating()) {
    runner_.RequestStop();
    // Blocks until the run has finished, then drains its reports; because sessionEnding_ is set,
    // Ended and ProbeEnded show no boxes.
    runner_.Wait();
    OnReports();
  }
  if (questionOpen_) {
    questionOpen_ = false;
    view_.CloseQuestion();
  }
  WriteSettingsAndClose();
  EndProgram();
}

void MainLogic::Tick() {
  // A probe's runs leave the time display alone.
  if (updating() && !probing_) ShowTimeNow();
}

void MainLogic::OnReports() {
  for (RunReport& r : runner_.Take()) {
    // The check of the line leaves the last update's display alone.
    if (!probing_) {
      // Every report kind, not only Percent, carries the progress, so the time and step displays
      // follow each report.
      progress_ = r.progress;
      progressAt_ = now_();
    }
    switch (r.kind) {
      case RunReport::Kind::Status:
        view_.ShowStatus(r.text);
        break;
      case RunReport::Kind::Percent:
        view_.ShowProgress(r.percent);
        break;
      case RunReport::Kind::Serial:
        view_.ShowSerialNumber(r.text);
        break;
      case RunReport::Kind::Error:
        // Kept for the error box that Ended builds; reset at each Start, so a failure without an
        // Error report shows empty fields.
        error_ = std::move(r);
        break;
      case RunReport::Kind::End:
        if (probing_)
          ProbeEnded(r);
        else
          Ended(r.result);
        // End is the last report of a run, so the loop stops here and the time display is left to
        // Ended.
        return;  // the last of its run
    }
    ShowStepNow();
  }
  if (updating() && !probing_) ShowTimeNow();
}

void MainLogic::Ended(const UpdateResult& result) {
  result_ = result;
  state_ = RunState::Ended;
  if (questionOpen_) {
    // Nothing is left to cut off: the question goes, the result shows.
    questionOpen_ = false;
    view_.CloseQuestion();
  }
  // The code stays in the status line after the box has gone.
  if (result.end == UpdateEnd::Failed)
    view_.ShowStatus(T(Tx::UpdateFailedCode, {std::to_string(result.code)}));
  ShowTimeNow();
  ShowStepNow();
  OfferNow();
  // No boxes and no separate program end: SessionEnding ends the program itself after this
  // returns.
  if (sessionEnding_) return;
  if (quitAfter_) {
    EndProgram();
    return;
  }
  if (result.end == UpdateEnd::Failed)
    view_.ShowError({T(Tx::ErrorBoxTitle), ErrorBoxBody(error_.code, error_.prompt, error_.reason, error_.advice),
                     T(Tx::ErrorBoxLog, {Utf8FromPath(LogPath())})});
}

void MainLogic::ProbeEnded(const RunReport& end) {
  probing_ = false;
  state_ = beforeProbe_;
  OfferNow();
  if (sessionEnding_) return;
  if (quitAfter_) {
    EndProgram();
    return;
  }
  // A probe that brought no findings ends without a report box.
  if (!end.probe) return;
  std::string text;
  for (const std::string& line : ProbeReport(*end.probe, SettingText(settings_.ComPortNr), LineSettingsFor(settings_),
                                             AdviceFor::Window))
    text += line + "\n";
  view_.ShowReport(T(Tx::ProbeTitle), text);
}

void MainLogic::ShowTimeNow() {
  // Clamped at zero in case the clock set through SetClock goes back. Example: elapsed 30 s and
  // left 90 s, the report came 4.2 s ago: passed shows 34.2 s and left shows ceil(85.8) = 86 s.
  const double since = std::max(0.0, now_() - progressAt_);
  std::string text = T(Tx::TimePassed, {ClockText(progress_.elapsed + (updating() ? since : 0))});
  if (updating() && progress_.left)
    text += T(Tx::TimeLeft, {ClockText(std::ceil(std::max(0.0, *progress_.left - since)))});
  view_.ShowTime(text);
}

void MainLogic::ShowStepNow() {
  std::string text;
  // Example: step 3 of 7 on a cut-off run gives the StepOf text for 3 and 7, then ": " and the
  // cut-off text; with no step count, only the cut-off text is shown.
  if (progress_.step > 0 && progress_.steps > 0)
    text = T(Tx::StepOf, {std::to_string(progress_.step), std::to_string(progress_.steps)});
  if (state_ == RunState::Ended && result_.end == UpdateEnd::CutOff)
    text += (text.empty() ? "" : ": ") + T(Tx::StepCutOff);
  view_.ShowStep(text);
}

}  // namespace ve2
