/*
 * Renders the update's reports on a console: status, serial and error texts go out as whole lines,
 * progress as a bar. On a terminal one bar is redrawn in place with carriage returns, at most
 * about ten times a second; elsewhere a line is written each time the percentage enters a new
 * tenth. A whole line first closes an open bar through EndBar, and a status or a falling
 * percentage starts a new bar with its own start point for the time estimate.
 */
#include "app/cli/cliview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/errortext.h"
#include "app/progressplan.h"
#include "app/texts.h"
#include "loconet/comport.h"

namespace ve2::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr double kRedrawGap = 0.1;  // seconds: about ten redraws a second at most

}  // namespace

std::optional<double> SecondsLeft(int p0, double t0, int p, double t) {
  if (p >= 100) return 0.0;
  if (p <= p0 || !(t > t0)) return std::nullopt;
  // Linear extrapolation: from 10% at t=0 to 40% at t=12 the pace is 0.4 seconds per percent, so
  // the 60 percent left give 24 seconds.
  return (t - t0) * (100 - p) / (p - p0);
}

std::string ProgressLine(int percent, double elapsed, std::optional<double> left) {
  const int shown = std::clamp(percent, 0, 100);
  // Integer division rounds down: 45% fills 13 of the 30 columns.
  const int filled = shown * kBarWidth / 100;
  std::string line = "[" + std::string(filled, '=') + std::string(kBarWidth - filled, ' ') + "]";
  char pct[16];
  std::snprintf(pct, sizeof pct, " %3d%%  ", shown);
  line += pct;
  line += T(Tx::TimePassed, {ClockText(elapsed)}) + T(Tx::TimeLeft, {left ? ClockText(*left) : std::string("-:--")});
  return line;
}

std::vector<std::string> ErrorLines(int32_t code, const std::string& prompt) {
  std::vector<std::string> lines{T(Tx::ErrorBoxTitle) + " (" + std::to_string(code) + ")"};
  size_t from = 0;
  for (;;) {
    const size_t cr = prompt.find('\r', from);
    lines.push_back(prompt.substr(from, cr == std::string::npos ? std::string::npos : cr - from));
    if (cr == std::string::npos) break;
    from = cr + 1;
  }
  return lines;
}

CliView::CliView(std::ostream& out, bool terminal, std::function<double()> now)
    : out_(out), terminal_(terminal), now_(std::move(now)) {}

void CliView::ShowStatus(const std::string& text) {
  Line(text);
  ResetBar();
}

void CliView::ShowProgress(int percent) {
  const double t = now_();
  // A transfer starts its bar at 0; a percentage below the last is the next one.
  if (started_ && percent < percent_) {
    EndBar();
    ResetBar();
  }
  if (!started_) {
    started_ = true;
    p0_ = percent;
    t0_ = t;
  }
  percent_ = percent;

  if (terminal_) {
    const bool first = !drawn_;
    // The first arrival at 100% is drawn even inside the redraw gap, so the bar does not end short
    // of full.
    const bool last = percent >= 100 && drawnPercent_ < 100;
    if (first || last || t - drawnAt_ >= kRedrawGap) Draw(percent, t);
    return;
  }
  // tenth_ starts at 0, so percentages below 10 write no line; 45 then gives tenth 4 and one line.
  const int tenth = std::clamp(percent, 0, 100) / 10;
  if (tenth > tenth_) {
    tenth_ = tenth;
    out_ << ProgressLine(percent, t - t0_, SecondsLeft(p0_, t0_, percent, t)) << '\n';
    out_.flush();
  }
}

void CliView::ShowSerialNumber(const std::string& text) {
  if (text == serial_) return;  // every pass reads it again
  serial_ = text;
  Line("ZR-Seriennr.: " + text);
}

void CliView::ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) {
  for (const std::string& line : ErrorLines(code, prompt)) Line(line);
  if (!reason.empty()) Line(reason);
}

void CliView::Line(const std::string& text) {
  EndBar();
  out_ << text << '\n';
  out_.flush();
}

void CliView::EndBar() {
  if (!drawn_) return;
  // A percentage that the redraw gap skipped is drawn before the line is closed.
  if (drawnPercent_ != percent_) Draw(percent_, now_());
  out_ << '\n';
  out_.flush();
  drawn_ = false;
  drawnPercent_ = -1;
  drawnWidth_ = 0;
}

void CliView::Draw(int percent, double t) {
  const std::string line = ProgressLine(percent, t - t0_, SecondsLeft(p0_, t0_, percent, t));
  out_ << '\r' << line;
  // Blanks over what a longer line before left standing.
  if (line.size() < drawnWidth_) out_ << std::string(drawnWidth_ - line.size(), ' ');
  out_.flush();
  drawn_ = true;
  drawnPercent_ = percent;
  drawnAt_ = t;
  // The width only grows, so the padding covers the widest line drawn since the last EndBar.
  drawnWidth_ = std::max(drawnWidth_, line.size());
}

void CliView::ResetBar() {
  started_ = false;
  percent_ = 0;
  tenth_ = 0;
}

}  // namespace ve2::cli
