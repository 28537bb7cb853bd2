#include "platform/qt/eventloopclock.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace ve2 {

EventLoopClock::EventLoopClock() : origin_(std::chrono::steady_clock::now()) {
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
  wake_.setInterval(1);
}

double EventLoopClock::Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

void EventLoopClock::Yield() {
  // The timer bounds the sleep, so a wait on a silent line still sees its
  // limit pass; received bytes wake the loop at once. WaitForMoreEvents
  // returns without sleeping when something is already pending.
  wake_.start();
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace ve2
