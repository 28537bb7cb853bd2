// Helpers for driving the windows offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/gui/mainwin.h"
#include "platform/clock.h"
#include "sim/virtuallink.h"
#include "tempdir.h"

namespace ve2::test {

template <typename T>
T* Child(const QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

inline std::string LabelText(const QObject& parent, const char* name) {
  const QLabel* label = Child<QLabel>(parent, name);
  return label ? label->text().toStdString() : "<no " + std::string(name) + ">";
}

// Hands each modal dialog that shows to `answer`, which must close it, so
// no test waits for a user.
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ++count;
        answer_(modal);
      }
    });
    timer_.start();
  }
  int count = 0;

 private:
  std::function<void(QWidget*)> answer_;
  QTimer timer_;
};

// Runs the event loop until done() holds or about two seconds have passed.
template <typename Done>
bool ProcessUntil(Done done) {
  for (int i = 0; i < 400 && !done(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(5);
  }
  return done();
}

// The simulated device's virtual clock, with a look at the window on every
// yield of a running update.
class ProbeClock : public Clock {
 public:
  explicit ProbeClock(sim::VirtualLink& link) : link_(link) {}
  double Now() override { return link_.Now(); }
  void Yield(double deadline) override {
    link_.Yield(deadline);
    ++yields;
    if (probe) probe(yields);
  }
  std::function<void(long)> probe;
  long yields = 0;

 private:
  sim::VirtualLink& link_;
};

}  // namespace ve2::test
