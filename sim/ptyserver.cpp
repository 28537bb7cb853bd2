#include "sim/ptyserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

#include "sim/monotonic.h"

namespace ve2::sim {
namespace {

void SleepBriefly() {
  timespec ts{0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

// Waits up to `seconds` for the descriptor. Where the system allows, to
// the microsecond: rounded up to whole milliseconds, every message of the
// timed wire would come up to a millisecond late.
int PollFor(pollfd& pfd, double seconds) {
#if defined(__linux__)
  const long us = static_cast<long>(std::ceil(seconds * 1e6));
  const timespec ts{us / 1000000, (us % 1000000) * 1000};
  return ppoll(&pfd, 1, &ts, nullptr);
#else
  return poll(&pfd, 1, static_cast<int>(std::ceil(seconds * 1000)));
#endif
}

void LogRecord(std::FILE* log, const Record& r) {
  std::fprintf(log, "%10.4f %s", r.time, r.fromProgram ? ">" : "<");
  for (uint8_t b : r.bytes) std::fprintf(log, " %02X", b);
  if (r.fromProgram) std::fprintf(log, "  %s", KindName(r.kind));
  std::fprintf(log, "\n");
}

struct Speed {
  long baud;
  speed_t code;
};
const Speed kSpeeds[] = {{1200, B1200},   {2400, B2400},     {4800, B4800},     {9600, B9600},
                         {19200, B19200}, {38400, B38400},   {57600, B57600},   {115200, B115200},
                         {230400, B230400}};

long BaudOf(speed_t code) {
  for (const Speed& s : kSpeeds)
    if (s.code == code) return s.baud;
  return -1;
}

}  // namespace

bool PtyServer::RequireLine(long baud, bool rtscts) {
  if (baud != 0 && std::none_of(std::begin(kSpeeds), std::end(kSpeeds), [baud](const Speed& s) { return s.baud == baud; }))
    return false;
  requireBaud_ = baud;
  requireRtscts_ = rtscts;
  return true;
}

void PtyServer::CheckLine(Device& device, double now) {
  if (lineChecked_ || (requireBaud_ == 0 && !requireRtscts_)) return;
  termios tio{};
  if (tcgetattr(master_, &tio) != 0) return;  // on the master: the slave's settings
  const long baud = BaudOf(cfgetospeed(&tio));
  const bool rtscts = (tio.c_cflag & CRTSCTS) != 0;
  std::string wrong;
  if (requireBaud_ != 0 && baud != requireBaud_)
    wrong += "line at " + std::to_string(baud) + " baud, not " + std::to_string(requireBaud_);
  if (requireRtscts_ && !rtscts) wrong += std::string(wrong.empty() ? "" : ", ") + "line without RTS/CTS";
  if (wrong.empty()) return;
  lineChecked_ = true;
  device.ReportViolation(now, wrong);
}

PtyServer::~PtyServer() {
  if (!link_.empty()) unlink(link_.c_str());
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PtyServer::Open(std::string& error) {
  char name[PATH_MAX] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    error = std::string("openpty: ") + std::strerror(errno);
    return false;
  }
  slavePath_ = name;
  // The slave stays open here as well, so that the program may close and
  // reopen it without the master seeing a hang-up.
  termios tio{};
  if (tcgetattr(slave_, &tio) != 0) {
    error = std::string("tcgetattr: ") + std::strerror(errno);
    return false;
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  if (tcsetattr(slave_, TCSANOW, &tio) != 0) {
    error = std::string("tcsetattr: ") + std::strerror(errno);
    return false;
  }
  // Output never blocks the device: bytes that find no room wait in unsent.
  const int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    error = std::string("fcntl: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool PtyServer::MakeLink(const std::string& path, std::string& error) {
  // A link left behind by an earlier run is replaced; anything else is not.
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(path.c_str());
  if (symlink(slavePath_.c_str(), path.c_str()) != 0) {
    error = "symlink " + path + ": " + std::strerror(errno);
    return false;
  }
  link_ = path;
  return true;
}

void PtyServer::Vanish() {
  if (!link_.empty()) unlink(link_.c_str());
  link_.clear();
  close(slave_);
  close(master_);
  slave_ = master_ = -1;
}

void PtyServer::Run(Device& device, const volatile std::sig_atomic_t& stop, std::FILE* log, long vanishAfter) {
  const double start = Monotonic();
  long fromProgram = 0;
  size_t counted = 0;
  std::vector<uint8_t> due;
  std::vector<uint8_t> unsent;
  size_t logged = 0;
  uint8_t buf[4096];
  // On the timed wire every message must go out on its time, but a
  // sleeping process may wake a tenth of a millisecond late or more (more
  // still on a virtual machine): with the wire, the sleep ends this much
  // before a message falls due and the rest is waited out awake.
  const double awake = device.config().wire ? 0.0005 : 0.0;  // seconds

  while (!stop) {
    due.clear();
    device.TakeDue(Monotonic() - start, due);
    unsent.insert(unsent.end(), due.begin(), due.end());
    while (!unsent.empty()) {
      const ssize_t n = write(master_, unsent.data(), unsent.size());
      if (n > 0) {
        unsent.erase(unsent.begin(), unsent.begin() + n);
      } else {
        if (n < 0 && errno == EINTR) continue;
        break;  // full (nobody reads the slave) or not writable now: retry soon
      }
    }
    // Nobody has read for a long time: what the device said is lost.
    if (unsent.size() > 65536) unsent.clear();

    if (log) {
      const auto& records = device.records();
      for (; logged < records.size(); ++logged) LogRecord(log, records[logged]);
      std::fflush(log);
    }

    double timeout = 0.2;  // seconds
    if (!unsent.empty()) {
      timeout = 0.005;
    } else {
      const double wait = device.NextDue() - (Monotonic() - start) - awake;
      if (wait < timeout) timeout = std::max(wait, 0.0);
    }
    pollfd pfd{master_, POLLIN, 0};
    const int r = PollFor(pfd, timeout);
    if (r < 0) {
      if (errno != EINTR) SleepBriefly();
      continue;
    }
    if (r == 0) continue;
    if (pfd.revents & POLLIN) {
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        CheckLine(device, Monotonic() - start);
        device.FromProgram(buf, static_cast<size_t>(n), Monotonic() - start);
        if (vanishAfter > 0) {
          const auto& records = device.records();
          for (; counted < records.size(); ++counted) fromProgram += records[counted].fromProgram ? 1 : 0;
          if (fromProgram >= vanishAfter) {
            if (log) {
              for (; logged < records.size(); ++logged) LogRecord(log, records[logged]);
              std::fprintf(log, "vanished after %ld messages of the program\n", fromProgram);
              std::fflush(log);
            }
            Vanish();
            return;
          }
        }
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        SleepBriefly();  // EIO while no one holds the slave: wait for the next client
      }
    } else if (pfd.revents & (POLLHUP | POLLERR)) {
      SleepBriefly();
    }
  }
}

}  // namespace ve2::sim
