/*
 * Checks SO writes and reads against a simulated device on a link that runs on virtual time, and
 * how a port setting opens the port. Each request is a 15-byte 0xED message. Positions 7..13 carry
 * seven bits each, and byte 6 holds their bit 7s, bit (position - 7). Answers land in RxBuf slots
 * and are unpacked the same way. Faults injected into the device must give the no-answer or
 * not-acknowledged code of the request.
 */
#include "loconet/options.h"

#include <gmock/gmock.h>

#include "loconet/comport.h"
#include "platform/portname.h"
#include "simfixture.h"

namespace ve2 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test::Bytes;

class OptionsTest : public test::SimTest {
 protected:
  int16_t Write(int16_t so, int16_t value) {
    return Run([&](Session& s, int16_t& e) { WriteSO(s.link, so, value, e); });
  }
  int16_t Read(int16_t so, int16_t& value) {
    return Run([&](Session& s, int16_t& e) { ReadSO(s.link, so, value, e); });
  }
};

TEST_F(OptionsTest, WriteSendsSevenBitLayout) {
  ASSERT_EQ(Write(214, 0x85), 0);
  // SO 214 is 0xD6: its low seven bits 0x56 go to byte 7 and its bit 7 to bit 0 of byte 6, and 214
  // >> 8 = 0 goes to byte 8. Value 0x85 becomes 0x05 at byte 9 plus bit 2 of byte 6, so byte 6 is
  // 0x05. Byte 5 is 0x01 for a write.
  EXPECT_THAT(LastSent(), ElementsAre(0xED, 0x0F, 0x01, 0x5A, 0x52, 0x01, 0x05, 0x56, 0x00, 0x05, 0, 0, 0, 0, 0x43));
  EXPECT_EQ(device.So(214), 0x85);
}

TEST_F(OptionsTest, HighestSoNumber) {
  ASSERT_EQ(Write(1023, 7), 0);
  Bytes sent = LastSent();
  // 1023 is 0x3FF: its low byte 0xFF splits into 0x7F and bit 0 of byte 6, and its high byte 0x03
  // goes to byte 8.
  EXPECT_EQ(sent[6], 0x01);
  EXPECT_EQ(sent[7], 0x7F);
  EXPECT_EQ(sent[8], 0x03);
  EXPECT_EQ(device.So(1023), 7);
}

TEST_F(OptionsTest, ReadGivesBackBit7FromTheHighBitByte) {
  device.SetSo(300, 0x85);
  int16_t value = -1;
  ASSERT_EQ(Read(300, value), 0);
  EXPECT_EQ(value, 0x85);
  Bytes sent = LastSent();
  // A read sends 0x02 in byte 5 and no value; 300 = 0x12C puts 0x2C in byte 7 and 0x01 in byte 8.
  EXPECT_THAT(Bytes(sent.begin(), sent.begin() + 10), ElementsAre(0xED, 0x0F, 0x01, 0x5A, 0x52, 0x02, 0x00, 300 & 0x7F, 0x01, 0x00));
}

TEST_F(OptionsTest, OnlyTheLowByteOfAValueReachesTheDevice) {
  ASSERT_EQ(Write(10, 0x1FF), 0);
  int16_t value = 0;
  ASSERT_EQ(Read(10, value), 0);
  EXPECT_EQ(value, 0xFF);
}

TEST_F(OptionsTest, WriteThenReadEveryBitPattern) {
  for (int v : {0x00, 0x01, 0x7F, 0x80, 0xAA, 0xFF}) {
    ASSERT_EQ(Write(512, static_cast<int16_t>(v)), 0);
    int16_t value = -1;
    ASSERT_EQ(Read(512, value), 0);
    EXPECT_EQ(value, v);
  }
}

TEST_F(OptionsTest, FaultsGiveTheirCodes) {
  const FaultCase cases[] = {
      {"write silent", sim::Kind::SoWrite, sim::FaultAction::NoAnswer, 0, kErrWriteSoNoAnswer},
      {"write refused", sim::Kind::SoWrite, sim::FaultAction::Refuse, 0, kErrWriteSoNotAcked},
      {"write late", sim::Kind::SoWrite, sim::FaultAction::Late, 0, kErrWriteSoNoAnswer},
      // Foreign traffic takes the answer's place in the count wait.
      {"write foreign", sim::Kind::SoWrite, sim::FaultAction::Foreign, 0, kErrWriteSoNotAcked},
      {"read silent", sim::Kind::SoRead, sim::FaultAction::NoAnswer, 0, kErrReadSoNoAnswer},
      {"read late", sim::Kind::SoRead, sim::FaultAction::Late, 0, kErrReadSoNoAnswer},
  };
  for (const auto& c : cases) {
    int16_t err = RunWithFault(c, [&c](Session& s, int16_t& e) {
      int16_t value = 0;
      if (c.kind == sim::Kind::SoWrite) {
        WriteSO(s.link, 5, 1, e);
      } else {
        ReadSO(s.link, 5, value, e);
      }
    });
    EXPECT_EQ(err, c.expected) << c.name;
  }
}

