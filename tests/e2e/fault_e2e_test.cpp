// ve2upd-cli against ve2sim when things go wrong: one case for each kind
// of failure, the serial device going away in the middle of an image, and
// the process killed at five points of an update and run again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "childsignal.h"
#include "pty.h"

namespace ve2 {
namespace {

using e2e::RunSim;

using ::testing::ElementsAre;
using ::testing::StartsWith;

using Clock = std::chrono::steady_clock;

constexpr int kSerial = 2500000;
const char kSettings[] = "\"/dev/nonexistent-ve2\"\r\n19200\r\n";

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// User and system CPU seconds of a running process; -1 when unknown.
double CpuSeconds(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && fields >> f; ++k) {
    if (k == 14) utime = std::stol(f);
    if (k == 15) stime = std::stol(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One run of ve2upd-cli whose lines are stamped as they come.
class CliProcess {
 public:
  struct Line {
    double at;  // seconds since the start
    std::string text;
  };

  bool Start(const QStringList& args) {
    t0_ = Clock::now();
    p_.start(QStringLiteral(VE2UPD_CLI_PATH), args);
    return p_.waitForStarted(5000);
  }

  // Reads until stop(line) holds for a line, the process ends or the time
  // is up; every pass also calls tick(). True when stop held.
  bool ReadUntil(const std::function<bool(const std::string&)>& stop, double seconds,
                 const std::function<void()>& tick = {}) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      const bool running = p_.state() != QProcess::NotRunning;
      if (running) p_.waitForReadyRead(50);
      while (p_.canReadLine()) {
        const std::string l = p_.readLine().chopped(1).toStdString();
        lines_.push_back({Since(t0_), l});
        if (stop && stop(l)) return true;
      }
      if (tick) tick();
      if (!running) return false;
    }
    return false;
  }

  // Until it ends by itself: its exit status, -1 for a crash or a hang.
  int Finish(double seconds = 50, const std::function<void()>& tick = {}) {
    ReadUntil({}, seconds, tick);
    if (p_.state() != QProcess::NotRunning && !p_.waitForFinished(1000)) {
      p_.kill();
      p_.waitForFinished(3000);
      return -1;
    }
    ended_ = Since(t0_);
    const QByteArray rest = p_.readAllStandardOutput();
    for (const QByteArray& l : rest.split('\n'))
      if (!l.isEmpty()) lines_.push_back({ended_, l.toStdString()});
    err_ = p_.readAllStandardError().toStdString();
    return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
  }

  void Kill() {
    test::SignalChild(p_, SIGKILL);
    p_.waitForFinished(5000);
  }
  bool Killed() const { return p_.exitStatus() == QProcess::CrashExit; }

  qint64 pid() const { return p_.processId(); }
  double ended() const { return ended_; }
  const std::vector<Line>& lines() const { return lines_; }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.text);
    return out;
  }
  std::vector<std::string> Tail(size_t n) const {
    const auto all = Texts();
    return std::vector<std::string>(all.end() - static_cast<long>(std::min(n, all.size())), all.end());
  }
  // When the last message was sent, by the program's own trace, in
  // seconds since its clock started (shortly after the process started).
  double LastSent() const {
    double last = -1;
    std::istringstream in(err_);
    std::string l;
    while (std::getline(in, l)) {
      double ms = 0;
      char dir = 0;
      std::istringstream f(l);
      if (f >> ms >> dir && dir == '>') last = ms / 1000;
    }
    return last;
  }
  const std::string& err() const { return err_; }

 private:
  QProcess p_;
  Clock::time_point t0_;
  std::vector<Line> lines_;
  std::string err_;
  double ended_ = 0;
};

// A small sample package with a settings file beside it, and ve2sim.
class FaultE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    package_ = dir_.filePath("package");
    report_ = dir_.filePath("report.txt");
    QString out;
    ASSERT_EQ(RunSim({"--make-sample", package_, "--seed", "7", "--serial", QString::number(kSerial), "--kpu-blocks",
                      "24", "--spu-blocks", "12", "--pages", "4"},
                     out),
              0);
    QFile settings(SettingsPath());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(kSettings);
    settings.close();
    settingsWritten_ = QFileInfo(settings).lastModified();
  }

  QString SettingsPath() const { return package_ + "/VE2_Upd.INF"; }

  void StartSim(const QStringList& extra = {}) {
    QStringList args{"--serial", QString::number(kSerial), "--kpu-restart-delay", "0.2", "--spu-restart-delay", "0.2",
                     "--report", report_};
    port_ = QString::fromStdString(sim_.Start(args + extra));  // a later option wins
    ASSERT_FALSE(port_.isEmpty());
  }

  int Compare(QString& out) {
    sim_.Stop();
    return RunSim({"--compare", package_, report_}, out);
  }

  void ExpectSettingsUnharmed() {
    QFile settings(SettingsPath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll().toStdString(), kSettings);
    EXPECT_EQ(QFileInfo(settings).lastModified(), settingsWritten_);
  }

  QStringList Args() const { return {"--dir", package_, "--port", port_}; }

  QTemporaryDir dir_;
  QString package_, report_, port_;
  QDateTime settingsWritten_;
  e2e::SimProcess sim_;
};

