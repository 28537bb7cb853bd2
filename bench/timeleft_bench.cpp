// The time left, as the window shows it, against the time that really
// remained: a whole update of the sample package (or a larger one) through
// the runner with the Qt line, against ve2sim on a pseudo-terminal with the
// LocoNet wire's timing, in real time.
//
//   cmake --build build --target ve2bench_timeleft && build/bench/ve2bench_timeleft [--kpu-blocks N] [--pages N]
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/runner.h"
#include "platform/qt/qtline.h"
#include "sim/samplepackage.h"

namespace {

using namespace ve2;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Seen {
  double at;  // seconds since the start, when the report came
  std::optional<double> left;
  int step = 0, steps = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  sim::SampleOptions sample;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--kpu-blocks") sample.kpuBlocks = std::atoi(argv[i + 1]);
    if (a == "--pages") sample.pages = std::atoi(argv[i + 1]);
  }
  namespace fs = std::filesystem;
  const fs::path scratch = fs::temp_directory_path() / ("ve2timeleft." + std::to_string(QCoreApplication::applicationPid()));
  std::string error;
  if (!sim::MakeSample(scratch, sample, error)) {
    std::fprintf(stderr, "sample: %s\n", error.c_str());
    return 1;
  }
  QProcess sim;
  sim.start(QStringLiteral(VE2SIM_PATH), {"--serial", "1234", "--wire"});
  if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
    std::fprintf(stderr, "ve2sim did not start\n");
    return 1;
  }
  const std::string port = QString::fromLocal8Bit(sim.readLine()).trimmed().toStdString();

  std::printf("Time left against the truth: %d KPU blocks, %d SPU blocks, %d pages, ve2sim --wire, real time\n",
              sample.kpuBlocks, sample.spuBlocks, sample.pages);
  std::fflush(stdout);
  std::vector<Seen> seen;
  bool ended = false;
  UpdateResult result;
  double start = 0;
  Runner runner(MakeQtLine, [] {});
  RunOrder order;
  order.UpdFileName = (scratch / sim::kSampleUpdateFile).string();
  order.AppPath = scratch;
  order.ComPortNr = port;
  start = Seconds();
  runner.Start(order);
  while (!ended) {
    // The window takes the reports as they come; here, every few milliseconds.
    QThread::msleep(5);
    for (const RunReport& r : runner.Take()) {
      seen.push_back({Seconds() - start, r.progress.left, r.progress.step, r.progress.steps});
      if (r.kind == RunReport::Kind::End) {
        ended = true;
        result = r.result;
      }
    }
  }
  const double total = seen.back().at;
  sim.terminate();
  sim.waitForFinished(3000);
  fs::remove_all(scratch);
  if (result.end != UpdateEnd::Done) {
    std::printf("the update did not complete (%d)\n", result.code);
    return 1;
  }

  // What the window shows at t: the last report's time left, counted down
  // since it came.
  std::printf("\n| Share of the run | At      | Shown left | Truth    | Error   | Step     |\n");
  std::printf("|------------------|---------|------------|----------|---------|----------|\n");
  double worst = 0;
  for (int percent : {10, 25, 50, 75, 90}) {
    const double t = total * percent / 100.0;
    const Seen* last = nullptr;
    for (const Seen& s : seen)
      if (s.at <= t && s.left) last = &s;
    if (!last) continue;
    const double shown = std::max(0.0, *last->left - (t - last->at));
    const double truth = total - t;
    const double err = (shown - truth) / truth * 100;
    worst = std::max(worst, std::abs(err));
    std::printf("| %15d%% | %6.1f s | %8.1f s | %6.1f s | %+6.1f%% | %2d von %-2d |\n", percent, t, shown, truth, err,
                last->step, last->steps);
  }
  // Every report from a tenth of the run on, as a check of the whole.
  double worstAll = 0;
  for (const Seen& s : seen)
    if (s.at >= total / 10 && s.left && total - s.at > 0.5)
      worstAll = std::max(worstAll, std::abs(*s.left - (total - s.at)) / (total - s.at) * 100);
  std::printf("\nwhole update %.1f s; largest error at the five points %.1f %%, at any report from 10 %% on %.1f %% "
              "(goal: within 25 %%)\n",
              total, worst, worstAll);
  return 0;
}
