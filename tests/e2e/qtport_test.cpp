// The Qt serial port on a pseudo-terminal whose other side the test plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "loconet/comport.h"
#include "loconet/message.h"
#include "loconet/options.h"
#include "platform/qt/eventloopclock.h"
#include "platform/qt/qtserialport.h"
#include "pty.h"

namespace ve2 {
namespace {

using e2e::PtyPair;

class PtyPort : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.ok()); }

  // The port opened by hand, its bytes collected in `received`.
  void OpenDirect() {
    port.SetPortName(pty.slave());
    ASSERT_TRUE(port.ApplyLineSettings({}));
    ASSERT_TRUE(port.Open()) << port.ErrorText();
    port.SetReceiver([this](const uint8_t* data, size_t size) { received.insert(received.end(), data, data + size); });
  }

  bool YieldUntilReceived(size_t count) {
    return WaitUntil(clock, 2.0, [&] { return received.size() >= count; });
  }

  static void ExpectLineSettings(const termios& t) {
    EXPECT_EQ(cfgetispeed(&t), B115200);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
  }

  PtyPair pty;
  QtSerialPort port;
  EventLoopClock clock;
  std::vector<uint8_t> received;
};

TEST_F(PtyPort, EachModeSetsItsRateAndHandshake) {
  struct Case {
    InterfaceMode mode;
    double stored;
    speed_t speed;
    bool rtscts;
  };
  const Case cases[] = {{InterfaceMode::Fixed, 19200, B115200, false},
                        {InterfaceMode::Rate, 19200, B19200, false},
                        {InterfaceMode::RateRtsCts, 57600, B57600, true}};
  for (const auto& c : cases) {
    Settings settings;
    settings.Mode = c.mode;
    settings.Baudrate = c.stored;
    Link link(clock, port);
    int16_t err = 0;
    OpenComPort(link, pty.slave(), LineSettingsFor(settings), err);
    ASSERT_EQ(err, 0) << port.ErrorText();
    const termios t = pty.Settings();
    EXPECT_EQ(cfgetospeed(&t), c.speed) << static_cast<int>(c.mode);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts) << static_cast<int>(c.mode);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    port.Close();
  }
}

TEST_F(PtyPort, PortThatIsNotThereSaysSo) {
  Link link(clock, port);
  int16_t err = 0;
  OpenComPort(link, std::string("/dev/nonexistent-ve2"), err);
  EXPECT_EQ(err, kErrOpenPort);
  EXPECT_EQ(port.ErrorText().rfind("Port /dev/nonexistent-ve2 gibt es nicht", 0), 0u) << port.ErrorText();
  // A new port name leaves no stale reason behind.
  err = 0;
  OpenComPort(link, 0.0, err);
  EXPECT_EQ(err, kErrOpenPort);
  EXPECT_EQ(port.ErrorText(), "");
}

TEST_F(PtyPort, PortHeldByAnotherSaysItIsInUse) {
  OpenDirect();
  QtSerialPort other;
  Link link(clock, other);
  int16_t err = 0;
  OpenComPort(link, pty.slave(), err);
  EXPECT_EQ(err, kErrOpenPort);
  EXPECT_NE(other.ErrorText().find("wird bereits von einem anderen Programm benutzt"), std::string::npos)
      << other.ErrorText();
}

TEST_F(PtyPort, OpenSetsLineSettingsAndSecondOpenRestoresThem) {
  Link link(clock, port);
  int16_t err = 0;
  OpenComPort(link, pty.slave(), err);
  ASSERT_EQ(err, 0) << port.ErrorText();
  ExpectLineSettings(pty.Settings());

  // Someone else changes the line while the port stays open.
  termios t = pty.Settings();
  cfsetspeed(&t, B9600);
  t.c_cflag |= CSTOPB | CRTSCTS;
  t.c_iflag |= IXON | IXOFF;
  ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &t), 0);

  OpenComPort(link, pty.slave(), err);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(port.IsOpen());
  ExpectLineSettings(pty.Settings());
}

TEST_F(PtyPort, EveryByteValuePassesUnchangedBothWays) {
  OpenDirect();
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);

  ASSERT_TRUE(port.Write(all.data(), all.size()));
  EXPECT_EQ(pty.Receive(all.size()), all);

  ASSERT_TRUE(pty.Send(all));
  YieldUntilReceived(all.size());
  EXPECT_EQ(received, all);
}

