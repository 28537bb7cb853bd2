// The link on real pseudo-terminals: what an idle wait costs, how soon a
// wait ends after its answer arrives, and how many option exchanges per
// second the program manages against the simulated device compared with a
// bare read/write loop on the same pseudo-terminal, and over LocoNet over
// TCP against the same device.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "loconet/comport.h"
#include "loconet/options.h"
#include "platform/qt/anyport.h"
#include "platform/qt/eventloopclock.h"
#include "platform/qt/qtserialport.h"

namespace {

using namespace ve2;
using Steady = std::chrono::steady_clock;

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// A pseudo-terminal; the bench plays the far side on the master.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
};

// Reads exactly n bytes from fd; false on a quiet second or an error.
bool ReadExactly(int fd, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
    ssize_t r = read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Counts the yields of the clock it wraps.
class CountingClock : public Clock {
 public:
  explicit CountingClock(Clock& inner) : inner_(inner) {}
  double Now() override { return inner_.Now(); }
  void Yield(double deadline) override {
    ++yields;
    inner_.Yield(deadline);
  }
  void Wake() override { inner_.Wake(); }
  long yields = 0;

 private:
  Clock& inner_;
};

bool OpenOn(Link& link, const std::string& path) {
  int16_t err = 0;
  OpenComPort(link, path, err);
  if (err != 0) std::printf("  cannot open %s (%d)\n", path.c_str(), err);
  return err == 0;
}

// CPU share of one core while `run` takes `seconds` of wall time.
template <typename Run>
double CpuPercent(Run run, double* wall = nullptr) {
  const auto wall0 = Steady::now();
  const double cpu0 = CpuSeconds();
  run();
  const double cpu = CpuSeconds() - cpu0;
  const double w = Seconds(Steady::now() - wall0);
  if (wall) *wall = w;
  return 100 * cpu / w;
}

void IdleWait(int runs) {
  std::printf("\n1. Count wait on a silent line (2 s limit), %d runs\n", runs);
  Pty pty;
  QtSerialPort port;
  EventLoopClock real;
  CountingClock clock(real);
  Link link(clock, port);
  if (!OpenOn(link, pty.slave)) return;
  std::vector<double> shares;
  for (int i = 0; i < runs; ++i) {
    link.rx.RxSlot = 0;
    clock.yields = 0;
    bool answered = false;
    double wall = 0;
    shares.push_back(CpuPercent([&] { answered = CountWait(link); }, &wall));
    std::printf("  run %d: ended by %s after %.3f s, %ld yields (%.0f per s), CPU %.2f %%\n", i + 1,
                answered ? "an answer (?)" : "its limit", wall, clock.yields, clock.yields / wall, shares.back());
  }
  std::sort(shares.begin(), shares.end());
  std::printf("  CPU time, median of %d: %.2f %% of one core   (goal: under 3 %%)\n", runs, shares[shares.size() / 2]);
  // What waking once a millisecond costs on this machine with no Qt at all.
  const double floor = CpuPercent([] {
    const auto start = Steady::now();
    while (Seconds(Steady::now() - start) < 2.0) poll(nullptr, 0, 1);
  });
  std::printf("  for comparison, a bare 1 ms poll() loop for 2 s: %.2f %% of one core\n", floor);
}

void AnswerLatency(int exchanges) {
  std::printf("\n2. Answer arrival -> end of its wait, %d option writes; the answer is written 0.5..3 ms\n"
              "   after the echo, timed from just before that write to the return of WriteSO\n",
              exchanges);
  Pty pty;
  QtSerialPort port;
  EventLoopClock clock;
  Link link(clock, port);
  if (!OpenOn(link, pty.slave)) return;

  std::atomic<int64_t> answerAt{0};  // Steady ticks just before the answer's write
  std::thread device([&] {
    std::mt19937 random(7159);
    std::uniform_int_distribution<int> pause_us(500, 3000);
    uint8_t msg[15];
    const uint8_t ack[] = {0xB4, 0x6D, 0x7F, 0x59};
    for (int i = 0; i < exchanges; ++i) {
      if (!ReadExactly(pty.master, msg, sizeof msg)) return;
      if (write(pty.master, msg, sizeof msg) != sizeof msg) return;
      // Let the program settle into its wait before the answer comes.
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
      answerAt.store(Steady::now().time_since_epoch().count(), std::memory_order_release);
      if (write(pty.master, ack, sizeof ack) != sizeof ack) return;
    }
  });

  std::vector<double> micros;
  int failures = 0;
  for (int i = 0; i < exchanges; ++i) {
    int16_t err = 0;
    WriteSO(link, 214, static_cast<int16_t>(i & 0xFF), err);
    const auto end = Steady::now();
    if (err != 0) {
      ++failures;
      continue;
    }
    const Steady::time_point arrived{Steady::duration{answerAt.load(std::memory_order_acquire)}};
    micros.push_back(std::chrono::duration<double, std::micro>(end - arrived).count());
  }
  device.join();
  if (micros.empty()) {
    std::printf("  no exchange succeeded\n");
    return;
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  std::printf("  median %.0f us, 90 %% %.0f us, 99 %% %.0f us, worst %.0f us   (goal: median under 1000 us)\n",
              at(0.5), at(0.9), at(0.99), micros.back());
  if (failures) std::printf("  %d exchanges failed\n", failures);
}

// The simulated device program; its first output line is its port.
struct Sim {
  QProcess process;
  std::string path;
  explicit Sim(const QStringList& args) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(VE2SIM_PATH), args);
    if (!process.waitForStarted(5000)) return;
    while (!process.canReadLine())
      if (!process.waitForReadyRead(5000)) return;
    path = QString::fromLocal8Bit(process.readLine()).trimmed().toStdString();
  }
  ~Sim() {
    process.kill();
    process.waitForFinished(5000);
  }
};

