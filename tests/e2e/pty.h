// Pseudo-terminals and the simulated device program for the tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ve2::e2e {

// A pseudo-terminal whose master side the test drives; the program under
// test opens the slave by its path.
class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name) slave_ = name;
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  ~PtyPair() { CloseMaster(); }

  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  int master() const { return master_; }
  const std::string& slave() const { return slave_; }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  bool Send(const std::vector<uint8_t>& bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Whatever the program writes, until `count` bytes have come or the line
  // has been quiet for `quiet_ms`.
  std::vector<uint8_t> Receive(size_t count, int quiet_ms = 500) {
    std::vector<uint8_t> got;
    uint8_t buf[512];
    while (got.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) <= 0) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  termios Settings() const {
    termios t{};
    tcgetattr(master_, &t);  // on a pty master this reads the slave's settings
    return t;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// The simulated device program on a pseudo-terminal of its own; its first
// line on stdout is the path of the port to open. Killed on destruction.
class SimProcess {
 public:
  SimProcess() { process_.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess() { Stop(); }

  // Starts it and gives the port path; empty when it did not come up.
  std::string Start(const QStringList& args = {}) {
    process_.start(QStringLiteral(VE2SIM_PATH), args);
    if (!process_.waitForStarted(5000)) return {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!process_.canReadLine()) {
      if (std::chrono::steady_clock::now() > deadline || !process_.waitForReadyRead(5000)) return {};
    }
    return QString::fromLocal8Bit(process_.readLine()).trimmed().toStdString();
  }

  // Looks whether it has ended by itself, without an event loop.
  bool Running() { return process_.state() != QProcess::NotRunning && !process_.waitForFinished(0); }

  // SIGTERM lets it write its report; SIGKILL if it does not go.
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (process_.waitForFinished(3000)) return;
    process_.kill();
    process_.waitForFinished(3000);
  }

 private:
  QProcess process_;
};

// Runs ve2sim to its end (--make-sample, --compare); its exit status, -1
// when it did not end by itself, and its standard output.
inline int RunSim(const QStringList& args, QString& out) {
  QProcess p;
  p.start(QStringLiteral(VE2SIM_PATH), args);
  if (!p.waitForFinished(30000)) return -1;
  out = QString::fromUtf8(p.readAllStandardOutput());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace ve2::e2e
