// Helpers for driving the windows offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "app/gui/mainwin.h"
#include "platform/clock.h"
#include "sim/virtuallink.h"
#include "probeclock.h"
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

// A modal dialog a test leaves open would wait for a user for ever: the
// window tests fail instead. Closes the dialog and records a failure that
// names it.
inline void FailAndClose(QWidget* modal, const char* why) {
  std::string text = modal->windowTitle().toStdString();
  if (auto* box = qobject_cast<QMessageBox*>(modal))
    text += " | " + box->text().toStdString() + " | " + box->detailedText().toStdString();
  ADD_FAILURE() << why << ": " << modal->metaObject()->className() << " \"" << text << "\"";
  if (auto* dialog = qobject_cast<QDialog*>(modal))
    dialog->done(QDialog::Rejected);
  else
    modal->close();
  modal->hide();
}

// Hands each modal dialog that shows to `answer`, which must close it, so
// no test waits for a user.
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    ++Live();
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ++count;
        answer_(modal);
        if (QApplication::activeModalWidget() == modal && modal->isVisible())
          FailAndClose(modal, "dialog left open by the test's answer");
      }
    });
    timer_.start();
  }
  ~ModalAnswer() { --Live(); }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;
  int count = 0;

  // How many answers stand ready; with none, a modal dialog is unexpected.
  static int& Live() {
    static int live = 0;
    return live;
  }

 private:
  std::function<void(QWidget*)> answer_;
  QTimer timer_;
};

// A modal dialog the test itself answers, when it is ready to: while this
// lives, the guard below leaves such a dialog alone.
class ExpectedModal {
 public:
  ExpectedModal() { ++ModalAnswer::Live(); }
  ~ExpectedModal() { --ModalAnswer::Live(); }
  ExpectedModal(const ExpectedModal&) = delete;
  ExpectedModal& operator=(const ExpectedModal&) = delete;
};

// Watches, for the whole test run, for a modal dialog that no ModalAnswer
// expects (an error box after an update that should have gone through),
// and fails the running test instead of blocking until ctest kills it.
class UnexpectedModalGuard {
 public:
  UnexpectedModalGuard() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && modal->isVisible() && ModalAnswer::Live() == 0) FailAndClose(modal, "unexpected dialog");
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

// Runs the event loop until done() holds or `seconds` have passed.
template <typename Done>
bool ProcessUntil(Done done, double seconds = 2) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < seconds * 1000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return done();
}

}  // namespace ve2::test
