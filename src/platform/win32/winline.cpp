/*
 * Builds the Windows line, with the port registered as the clock's source and as its stop watcher.
 */
#include "platform/win32/winline.h"

#include "platform/win32/waitclock.h"
#include "platform/win32/winanyport.h"

namespace ve2 {
namespace {

class WinLine : public Line {
 public:
  WinLine() {
    clock_.AddSource(&port_);
    port_.WatchStop(&clock_);
  }
  Clock& clock() override { return clock_; }
  SerialPort& port() override { return port_; }
  void SetNotice(std::function<void(const std::string&)> notice) override { port_.SetNotice(std::move(notice)); }

 private:
  // Members are destroyed in reverse order, so the port outlives the clock, as AddSource requires.
  WinAnyPort port_;  // first: the clock polls it to its end
  WaitClock clock_;
};

}  // namespace

std::unique_ptr<Line> MakeWinLine() { return std::make_unique<WinLine>(); }

}  // namespace ve2
