// The whole link against the simulated device program on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <thread>

#include "loconet/comport.h"
#include "loconet/options.h"
#include "platform/qt/eventloopclock.h"
#include "platform/qt/qtserialport.h"
#include "pty.h"

namespace ve2 {
namespace {

class SimLink : public testing::Test {
 protected:
  void TearDown() override {
    port.Close();
    sim.Stop();
  }

  void StartAndOpen(const QStringList& args = {}) {
    path = sim.Start(args);
    ASSERT_FALSE(path.empty()) << "ve2sim did not report its port";
    Open();
  }

  void Open() {
    int16_t err = 0;
    OpenComPort(link, path, err);
    ASSERT_EQ(err, 0) << port.ErrorText();
  }

  void ExpectRoundTrip(int16_t so, int16_t value) {
    int16_t err = 0;
    WriteSO(link, so, value, err);
    EXPECT_EQ(err, 0);
    int16_t read = -1;
    ReadSO(link, so, read, err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(read, value);
  }

  e2e::SimProcess sim;
  std::string path;
  QtSerialPort port;
  EventLoopClock clock;
  Link link{clock, port};
};

TEST_F(SimLink, WrittenValuesReachTheDeviceAndReadBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString report = dir.filePath("report.txt");
  ASSERT_NO_FATAL_FAILURE(StartAndOpen({"--report", report, "--so", "600=0x85"}));

  struct Case {
    int16_t so;
    int16_t value;
  };
  // Numbers and values with bit 7 set travel in the high-bit byte.
  const Case cases[] = {{214, 0x85}, {215, 0x12}, {1023, 0xFF}, {128, 0x80}, {0, 0x01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SO " << c.so << " value " << c.value);
    ExpectRoundTrip(c.so, c.value);
  }
  // A value the device held before, never written here.
  int16_t err = 0;
  int16_t value = -1;
  ReadSO(link, 600, value, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(value, 0x85);

  // The device's own account: what it stores, and no malformed traffic.
  port.Close();
  sim.Stop();
  std::ifstream in(report.toStdString());
  ASSERT_TRUE(in) << "no report from ve2sim";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    EXPECT_NE(line.rfind("violation", 0), 0u) << line;
    lines.push_back(line);
  }
  for (const Case& c : cases) {
    const std::string expected = "so " + std::to_string(c.so) + " " + std::to_string(c.value);
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
}

TEST_F(SimLink, SecondOpenKeepsPortOpenAndLinkWorking) {
  ASSERT_NO_FATAL_FAILURE(StartAndOpen());
  Open();
  EXPECT_TRUE(port.IsOpen());
  ExpectRoundTrip(300, 0x42);
}

TEST_F(SimLink, SecondOpenEmptiesReceiveBuffer) {
  ASSERT_NO_FATAL_FAILURE(StartAndOpen());
  // A write request whose echo and answer reach the driver while nothing
  // yields; the second open must throw them away.
  const int16_t request[] = {0xED, 0x0F, 0x01, 0x5A, 0x52, 0x01, 0x00, 0x05, 0x00, 0x07, 0, 0, 0, 0};
  std::copy(std::begin(request), std::end(request), link.tx.TxMsg.begin());
  int16_t err = 0;
  SendLnMessage(port, link.tx, 13, err);
  ASSERT_EQ(err, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Open();
  WaitSeconds(clock, 0.1);
  EXPECT_EQ(link.rx.RxSlot, 0);
  EXPECT_FALSE(link.rx.RxActive);
}

TEST_F(SimLink, UnansweredWriteTimesOutAndTheNextExchangeWorks) {
  // The echo comes, the answer does not; the wait must still end by its limit.
  ASSERT_NO_FATAL_FAILURE(StartAndOpen({"--fault", "SoWrite:1:noanswer"}));
  int16_t err = 0;
  WriteSO(link, 214, 0x10, err);
  EXPECT_EQ(err, kErrWriteSoNoAnswer);
  EXPECT_EQ(link.rx.RxSlot, 1);  // the echo alone
  ExpectRoundTrip(214, 0x11);
}

}  // namespace
}  // namespace ve2
