// The log file of the updates (VE2_Upd.log, or ve2upd-cli --log FILE):
// earlier runs stay, newest last; each run starts with a line of its date
// and time, then the update file and port, every step as it begins, every
// message sent (">") or received ("<"), and the end. The oldest runs go
// once the file would grow beyond its limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "session/view.h"

namespace ve2 {

inline constexpr const char* kLogFileName = "VE2_Upd.log";
inline constexpr size_t kLogLimit = 1000000;  // bytes
// The start of every run's first line.
inline constexpr const char* kLogRunMark = "==== ";

// "2026-12-13 03:51:07", the local wall time.
std::string LocalTimeText();

// Drops whole runs, oldest first, from old (the file's text) until old and
// next together fit limit; the newest run stays even when it alone is larger.
std::string TrimRuns(const std::string& old, size_t nextSize, size_t limit);

class UpdateLog;

// A run's first lines: date and time, program, update file, port and line.
void BeginRun(UpdateLog& log, const std::string& when, double start, const std::string& file,
              const std::string& port, int32_t baud, bool rtscts);

class UpdateLog {
 public:
  explicit UpdateLog(std::filesystem::path file, size_t limit = kLogLimit);

  const std::filesystem::path& file() const { return file_; }
  // A new run: its first line with when, then the lines given. start:
  // the clock's seconds at which the milliseconds of the trace begin.
  void Begin(const std::string& when, double start);
  void Line(const std::string& text) { run_ += text + '\n'; }
  void Step(double now, const std::string& text);
  void Message(double now, bool sent, const uint8_t* bytes, size_t size);
  void Notice(double now, const std::string& text);
  // The run's end line; the run goes into the file at once, so the file is
  // whole while an error box names it. Later calls of the same run do
  // nothing. False when the file could not be written.
  bool End(const std::string& end);
  bool Ended() const { return ended_; }

 private:
  std::string Stamp(double now) const;

  std::filesystem::path file_;
  size_t limit_;
  std::string run_;
  double start_ = 0;
  bool ended_ = true;
};

// Passes everything on to inner and writes the steps and the error into
// the log: the step texts as they begin, the error's code, lines and reason.
class LoggedView : public UpdateView {
 public:
  LoggedView(UpdateView& inner, UpdateLog& log, std::function<double()> now)
      : inner_(inner), log_(log), now_(std::move(now)) {}
  void ShowStatus(const std::string& text) override;
  void ShowProgress(int percent) override { inner_.ShowProgress(percent); }
  void ShowSerialNumber(const std::string& text) override;
  void ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) override;
  void SetUpdateButtonEnabled(bool enabled) override { inner_.SetUpdateButtonEnabled(enabled); }

 private:
  UpdateView& inner_;
  UpdateLog& log_;
  std::function<double()> now_;
  std::string serial_;
};

// The end line of a run that failed: "Fehler CODE: line|line|line", then
// the reason after " | " when there is one.
std::string FailedEndText(int32_t code, const std::string& prompt, const std::string& reason);

}  // namespace ve2
