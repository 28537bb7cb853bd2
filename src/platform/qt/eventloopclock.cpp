#include "platform/qt/eventloopclock.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <QEventLoop>

namespace ve2 {

EventLoopClock::EventLoopClock() : origin_(std::chrono::steady_clock::now()) {
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
}

double EventLoopClock::Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

void EventLoopClock::Yield(double deadline) {
  // The timer bounds the sleep at the caller's deadline (rounded up to the
  // next millisecond), so a wait on a silent line still sees its limit
  // pass; received bytes wake the loop at once. WaitForMoreEvents returns
  // without sleeping when something is already pending.
  const double left = deadline - Now();
  wake_.start(left > 0 ? static_cast<int>(std::min(std::ceil(left * 1000), 86400000.0)) : 0);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  wake_.stop();  // an early wake leaves no stray timer for the next sleep
}

void EventLoopClock::Wake() {
  // A queued call is an event: it ends processEvents' sleep.
  QMetaObject::invokeMethod(&wake_, [] {}, Qt::QueuedConnection);
}

}  // namespace ve2