TEST_F(PtyPort, DiscardInputDropsBytesNotYetHandedOver) {
  OpenDirect();
  ASSERT_TRUE(pty.Send({0xE5, 0x1F, 0x01, 0x50}));
  // Nothing yields meanwhile, so the bytes wait in the driver.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  port.DiscardInput();
  ASSERT_TRUE(pty.Send({0xB4, 0x6D, 0x7F, 0x59}));
  YieldUntilReceived(4);
  WaitSeconds(clock, 0.05);  // room for anything that should not come
  EXPECT_EQ(received, (std::vector<uint8_t>{0xB4, 0x6D, 0x7F, 0x59}));
}

TEST_F(PtyPort, SilentLineEndsWaitByItsLimit) {
  Link link(clock, port);
  int16_t err = 0;
  OpenComPort(link, pty.slave(), err);
  ASSERT_EQ(err, 0);
  int16_t value = -1;
  ReadSO(link, 214, value, err);
  EXPECT_EQ(err, kErrReadSoNoAnswer);
  // The request still went out whole, checksum included.
  std::vector<uint8_t> request = pty.Receive(15);
  ASSERT_EQ(request.size(), 15u);
  uint8_t sum = 0;
  for (uint8_t b : request) sum ^= b;
  EXPECT_EQ(sum, 0xFF);
}