// One kind of failure: what ve2sim does wrong and how the run must end.
struct FailureCase {
  const char* name;
  QStringList sim;
  int status;
  std::vector<std::string> tail;  // the last lines; a trailing "*" matches any rest
  // Seconds from the program's last message to its end: the wait that
  // ended it (measured from the process start, so a little more).
  double waitMin, waitMax;
  int restartWatchesRunOut;
};

// The advice after a failure with both processors in their boot loaders.
constexpr const char* kStaysInBootLoaders =
    "Die Zentrale bleibt in ihren Bootloadern: bitte das Update erneut starten, dann wird es abgeschlossen.";

std::vector<std::string> ErrorEnd(int code, const char* step, const char* group, const char* detail) {
  return {"Fehler beim Update (" + std::to_string(code) + ")", step, group, detail, kStaysInBootLoaders,
          " Fehler beim Update "};
}

const FailureCase kFailures[] = {
    {"KpuWriteWithoutAnswer", {"--fault", "KpuWriteBlock:1:noanswer"}, 1,
     ErrorEnd(102, "Update KPU", "", "keine Antwort von der Zentrale"), 2.0, 3.0, 0},
    {"SpuPrepareRefusedTheTransferGoesOn", {"--fault", "SpuPrepare:1:refuse"}, 0, {" *** Fertig ***  *"}, 0, 1.0, 0},
    {"SoReadAnsweredAfter3Seconds", {"--fault", "SoRead:1:late:3"}, 1,
     ErrorEnd(22102, "Schreibe S0's", "Read SO:", "keine Antwort von der Zentrale"), 2.0, 3.0, 0},
    {"ForeignTrafficBeforeTheKpuAnswer", {"--fault", "KpuData:1:foreign"}, 1,
     ErrorEnd(1106, "Update KPU", "Flash Data load:", "LocoNet Message wurde nicht quitiert"), 0, 1.0, 0},
    {"AnnouncementNeverComes", {"--announce-delay", "100"}, 1,
     ErrorEnd(3102, "Gerät in Updatemodus versetzen", "Enter Boot Loader:", "keine Antwort von der Zentrale"), 2.0,
     3.0, 0},
    // Once: the watch runs out, and the next pass writes the KPU again and
    // sees it restart. (Never: a third transfer is refused after two
    // watches, which the in-process tests show; here it would take 45 s.)
    {"KpuRestartSignMissingOnce", {"--kpu-restart-failures", "1"}, 0, {" *** Fertig ***  *"}, 0, 1.0, 1},
};