TEST_F(OptionsTest, AcknowledgementOfAnotherOpcodeIsNoWriteAnswer) {
  sim::Fault f;
  f.kind = sim::Kind::SoWrite;
  f.action = sim::FaultAction::Foreign;
  f.foreign = {0xB4, 0x3F, 0x7F, 0x0B};  // accepted, but for opcode 0xBF
  device.AddFault(f);
  // Only an acknowledgement naming the write's own opcode counts as its answer; one for 0xBF ends
  // as not acknowledged.
  EXPECT_EQ(Write(5, 1), kErrWriteSoNotAcked);
}

TEST_F(OptionsTest, StaleAnswerBytesNeverReadBackAsAWrittenByte) {
  // A proper read leaves slot 1 unpacked: high-bit byte 0x04, value 0x85.
  device.SetSo(300, 0x85);
  int16_t value = -1;
  ASSERT_EQ(Read(300, value), 0);
  ASSERT_EQ(value, 0x85);
  ASSERT_EQ(Write(301, 0x05), 0);
  // The next read is answered by a short foreign message, so positions 6
  // and 9 of slot 1 still hold those bytes. Unpacked again, 0x85 + 0x80
  // must not wrap round to the 0x05 just written.
  Fault(sim::Kind::SoRead, sim::FaultAction::Foreign, 2);
  ASSERT_EQ(Read(301, value), 0);
  EXPECT_EQ(value, 0x105);
  EXPECT_NE(value, 0x05);
}

TEST_F(OptionsTest, TimeOutAfterALittleMoreThanTwoSecondsOfVirtualTime) {
  // The timeout runs on virtual time: the read waits just over 2 s of it while real time stays
  // under half a second.
  Fault(sim::Kind::SoRead, sim::FaultAction::NoAnswer);
  int16_t value = 0;
  double before = vlink.Now();
  double real = test::RealSeconds([&] { EXPECT_EQ(Read(1, value), kErrReadSoNoAnswer); });
  double waited = vlink.Now() - before;
  EXPECT_GT(waited, 2.0);
  EXPECT_LT(waited, 2.01);
  EXPECT_LT(real, 0.5);
}

TEST_F(OptionsTest, AnswerAfterTwoPointOneSecondsIsTooLateThoughItIsStored) {
  // The answer comes 2.1 s after the write, after the timeout has passed. It is still stored in
  // the next slot, moving RxSlot from 1 to 2 once another 0.2 s pass.
  Fault(sim::Kind::SoWrite, sim::FaultAction::Late, 1, 0, 2.1);
  EXPECT_EQ(Write(7, 1), kErrWriteSoNoAnswer);
  EXPECT_EQ(session.link.rx.RxSlot, 1);
  WaitSeconds(vlink, 0.2);
  EXPECT_EQ(session.link.rx.RxSlot, 2);
}

TEST_F(OptionsTest, ClosedPortSendsNothingAndTimesOut) {
  // A closed port gives the timeout code rather than an error of its own, and no message is
  // recorded as sent.
  vlink.Close();
  EXPECT_EQ(Write(1, 1), kErrWriteSoNoAnswer);
  EXPECT_TRUE(SentMessages().empty());
}

TEST(PackSOBytes, HighBitsOfSevenPositions) {
  OutMsg m;
  for (int i = 7; i <= 13; ++i) m.TxMsg[i] = static_cast<int16_t>(0x80 | i);
  PackSOBytes(m);
  EXPECT_EQ(m.TxMsg[6], 0x7F);
  for (int i = 7; i <= 13; ++i) EXPECT_EQ(m.TxMsg[i], i);
}

