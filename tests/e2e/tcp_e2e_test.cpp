// LocoNet over TCP: the port on its own against a small scripted server,
// and the real ve2upd-cli against ve2sim --tcp with the sample package.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "loconet/comport.h"
#include "loconet/options.h"
#include "platform/qt/anyport.h"
#include "platform/qt/eventloopclock.h"
#include "childsignal.h"
#include "pty.h"

namespace ve2 {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Steady = std::chrono::steady_clock;

// Seconds from t0 to now on the steady clock, as a double; the tests use it for deadlines and
// timing checks.
double Since(Steady::time_point t0) { return std::chrono::duration<double>(Steady::now() - t0).count(); }

// A LocoNet-over-TCP server on 127.0.0.1 for one client, answering each
// line it receives with whatever `reply` gives; `greeting` follows the
// VERSION line on connect.
class ScriptedServer {
 public:
  // Binding to port 0 lets the system choose a free loopback port, read back with getsockname. If
  // bind or listen fails, port_ stays 0 and no serving thread starts, so the destructor has
  // nothing to join. The backlog is 1 because only one client is ever served.
  explicit ScriptedServer(std::function<std::string(const std::string&)> reply, std::string greeting = {})
      : reply_(std::move(reply)), greeting_(std::move(greeting)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 1) != 0) return;
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts only after port_ is set, so Name() is ready as soon as the constructor
    // returns.
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    // stop_ is set before the join so the serving loop's 100 ms polls see it. The destructor then
    // waits about one poll period beyond any reply already under way.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listen_);
  }
  std::string Name() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    pollfd p{listen_, POLLIN, 0};
    // Waits for the client in 100 ms slices so that a stop request ends the wait even when nobody
    // connects.
    while (!stop_ && poll(&p, 1, 100) <= 0) {
    }
    if (stop_) return;
    const int fd = accept(listen_, nullptr, nullptr);
    // The greeting follows the VERSION line exactly as given, with no line end added. This lets a
    // test leave a line begun or cut off in the middle of a byte.
    const std::string hello = "VERSION scripted\r\n" + greeting_;
    // MSG_NOSIGNAL makes a send to a client that has gone return an error instead of raising
    // SIGPIPE in the test process.
    send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    std::string line;
    char c;
    while (!stop_) {
      pollfd q{fd, POLLIN, 0};
      // A poll timeout or error only leads back to the stop_ check.
      if (poll(&q, 1, 100) <= 0) continue;
      // Reading one byte at a time finds line ends exactly. End of stream or an error ends
      // serving.
      if (recv(fd, &c, 1, 0) != 1) break;
      // CR and LF each end a line. The empty line between them is skipped below, so "SEND ...\r\n"
      // gives exactly one call of reply_.
      if (c != '\r' && c != '\n') {
        line += c;
        continue;
      }
      if (line.empty()) continue;
      // reply_ runs on this server thread, not on the test's.
      const std::string answer = reply_(line);
      send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      line.clear();
    }
    close(fd);
  }

  std::function<std::string(const std::string&)> reply_;
  std::string greeting_;
  int listen_ = -1;
  uint16_t port_ = 0;
  // Atomic because the test thread sets it and the serving thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// "SEND ED 0F ..." -> "RECEIVE ED 0F ..."
std::string EchoOf(const std::string& sendLine) { return "RECEIVE" + sendLine.substr(4) + "\r\n"; }

