// A whole update with the real programs: ve2upd-cli against ve2sim on a
// pseudo-terminal. Prints one table: the time per exchange beside a bare
// POSIX loop on the same kind of terminal, the fixed waits apart, the run
// against the timed LocoNet wire, the CPU of a silent restart watch and of
// the transfers, and the peak memory for a small and a large package.
//
// An exchange is one message, its echo and its answer. Exchange time and
// fixed waits are told apart in the program's --trace: a gap between two
// messages sent that is longer than kWaitGap is a wait of the sequence
// (a pause, a restart watch, the device's announcement), anything shorter
// is the exchange that began it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

constexpr double kWaitGap = 0.045;                 // seconds between two sends: above it, a fixed wait
constexpr double kWireByte = 10.0 / 16457;         // one byte on LocoNet
constexpr double kWireGap = 0.0012;                // before the device may answer
constexpr const char* kKpuWatchText = "Warte auf KPU Neustart";

// Goals.
constexpr double kGoalExchangeRatio = 1.3;    // program / bare loop, time per exchange
constexpr double kGoalWireRatio = 1.01;       // transfer time / wire time
constexpr double kGoalWatchCpu = 1.0;         // % of one core
constexpr double kGoalRssMb = 20.0;

// The programs run; --sim and --cli name others, e.g. an older build.
std::string g_sim = VE2SIM_PATH;
std::string g_cli = VE2CLI_PATH;

double Now() {
  static const Steady::time_point origin = Steady::now();
  return std::chrono::duration<double>(Steady::now() - origin).count();
}

// Lines from a pipe, with a limit on how long one may take.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // False at the end of the stream or after `timeout` seconds without a line.
  bool Next(std::string& line, double timeout) {
    const double until = Now() + timeout;
    for (;;) {
      const size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
      }
      const double left = until - Now();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) {
        if (buf_.empty()) return false;
        line.swap(buf_);
        buf_.clear();
        return true;
      }
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buf_;
};

// Starts a program with its standard output on a pipe (returned in `out`)
// and its standard error on errFd (-1: this program's).
pid_t Spawn(const std::vector<std::string>& args, int& out, int errFd = -1) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    if (errFd >= 0) dup2(errFd, 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  out = fds[0];
  return pid;
}

// Runs a program to its end; true when it exits with 0.
bool RunQuietly(const std::vector<std::string>& args) {
  int out = -1;
  const pid_t pid = Spawn(args, out);
  if (pid < 0) return false;
  char buf[4096];
  while (read(out, buf, sizeof buf) > 0) {
  }
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// CPU seconds of a running process, all its threads, from the scheduler's
// nanosecond counts.
double ProcessCpu(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  double sum = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(tasks + "/" + e->d_name + "/schedstat");
    double ns = 0;
    if (f >> ns) sum += ns * 1e-9;
  }
  closedir(dir);
  return sum;
}

// The simulated device; stops with SIGTERM, after which --report is written.
struct Sim {
  pid_t pid = -1;
  int out = -1;
  std::string port;

  bool Start(std::vector<std::string> args) {
    args.insert(args.begin(), g_sim);
    pid = Spawn(args, out);
    if (pid < 0) return false;
    LineReader lines(out);
    return lines.Next(port, 5.0) && !port.empty();
  }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out);
    pid = -1;
  }
  ~Sim() { Stop(); }
};

// A message of the trace: milliseconds since the program's start.
struct TraceMsg {
  double ms = 0;
  bool sent = false;
  size_t size = 0;
};

std::vector<TraceMsg> ReadTrace(const std::string& path) {
  std::vector<TraceMsg> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    TraceMsg m;
    std::string dir;
    if (!(in >> m.ms >> dir) || (dir != ">" && dir != "<")) continue;
    m.sent = dir == ">";
    std::string hex;
    while (in >> hex) ++m.size;
    out.push_back(m);
  }
  return out;
}

struct OutLine {
  double at;   // bench clock
  double cpu;  // the program's CPU seconds when the line came
  std::string text;
};

struct CliRun {
  bool ok = false;
  int exitCode = -1;
  double wall = 0;
  double cpu = 0;     // user + system, whole run
  long maxRssKb = 0;
  double started = 0; // bench clock
  std::vector<OutLine> lines;
  std::vector<TraceMsg> trace;
};