TEST(UnpackRxBytes, AddsBit7Back) {
  RxState rx;
  // Bit 2 of byte 6 belongs to position 9, so 0x05 becomes 0x85; bit 0 is clear, so position 7
  // keeps 0x12.
  rx.RxBuf[1][6] = 0x04;
  rx.RxBuf[1][9] = 0x05;
  rx.RxBuf[1][7] = 0x12;
  UnpackRxBytes(rx, 1);
  EXPECT_EQ(rx.RxBuf[1][9], 0x85);
  EXPECT_EQ(rx.RxBuf[1][7], 0x12);
}

TEST(UnpackedRxValue, EachPositionTakesItsOwnBitAndIsNotCutToAByte) {
  RxState rx;
  rx.RxBuf[1][6] = 0x7F;
  for (int pos = 7; pos <= 13; ++pos) rx.RxBuf[1][pos] = static_cast<uint8_t>(pos);
  for (int pos = 7; pos <= 13; ++pos) EXPECT_EQ(UnpackedRxValue(rx, 1, pos), 0x80 + pos) << pos;
  rx.RxBuf[1][6] = 0x04;
  rx.RxBuf[1][9] = 0x85;
  EXPECT_EQ(UnpackedRxValue(rx, 1, 9), 0x105);
  EXPECT_EQ(UnpackedRxValue(rx, 1, 8), 0x08);
}

class OpenComPortTest : public test::SimTest {
 protected:
  // Each test starts with the simulated port closed, so the first Open must open it.
  OpenComPortTest() { vlink.Close(); }
  int16_t Open(const ComPortValue& setting) {
    int16_t err = 0;
    OpenComPort(session.link, setting, err);
    return err;
  }
};

TEST_F(OpenComPortTest, NumbersAndNamesChooseThePort) {
  struct Case {
    ComPortValue setting;
    const char* name;
  };
#ifdef _WIN32
  const Case cases[] = {{3.0, "COM3"},
                        {std::string(" 12 "), "COM12"},
                        {std::string("COM5"), "COM5"},
                        {std::string(" COM5\t"), "COM5"}};
#else
  // A number n, or text of digits only, opens /dev/ttyS(n-1). Any other text is the port name
  // itself, with blanks and tabs cut only from its ends.
  const Case cases[] = {{3.0, "/dev/ttyS2"},
                        {1.0, "/dev/ttyS0"},
                        {std::string("4"), "/dev/ttyS3"},
                        {std::string("/dev/ttyUSB0"), "/dev/ttyUSB0"},
                        {std::string("ttyACM0"), "ttyACM0"},
                        // Blanks and tabs typed around the text do not count.
                        {std::string("\t4 "), "/dev/ttyS3"},
                        {std::string("  /dev/ttyUSB0 \t"), "/dev/ttyUSB0"},
                        {std::string("\t/dev/my port "), "/dev/my port"}};
#endif
  for (const auto& c : cases) {
    vlink.Close();
    EXPECT_EQ(Open(c.setting), 0);
    EXPECT_EQ(vlink.portName(), c.name);
    EXPECT_TRUE(vlink.IsOpen());
  }
}

TEST_F(OpenComPortTest, UnusableSettingsGive20040) {
  // Zero, negative or fractional numbers and empty or blank text give kErrOpenPort and leave the
  // port closed, as do a failing open and failing port settings.
  for (const ComPortValue& bad : {ComPortValue(0.0), ComPortValue(-1.0), ComPortValue(2.5), ComPortValue(std::string("")),
                                  ComPortValue(std::string("   "))}) {
    EXPECT_EQ(Open(bad), kErrOpenPort);
    EXPECT_FALSE(vlink.IsOpen());
  }
  vlink.SetOpenFails(true);
  EXPECT_EQ(Open(3.0), kErrOpenPort);
  vlink.SetOpenFails(false);
  vlink.SetSettingsFail(true);
  EXPECT_EQ(Open(3.0), kErrOpenPort);
}

TEST_F(OpenComPortTest, SecondOpenKeepsThePortAndEmptiesInput) {
  // A second open while the port is open keeps the first port, so the name stays that of 3. It
  // still applies the settings again and empties the input once more.
  ASSERT_EQ(Open(3.0), 0);
  int opens = vlink.opens();
  int discards = vlink.discards();
  ASSERT_EQ(Open(std::string("/dev/other")), 0);
  EXPECT_EQ(vlink.opens(), opens);
  EXPECT_EQ(vlink.portName(), PortNameFor("3"));
  EXPECT_EQ(vlink.settingsApplied(), 2);
  EXPECT_EQ(vlink.discards(), discards + 1);
}

}  // namespace
}  // namespace ve2