// Test lists show the case by its name, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureE2E : public FaultE2E, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureE2E, EndsWithItsCodeWithinItsLimit) {
  const FailureCase& c = GetParam();
  StartSim(c.sim);
  CliProcess cli;
  ASSERT_TRUE(cli.Start(Args() << "--trace"));
  const int status = cli.Finish();
  EXPECT_EQ(status, c.status) << cli.err().substr(0, 2000);
  const std::vector<std::string> tail = cli.Tail(c.tail.size());
  ASSERT_EQ(tail.size(), c.tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    const std::string& want = c.tail[i];
    if (!want.empty() && want.back() == '*')
      EXPECT_THAT(tail[i], StartsWith(want.substr(0, want.size() - 1)));
    else
      EXPECT_EQ(tail[i], want);
  }
  const double after = cli.ended() - cli.LastSent();
  EXPECT_GE(after, c.waitMin);
  EXPECT_LE(after, c.waitMax);
  // A restart watch without its sign ends by its 15-second limit, no
  // sooner, hardly later.
  const auto& lines = cli.lines();
  int runOut = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].text != "Warte auf KPU Neustart" && lines[i].text != "Warte auf SPU Neustart") continue;
    const double took = lines[i + 1].at - lines[i].at;
    if (took < 1) continue;  // the sign came
    ++runOut;
    EXPECT_GE(took, 15.0) << lines[i].text;
    EXPECT_LE(took, 15.5) << lines[i].text;
  }
  EXPECT_EQ(runOut, c.restartWatchesRunOut);
  if (c.status == 0) {
    QString compared;
    EXPECT_EQ(Compare(compared), 0) << compared.toStdString();
  }
  sim_.Stop();
  ExpectSettingsUnharmed();
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailureE2E, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultE2E, SerialDeviceGoneInTheKpuImageGivesAClearErrorWithoutSpinning) {
  // The interface vanishes with the 450th message, in the KPU image.
  StartSim({"--vanish-after", "450"});
  CliProcess cli;
  const auto t0 = Clock::now();
  ASSERT_TRUE(cli.Start(Args()));
  double goneAt = -1, cpuAtGone = -1, cpuLast = -1, lastSample = -1;
  const int status = cli.Finish(50, [&] {
    const double cpu = CpuSeconds(cli.pid());
    if (cpu < 0) return;
    cpuLast = cpu;
    lastSample = Since(t0);
    if (goneAt < 0 && !sim_.Running()) {
      goneAt = lastSample;
      cpuAtGone = cpu;
    }
  });
  const double endedAt = Since(t0);
  EXPECT_EQ(status, 1);
  ASSERT_GE(goneAt, 0) << "ve2sim did not go away";
  // The step's wait ends by its limit, and the program sleeps through it.
  EXPECT_LE(endedAt - goneAt, 2.0 + 1.0);
  EXPECT_LT(cpuLast - cpuAtGone, 0.3) << "CPU seconds while the line was gone";
  EXPECT_GT(lastSample - goneAt, 1.5) << "CPU sampled over the wait";
  const std::vector<std::string> tail = cli.Tail(7);
  EXPECT_THAT(tail, ElementsAre("Fehler beim Update (102)", "Update KPU", "", "keine Antwort von der Zentrale",
                                "Verbindung zum ComPort verloren: " + port_.toStdString(),
                                "Bitte das LocoNet-Interface wieder anschließen und das Update erneut starten; "
                                "bis dahin bleibt die Zentrale in ihren Bootloadern.",
                                " Fehler beim Update "));
  std::printf("[ figures  ] line gone to end %.2f s, CPU %.3f s; the user sees:\n", endedAt - goneAt,
              cpuLast - cpuAtGone);
  for (const auto& l : tail) std::printf("             %s\n", l.c_str());
  ExpectSettingsUnharmed();
}

// A point of an update at which the process is killed.
struct KillPoint {
  const char* name;
  const char* step;  // this step shown ...
  bool inTransfer;   // ... and its transfer under way
  QStringList sim;
};

const KillPoint kKillPoints[] = {
    {"SpuImage", "Update SPU", true, {}},
    {"KpuImage", "Update KPU", true, {}},
    {"DataFlash", "Lade Daten Flash  1", true, {}},
    {"SpuRestartWatch", "Warte auf SPU Neustart", false, {"--spu-restart-delay", "1.5"}},
    {"SoList", "Schreibe SO 101", false, {}},
};

void PrintTo(const KillPoint& p, std::ostream* os) { *os << p.name; }

class KilledE2E : public FaultE2E, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledE2E, TheNextRunCompletesTheUpdate) {
  const KillPoint& p = GetParam();
  StartSim(p.sim);
  CliProcess first;
  ASSERT_TRUE(first.Start(Args()));
  bool stepShown = false;
  const bool reached = first.ReadUntil(
      [&](const std::string& l) {
        if (l == p.step) stepShown = true;
        return stepShown && (!p.inTransfer || l.rfind("[", 0) == 0);
      },
      40);
  ASSERT_TRUE(reached) << first.Texts().size() << " lines";
  first.Kill();
  EXPECT_TRUE(first.Killed());

  CliProcess second;
  ASSERT_TRUE(second.Start(Args()));
  EXPECT_EQ(second.Finish(), 0);
  ASSERT_FALSE(second.lines().empty());
  EXPECT_THAT(second.lines().back().text, StartsWith(" *** Fertig ***  "));
  QString compared;
  EXPECT_EQ(Compare(compared), 0) << compared.toStdString();
  ExpectSettingsUnharmed();
}

INSTANTIATE_TEST_SUITE_P(Points, KilledE2E, ::testing::ValuesIn(kKillPoints),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ve2
