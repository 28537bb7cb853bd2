// What the headless program shows: the window's texts as lines, and the
// progress as a bar on a terminal or as a line per tenth elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/updatesequence.h"
#include "session/view.h"

namespace ve2::cli {

// Seconds still to go at percent p and time t, at the pace since the bar
// stood at p0 at time t0; nothing while there is no pace to go by.
std::optional<double> SecondsLeft(int p0, double t0, int p, double t);

// "[=========           ]  45%  0:12 vergangen, noch ca. 0:15".
std::string ProgressLine(int percent, double elapsed, std::optional<double> left);

// "Fehler beim Update (CODE)" and the lines of the prompt, which the
// update joins with carriage returns.
std::vector<std::string> ErrorLines(int32_t code, const std::string& prompt);

class CliView : public UpdateView {
 public:
  // terminal: redraw one bar in place; otherwise write a progress line at
  // each new tenth. now: seconds on a monotonic clock.
  CliView(std::ostream& out, bool terminal, std::function<double()> now);

  void ShowStatus(const std::string& text) override;
  void ShowProgress(int percent) override;
  void ShowSerialNumber(const std::string& text) override;
  void ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) override;
  void SetUpdateButtonEnabled(bool) override {}

  // A line of its own; a bar being drawn is finished first.
  void Line(const std::string& text);
  // Finishes the bar's line, if one is open, with its latest state.
  void EndBar();

 private:
  void Draw(int percent, double t);
  void ResetBar();

  std::ostream& out_;
  bool terminal_;
  std::function<double()> now_;
  std::string serial_;

  // The bar of the transfer under way.
  bool started_ = false;      // a percentage came since the last reset
  int p0_ = 0;                // the first percentage and its time
  double t0_ = 0;
  int percent_ = 0;           // the latest percentage
  bool drawn_ = false;        // terminal: the line holds the bar
  int drawnPercent_ = -1;
  double drawnAt_ = 0;
  size_t drawnWidth_ = 0;
  int tenth_ = 0;             // not a terminal: the last tenth written
};

}  // namespace ve2::cli
