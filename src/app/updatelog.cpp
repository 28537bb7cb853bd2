/*
 * Appends each run to one log file. Begin trims the oldest runs so that the file plus one run's
 * room stays within the limit, then writes the run mark. Put holds each run to its own budget.
 * Message keeps only the last trace lines in memory, and LastMessages writes them out after an
 * error. End writes the end line once and closes the file. LoggedView sits in front of another
 * view: it logs each step, a changed serial number, each transfer and a failure, then passes the
 * call on.
 */
#include "app/updatelog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/texts.h"
#include "app/trace.h"
#include "platform/regularfile.h"

namespace ve2 {
namespace {

}  // namespace

std::string LocalTimeText() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  // Only the window's thread and the headless program's one ask for it.
  if (const std::tm* local = std::localtime(&t)) tm = *local;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Drops whole runs from the front until the rest plus nextSize fits. Each cut moves from to the
// next line that starts with the run mark. A mark at offset 0 has no newline before it, so the
// first run is always the first dropped. When no further mark is found, the result is empty and
// all old text goes.
std::string TrimRuns(const std::string& old, size_t nextSize, size_t limit) {
  size_t from = 0;
  while (from < old.size() && old.size() - from + nextSize > limit) {
    // The next run's first line; text before any mark (an older program's
    // log) counts as one run.
    size_t next = old.find(std::string("\n") + kLogRunMark, from);
    if (next == std::string::npos) return {};
    from = next + 1;
  }
  return old.substr(from);
}

UpdateLog::UpdateLog(std::filesystem::path file, size_t limit, size_t runLimit)
    : file_(std::move(file)), limit_(limit), runLimit_(runLimit) {}

bool UpdateLog::Begin(const std::string& when, double start, std::string* why) {
  out_.Close();
  start_ = stepStart_ = start;
  stepMessages_ = 0;
  written_ = 0;
  full_ = false;
  ended_ = false;
  last_.clear();
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  // A regular file keeps whole runs up to its limit: the oldest go, through
  // a temporary file renamed over it, so a crash leaves the old or the new.
  if (IsRegularFile(file_)) {
    const uintmax_t size = std::filesystem::file_size(file_, ec);
    // Trimming happens only when the file plus one run's room would pass the limit; the read is
    // capped at that sum.
    if (!ec && size + runLimit_ > limit_) {
      std::string old;
      if (ReadSmallFile(file_, size + runLimit_, old)) {
        std::string kept = TrimRuns(old, runLimit_, limit_);
        // The next run's mark must start a line, because TrimRuns finds runs by a newline followed
        // by the mark.
        if (!kept.empty() && kept.back() != '\n') kept += '\n';
        std::filesystem::path temp = file_;
        temp += ".new";
        {
          std::ofstream tmp(temp, std::ios::binary | std::ios::trunc);
          tmp << kept;
        }
        // If the rename fails, the temporary file is removed and the run is appended to the file
        // as it was.
        std::filesystem::rename(temp, file_, ec);
        if (ec) std::filesystem::remove(temp, ec);
      }
    }
  }
  std::string reason;
  ok_ = out_.Open(file_, reason);
  if (!ok_) {
    if (why) *why = reason;
    return false;
  }
  Put(std::string(kLogRunMark) + when + " ====\n", true);
  return true;
}

// Returns whether the line was written. Once any write fails, ok_ stays false. Example with
// runLimit_ 8000: a line that would bring written_ past 7000 sets full_ and writes the full note
// once. Later lines are then dropped, except lines sent with always.
bool UpdateLog::Put(const std::string& line, bool always) {
  if (ended_ || !out_.IsOpen()) return false;
  if (!always) {
    if (full_) return false;
    // An eighth of the run's room stays for the error's lines and the end.
    if (written_ + line.size() + runLimit_ / 8 > runLimit_) {
      full_ = true;
      const std::string note = T(Tx::LogFull) + "\n";
      written_ += note.size();
      ok_ = out_.Write(note) && ok_;
      return false;
    }
  }
  written_ += line.size();
  ok_ = out_.Write(line) && ok_;
  return true;
}

// Same width and precision as TraceLine's stamp, so the columns of both line up.
std::string UpdateLog::Stamp(double now) const {
  char head[32];
  std::snprintf(head, sizeof head, "%11.3f", (now - start_) * 1000.0);
  return head;
}

void UpdateLog::Line(const std::string& text) { Put(text + '\n'); }

void UpdateLog::Step(double now, const std::string& text) {
  stepStart_ = now;
  stepMessages_ = 0;
  Put(Stamp(now) + " " + T(Tx::LogStep, {text}) + '\n');
}

// Only sent messages count toward the step's total used by Transfer. Trace lines are kept in a
// window of kLastMessages and are not written here.
void UpdateLog::Message(double now, bool sent, const uint8_t* bytes, size_t size) {
  if (sent) ++stepMessages_;
  last_.push_back(TraceLine((now - start_) * 1000.0, sent, bytes, size));
  if (last_.size() > kLastMessages) last_.pop_front();
}

void UpdateLog::Notice(double now, const std::string& text) { Put(Stamp(now) + " ! " + text + '\n'); }

void UpdateLog::Transfer(double now, const std::string& step, int32_t written) {
  // The step counts pages when its text begins with the StepFlash text filled with an empty
  // argument; any other step counts blocks.
  const bool pages = step.rfind(T(Tx::StepFlash, {""}), 0) == 0;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", now - stepStart_);
  Put(Stamp(now) + " " +
      T(Tx::LogTransfer, {step, std::to_string(written), T(pages ? Tx::LogPages : Tx::LogBlocks),
                          std::to_string(stepMessages_), seconds}) +
      '\n');
}

void UpdateLog::LastMessages() {
  if (ended_ || last_.empty()) return;
  Put(T(Tx::LogLastMessages, {std::to_string(last_.size())}) + "\n", true);
  for (const std::string& line : last_) Put(line + '\n', true);
  last_.clear();
  out_.Sync();
}

bool UpdateLog::End(const std::string& end) {
  // A second End writes nothing. After End, Put refuses every line, so later calls to the log are
  // silent.
  if (ended_) return ok_;
  Put(T(Tx::LogEnd, {end}) + '\n', true);
  ended_ = true;
  out_.Sync();
  out_.Close();
  return ok_;
}

bool BeginRun(UpdateLog& log, const std::string& when, double start, const std::string& file,
              const std::string& port, int32_t baud, bool rtscts, std::string* why) {
  if (!log.Begin(when, start, why)) return false;
  log.Line(std::string("VE2 Update ") + VE2_VERSION_TEXT);
  log.Line(T(Tx::LogFile, {file}));
  log.Line(T(Tx::LogPort, {port}));
  log.Line(T(Tx::LogBaud, {std::to_string(baud), rtscts ? " RTS/CTS" : ""}));
  return true;
}

// A carriage return in the prompt becomes '|' so that the end stays on one log line; "A\rB"
// becomes "A|B".
std::string FailedEndText(int32_t code, const std::string& prompt, const std::string& reason) {
  std::string line = prompt;
  for (char& c : line)
    if (c == '\r') c = '|';
  std::string text = T(Tx::LogFailed, {std::to_string(code), line});
  if (!reason.empty()) text += " | " + reason;
  return text;
}

void LoggedView::ShowStatus(const std::string& text) {
  step_ = text;
  log_.Step(now_(), text);
  inner_.ShowStatus(text);
}

void LoggedView::ShowSerialNumber(const std::string& text) {
  // Only a change is logged; a repeated serial number is still passed on to the inner view.
  if (text != serial_) log_.Line(T(Tx::LogSerial, {text}));
  serial_ = text;
  inner_.ShowSerialNumber(text);
}

void LoggedView::TransferDone(int32_t written) {
  log_.Transfer(now_(), step_, written);
  inner_.TransferDone(written);
}

void LoggedView::ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) {
  // Nothing more goes over the line after a failure: the run is whole.
  log_.LastMessages();
  // An empty advice adds no line. End then closes the log before the inner view is told.
  if (advice_) {
    if (const std::string advice = advice_(code, reason); !advice.empty()) log_.Line(T(Tx::LogAdvice, {advice}));
  }
  log_.End(FailedEndText(code, prompt, reason));
  inner_.ShowUpdateError(code, prompt, reason);
}

}  // namespace ve2