// A port on 127.0.0.1 where nothing listens.
std::string ClosedPortName() {
  // The socket is bound to get a free port from the system, then closed without listening, so a
  // connect to that port is refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

TEST(TcpPort, AnExchangeGoesOutAsSendLinesAndComesBackFromReceiveLines) {
  std::vector<std::string> seen;
  // Each SEND line is echoed as a RECEIVE line and confirmed with SENT OK, and then an answer
  // follows. One WriteSO therefore finishes on one exchange.
  ScriptedServer server([&](const std::string& line) {
    seen.push_back(line);
    return EchoOf(line) + "SENT OK\r\nRECEIVE B4 6D 7F 59\r\n";
  });
  AnyPort port;
  std::vector<std::string> notices;
  port.SetNotice([&](const std::string& text) { notices.push_back(text); });
  EventLoopClock clock;
  Link link(clock, port);
  int16_t err = 0;
  OpenComPort(link, server.Name(), err);
  ASSERT_EQ(err, 0) << port.ErrorText();
  EXPECT_TRUE(port.IsTcp());
  WriteSO(link, 214, 5, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(port.ErrorText(), "");
  port.Close();
  ASSERT_EQ(seen.size(), 1u);
  // The request goes out as one SEND line of 15 uppercase hex bytes separated by single spaces.
  EXPECT_EQ(seen[0], "SEND ED 0F 01 5A 52 01 01 56 00 05 00 00 00 00 47");
  // The server's VERSION line reaches the notice callback without its line end.
  EXPECT_THAT(notices, Contains("VERSION scripted"));
}

TEST(TcpPort, SentErrorIsTheReasonOfTheFailingStep) {
  // Every line is refused with the reason text "LocoNet busy".
  ScriptedServer server([](const std::string&) { return std::string("SENT ERROR LocoNet busy\r\n"); });
  AnyPort port;
  std::vector<std::string> notices;
  port.SetNotice([&](const std::string& text) { notices.push_back(text); });
  EventLoopClock clock;
  Link link(clock, port);
  int16_t err = 0;
  OpenComPort(link, server.Name(), err);
  ASSERT_EQ(err, 0) << port.ErrorText();
  WriteSO(link, 214, 5, err);
  EXPECT_EQ(err, 23102);
  // The text after "SENT ERROR " becomes the port's error text.
  EXPECT_EQ(port.ErrorText(), "LocoNet busy");
  EXPECT_THAT(notices, Contains("SENT ERROR LocoNet busy"));
}

// Traffic of the bus that came before a command (a refusing acknowledgement
// here) must not pass for its answer, also when the program has not read
// it yet or only part of its line has come.
TEST(TcpPort, DiscardBeforeACommandDropsWhatCameBeforeIt) {
  // In each case, before followed by replyStart makes the whole stale line RECEIVE B4 6D 00 26.
  // Its end arrives only at the head of the first reply, ahead of the echo.
  struct Case {
    const char* name;
    std::string before;      // sent on connect, before the command
    std::string replyStart;  // the first reply begins with it
  } cases[] = {
      {"whole line, not yet read", "RECEIVE B4 6D 00 26\r\n", ""},
      {"begun line", "RECEIVE B4 6D", " 00 26\r\n"},
      {"begun line, cut in a byte", "RECEIVE B4 6D 0", "0 26\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool first = true;
    ScriptedServer server(
        [&](const std::string& line) {
          // Only the first reply carries the rest of the stale line; later replies are plain.
          const std::string start = first ? c.replyStart : std::string();
          first = false;
          return start + EchoOf(line) + "SENT OK\r\nRECEIVE B4 6D 7F 59\r\n";
        },
        c.before);
    AnyPort port;
    EventLoopClock clock;
    Link link(clock, port);
    int16_t err = 0;
    OpenComPort(link, server.Name(), err);
    ASSERT_EQ(err, 0) << port.ErrorText();
    // No yield: what the server sent waits in the system, unread.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WriteSO(link, 214, 5, err);
    EXPECT_EQ(err, 0);
    // The stale line has 00 as its third byte and the device's answer has 7F. A 7F in the second
    // received slot therefore shows that the stale line was not taken as the answer.
    EXPECT_EQ(link.rx.RxBuf[1][2], 0x7F) << "the answer is the device's";
  }
}

TEST(TcpPort, RefusedConnectionFailsTheOpenWithItsReason) {
  AnyPort port;
  EventLoopClock clock;
  Link link(clock, port);
  int16_t err = 0;
  OpenComPort(link, ClosedPortName(), err);
  // 20040 is the open failure code that the serial tests name kErrOpenPort.
  EXPECT_EQ(err, 20040);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_THAT(port.ErrorText(), HasSubstr("refused"));
}

struct CliRun {
  // Stays -1 when the program did not start, did not end within 60 s, or did not exit normally.
  int status = -1;
  std::vector<std::string> out;
  std::string err;
};

// Splits on '\n' and drops the empty piece after a final newline; empty lines inside are kept. For
// example, "a\n\nb\n" gives "a", "", "b", and empty input gives no lines.
std::vector<std::string> Lines(const QByteArray& bytes) {
  std::vector<std::string> lines;
  for (const QByteArray& l : bytes.split('\n')) lines.push_back(l.toStdString());
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Adds utime and stime, fields 14 and 15 of /proc/<pid>/stat, which are counted in clock ticks.
// Parsing starts after the last ')' because the command name may contain spaces; skipping ") "
// lands on field 3. For example, 250 ticks at 100 ticks per second gives 2.5. Returns -1 when the
// file gives no text, for instance when the process has gone.
double CpuSeconds(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long ticks = 0;
  for (int k = 3; k <= 15 && fields >> f; ++k)
    if (k == 14 || k == 15) ticks += std::stol(f);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The sample package, ve2sim --tcp serving it, and ve2upd-cli.
class TcpE2E : public ::testing::Test {
 protected:
  // Each test gets a fresh package, made with seed 9 and serial 2500000, in its own temporary
  // directory.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    package_ = dir_.filePath("package");
    report_ = dir_.filePath("report.txt");
    ASSERT_EQ(RunSim({"--make-sample", package_, "--seed", "9", "--serial", "2500000"}), 0);
  }

  // Unlike the shared helper, this keeps ve2sim's output in simOut_ for failure messages. It
  // returns -1 when the program does not end within 30 s or does not exit normally.
  int RunSim(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(VE2SIM_PATH), args);
    if (!p.waitForFinished(30000)) return -1;
    simOut_ = p.readAllStandardOutput().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  void StartSim(QStringList extra = {}) {
    extra << "--tcp" << "0" << "--serial" << "2500000" << "--kpu-restart-delay" << "0.2" << "--spu-restart-delay"
          << "0.2" << "--report" << report_;
    port_ = sim_.Start(extra);
    ASSERT_THAT(port_, StartsWith("tcp:127.0.0.1:"));
  }

  // Runs the program to its end; `tick` runs about ten times a second.
  CliRun RunCli(const std::string& port, QStringList extra = {}, const std::function<void(qint64)>& tick = {}) {
    // After each 100 ms slice in which the program has not ended, tick gets its pid, for up to 60
    // s. A program still running then, or one that ended abnormally, is killed and keeps status
    // -1. Output is read only after the end.
    QProcess p;
    p.start(QStringLiteral(VE2UPD_CLI_PATH),
            QStringList{"--dir", package_, "--port", QString::fromStdString(port)} + extra);
    CliRun r;
    if (!p.waitForStarted(5000)) return r;
    const auto t0 = Steady::now();
    while (!p.waitForFinished(100) && Since(t0) < 60)
      if (tick) tick(p.processId());
    if (p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit) r.status = p.exitCode();
    else p.kill(), p.waitForFinished(3000);
    r.out = Lines(p.readAllStandardOutput());
    r.err = p.readAllStandardError().toStdString();
    return r;
  }

  QTemporaryDir dir_;
  QString package_, report_;
  std::string port_, simOut_;
  e2e::SimProcess sim_;
};

TEST_F(TcpE2E, WholeUpdateOverTcpLeavesWhatThePackageDescribes) {
  StartSim();
  const CliRun r = RunCli(port_);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_THAT(r.out.back(), StartsWith(" *** Fertig ***  "));
  EXPECT_THAT(r.out, Contains("ComPort Nr.: " + port_));
  // Stopping ve2sim makes it write its report, which --compare then checks against the package.
  sim_.Stop();
  EXPECT_EQ(RunSim({"--compare", package_, report_}), 0) << simOut_;
}

TEST_F(TcpE2E, ServerThatClosesInTheSpuImageGivesTheStepsTimeOutWithoutSpinning) {
  // ve2sim closes the connection partway through the SPU image. goneAt records the first tick at
  // which it has ended, along with the program's CPU time at that tick.
  StartSim({"--vanish-after", "450"});
  double goneAt = -1, cpuAtGone = -1, cpuLast = -1, lastSample = -1;
  const auto t0 = Steady::now();
  const CliRun r = RunCli(port_, {}, [&](qint64 pid) {
    const double cpu = CpuSeconds(pid);
    if (cpu < 0) return;
    cpuLast = cpu;
    lastSample = Since(t0);
    if (goneAt < 0 && !sim_.Running()) {
      goneAt = lastSample;
      cpuAtGone = cpu;
    }
  });
  const double endedAt = Since(t0);
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_GE(goneAt, 0) << "the server closed";
  // The program must give up within 10 s of the server going. Over at least 1.5 s of that wait,
  // its CPU time must grow by less than 0.5 s, so the wait is not a busy loop.
  EXPECT_LT(endedAt - goneAt, 10) << "no hang";
  EXPECT_GT(lastSample - goneAt, 1.5) << "CPU sampled over the wait";
  EXPECT_LT(cpuLast - cpuAtGone, 0.5) << "no spin while the wait runs out";
  ASSERT_GE(r.out.size(), 7u);
  // The final seven lines are the error with code 102, the step, a blank line, the reason, the
  // lost connection naming the port, the reconnect hint and the closing line.
  EXPECT_THAT(std::vector<std::string>(r.out.end() - 7, r.out.end()),
              ElementsAre("Fehler beim Update (102)", "Update SPU", "", "keine Antwort von der Zentrale",
                          "Verbindung zum ComPort verloren: " + port_, HasSubstr("wieder anschließen"),
                          " Fehler beim Update "));
  EXPECT_THAT(r.out, Contains(HasSubstr("] "))) << "the image was under way";
}

TEST_F(TcpE2E, RefusedConnectionGives20040AndTheReason) {
  const std::string name = ClosedPortName();
  const CliRun r = RunCli(name);
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.out.size(), 7u);
  // A refused connection gives code 20040, the system's "refused" reason and the hint about cable
  // and --port.
  EXPECT_THAT(std::vector<std::string>(r.out.end() - 7, r.out.end()),
              ElementsAre("Fehler beim Update (20040)", "", "Open ComPort:", "Port kann nicht geöffnet werden",
                          HasSubstr("refused"), "Bitte das Kabel und den Port (--port) prüfen.",
                          " Fehler beim Update "));
}

// The server's refusal is the step's reason, in the trace and in the log;
// one without a reason text still gives a reason line.
TEST_F(TcpE2E, SentErrorShowsInTheTraceTheLogAndAsTheReasonOfTheStep) {
  // The second case is a refusal with no text; the reason line then shows "SENT ERROR" itself.
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {{"SENT ERROR LocoNet busy\r\n", "LocoNet busy"}, {"SENT ERROR\r\n", "SENT ERROR"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A new server for each case refuses every line the program sends.
    ScriptedServer server([&c](const std::string&) { return std::string(c.line); });
    const QString log = dir_.filePath("tcp.log");
    // Removing the log first means each case reads only its own log.
    QFile::remove(log);
    const CliRun r = RunCli(server.Name(), {"--trace", "--log", log});
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.out.size(), 3u);
    // The reason is the third line from the end of the output.
    EXPECT_EQ(r.out[r.out.size() - 3], c.reason);
    EXPECT_THAT(r.out, Contains(StartsWith("Fehler beim Update (")));
    // With --trace, the server's lines appear on stderr marked "! ", and the log file marks them
    // the same way.
    EXPECT_THAT(r.err, HasSubstr("! SENT ERROR"));
    EXPECT_THAT(r.err, HasSubstr("! VERSION scripted"));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    EXPECT_THAT(text, ::testing::ContainsRegex(" ! VERSION scripted\n"));
    EXPECT_THAT(text, ::testing::ContainsRegex(" ! SENT ERROR"));
  }
}

TEST_F(TcpE2E, RefusedSerialReadingIsTheReasonShownThoughTheExitFollowsIt) {
  // ve2sim refuses its first KpuReadSerial2 with "LocoNet busy". That text follows the timeout
  // text as the reason of step 21102, even though the bootloader hint comes after it.
  StartSim({"--sent-error", "KpuReadSerial2:1:LocoNet busy"});
  const CliRun r = RunCli(port_);
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_GE(r.out.size(), 7u);
  EXPECT_THAT(std::vector<std::string>(r.out.end() - 7, r.out.end()),
              ElementsAre("Fehler beim Update (21102)", "Seriennummer lesen", "Read Serial Number:",
                          "keine Antwort von der Zentrale", "LocoNet busy", HasSubstr("bleibt in ihren Bootloadern"),
                          " Fehler beim Update "));
}

TEST_F(TcpE2E, IgnoredRefusalOfAPrepareCommandIsNoReasonOfALaterTimeOut) {
  StartSim({"--sent-error", "KpuPrepare:1:prepare refused", "--fault", "KpuData:1:noanswer"});
  const CliRun r = RunCli(port_, {"--trace"});
  EXPECT_EQ(r.status, 1) << r.err;
  // The refusal of the prepare command appears in the trace. When a later data step then times
  // out, it must not be shown as that step's reason.
  EXPECT_THAT(r.err, HasSubstr("! SENT ERROR prepare refused")) << "the prepare command was refused";
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), " Fehler beim Update ");
  EXPECT_THAT(r.out, Not(Contains(HasSubstr("prepare refused"))));
}

// A listener whose queue is full: a connect to it hangs until its limit.
class FullListener {
 public:
  FullListener() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A backlog of 0 lets the fillers below take up the accept queue.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 0) != 0) return;
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Never accepted: they fill the queue.
    for (int& fd : fillers_) {
      // The fillers are non-blocking so the constructor does not hang on them. The 100 ms pause
      // gives their handshakes time before a test connects.
      fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~FullListener() {
    for (int fd : fillers_) close(fd);
    close(listen_);
  }
  std::string Name() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

 private:
  int listen_ = -1;
  int fillers_[3] = {-1, -1, -1};
  uint16_t port_ = 0;
};

