#include "app/progressplan.h"

#include <algorithm>

#include "updatefile/numbers.h"

namespace ve2 {
namespace {

constexpr const char* kTestStep = "Teste auf 'SPU im Bootloadermodus'";
constexpr const char* kEnterStep = "Gerät in Updatemodus versetzen";
constexpr const char* kSerialStep = "Seriennummer lesen";
constexpr const char* kSpuStep = "Update SPU";
constexpr const char* kKpuStep = "Update KPU";
constexpr const char* kFlashHead = "Lade Daten Flash ";
constexpr const char* kSpuWaitStep = "Warte auf SPU Neustart";
constexpr const char* kSerialSoStep = "Schreibe S0's";
constexpr const char* kKpuWaitStep = "Warte auf KPU Neustart";
constexpr const char* kSoHead = "Schreibe SO ";

// An SO message is 15 bytes, its answer 4.
double SoExchangeSeconds() { return (15 + 4) * 10 / 16457.0 + 0.0012; }

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

bool IsStepKey(const std::string& key) {
  for (const char* k : {kTestStep, kEnterStep, kSerialStep, kSpuStep, kKpuStep, kSpuWaitStep, kSerialSoStep,
                        kKpuWaitStep, kSoHead})
    if (key == k) return true;
  return StartsWith(key, kFlashHead);
}

// The title, the first percentage and the closing text on the device
// display, and a percentage for each whole percent the records pass.
double DisplayMessages(int64_t records) { return 8 + 2 * static_cast<double>(std::min<int64_t>(records, 100)); }

double ImageSeconds(const ImageFacts& f) {
  return (static_cast<double>(f.exchanges) + DisplayMessages(int64_t{f.dataCount} + f.fillCount)) * ExchangeSeconds();
}

PlanStep Step(std::string key, double before, double messages, double after, bool transfer = false) {
  return PlanStep{std::move(key), before, messages, after, transfer};
}

// The seconds that pass before a step's status shows, at the end of the
// step before it: the SPU's exit with its boot-mode watch, the KPU's exit.
double LeadIn(const PlanStep& step) {
  if (step.key == kSpuWaitStep) return kBootModeEndSeconds + 2 * ExchangeSeconds();
  if (step.key == kKpuWaitStep) return ExchangeSeconds();
  return 0;
}

}  // namespace

std::string StepKey(const std::string& status) { return StartsWith(status, kSoHead) ? kSoHead : status; }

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
  double spu = 0;
  for (const SpuRowFacts& row : check.spu) {
    spuRows_.push_back(ImageSeconds(row.image));
    spuBounds_.emplace_back(row.low, row.high);
    spu = std::max(spu, spuRows_.back());
  }
  // A pass: what every pass does, and the images while their processor
  // has not restarted.
  pass_.push_back(Step(kTestStep, kBootModeTestSeconds, 0, 0));
  pass_.push_back(Step(kEnterStep, kEnterSeconds, 4 * E, 0));
  pass_.push_back(Step(kSerialStep, 0, 2 * E, 0));
  if (!check.spu.empty()) pass_.push_back(Step(kSpuStep, kPauseBeforeImage, spu, kPauseAfterImage, true));
  if (check.kpu)
    pass_.push_back(Step(kKpuStep, kEnterSeconds + kPauseBeforeImage, 2 * E + ImageSeconds(*check.kpu),
                         kPauseAfterImage, true));
  const size_t flashAt = pass_.size();
  pass_.push_back(Step(kSpuWaitStep, kSpuRestartSeconds, 0, 0));
  if (!check.spu.empty()) pass_.push_back(Step(kSerialSoStep, 0, 4 * SoExchangeSeconds(), 0));
  pass_.push_back(Step(kKpuWaitStep, kKpuRestartSeconds, 0, 0));

  steps_.assign(pass_.begin(), pass_.begin() + static_cast<long>(flashAt));
  // The data flash and the SO list come once per update, in the first pass.
  for (size_t n = 0; n < check.flh.size(); ++n) {
    const FlhRowFacts& row = check.flh[n];
    const std::string key = kFlashHead + NumberText(static_cast<double>(n + 1));
    if (row.skipped)
      steps_.push_back(Step(key, 0, 0, 0));
    else
      steps_.push_back(Step(key, kPauseBeforeFlash,
                            (static_cast<double>(kPageExchanges) * row.count + DisplayMessages(row.count)) * E, 0,
                            true));
  }
  steps_.insert(steps_.end(), pass_.begin() + static_cast<long>(flashAt), pass_.end());
  if (!check.so.empty())
    steps_.push_back(Step(kSoHead, 0, 2 * static_cast<double>(check.so.size()) * SoExchangeSeconds(), 0));
}

void ProgressPlan::SerialKnown(double offset) {
  for (size_t n = 0; n < spuBounds_.size(); ++n) {
    if (spuBounds_[n].first <= offset && offset <= spuBounds_[n].second) {
      for (PlanStep& step : steps_)
        if (step.key == kSpuStep) step.messages = spuRows_[n];
      for (PlanStep& step : pass_)
        if (step.key == kSpuStep) step.messages = spuRows_[n];
      return;
    }
  }
}

void ProgressPlan::Status(double now, const std::string& text) {
  if (!begun_) return;
  const std::string key = StepKey(text);
  if (!IsStepKey(key)) return;  // the result line
  if (current_ >= 0 && steps_[static_cast<size_t>(current_)].key == key && key == kSoHead) return;  // the next SO row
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
  runNominal_ = step.messages * (percent - runStartPercent_) / 100.0;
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
    return std::max(0.0, step.messages * pace * (100 - percent_) / 100.0 + tail - (now - percentAt_));
  return std::max(0.0, step.before + step.messages * pace + tail - (now - stepStart_));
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
      left += step.before + step.messages * pace + step.after + lead;
  }
  return left;
}

}  // namespace ve2