CliRun RunCli(const std::string& dir, const std::string& port, const std::string& traceFile) {
  CliRun run;
  std::vector<std::string> args = {g_cli, "--dir", dir, "--port", port};
  int errFd = -1;
  if (!traceFile.empty()) {
    args.push_back("--trace");
    errFd = open(traceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  int out = -1;
  run.started = Now();
  const pid_t pid = Spawn(args, out, errFd);
  if (errFd >= 0) close(errFd);
  if (pid < 0) return run;
  LineReader reader(out);
  std::string text;
  while (reader.Next(text, 600)) {
    const double at = Now();
    run.lines.push_back({at, ProcessCpu(pid), text});
  }
  close(out);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  run.wall = Now() - run.started;
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpu = sec(ru.ru_utime) + sec(ru.ru_stime);
  run.maxRssKb = ru.ru_maxrss;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.ok = run.exitCode == 0;
  if (!traceFile.empty()) run.trace = ReadTrace(traceFile);
  return run;
}

// The first output line that starts with `text` at or after index `from`.
int FindLine(const CliRun& run, const std::string& text, size_t from = 0) {
  for (size_t i = from; i < run.lines.size(); ++i)
    if (run.lines[i].text.rfind(text, 0) == 0) return static_cast<int>(i);
  return -1;
}

// The trace cut into exchange time and fixed waits.
struct Split {
  long exchanges = 0;
  double exchangeSeconds = 0;
  std::vector<double> waits;  // seconds, in order; the first is the time before the first send
  double waitSeconds = 0;
  double wireSeconds = 0;     // the wire time of the exchanges counted (bytes received + answer gap)
  double updateSeconds = 0;   // start to the last message
  std::vector<double> gaps;   // each exchange, seconds
  std::vector<double> excess; // each exchange less its wire time, seconds
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

Split SplitTrace(const std::vector<TraceMsg>& trace) {
  Split s;
  std::vector<size_t> sends;
  for (size_t i = 0; i < trace.size(); ++i)
    if (trace[i].sent) sends.push_back(i);
  if (sends.empty()) return s;
  s.waits.push_back(trace[sends.front()].ms / 1000);
  for (size_t k = 0; k + 1 < sends.size(); ++k) {
    const double gap = (trace[sends[k + 1]].ms - trace[sends[k]].ms) / 1000;
    if (gap > kWaitGap) {
      s.waits.push_back(gap);
      continue;
    }
    ++s.exchanges;
    s.exchangeSeconds += gap;
    size_t received = 0;
    for (size_t i = sends[k] + 1; i < sends[k + 1]; ++i) received += trace[i].size;
    const double wire = static_cast<double>(received) * kWireByte + kWireGap;
    s.wireSeconds += wire;
    s.gaps.push_back(gap);
    s.excess.push_back(gap - wire);
  }
  for (double w : s.waits) s.waitSeconds += w;
  s.updateSeconds = trace.back().ms / 1000;
  return s;
}

// The bare loop: 31-byte messages to ve2sim, each read back with its echo
// and a 4-byte answer, with nothing of the program in between.
struct Bare {
  long exchanges = 0;
  double seconds = 0;
  std::vector<double> each;
  double PerExchange() const { return exchanges ? seconds / static_cast<double>(exchanges) : 0; }
};

bool ReadExactly(int fd, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
    const ssize_t r = read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

Bare BareLoop(double seconds) {
  Bare bare;
  Sim sim;
  if (!sim.Start({"--kpu-in-boot", "--echo-delay", "0", "--answer-delay", "0"})) return bare;
  const int fd = open(sim.port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return bare;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B115200);
  t.c_cflag |= CLOCAL | CREAD;
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIOFLUSH);
  // A KPU data message for unit 0 (command numbers 4, 2, 0), all data 0.
  uint8_t msg[31] = {0xED, 0x1F, 0x08, 0x5A, 0x4B, 0x70, 0, 0, 0, 0, 0x70, 0, 0, 0, 0, 0x40,
                     0,    0,    0,    0,    0x20, 0,    0, 0, 0, 0x00, 0, 0, 0, 0, 0xFF};
  for (int i = 0; i < 30; ++i) msg[30] ^= msg[i];
  uint8_t back[35];
  const double start = Now();
  while (Now() - start < seconds) {
    const double t = Now();
    if (write(fd, msg, sizeof msg) != sizeof msg || !ReadExactly(fd, back, sizeof back) ||
        back[31] != 0xB4 || back[33] != 0x7F) {
      std::printf("  bare loop stalled after %ld exchanges\n", bare.exchanges);
      break;
    }
    ++bare.exchanges;
    bare.each.push_back(Now() - t);
  }
  bare.seconds = Now() - start;
  close(fd);
  return bare;
}

std::string MakePackage(const std::string& root, const std::string& name, int kpu, int spu, int pages) {
  const std::string dir = root + "/" + name;
  if (!RunQuietly({g_sim, "--make-sample", dir, "--serial", "1234", "--kpu-blocks", std::to_string(kpu),
                   "--spu-blocks", std::to_string(spu), "--pages", std::to_string(pages)}))
    std::printf("  cannot write the package %s\n", dir.c_str());
  return dir;
}

// One update against ve2sim; the report is compared with the package.
struct Update {
  CliRun cli;
  bool deviceOk = false;
  double wireSecondsSim = 0;  // from ve2sim's report, with --wire
};

Update RunUpdate(const std::string& pkg, const std::string& scratch, const std::string& tag,
                 std::vector<std::string> simArgs, bool trace) {
  Update u;
  const std::string report = scratch + "/" + tag + ".report";
  simArgs.insert(simArgs.end(), {"--serial", "1234", "--report", report});
  Sim sim;
  if (!sim.Start(simArgs)) {
    std::printf("  ve2sim (%s) did not start\n", g_sim.c_str());
    return u;
  }
  u.cli = RunCli(pkg, sim.port, trace ? scratch + "/" + tag + ".trace" : "");
  sim.Stop();
  u.deviceOk = RunQuietly({g_sim, "--compare", pkg, report});
  std::ifstream r(report);
  std::string key;
  while (r >> key)
    if (key == "wire-seconds") r >> u.wireSecondsSim;
  if (!u.cli.ok || !u.deviceOk)
    std::printf("  %s: ve2upd-cli exit %d, device %s\n", tag.c_str(), u.cli.exitCode,
                u.deviceOk ? "as expected" : "NOT as the package describes");
  return u;
}

const char* Verdict(bool pass) { return pass ? "PASS" : "MISS"; }

std::string Fmt(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

void Row(const std::string& what, const std::string& value, const std::string& goal = "",
         const char* verdict = "") {
  std::printf("| %-56s | %-32s | %-13s | %-4s |\n", what.c_str(), value.c_str(), goal.c_str(), verdict);
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false;
  int size = 1024;  // blocks of each image of the full update; pages twice that
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep") {
      keep = true;
    } else if (a == "--size" && i + 1 < argc) {
      size = std::atoi(argv[++i]);
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--sim" && i + 1 < argc) {
      g_sim = argv[++i];
    } else if (a == "--cli" && i + 1 < argc) {
      g_cli = argv[++i];
    } else {
      std::printf("usage: %s [--keep] [--size BLOCKS] [--only exchange|wire|watch] [--sim PATH] [--cli PATH]\n",
                  argv[0]);
      return 2;
    }
  }
  const bool doExchange = only.empty() || only == "exchange";
  const bool doWire = only.empty() || only == "wire";
  const bool doWatch = only.empty() || only == "watch";

  std::printf("$ %s\n(build: cmake --build <build dir> --target ve2bench_update)\n", argv[0]);
  char scratchTemplate[] = "/tmp/ve2bench_update.XXXXXX";
  if (!mkdtemp(scratchTemplate)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string scratch = scratchTemplate;
  const std::vector<std::string> noDelays = {"--echo-delay", "0", "--answer-delay", "0"};
  const std::string sizeText = std::to_string(size) + "+" + std::to_string(size) + " blocks, " +
                               std::to_string(2 * size) + " pages";

  Bare bare1, bare2;
  Update full, plain, wire, watch;
  if (doExchange) {
    const std::string big = MakePackage(scratch, "big", size, size, 2 * size);
    std::printf("Bare loop, 3 s ...\n");
    bare1 = BareLoop(3.0);
    std::printf("Full update, %s, no delays, with --trace ...\n", sizeText.c_str());
    full = RunUpdate(big, scratch, "full", noDelays, true);
    std::printf("The same without --trace ...\n");
    plain = RunUpdate(big, scratch, "plain", noDelays, false);
    std::printf("Bare loop, 3 s ...\n");
    bare2 = BareLoop(3.0);
  }
  if (doWire) {
    const std::string wirePkg = MakePackage(scratch, "wire", 8, 8, 16);
    std::printf("Update against the wire, 8+8 blocks, 16 pages ...\n");
    wire = RunUpdate(wirePkg, scratch, "wire", {"--wire"}, true);
  }
  if (doWatch) {
    const std::string small = MakePackage(scratch, "small", 64, 64, 128);
    std::printf("Update of 64+64 blocks, 128 pages, the first KPU restart not signed ...\n");
    std::vector<std::string> watchArgs = noDelays;
    watchArgs.insert(watchArgs.end(), {"--kpu-restart-failures", "1"});
    watch = RunUpdate(small, scratch, "watch", watchArgs, false);
  }

  // Time per exchange: with the trace, from its gaps; without it, the
  // same run's length less everything that is not an exchange in the
  // traced run (waits, start, end).
  const Split fs = SplitTrace(full.cli.trace);
  const double traced = fs.exchanges ? fs.exchangeSeconds / static_cast<double>(fs.exchanges) : 0;
  const double plainExchangeSeconds = plain.cli.wall - (full.cli.wall - fs.exchangeSeconds);
  const double program = fs.exchanges ? plainExchangeSeconds / static_cast<double>(fs.exchanges) : 0;
  Bare bare{bare1.exchanges + bare2.exchanges, bare1.seconds + bare2.seconds, bare1.each};
  bare.each.insert(bare.each.end(), bare2.each.begin(), bare2.each.end());
  const double tracedMedian = Median(fs.gaps), bareMedian = Median(bare.each);
  const double ratio = bare.PerExchange() > 0 ? program / bare.PerExchange() : 0;

  // CPU during the transfers: from the SPU image to the SPU's restart watch.
  double transferCpu = 0;
  long transferExchanges = 0;
  {
    const int a = FindLine(full.cli, "Update SPU");
    const int b = FindLine(full.cli, "Warte auf SPU Neustart");
    const int pa = FindLine(plain.cli, "Update SPU");
    const int pb = FindLine(plain.cli, "Warte auf SPU Neustart");
    if (a >= 0 && b > a && pa >= 0 && pb > pa) {
      transferCpu = plain.cli.lines[pb].cpu - plain.cli.lines[pa].cpu;
      // The trace counts from about the program's first line.
      const double origin = full.cli.lines.front().at;
      const double from = (full.cli.lines[a].at - origin) * 1000, to = (full.cli.lines[b].at - origin) * 1000;
      for (const TraceMsg& m : full.cli.trace)
        if (m.sent && m.ms >= from && m.ms <= to) ++transferExchanges;
    }
  }

  // CPU of the silent KPU restart watch: from its line to the next.
  double watchCpu = -1, watchWall = 0;
  {
    const int a = FindLine(watch.cli, kKpuWatchText);
    if (a >= 0 && a + 1 < static_cast<int>(watch.cli.lines.size())) {
      const OutLine& x = watch.cli.lines[a];
      const OutLine& y = watch.cli.lines[a + 1];
      watchWall = y.at - x.at;
      watchCpu = 100 * (y.cpu - x.cpu) / watchWall;
    }
  }

  const Split ws = SplitTrace(wire.cli.trace);
  const double wireRatio = ws.wireSeconds > 0 ? ws.exchangeSeconds / ws.wireSeconds : 0;
  const double bigMb = plain.cli.maxRssKb / 1024.0, smallMb = watch.cli.maxRssKb / 1024.0;
  auto done = [](const Update& u) { return u.cli.ok && u.deviceOk ? "done, device as expected" : "FAILED"; };

  std::printf("\n");
  Row("Figure", "Value", "Goal", "");
  std::printf("|%s|%s|%s|%s|\n", std::string(58, '-').c_str(), std::string(34, '-').c_str(),
              std::string(15, '-').c_str(), std::string(6, '-').c_str());
  if (doExchange) {
    Row("Full update, " + sizeText + ", no delays", std::string(done(full)) + ", " + done(plain));
    Row("  exchanges (message, echo, answer)", std::to_string(fs.exchanges));
    Row("  program: time per exchange", Fmt("%.1f us", program * 1e6) + Fmt(" (%.0f /s)", program > 0 ? 1 / program : 0));
    Row("  program with --trace: time per exchange",
        Fmt("%.1f us", traced * 1e6) + Fmt(" (%.0f /s)", traced > 0 ? 1 / traced : 0));
    Row("  bare loop, 31 + 31 + 4 bytes: time per exchange",
        Fmt("%.1f us", bare.PerExchange() * 1e6) +
            Fmt(" (%.0f /s)", bare.PerExchange() > 0 ? 1 / bare.PerExchange() : 0));
    Row("    bare loop before / after the updates",
        Fmt("%.1f", bare1.PerExchange() * 1e6) + Fmt(" / %.1f us", bare2.PerExchange() * 1e6));
    Row("  program / bare loop", Fmt("%.2f x", ratio), "<= 1.30 x",
        Verdict(ratio > 0 && ratio <= kGoalExchangeRatio));
    Row("  medians: program with --trace / bare loop",
        Fmt("%.1f", tracedMedian * 1e6) + Fmt(" / %.1f us", bareMedian * 1e6) +
            Fmt(" = %.2f x", bareMedian > 0 ? tracedMedian / bareMedian : 0),
        "(less noise)");
    Row("  time in exchanges, without / with --trace",
        Fmt("%.2f", plainExchangeSeconds) + Fmt(" / %.2f s", fs.exchangeSeconds));
    Row("  fixed waits (pauses, restart watches, announcements)",
        Fmt("%.2f s in ", fs.waitSeconds) + std::to_string(fs.waits.size()));
    std::string list;
    for (size_t i = 0; i < fs.waits.size(); ++i) list += (i ? " " : "") + Fmt("%.2f", fs.waits[i]);
    Row("    each, s", list);
    Row("  whole run, without / with --trace", Fmt("%.2f", plain.cli.wall) + Fmt(" / %.2f s", full.cli.wall));
    Row("  CPU during the transfers, per 1000 exchanges",
        Fmt("%.3f s", transferExchanges ? 1000 * transferCpu / static_cast<double>(transferExchanges) : 0) +
            Fmt(" (%.2f s / ", transferCpu) + std::to_string(transferExchanges) + ")");
    Row("  CPU of the whole run", Fmt("%.2f s", plain.cli.cpu));
    Row("  peak resident set", Fmt("%.1f MB", bigMb), "< 20 MB",
        Verdict(bigMb > 0 && bigMb < kGoalRssMb));
  }
  if (doWire) {
    Row("Against the wire (--wire), 8+8 blocks, 16 pages", done(wire));
    Row("  exchanges", std::to_string(ws.exchanges));
    Row("  transfer time (sum of the exchanges)", Fmt("%.3f s", ws.exchangeSeconds));
    Row("  wire time of those exchanges", Fmt("%.3f s", ws.wireSeconds));
    Row("  transfer / wire", Fmt("%.4f", wireRatio), "<= 1.01",
        Verdict(wireRatio > 0 && wireRatio <= kGoalWireRatio));
    const double medianExcess = Median(ws.excess);
    const double medianRatio =
        ws.wireSeconds > 0 ? (ws.wireSeconds + medianExcess * static_cast<double>(ws.exchanges)) / ws.wireSeconds : 0;
    Row("  beyond the wire per exchange: mean / median",
        Fmt("%.0f", ws.exchanges ? 1e6 * (ws.exchangeSeconds - ws.wireSeconds) / static_cast<double>(ws.exchanges) : 0) +
            Fmt(" / %.0f us", medianExcess * 1e6));
    Row("  transfer / wire with the median exchange", Fmt("%.4f", medianRatio), "(less noise)");
    Row("  ve2sim wire-seconds, whole run", Fmt("%.3f s", wire.wireSecondsSim));
  }
  if (doWatch) {
    Row("64+64 blocks, 128 pages, first KPU restart not signed", done(watch));
    Row("  silent KPU restart watch: CPU of ve2upd-cli",
        Fmt("%.3f %% of a core", watchCpu) + Fmt(" over %.1f s", watchWall), "< 1 %",
        Verdict(watchCpu >= 0 && watchCpu < kGoalWatchCpu));
    Row("  peak resident set", Fmt("%.1f MB", smallMb), "< 20 MB", Verdict(smallMb > 0 && smallMb < kGoalRssMb));
  }
  if (doExchange && doWatch)
    Row("Peak resident set, " + std::to_string(size) + " / 64 blocks", Fmt("%.2f", bigMb / smallMb), "flat (< 1.25)",
        Verdict(bigMb > 0 && smallMb > 0 && bigMb < smallMb * 1.25));
  std::printf("\nA gap above %.0f ms between two messages sent counts as a fixed wait. The wire run uses a\n"
              "small package: at about 22 ms per exchange the full one would take over half an hour.\n",
              kWaitGap * 1000);
  if (keep) {
    std::printf("Packages, traces and reports kept in %s\n", scratch.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  return 0;
}