// Stop signals while the program waits in a connect that does not come:
// the first asks for the stop at the next wait, the second of any kind
// ends the program at once.
TEST_F(TcpE2E, SecondStopSignalOfAnyKindEndsAConnectingProgramAtOnce) {
  struct Case {
    const char* name;
    int first, second;
  } cases[] = {
      {"SIGINT, SIGTERM", SIGINT, SIGTERM},
      {"SIGTERM, SIGINT", SIGTERM, SIGINT},
      {"SIGINT twice", SIGINT, SIGINT},
      {"SIGTERM twice", SIGTERM, SIGTERM},
  };
  FullListener listener;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess p;
    p.start(QStringLiteral(VE2UPD_CLI_PATH), {"--dir", package_, "--port", QString::fromStdString(listener.Name())});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    const auto t0 = Steady::now();
    // Reads stdout in 100 ms slices for up to 10 s until the port line shows that the connect is
    // under way.
    while (!out.contains("ComPort Nr.:") && Since(t0) < 10)
      if (p.waitForReadyRead(100)) out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ComPort Nr.:")) << out.toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside the connect
    ASSERT_TRUE(test::SignalChild(p, c.first));
    // The 100 ms gap lets the program handle the first signal before the second comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto second = Steady::now();
    ASSERT_TRUE(test::SignalChild(p, c.second));
    ASSERT_TRUE(p.waitForFinished(10000));
    // The connect alone would last 3 seconds.
    EXPECT_LT(Since(second), 1.5);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // 130 is the expected exit code for every pair of signals, whichever kind came first.
    EXPECT_EQ(p.exitCode(), 130);
  }
}

