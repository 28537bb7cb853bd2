// Both boot loaders through the real serial port against ve2sim.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <set>
#include <sstream>

#include "session/session.h"
#include "kpu/kpucommands.h"
#include "loconet/comport.h"
#include "platform/qt/eventloopclock.h"
#include "platform/qt/qtserialport.h"
#include "../recordingview.h"
#include "pty.h"
#include "spu/spucommands.h"

namespace ve2 {
namespace {

// Gives the 256 bytes the loops visit, columns 0..15 by rows 1..16, as 512 uppercase hex digits,
// high nibble first (0x3C gives "3C"); the report's block lines are compared against this text.
std::string Hex(const BlockBuffer& buf) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) {
      out += digits[buf[c][r] >> 4];
      out += digits[buf[c][r] & 15];
    }
  return out;
}

TEST(BootLoaderE2E, BothProcessorsEnterReadWriteExitAndRestart) {
  QTemporaryDir dir;
  const QString report = dir.filePath("report.txt");
  QProcess sim;
  sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim.start(QStringLiteral(VE2SIM_PATH), {"--serial", "77881", "--kpu-restart-delay", "1.5", "--report", report});
  ASSERT_TRUE(sim.waitForStarted(5000));
  // The simulator writes the path of its serial port as its first line of output; the session
  // opens that path below.
  ASSERT_TRUE(sim.waitForReadyRead(5000));
  const std::string path = QString::fromLocal8Bit(sim.readLine()).trimmed().toStdString();
  ASSERT_FALSE(path.empty());

  QtSerialPort port;
  EventLoopClock clock;
  test::RecordingView view;
  Session s(clock, port, view);
  int16_t err = 0;
  OpenComPort(s.link, path, err);
  ASSERT_EQ(err, 0);

  EnterBootLoader(s, err);
  ASSERT_EQ(err, 0) << "SPU enter";
  KpuEnterBootLoader(s, err);
  ASSERT_EQ(err, 0) << "KPU enter";
  ReadSerienNr(s, err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(view.serial, "1200077881");

  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) s.BlockBuf[c][r] = static_cast<uint8_t>(c * 17 + r * 3);
  // Taken before the buffer is sent, so the text is what the SPU should hold in block 12.
  const std::string spuBlock = Hex(s.BlockBuf);
  SpuPrepareBootLoader(s, err);
  SpuLoadBlockData(s, err);
  // The block number is set after the data is loaded and before the write that uses it.
  s.dev.BlockNr = 12;
  SpuWriteBlock(s, err);
  ASSERT_EQ(err, 0) << "SPU block";

  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) s.BlockBuf[c][r] = static_cast<uint8_t>(255 - c * 5 - r);
  const std::string kpuBlock = Hex(s.BlockBuf);
  KpuPrepareBootLoader(s, err);
  KpuLoadBlockData(s, err);
  s.dev.BlockNr = 1023;
  KpuWriteBlock(s, err);
  ASSERT_EQ(err, 0) << "KPU block";

  SpuExitBootLoader(s, err);
  SpuBootModeEnd(s, err);
  ASSERT_EQ(err, 0) << "SPU exit";
  SpuWaitRestart(s, err);
  EXPECT_EQ(err, 0) << "SPU restart sign";
  // The restart wait is only expected, so a failure there leaves err set; clearing it keeps the
  // KPU exit from being judged by the SPU's code.
  err = 0;
  KpuExitBootLoader(s, err);
  ASSERT_EQ(err, 0) << "KPU exit";
  KpuWaitRestart(s, err);
  EXPECT_EQ(err, 0) << "KPU restart sign";
  port.Close();

  // The simulator writes its report only when it stops, so the report is read after it has
  // finished.
  sim.terminate();
  ASSERT_TRUE(sim.waitForFinished(5000));
  std::ifstream in(report.toStdString());
  std::set<std::string> lines;
  // A set of lines: the checks below ignore the order of the report's lines and any repeats.
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_TRUE(lines.count("block spu 12 " + spuBlock));
  EXPECT_TRUE(lines.count("block kpu 1023 " + kpuBlock));
  EXPECT_TRUE(lines.count("kpu-in-boot-loader 0"));
  EXPECT_TRUE(lines.count("spu-in-boot-loader 0"));
  // rfind from position 0 is 0 only when a line starts with "violation"; no such line may appear.
  for (const auto& line : lines) EXPECT_NE(line.rfind("violation", 0), 0u) << line;
}

// Delays of 0: the announcement, the restart signs and other traffic go
// out in one write with the answer before them.
TEST(BootLoaderE2E, SignsThatComeWithTheAnswerAreTaken) {
  e2e::SimProcess sim;
  const std::string path =
      sim.Start({"--echo-delay", "0", "--answer-delay", "0", "--announce-delay", "0", "--kpu-restart-delay", "0",
                 "--spu-restart-delay", "0", "--traffic-after-answer", "0"});
  ASSERT_FALSE(path.empty());

  QtSerialPort port;
  EventLoopClock clock;
  test::RecordingView view;
  Session s(clock, port, view);
  int16_t err = 0;
  OpenComPort(s.link, path, err);
  ASSERT_EQ(err, 0);

  EnterBootLoader(s, err);
  ASSERT_EQ(err, 0) << "SPU enter";
  KpuEnterBootLoader(s, err);
  ASSERT_EQ(err, 0) << "KPU enter";
  ReadSerienNr(s, err);
  ASSERT_EQ(err, 0) << "serial number";
  SpuExitBootLoader(s, err);
  SpuBootModeEnd(s, err);
  ASSERT_EQ(err, 0) << "SPU exit";
  // One sign per exit: a sign that was lost would end the wait with 201.
  SpuWaitRestart(s, err);
  EXPECT_EQ(err, 0) << "SPU restart sign";
  // Cleared for the same reason as in the first test, before the KPU exit.
  err = 0;
  KpuExitBootLoader(s, err);
  ASSERT_EQ(err, 0) << "KPU exit";
  KpuWaitRestart(s, err);
  EXPECT_EQ(err, 0) << "KPU restart sign";
  port.Close();
}

}  // namespace
}  // namespace ve2
