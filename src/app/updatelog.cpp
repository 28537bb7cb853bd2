#include "app/updatelog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/trace.h"

namespace ve2 {

std::string LocalTimeText() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  // Only the window's thread and the headless program's one ask for it.
  if (const std::tm* local = std::localtime(&t)) tm = *local;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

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

UpdateLog::UpdateLog(std::filesystem::path file, size_t limit) : file_(std::move(file)), limit_(limit) {}

void UpdateLog::Begin(const std::string& when, double start) {
  run_ = std::string(kLogRunMark) + when + " ====\n";
  start_ = start;
  ended_ = false;
}

std::string UpdateLog::Stamp(double now) const {
  char head[32];
  std::snprintf(head, sizeof head, "%11.3f", (now - start_) * 1000.0);
  return head;
}

void UpdateLog::Step(double now, const std::string& text) { run_ += Stamp(now) + " Schritt: " + text + '\n'; }

void UpdateLog::Message(double now, bool sent, const uint8_t* bytes, size_t size) {
  run_ += TraceLine((now - start_) * 1000.0, sent, bytes, size);
  run_ += '\n';
}

void UpdateLog::Notice(double now, const std::string& text) { run_ += Stamp(now) + " ! " + text + '\n'; }

bool UpdateLog::End(const std::string& end) {
  if (ended_) return true;
  ended_ = true;
  run_ += "Ende: " + end + '\n';
  std::string old;
  {
    std::ifstream in(file_, std::ios::binary);
    if (in) old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  old = TrimRuns(old, run_.size(), limit_);
  if (!old.empty() && old.back() != '\n') old += '\n';
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  out << old << run_;
  run_.clear();
  run_.shrink_to_fit();
  return static_cast<bool>(out.flush());
}

void BeginRun(UpdateLog& log, const std::string& when, double start, const std::string& file,
              const std::string& port, int32_t baud, bool rtscts) {
  log.Begin(when, start);
  log.Line(std::string("VE2 Update ") + VE2_VERSION_TEXT);
  log.Line("Update-File: " + file);
  log.Line("ComPort: " + port);
  log.Line("Baudrate: " + std::to_string(baud) + (rtscts ? " RTS/CTS" : ""));
}

std::string FailedEndText(int32_t code, const std::string& prompt, const std::string& reason) {
  std::string line = prompt;
  for (char& c : line)
    if (c == '\r') c = '|';
  std::string text = "Fehler " + std::to_string(code) + ": " + line;
  if (!reason.empty()) text += " | " + reason;
  return text;
}

void LoggedView::ShowStatus(const std::string& text) {
  log_.Step(now_(), text);
  inner_.ShowStatus(text);
}

void LoggedView::ShowSerialNumber(const std::string& text) {
  if (text != serial_) log_.Line("ZR-Seriennr.: " + text);
  serial_ = text;
  inner_.ShowSerialNumber(text);
}

void LoggedView::ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) {
  // Nothing more goes over the line after a failure: the run is whole.
  log_.End(FailedEndText(code, prompt, reason));
  inner_.ShowUpdateError(code, prompt, reason);
}

}  // namespace ve2
