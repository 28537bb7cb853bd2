#include "app/runner.h"

#include <cstdlib>
#include <utility>

#include "app/advice.h"
#include "app/packagecheck.h"
#include "app/progressplan.h"
#include "app/texts.h"
#include "app/unfinished.h"
#include "app/updatelog.h"
#include "loconet/comport.h"
#include "session/session.h"

namespace ve2 {
namespace {


RunReport Report(RunReport::Kind kind, std::string text = {}) {
  RunReport r;
  r.kind = kind;
  r.text = std::move(text);
  return r;
}

// What the update shows, turned into reports on the runner's thread; the
// plan follows the steps and the pace.
class ReportingView : public UpdateView {
 public:
  ReportingView(Clock& clock, double start, ProgressPlan& plan, std::function<void(RunReport)> push)
      : clock_(clock), start_(start), plan_(plan), push_(std::move(push)) {}

  void ShowStatus(const std::string& text) override {
    plan_.Status(clock_.Now(), text);
    // The first step that changes the device: from here on it may be left
    // in its boot loaders.
    if (changing_ && text == T(Tx::StepEnter)) std::exchange(changing_, nullptr)();
    Push(Report(RunReport::Kind::Status, text));
  }
  void ShowProgress(int percent) override {
    // A transfer reports each block; the window needs each new percent.
    if (percent == percent_) return;
    percent_ = percent;
    plan_.Progress(clock_.Now(), percent);
    RunReport r = Report(RunReport::Kind::Percent);
    r.percent = percent;
    Push(std::move(r));
  }
  void ShowSerialNumber(const std::string& text) override {
    plan_.SerialKnown(std::strtod(text.c_str(), nullptr) - kSerialBase);
    Push(Report(RunReport::Kind::Serial, text));
  }
  void ShowUpdateError(int32_t code, const std::string& prompt, const std::string& reason) override {
    RunReport r = Report(RunReport::Kind::Error);
    r.code = code;
    r.prompt = prompt;
    r.reason = reason;
    if (advice_) r.advice = advice_(code, reason);
    Push(std::move(r));
  }
  void SetUpdateButtonEnabled(bool) override {}  // the window's state follows the reports

  void SetAdvice(std::function<std::string(int32_t, const std::string&)> advice) { advice_ = std::move(advice); }
  // Called once, when the update puts the device into update mode.
  void OnChanging(std::function<void()> changing) { changing_ = std::move(changing); }

  RunProgress Now() const {
    const double now = clock_.Now();
    return {plan_.StepNumber(), plan_.StepCount(), now - start_, plan_.Left(now)};
  }

 private:
  void Push(RunReport r) {
    r.progress = Now();
    push_(std::move(r));
  }

