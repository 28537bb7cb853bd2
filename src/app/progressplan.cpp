#include "app/progressplan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/texts.h"
#include "updatefile/numbers.h"

namespace ve2 {
namespace {

// The steps are told by the status texts that begin them, in the run's
// language; the data-flash files and the SO rows by the head of theirs.
std::string FlashHead() { return T(Tx::StepFlash, {""}); }
std::string SoHead() { return T(Tx::StepSo, {""}); }

// An SO written and read back: two 15-byte messages, the acknowledgement
// (4 bytes) and the value (15 bytes), each after its gap.
double SoPairSeconds() { return (15 + 4 + 15 + 15) * 10 / 16457.0 + 2 * 0.0012; }

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

bool IsStepKey(const std::string& key) {
  for (Tx id : {Tx::StepTestSpu, Tx::StepEnter, Tx::StepSerial, Tx::StepSpu, Tx::StepKpu, Tx::StepSpuRestart,
                Tx::StepSerialSo, Tx::StepKpuRestart})
    if (key == T(id)) return true;
  if (key == SoHead()) return true;
  return StartsWith(key, FlashHead());
}

// A percentage on the device display for each whole percent the records
// pass: its position and its text.
double PercentMessages(int64_t records) { return 2 * static_cast<double>(std::min<int64_t>(records, 100)); }
// The title and first percentage, and the closing text.
constexpr double kDisplayBefore = 5, kDisplayAfter = 3;

PlanStep Step(std::string key, double before, double messages, double after, bool transfer = false) {
  PlanStep step;
  step.key = std::move(key);
  step.before = before;
  step.messages = messages;
  step.after = after;
  step.transfer = transfer;
  return step;
}

// A firmware image's transfer: the data records' blocks, the erased block
// loaded once and written to each fill record, the final block.
PlanStep ImageStep(std::string key, double before, const ImageFacts& f) {
  const double E = ExchangeSeconds();
  const int64_t records = int64_t{f.dataCount} + f.fillCount;
  const double fill = (16.0 + f.fillRead) * E;
  const double tail = (kBlockExchanges + kDisplayAfter) * E;
  const double all = (static_cast<double>(f.exchanges) + kDisplayBefore + PercentMessages(records)) * E;
  PlanStep step = Step(std::move(key), before + kDisplayBefore * E, std::max(0.0, all - tail - kDisplayBefore * E),
                       kPauseAfterImage, true);
  step.fill = std::min(fill, step.messages);
  step.dataShare = records > 0 ? static_cast<double>(f.dataCount) / static_cast<double>(records) : 1;
  step.tail = tail;
  return step;
}

// The seconds that pass before a step's status shows, at the end of the
// step before it: the SPU's exit with its boot-mode watch, the KPU's exit.
double LeadIn(const PlanStep& step) {
  if (step.key == T(Tx::StepSpuRestart)) return kBootModeEndSeconds + 2 * ExchangeSeconds();
  if (step.key == T(Tx::StepKpuRestart)) return ExchangeSeconds();
  return 0;
}

}  // namespace

std::string StepKey(const std::string& status) { return StartsWith(status, SoHead()) ? SoHead() : status; }

double MessageShare(const PlanStep& step, int percent) {
  const double x = std::clamp(percent / 100.0 - step.ahead, 0.0, 1.0);
  if (step.messages <= 0) return x;
  if (step.fill <= 0 || step.dataShare >= 1) return x;
  const double data = step.messages - step.fill;
  const double done = x <= step.dataShare ? data * x / step.dataShare
                                          : data + step.fill * (x - step.dataShare) / (1 - step.dataShare);
  return done / step.messages;
}

void ProgressPlan::AddPass(bool withImages) {
  for (const PlanStep& step : pass_)
    if (withImages || !step.transfer) steps_.push_back(step);
}

void ProgressPlan::Begin(double now, const PackageCheck& check) {
  *this = ProgressPlan();
  begun_ = true;
  start_ = now;
  stepStart_ = now;
  const double E = ExchangeSeconds();
  std::optional<PlanStep> spu;
  for (const SpuRowFacts& row : check.spu) {
    spuRows_.push_back(ImageStep(T(Tx::StepSpu), kPauseBeforeImage, row.image));
    spuBounds_.emplace_back(row.low, row.high);
    if (!spu || spuRows_.back().messages > spu->messages) spu = spuRows_.back();
  }
  // A pass: what every pass does, and the images while their processor
  // has not restarted.
  pass_.push_back(Step(T(Tx::StepTestSpu), kBootModeTestSeconds, 0, 0));
  pass_.push_back(Step(T(Tx::StepEnter), kEnterSeconds, 4 * E, 0));
  pass_.push_back(Step(T(Tx::StepSerial), 0, 2 * E, 0));
  if (spu) pass_.push_back(*spu);
  if (check.kpu) pass_.push_back(ImageStep(T(Tx::StepKpu), kEnterSeconds + kPauseBeforeImage + 2 * E, *check.kpu));
  const size_t flashAt = pass_.size();
  pass_.push_back(Step(T(Tx::StepSpuRestart), kSpuRestartSeconds, 0, 0));
  if (!check.spu.empty()) pass_.push_back(Step(T(Tx::StepSerialSo), 0, 2 * SoPairSeconds(), 0));
  pass_.push_back(Step(T(Tx::StepKpuRestart), kKpuRestartSeconds, 0, 0));

  steps_.assign(pass_.begin(), pass_.begin() + static_cast<long>(flashAt));
  // The data flash and the SO list come once per update, in the first pass.
  for (size_t n = 0; n < check.flh.size(); ++n) {
    const FlhRowFacts& row = check.flh[n];
    const std::string key = T(Tx::StepFlash, {NumberText(static_cast<double>(n + 1))});
    if (row.skipped) {
      steps_.push_back(Step(key, 0, 0, 0));
    } else {
      steps_.push_back(Step(key, kPauseBeforeFlash + kDisplayBefore * E,
                            (static_cast<double>(kPageExchanges) * row.count + PercentMessages(row.count)) * E,
                            kDisplayAfter * E, true));
      steps_.back().ahead = row.count > 0 ? 1.0 / row.count : 0;
    }
  }
  steps_.insert(steps_.end(), pass_.begin() + static_cast<long>(flashAt), pass_.end());
  if (!check.so.empty())
    steps_.push_back(Step(SoHead(), 0, static_cast<double>(check.so.size()) * SoPairSeconds(), 0));
}

void ProgressPlan::SerialKnown(double offset) {
  for (size_t n = 0; n < spuBounds_.size(); ++n) {
    if (spuBounds_[n].first <= offset && offset <= spuBounds_[n].second) {
      for (PlanStep& step : steps_)
        if (step.key == T(Tx::StepSpu)) step = spuRows_[n];
      for (PlanStep& step : pass_)
        if (step.key == T(Tx::StepSpu)) step = spuRows_[n];
      return;
    }
  }
}

void ProgressPlan::Status(double now, const std::string& text) {
  if (!begun_) return;
  const std::string key = StepKey(text);
  if (!IsStepKey(key)) return;  // the result line
  if (current_ >= 0 && steps_[static_cast<size_t>(current_)].key == key && key == SoHead()) return;  // the next SO row
  // The running transfer's pace joins that of the earlier ones.
  doneTaken_ += runTaken_;
  doneNominal_ += runNominal_;
  runTaken_ = runNominal_ = 0;

  auto find = [&] {
    for (size_t j = static_cast<size_t>(current_ + 1); j < steps_.size(); ++j)
      if (steps_[j].key == key) return static_cast<long>(j);
    return -1L;
  };
  long j = find();
  if (j < 0 && !pass_.empty() && key == pass_.front().key) {
    // A processor did not restart: another pass, with the images again
    // (those that are not written again drop out as the pass goes by).
    steps_.resize(static_cast<size_t>(current_ + 1));
    AddPass(true);
    j = find();
  }
  if (j < 0) {
    j = current_ + 1;
    steps_.insert(steps_.begin() + j, Step(key, 0, 0, 0));
  }
  // Steps between the last and this one did not come (a skipped row).
  steps_.erase(steps_.begin() + (current_ + 1), steps_.begin() + j);
  current_ = current_ + 1;
  stepStart_ = now;
  percent_ = -1;
}

void ProgressPlan::Progress(double now, int percent) {
  if (current_ < 0) return;
  const PlanStep& step = steps_[static_cast<size_t>(current_)];
  if (!step.transfer) return;
  if (percent_ < 0) {
    // The first percentage comes as the messages begin.
    percent_ = percent;
    percentAt_ = now;
    runStart_ = now;
    runStartPercent_ = percent;
    return;
  }
  percent_ = percent;
  percentAt_ = now;
  runTaken_ = now - runStart_;
  runNominal_ = step.messages * (MessageShare(step, percent) - MessageShare(step, runStartPercent_));
}

double ProgressPlan::Pace() const {
  const double nominal = doneNominal_ + runNominal_;
  const double taken = doneTaken_ + runTaken_;
  // Too few messages yet to tell the pace from chance.
  if (nominal < 0.5) return 1.0;
  return std::clamp(taken / nominal, 0.01, 100.0);
}

double ProgressPlan::StepLeft(const PlanStep& step, double tail, double now) const {
  const double pace = Pace();
  // tail: the step's closing pause and the lead-in of the next, which pass
  // before the next status shows.
  if (step.transfer && percent_ >= 0)
    return std::max(0.0, (step.messages * (1 - MessageShare(step, percent_)) + step.tail) * pace + tail -
                             (now - percentAt_));
  return std::max(0.0, step.before + (step.messages + step.tail) * pace + tail - (now - stepStart_));
}

std::optional<double> ProgressPlan::Left(double now) const {
  if (!begun_) return std::nullopt;
  const double pace = Pace();
  double left = 0;
  const size_t first = current_ < 0 ? 0 : static_cast<size_t>(current_);
  for (size_t j = first; j < steps_.size(); ++j) {
    const PlanStep& step = steps_[j];
    const double lead = j + 1 < steps_.size() ? LeadIn(steps_[j + 1]) : 0;
    if (static_cast<long>(j) == current_)
      left += StepLeft(step, step.after + lead, now);
    else
      left += step.before + (step.messages + step.tail) * pace + step.after + lead;
  }
  return left;
}

std::string ClockText(double seconds) {
  const long total = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(seconds) : 0;
  const long h = total / 3600, m = total / 60 % 60, s = total % 60;
  char text[32];
  if (h > 0)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", h, m, s);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", m, s);
  return text;
}

}  // namespace ve2
