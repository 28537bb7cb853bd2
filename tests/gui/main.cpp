// The windows need a QApplication; the tests run them offscreen.
#include <QApplication>
#include <gtest/gtest.h>

#include "guitest.h"

int main(int argc, char** argv) {
  // The programs under test speak German, whatever language the machine
  // running the tests has; a test that wants English asks for it.
  qunsetenv("LC_ALL");
  qunsetenv("LC_MESSAGES");
  qputenv("LANG", "C.UTF-8");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  ve2::test::UnexpectedModalGuard guard;
  return RUN_ALL_TESTS();
}