  Clock& clock_;
  double start_;
  ProgressPlan& plan_;
  std::function<void(RunReport)> push_;
  std::function<std::string(int32_t, const std::string&)> advice_;
  std::function<void()> changing_;
  int percent_ = -1;
};

}  // namespace

Runner::Runner(LineMaker lines, std::function<void()> notify) : lines_(std::move(lines)), notify_(std::move(notify)) {}

Runner::~Runner() {
  RequestStop();
  Join();
}

void Runner::UseLines(LineMaker lines) {
  std::lock_guard lock(mu_);
  if (!busy_) lines_ = std::move(lines);
}

bool Runner::Start(RunOrder order) {
  {
    std::lock_guard lock(mu_);
    if (busy_) return false;
  }
  Join();  // the last run's thread, done but for its last steps
  std::lock_guard lock(mu_);
  busy_ = running_ = true;
  stop_ = false;
  thread_ = std::thread([this, order = std::move(order)]() mutable { Run(std::move(order)); });
  return true;
}

void Runner::RequestStop() {
  std::lock_guard lock(mu_);
  if (!running_) return;
  stop_ = true;
  if (clock_) {
    clock_->RequestStop();
    clock_->Wake();
  }
}

std::vector<RunReport> Runner::Take() {
  std::vector<RunReport> taken;
  std::lock_guard lock(mu_);
  taken.swap(reports_);
  for (const RunReport& r : taken)
    if (r.kind == RunReport::Kind::End) busy_ = false;
  return taken;
}

bool Runner::Busy() const {
  std::lock_guard lock(mu_);
  return busy_;
}

void Runner::Wait() {
  std::unique_lock lock(mu_);
  ended_.wait(lock, [this] { return !running_; });
}

void Runner::Join() {
  if (thread_.joinable()) thread_.join();
}

void Runner::Push(RunReport report) {
  const bool end = report.kind == RunReport::Kind::End;
  bool first;
  {
    std::lock_guard lock(mu_);
    first = reports_.empty();
    reports_.push_back(std::move(report));
    if (end) running_ = false;
  }
  if (end) ended_.notify_all();
  // One wake for reports that pile up before the taker comes.
  if (first && notify_) notify_();
}

void Runner::Run(RunOrder order) {
  std::unique_ptr<Line> line = lines_();
  Clock& clock = line->clock();
  {
    std::lock_guard lock(mu_);
    clock_ = &clock;
    if (stop_)
      clock.RequestStop();
    else
      clock.ClearStop();
  }
  const double start = clock.Now();
  UpdateResult result;
  std::optional<ProbeResult> probe;
  RunProgress last;
  {
    ProgressPlan plan;
    if (!order.probe && !order.UpdFileName.empty()) {
      // The package's size for the plan; the update checks it again.
      const PackageCheck check = CheckPackageFile(order.UpdFileName, order.AppPath);
      if (check.updCode == 0) plan.Begin(start, check);
    }
    ReportingView reporting(clock, start, plan, [this](RunReport r) { Push(std::move(r)); });

    std::optional<UpdateLog> log;
    std::optional<LoggedView> logged;
    if (!order.logFile.empty()) {
      log.emplace(order.logFile);
      // A log that cannot be written leaves the update as it is.
      if (BeginRun(*log, order.wallTime, start, order.UpdFileName, SettingText(order.ComPortNr), order.line.baud,
                   order.line.rtscts))
        logged.emplace(reporting, *log, [&clock] { return clock.Now(); });
      else
        log.reset();
    }
    Session s(clock, line->port(), logged ? static_cast<UpdateView&>(*logged) : reporting);
    s.AppPath = order.AppPath;
    s.UpdFileName = order.UpdFileName;
    // What to do after an error, from what the line showed until then.
    auto advice = [&s, who = order.adviceFor](int32_t code, const std::string& reason) {
      return UpdateAdvice(code, reason, s.link.seen, who);
    };
    reporting.SetAdvice(advice);
    if (logged) logged->SetAdvice(advice);
    const bool record = !order.probe && !order.recordFolder.empty();
    if (record)
      reporting.OnChanging([&order] {
        MarkUpdateBegun(order.recordFolder, order.wallTime.empty() ? LocalTimeText() : order.wallTime,
                        order.UpdFileName);
      });
    if (log || order.trace) {
      s.link.Trace = [&](bool sent, const uint8_t* bytes, size_t size) {
        const double now = clock.Now();
        if (log) log->Message(now, sent, bytes, size);
        if (order.trace) order.trace((now - start) * 1000, sent, bytes, size);
      };
    }
    line->SetNotice([&](const std::string& text) {
      const double now = clock.Now();
      if (log) log->Notice(now, text);
      if (order.notice) order.notice((now - start) * 1000, text);
    });

    // Stopped before it began: the port is not even opened.
    if (clock.StopRequested()) {
      result.end = UpdateEnd::CutOff;
    } else if (order.probe) {
      probe = ProbeLine(s, order.ComPortNr, order.line);
      result.end = clock.StopRequested() ? UpdateEnd::CutOff
                   : probe->Answered()   ? UpdateEnd::Done
                                         : UpdateEnd::Failed;
      result.seen = probe->seen;
    } else {
      result = Update_But_Click(s, order.ComPortNr, order.line);
    }

    line->SetNotice(nullptr);
    // The run reaches its end: nothing is left unfinished that it does not say.
    if (record) MarkUpdateEnded(order.recordFolder);
    if (log) {
      if (result.end == UpdateEnd::Done) log->End(DoneText(result.minutes));
      if (result.end == UpdateEnd::CutOff) log->End(T(Tx::LogCutOff));
    }
    last = reporting.Now();
  }
  {
    std::lock_guard lock(mu_);
    clock_ = nullptr;
  }
  line.reset();  // the port and clock go on the thread that made them
  RunReport end = Report(RunReport::Kind::End);
  end.result = result;
  end.probe = probe;
  end.progress = last;
  Push(std::move(end));
}

}  // namespace ve2
