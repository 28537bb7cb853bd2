// What ve2upd-cli stands on: the line of each update (the Qt event loop's
// clock and port, or the wait on handles on Windows), the port list, and
// the bell that wakes the program's own thread for the runner's reports
// and for a stop request.
#pragma once

#ifdef _WIN32
#include "platform/win32/portlist.h"
#include "platform/win32/winapi.h"
#include "platform/win32/winline.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>

#include "platform/qt/portlist.h"
#include "platform/qt/qtline.h"
#endif

namespace ve2::cli {

#ifdef _WIN32
struct Platform {
  Platform(int&, char**) {}
  static std::unique_ptr<Line> MakeLine() { return MakeWinLine(); }
};

// Rung from any thread, the console's control handler's too, which may
// run while main is ending: the event is never closed (the process's end
// closes it), so a ring after main's end reaches nothing that is gone.
class Bell {
 public:
  Bell() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  Bell(const Bell&) = delete;
  Bell& operator=(const Bell&) = delete;
  void Ring() { SetEvent(event_); }
  void Wait() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};
#else
struct Platform {
  Platform(int& argc, char** argv) : app(argc, argv) {}
  static std::unique_ptr<Line> MakeLine() { return MakeQtLine(); }
  QCoreApplication app;  // the update's thread runs an event loop of its own
};

// A pipe: rung by any thread, and by a signal handler, which may write.
class Bell {
 public:
  Bell() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    for (int fd : fds_)
      if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ~Bell() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  Bell(const Bell&) = delete;
  Bell& operator=(const Bell&) = delete;
  // Safe in a signal handler.
  void Ring() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(fds_[1], &byte, 1);
  }
  // Sleeps until rung; the rings so far are taken.
  void Wait() {
    pollfd p{fds_[0], POLLIN, 0};
    poll(&p, 1, -1);
    char bytes[64];
    while (read(fds_[0], bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int fds_[2];
};
#endif

}  // namespace ve2::cli