TEST(WriteWentOut, OnlyAWriteErrorOrAShortWriteIsAFailure) {
  struct Case {
    qint64 queued;
    QSerialPort::SerialPortError error;
    bool wentOut;
  };
  const Case cases[] = {
      {15, QSerialPort::NoError, true},
      // Qt's word for a full output queue; the bytes stay queued.
      {15, QSerialPort::ResourceError, true},
      {15, QSerialPort::WriteError, false},
      {14, QSerialPort::NoError, false},
      {0, QSerialPort::NoError, false},
      {-1, QSerialPort::NotOpenError, false},
      {-1, QSerialPort::ResourceError, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WriteWentOut(c.queued, 15, c.error), c.wentOut) << c.queued << " " << c.error;
}

TEST_F(PtyPort, FullOutputQueueIsNoFailedWrite) {
  OpenDirect();
  // Far more than the pseudo-terminal holds while nobody reads it.
  std::vector<uint8_t> bulk(1 << 20);
  for (size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(port.Write(bulk.data(), bulk.size())) << port.ErrorText();
  const uint8_t ack[] = {0xB4, 0x6D, 0x7F, 0x59};
  EXPECT_TRUE(port.Write(ack, sizeof ack)) << port.ErrorText();
  EXPECT_TRUE(port.Write(ack, sizeof ack)) << port.ErrorText();

  // Everything goes out, in order, as the other side reads.
  std::vector<uint8_t> got;
  const double start = clock.Now();
  while (got.size() < bulk.size() + 8 && clock.Now() - start < 10.0) {
    clock.Yield(clock.Now() + 0.001);
    std::vector<uint8_t> part = pty.Receive(bulk.size() + 8 - got.size(), 0);
    got.insert(got.end(), part.begin(), part.end());
  }
  ASSERT_EQ(got.size(), bulk.size() + 8);
  EXPECT_TRUE(std::equal(bulk.begin(), bulk.end(), got.begin()));
  EXPECT_EQ(std::vector<uint8_t>(got.end() - 8, got.end()),
            (std::vector<uint8_t>{0xB4, 0x6D, 0x7F, 0x59, 0xB4, 0x6D, 0x7F, 0x59}));
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(PtyPort, WriteAfterAQueuedRestGoesOutAfterIt) {
  OpenDirect();
  std::vector<uint8_t> bulk(1 << 20);
  // A period that no driver buffer size is a multiple of.
  for (size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<uint8_t>(i % 251);
  ASSERT_TRUE(port.Write(bulk.data(), bulk.size())) << port.ErrorText();
  // Room in the driver again while most of the bulk still waits in the
  // port's own queue: the next bytes must not overtake it.
  std::vector<uint8_t> got = pty.Receive(8192, 100);
  const uint8_t ack[] = {0xB4, 0x6D, 0x7F, 0x59};
  ASSERT_TRUE(port.Write(ack, sizeof ack)) << port.ErrorText();

  const double start = clock.Now();
  while (got.size() < bulk.size() + 4 && clock.Now() - start < 10.0) {
    clock.Yield(clock.Now() + 0.001);
    std::vector<uint8_t> part = pty.Receive(bulk.size() + 4 - got.size(), 0);
    got.insert(got.end(), part.begin(), part.end());
  }
  ASSERT_EQ(got.size(), bulk.size() + 4);
  EXPECT_TRUE(std::equal(bulk.begin(), bulk.end(), got.begin()));
  EXPECT_EQ(std::vector<uint8_t>(got.end() - 4, got.end()), std::vector<uint8_t>(ack, ack + 4));
}

TEST_F(PtyPort, SendThrowsAwayStaleInputAndUnsentOutput) {
  OpenDirect();
  ASSERT_TRUE(pty.Send({0xE5, 0x1F, 0x01, 0x50}));
  // More than the line holds: the rest waits in the port's queue.
  std::vector<uint8_t> bulk(1 << 20, 0x55);
  ASSERT_TRUE(port.Write(bulk.data(), bulk.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no yield: the stale bytes stay

  OutMsg msg;
  msg.TxMsg[0] = 0xB4;
  msg.TxMsg[1] = 0x6D;
  msg.TxMsg[2] = 0x7F;
  int16_t err = 0;
  SendLnMessage(port, msg, 2, err);
  EXPECT_EQ(err, 0);

  // The far side gets the message and nothing of the bulk after it; on a
  // pseudo-terminal what its side has already taken in stays there.
  std::vector<uint8_t> out;
  const double start = clock.Now();
  while (clock.Now() - start < 0.3) {
    clock.Yield(clock.Now() + 0.01);
    std::vector<uint8_t> part = pty.Receive(bulk.size(), 0);
    out.insert(out.end(), part.begin(), part.end());
  }
  ASSERT_GE(out.size(), 4u);
  EXPECT_LT(out.size(), bulk.size() / 4);
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 4, out.end()), (std::vector<uint8_t>{0xB4, 0x6D, 0x7F, 0x59}));

  // The program gets only what came after the send.
  ASSERT_TRUE(pty.Send({0xB4, 0x6D, 0x7F, 0x59}));
  YieldUntilReceived(4);
  WaitSeconds(clock, 0.05);
  EXPECT_EQ(received, (std::vector<uint8_t>{0xB4, 0x6D, 0x7F, 0x59}));
}

TEST_F(PtyPort, VanishedLineClosesThePortAndLaterSendsTimeOut) {
  Link link(clock, port);
  int16_t err = 0;
  OpenComPort(link, pty.slave(), err);
  ASSERT_EQ(err, 0);
  pty.CloseMaster();
  const uint8_t ack[] = {0xB4, 0x6D, 0x7F, 0x59};
  // Qt reports the gone line as the same resource error as a full queue,
  // so this write may pass; the port closes all the same.
  port.Write(ack, sizeof ack);
  EXPECT_TRUE(WaitUntil(clock, 2.0, [&] { return !port.IsOpen(); }));
  EXPECT_FALSE(port.Write(ack, sizeof ack));
  WriteSO(link, 214, 1, err);
  EXPECT_EQ(err, kErrWriteSoNoAnswer);
}

TEST_F(PtyPort, ClosedPortRefusesWritesAndOpensAgain) {
  const uint8_t ack[] = {0xB4, 0x6D, 0x7F, 0x59};
  EXPECT_FALSE(port.Write(ack, sizeof ack));
  OpenDirect();
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.Write(ack, sizeof ack));

  ASSERT_TRUE(port.Open());
  ASSERT_TRUE(port.Write(ack, sizeof ack));
  EXPECT_EQ(pty.Receive(4), std::vector<uint8_t>(ack, ack + 4));
}

TEST(QtPortOpen, PortThatDoesNotExistGives20040) {
  QtSerialPort port;
  EventLoopClock clock;
  Link link(clock, port);
  int16_t err = 0;
  OpenComPort(link, std::string("/dev/ve2-no-such-port"), err);
  EXPECT_EQ(err, kErrOpenPort);
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace ve2