void Report(const char* what, long exchanges, double seconds) {
  std::printf("  %-34s %7.0f exchanges/s  (%5.0f us each, %ld in %.1f s)\n", what, exchanges / seconds,
              1e6 * seconds / exchanges, exchanges, seconds);
}

void Throughput(const char* label, const char* device, const QStringList& args, double seconds) {
  std::printf("\n%s Option writes against ve2sim, %s, %.0f s each\n", label, device, seconds);
  Sim sim(args);
  if (sim.path.empty()) {
    std::printf("  ve2sim (%s) did not report its port\n", VE2SIM_PATH);
    return;
  }
  {
    AnyPort port;  // the serial port, or LocoNet over TCP for tcp:...
    EventLoopClock clock;
    Link link(clock, port);
    if (!OpenOn(link, sim.path)) return;
    long done = 0, failed = 0;
    const auto start = Steady::now();
    while (Seconds(Steady::now() - start) < seconds) {
      int16_t err = 0;
      WriteSO(link, 214, static_cast<int16_t>(done & 0xFF), err);
      if (err == 0) ++done;
      else ++failed;
    }
    Report("WriteSO through the program", done, Seconds(Steady::now() - start));
    if (failed) std::printf("  %ld exchanges failed\n", failed);
    port.Close();
  }
  if (sim.path.rfind("tcp:", 0) == 0) return;  // no terminal for the bare loop

  // The same bytes with plain POSIX calls: the limit of the pseudo-terminal
  // and the simulated device.
  int fd = open(sim.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::printf("  cannot open %s for the bare loop\n", sim.path.c_str());
    return;
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B115200);
  t.c_cflag |= CLOCAL | CREAD;
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIOFLUSH);
  // Write SO 214 = 5, as WriteSO sends it: 0xD6 goes out as 0x56 plus bit 0
  // of the high-bit byte.
  uint8_t request[15] = {0xED, 0x0F, 0x01, 0x5A, 0x52, 0x01, 0x01, 0x56, 0x00, 0x05, 0, 0, 0, 0, 0xFF};
  for (int i = 0; i < 14; ++i) request[14] ^= request[i];
  uint8_t reply[19];
  long done = 0;
  const auto start = Steady::now();
  while (Seconds(Steady::now() - start) < seconds) {
    if (write(fd, request, sizeof request) != sizeof request || !ReadExactly(fd, reply, sizeof reply)) {
      std::printf("  bare loop stalled after %ld exchanges\n", done);
      break;
    }
    ++done;
  }
  if (done) Report("bare POSIX write/poll/read", done, Seconds(Steady::now() - start));
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("$ %s\n", argv[0]);
  std::printf("(build: cmake --build <build dir> --target ve2bench_link)\n");
  IdleWait(3);
  AnswerLatency(200);
  Throughput("3a.", "its usual delays (echo 0.3 ms, answer 0.8 ms)", {}, 3.0);
  Throughput("3b.", "no delays", {"--echo-delay", "0", "--answer-delay", "0"}, 3.0);
  Throughput("4a.", "LocoNet over TCP on 127.0.0.1, its usual delays", {"--tcp", "0"}, 3.0);
  Throughput("4b.", "LocoNet over TCP on 127.0.0.1, no delays",
             {"--tcp", "0", "--echo-delay", "0", "--answer-delay", "0"}, 3.0);
  return 0;
}