// A name server that takes every question and answers none: the name's
// lookup runs under the connect's limit and ends at a stop request, and
// the program does not wait for it at its end. The program runs in a mount
// namespace of its own whose /etc/resolv.conf names that server; needs
// root for that and for the server's port 53.
TEST_F(TcpE2E, ANameServerThatNeverAnswersHoldsNeitherTheUpdateNorTheProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  // A UDP socket that is bound but never read takes every query and answers none, so a lookup can
  // only end by its own limits.
  const int dns = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(53);
  addr.sin_addr.s_addr = htonl(0x7F000036);  // 127.0.0.54: not systemd's 127.0.0.53
  if (bind(dns, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(dns);
    GTEST_SKIP() << "no port 53 here: " << std::strerror(errno);
  }
  QFile resolv(dir_.filePath("resolv.conf"));
  ASSERT_TRUE(resolv.open(QIODevice::WriteOnly));
  // With timeout:30 and attempts:1, a single lookup would last 30 s unless the program cuts it
  // short.
  resolv.write("nameserver 127.0.0.54\noptions timeout:30 attempts:1\n");
  resolv.close();
  auto start = [&](QProcess& p) {
    // unshare -m gives sh a mount namespace of its own. sh binds the temporary resolv.conf ($1)
    // over /etc/resolv.conf, shifts it off and execs the program with the remaining arguments, so
    // only that process sees the silent server.
    p.start("unshare", {"-m", "sh", "-c", "mount --bind \"$1\" /etc/resolv.conf && shift && exec \"$@\"", "sh",
                        resolv.fileName(), QStringLiteral(VE2UPD_CLI_PATH), "--dir", package_, "--port",
                        "tcp:zentrale.example:1234"});
    return p.waitForStarted(5000);
  };
  {
    QProcess p;
    ASSERT_TRUE(start(p));
    const auto t0 = Steady::now();
    ASSERT_TRUE(p.waitForFinished(20000));
    const std::string out = p.readAllStandardOutput().toStdString();
    if (out.find("ComPort Nr.:") == std::string::npos) {
      // The program never ran: unshare or mount refused.
      close(dns);
      GTEST_SKIP() << "no mount namespace here: " << p.readAllStandardError().toStdString();
    }
    // The first run ends by itself, since the connect's 3 s limit also bounds the lookup, and the
    // whole run must take under 6 s.
    EXPECT_LT(Since(t0), 6.0) << "the lookup alone would take 30 s";
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_THAT(out, HasSubstr("\nName zentrale.example nicht aufgelöst in 3 s\n"));
  }
  {
    QProcess p;
    ASSERT_TRUE(start(p));
    QByteArray out;
    const auto t0 = Steady::now();
    while (!out.contains("ComPort Nr.:") && Since(t0) < 10)
      if (p.waitForReadyRead(100)) out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ComPort Nr.:")) << out.toStdString();
    // 500 ms after the port line, the program is taken to be inside the lookup. A single SIGINT
    // must then end it within 1.5 s with code 130.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // inside the lookup
    const auto stop = Steady::now();
    ASSERT_TRUE(test::SignalChild(p, SIGINT)) << "ended before its stop request";
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_LT(Since(stop), 1.5) << "one stop request ends the lookup's wait";
    EXPECT_EQ(p.exitCode(), 130);
  }
  close(dns);
}

}  // namespace
}  // namespace ve2
