// How far an update has come, beyond the running step's own bar: "Schritt
// n von m" and the time still to go. The plan lists the steps this package
// holds, each with its messages and its fixed waits; the steps are told by
// the status texts the update shows, and the pace of the messages is
// measured on the transfers as they run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/packagecheck.h"

namespace ve2 {

// Seconds that the device takes on its own, beside the messages: the
// boot-mode watches, the entry into the boot loaders, the restarts.
inline constexpr double kBootModeTestSeconds = 2.0;
inline constexpr double kBootModeEndSeconds = 2.0;
inline constexpr double kEnterSeconds = 0.15;
inline constexpr double kSpuRestartSeconds = 1.0;
inline constexpr double kKpuRestartSeconds = 2.5;

struct PlanStep {
  std::string key;      // the status text that begins it; the SO list by its head
  double before = 0;    // fixed seconds at its start (pause, handshake)
  double messages = 0;  // seconds of messages at the LocoNet pace, while its bar moves
  double after = 0;     // fixed seconds at its end (pause)
  bool transfer = false;  // its bar tells how far it is
  // A firmware image: its bar counts records, data records first, each
  // with a block of messages, then fill records, each with one. Seconds of
  // the fill records' messages, and the data records' share of the count.
  double fill = 0;
  double dataShare = 1;
  double tail = 0;  // seconds of messages after the bar's 100 % (the final block, the closing text)
  // The bar's lead over the messages: a data-flash page shows its share
  // before it is sent.
  double ahead = 0;
};

// The share of a step's messages that its bar at `percent` stands for.
double MessageShare(const PlanStep& step, int percent);

class ProgressPlan {
 public:
  // The steps of the package's update at `now`; the SPU image is counted
  // at its largest row until the serial number chooses one.
  void Begin(double now, const PackageCheck& check);
  // The device's serial number less 1200000000: its SPU row.
  void SerialKnown(double offset);
  void Status(double now, const std::string& text);
  void Progress(double now, int percent);

  // 1-based; 0 before the first step.
  int StepNumber() const { return current_ + 1; }
  int StepCount() const { return static_cast<int>(steps_.size()); }
  double Elapsed(double now) const { return begun_ ? now - start_ : 0; }
  // Seconds still to go: the rest of the running step and every step after
  // it, messages at the pace so far, waits as they are. None before Begin.
  std::optional<double> Left(double now) const;
  // Seconds a message takes now against the LocoNet pace (1: as on the wire).
  double Pace() const;

  const std::vector<PlanStep>& steps() const { return steps_; }

 private:
  double StepLeft(const PlanStep& step, double tail, double now) const;
  void AddPass(bool withImages);

  std::vector<PlanStep> steps_;
  std::vector<PlanStep> pass_;  // the steps that a repeated pass brings
  std::vector<PlanStep> spuRows_;  // each SPU row's image
  std::vector<std::pair<double, double>> spuBounds_;
  int current_ = -1;
  double start_ = 0;
  double stepStart_ = 0;
  int percent_ = -1;        // of the running transfer; -1: none yet
  double percentAt_ = 0;
  double runStart_ = 0;  // the running transfer's first percentage and its time
  int runStartPercent_ = 0;
  // Messages of the transfers so far: seconds taken against seconds at
  // the LocoNet pace.
  double doneTaken_ = 0, doneNominal_ = 0;
  double runTaken_ = 0, runNominal_ = 0;  // of the running transfer
  bool begun_ = false;
};

// The status texts that begin steps: the SO list shows "Schreibe SO n" for
// each row, which is one step.
std::string StepKey(const std::string& status);

// A time passed or left as a person reads it: "m:ss", from an hour on
// "h:mm:ss"; whole seconds, rounded down, never below 0:00 (nor for a
// time unknown).
std::string ClockText(double seconds);

}  // namespace ve2
