/*
 * Builds the Qt line, whose port asks the clock whether a stop was requested while a TCP connect
 * waits, and whose notices go straight to the port.
 */
#include "platform/qt/qtline.h"

#include "platform/qt/anyport.h"
#include "platform/qt/eventloopclock.h"

namespace ve2 {
namespace {

class QtLine : public Line {
 public:
  QtLine() {
    // Safe to capture: port_ is destroyed before clock_, so the clock outlives the check.
    port_.SetStopCheck([this] { return clock_.StopRequested(); });
  }
  Clock& clock() override { return clock_; }
  SerialPort& port() override { return port_; }
  void SetNotice(std::function<void(const std::string&)> notice) override { port_.SetNotice(std::move(notice)); }

 private:
  EventLoopClock clock_;  // first: the port's sockets need the thread's event loop
  AnyPort port_;
};

}  // namespace

std::unique_ptr<Line> MakeQtLine() { return std::make_unique<QtLine>(); }

}  // namespace ve2
