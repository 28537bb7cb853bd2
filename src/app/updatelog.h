// The log file of the updates (VE2_Upd.log, or ve2upd-cli --log FILE),
// written as things happen, so that a killed program leaves its run up to
// the last step begun. Earlier runs stay, newest last; each run starts with
// a line of its date and time, then the program, the update file and the
// port used; every step as it begins, one line per transfer, what a
// LocoNet-over-TCP server says, and the end. At an error, the code, the
// reason and the last messages before it. A run holds at most about 64 KB;
// the oldest whole runs go when the file would grow beyond its limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/appendfile.h"
#include "session/view.h"

namespace ve2 {

inline constexpr const char* kLogFileName = "VE2_Upd.log";
inline constexpr size_t kLogLimit = 1000000;    // bytes of the whole file
inline constexpr size_t kRunLimit = 64 * 1024;  // bytes of one run
inline constexpr size_t kLastMessages = 50;     // kept for an error
// The start of every run's first line.
inline constexpr const char* kLogRunMark = "==== ";

// "2026-12-13 03:51:07", the local wall time.
std::string LocalTimeText();

// Drops whole runs, oldest first, from old (the file's text) until old and
// next together fit limit; the newest run stays even when it alone is larger.
std::string TrimRuns(const std::string& old, size_t nextSize, size_t limit);

class UpdateLog;

// A run's first lines: date and time, program, update file, port and line.
// False, with the reason, when the log cannot be written.
bool BeginRun(UpdateLog& log, const std::string& when, double start, const std::string& file,
              const std::string& port, int32_t baud, bool rtscts, std::string* why = nullptr);

class UpdateLog {
 public:
  explicit UpdateLog(std::filesystem::path file, size_t limit = kLogLimit, size_t runLimit = kRunLimit);

  const std::filesystem::path& file() const { return file_; }
  // A new run. A regular file first gives up its oldest whole runs so that
  // this one fits (through a temporary file beside it, renamed over it);
  // anything else (a terminal, a pipe) is only written. start: the clock's
  // seconds at which the run's milliseconds begin. False, with the reason,
  // when the file cannot be written.
  bool Begin(const std::string& when, double start, std::string* why = nullptr);
  void Line(const std::string& text);
  void Step(double now, const std::string& text);
  // Every message: kept among the last ones for an error, and counted.
  void Message(double now, bool sent, const uint8_t* bytes, size_t size);
  void Notice(double now, const std::string& text);
  // A transfer that went through: its step, what it wrote and its time.
  void Transfer(double now, const std::string& step, int32_t written);
  // The messages kept before an error; synced.
  void LastMessages();
  // The run's end line, synced. Later calls of the same run do nothing.
  // False when the file could not be written.
  bool End(const std::string& end);
  bool Ended() const { return ended_; }

 private:
  std::string Stamp(double now) const;
  // Written at once while the run has room; true when written.
  bool Put(const std::string& line, bool always = false);

  std::filesystem::path file_;
  size_t limit_, runLimit_;
  AppendFile out_;
  double start_ = 0;
  double stepStart_ = 0;
  long stepMessages_ = 0;
  size_t written_ = 0;  // bytes of this run
  bool full_ = false;   // the run had no more room for lines
  bool ok_ = true;
  bool ended_ = true;
  std::deque<std::string> last_;
};

// Passes everything on to inner and writes the steps and the error into
// the log: the step texts as they begin, each transfer's summary, the
// error's code, lines and reason with the last messages before it.
class LoggedView : public UpdateView {
 public:
  LoggedView(UpdateView& inner, UpdateLog& log, std::function<double()> now)
      : inner_(inner), log_(log), now_(std::move(now)) {}
  void ShowStatus(const std::string& text) override;
  void ShowProgress(int percent) override { inner_.ShowProgress(percent); }
  void ShowSerialNumber(const std::string& text) override;
  void ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) override;
  void SetUpdateButtonEnabled(bool enabled) override { inner_.SetUpdateButtonEnabled(enabled); }
  void TransferDone(int32_t written) override;
  // What to do after an error, from its code and reason; written before
  // the end line.
  void SetAdvice(std::function<std::string(int32_t code, const std::string& reason)> advice) {
    advice_ = std::move(advice);
  }

 private:
  UpdateView& inner_;
  UpdateLog& log_;
  std::function<double()> now_;
  std::string serial_;
  std::string step_;
  std::function<std::string(int32_t, const std::string&)> advice_;
};

// The end line of a run that failed: "Fehler CODE: line|line|line", then
// the reason after " | " when there is one.
std::string FailedEndText(int32_t code, const std::string& prompt, const std::string& reason);

}  // namespace ve2
