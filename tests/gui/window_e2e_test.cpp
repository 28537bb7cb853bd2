// The window with its own line (the Qt port on the runner's thread) against
// the simulated device program: the update goes on while the quit question
// is open, a lost connection does not colour the next run's reasons, and
// SIGTERM ends the program cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <csignal>
#include <cstdlib>

#include "guitest.h"
#include "sim/samplepackage.h"
#include "threadgate.h"

namespace ve2 {
namespace {

using test::Child;
using test::LabelText;

// ve2sim with --verbose: every message on the wire on its standard error,
// the program's with its kind.
class Sim {
 public:
  ~Sim() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(3000);
  }
  // The port to open; empty when it did not come up.
  std::string Start(QStringList args) {
    args << QStringLiteral("--verbose");
    process_.start(QStringLiteral(VE2SIM_PATH), args);
    if (!process_.waitForStarted(5000)) return {};
    for (int i = 0; i < 100 && !process_.canReadLine(); ++i) process_.waitForReadyRead(100);
    return QString::fromLocal8Bit(process_.readLine()).trimmed().toStdString();
  }
  // Block writes of either processor that the device has had so far.
  int Blocks() {
    wire_ += process_.readAllStandardError();
    return static_cast<int>(wire_.count("WriteBlock\n"));
  }

 private:
  QProcess process_;
  QByteArray wire_;
};

class WindowE2E : public ::testing::Test {
 protected:
  WindowE2E() {
    std::string error;
    EXPECT_TRUE(sim::MakeSample(dir.path(), {}, error)) << error;
  }
  void UsePort(const std::string& port) { dir.Write("VE2_Upd.INF", "\"" + port + "\"\r\n115200\r\n"); }
  bool Shows(MainWin& w, const char* label, const std::string& text, double seconds = 30) {
    return test::ProcessUntil([&] { return LabelText(w, label) == text; }, seconds);
  }
  test::TempDir dir;
};

// At the pace of the LocoNet wire, a few blocks a second: while the
// question stays open, they go on. Then the update is cut off.
TEST_F(WindowE2E, QuestionHeldOpenMidUpdateTheDeviceTakesBlocksMeanwhile) {
  Sim sim;
  const std::string port = sim.Start({"--serial", "1234", "--wire"});
  ASSERT_FALSE(port.empty());
  UsePort(port);
  MainWin window(dir.path());
  window.show();
  int quits = 0;
  QObject::connect(&window, &MainWin::QuitRequested, [&] { ++quits; });
  Child<QPushButton>(window, "Update_But")->click();
  ASSERT_TRUE(Shows(window, "InfoTxt", "Update SPU")) << LabelText(window, "InfoTxt");
  ASSERT_TRUE(test::ProcessUntil([&] { return sim.Blocks() >= 2; }, 30));

  test::ExpectedModal answeredHere;
  window.close();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(test::ProcessUntil([&] {
    box = window.findChild<QMessageBox*>("QuitQuestion");
    return box && box->isVisible();
  }));
  const double seconds = std::getenv("VE2_QUESTION_SECONDS") ? std::atof(std::getenv("VE2_QUESTION_SECONDS")) : 3;
  const int before = sim.Blocks();
  test::ProcessUntil([] { return false; }, seconds);
  const int during = sim.Blocks() - before;
  std::cout << "[          ] " << during << " blocks written while the question was open " << seconds << " s\n";
  EXPECT_GE(during, 3);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(window.updating());

  Child<QPushButton>(*box, "StopButton")->click();
  ASSERT_TRUE(test::ProcessUntil([&] { return quits == 1; }, 10));
  EXPECT_THAT(dir.Read("VE2_Upd.log"), ::testing::EndsWith("Ende: Abgebrochen\n"));
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"" + port + "\"\r\n115200\r\n");
}

// The connection to a LocoNet-over-TCP server is lost in one run; the next
// run, against a server that is not there, fails for its own reason.
TEST_F(WindowE2E, ALostConnectionDoesNotColourTheNextRunsReason) {
  Sim sim;
  const std::string port = sim.Start({"--serial", "1234", "--tcp", "0", "--vanish-after", "300"});
  ASSERT_THAT(port, ::testing::StartsWith("tcp:"));
  UsePort(port);
  MainWin window(dir.path());
  window.show();
  std::vector<std::string> boxes;
  test::ModalAnswer modal([&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    boxes.push_back(box->text().toStdString());
    box->button(QMessageBox::Ok)->click();
  });
  Child<QPushButton>(window, "Update_But")->click();
  ASSERT_TRUE(test::ProcessUntil([&] { return boxes.size() == 1; }, 30));
  EXPECT_THAT(boxes[0], ::testing::HasSubstr("Verbindung zum ComPort verloren: " + port));

  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const std::string closed = "tcp:127.0.0.1:" + std::to_string(probe.serverPort());
  probe.close();
  MainLogic& logic = window.logic();
  OptionValues values = logic.OptionsOpened();
  values.port = closed;
  logic.OptionsAccepted(values);
  Child<QPushButton>(window, "Update_But")->click();
  ASSERT_TRUE(test::ProcessUntil([&] { return boxes.size() == 2; }, 30));
  EXPECT_THAT(boxes[1], ::testing::HasSubstr("Fehlercode: 20040\nConnection refused\n"));
  EXPECT_THAT(boxes[1], ::testing::Not(::testing::HasSubstr("verloren")));
}

// SIGTERM in the middle of an update: it stops at its next wait, the
// settings and the log's end line are written, and the program ends.
TEST_F(WindowE2E, SigtermStopsTheUpdateCleanlyAndEnds) {
  Sim sim;
  const std::string port = sim.Start({"--serial", "1234", "--wire"});
  ASSERT_FALSE(port.empty());
  UsePort(port);
  MainWin window(dir.path());
  window.EndOnSignals();
  window.show();
  int quits = 0;
  QObject::connect(&window, &MainWin::QuitRequested, [&] { ++quits; });
  Child<QPushButton>(window, "Update_But")->click();
  ASSERT_TRUE(Shows(window, "InfoTxt", "Update SPU"));
  window.settings().Baudrate = 19200;
  std::raise(SIGTERM);
  ASSERT_TRUE(test::ProcessUntil([&] { return quits == 1; }, 10));
  EXPECT_FALSE(window.updating());
  EXPECT_EQ(window.logic().lastResult().end, UpdateEnd::CutOff);
  EXPECT_THAT(dir.Read("VE2_Upd.log"), ::testing::EndsWith("Ende: Abgebrochen\n"));
  EXPECT_EQ(dir.Read("VE2_Upd.INF"), "\"" + port + "\"\r\n19200\r\n");
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace
}  // namespace ve2
