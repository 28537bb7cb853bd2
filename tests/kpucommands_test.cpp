/*
 * Drives each KPU routine through Run against the simulated device and checks the exact bytes
 * sent, what the device shows and stores, and the error code each injected fault produces.
 * Session, device, vlink and view come from SimTest and are shared by all runs within a test, so
 * state such as the learned tag carries over from one Run to the next. Routines that need the tag
 * must follow Enter. Faults are armed with Fault or RunWithFault before the routine runs, and
 * timing is measured on vlink's simulated clock.
 */
#include "kpu/kpucommands.h"

#include <gmock/gmock.h>

#include "loconet/keys.h"
#include "simfixture.h"

namespace ve2 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test::Bytes;

class KpuTest : public test::SimTest {
 protected:
  // Enter, so that the tag is known.
  void Enter() { ASSERT_EQ(Run(KpuEnterBootLoader), 0); }
  // Fills the 16 columns c = 0..15 and the rows r = 1..16, a 256-byte block with r starting at 1;
  // the value seed + c*16 + r*7 keeps neighbouring bytes apart, so a shifted or swapped byte shows
  // up in the comparison.
  void FillBlock(uint8_t seed) {
    for (int c = 0; c <= 15; ++c)
      for (int r = 1; r <= 16; ++r) session.BlockBuf[c][r] = static_cast<uint8_t>(seed + c * 16 + r * 7);
  }
};

TEST_F(KpuTest, DisplayCommandBytes) {
  ASSERT_EQ(Run(KpuDisplayClear), 0);
  // The second byte 0x1F is the message length, 31, which matches the number of bytes listed.
  EXPECT_THAT(LastSent(), ElementsAre(0xED, 0x1F, 0x08, 0x5A, 0x4B, 0x70, 0x00, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00,
                                      0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x34));
  ASSERT_EQ(Run([](Session& s, int16_t& e) { KpuDisplayPos(s, 10, 50, e); }), 0);
  // The position arguments show up directly: 10 as 0x0A in byte 6 and 50 as 0x32 in bytes 8 and 9;
  // byte 25 changes from 0x00 to 0x10, and so does the last byte.
  EXPECT_THAT(LastSent(), ElementsAre(0xED, 0x1F, 0x08, 0x5A, 0x4B, 0x70, 0x0A, 0x00, 0x32, 0x32, 0x70, 0x00, 0x00, 0x00,
                                      0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
                                      0x00, 0x00, 0x2E));
}

TEST_F(KpuTest, DisplayTextIsCutToTwentyCharacters) {
  ASSERT_EQ(Run([](Session& s, int16_t& e) { KpuDisplayText(s, "  *** F E R T I G *** ", e); }), 0);
  ASSERT_EQ(Run([](Session& s, int16_t& e) { KpuDisplayText(s, "KPU Update : ", e); }), 0);
  Bytes sent = LastSent();
  EXPECT_EQ(sent[25], 0x30);  // N3 = 3, no high bits
  EXPECT_EQ(sent[23], 0x00);  // D14
  ASSERT_EQ(device.display().size(), 2u);
  // The first text is 22 characters; the device keeps only its first 20, so the last "* " is lost.
  EXPECT_EQ(device.display()[0].text, "  *** F E R T I G **");
  EXPECT_EQ(device.display()[1].text, "KPU Update : ");
}

TEST_F(KpuTest, DisplayTextGoesOutInTheWindowsCodePage) {
  ASSERT_EQ(Run([](Session& s, int16_t& e) { KpuDisplayText(s, "Gr\xC3\xBC\xC3\x9F" "e", e); }), 0);
  Bytes sent = LastSent();
  EXPECT_EQ(sent[8], 0xFC & 0x7F);  // ü, bit 7 in group byte 1
  EXPECT_EQ(sent[5], 0x70 | 0x04 | 0x08);
  // UTF-8 "Grüße" reaches the device as the single bytes FC and DF, so both high bits survive the
  // 7-bit wire.
  EXPECT_EQ(device.display().back().text, "Gr\xFC\xDF" "e");
}

TEST_F(KpuTest, WriteBlock1023) {
  Enter();
  FillBlock(3);
  // The block data has to be loaded before KpuWriteBlock; the write only commits what was loaded.
  ASSERT_EQ(Run(KpuLoadBlockData), 0);
  session.dev.BlockNr = 1023;
  ASSERT_EQ(Run(KpuWriteBlock), 0);
  Bytes sent = LastSent();
  EXPECT_EQ(sent[5], 0x74);
  EXPECT_EQ(sent[8], 0x7F);
  // 1023 is 0x03FF: the low byte 0xFF goes out as 0x7F in byte 8, its bit 7 carried by the 0x04 in
  // byte 5 (0x74 instead of 0x70), and the high byte 0x03 goes out in byte 9.
  EXPECT_EQ(sent[9], 0x03);
  EXPECT_THAT(Bytes(sent.begin() + 16, sent.begin() + 20), ElementsAre('K', 'B', 'L', '-'));
  ASSERT_TRUE(device.BlockWritten(sim::Processor::Kpu, 1023));
  const auto& block = device.Block(sim::Processor::Kpu, 1023);
  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) ASSERT_EQ(block[c * 16 + r - 1], session.BlockBuf[c][r]) << c << "," << r;
  EXPECT_TRUE(device.violations().empty());
}

TEST_F(KpuTest, LoadBlockUnitEightCarriesItsOffsetFlag) {
  Enter();
  ASSERT_EQ(Run(KpuLoadBlockData), 0);
  auto sent = SentMessages();
  ASSERT_GE(sent.size(), 16u);
  // The last 16 messages sent are taken as the block's data units, and index 8 among them is the
  // one checked.
  const Bytes& unit8 = sent[sent.size() - 16 + 8];
  EXPECT_EQ(unit8[26], 0x00);
  EXPECT_EQ(unit8[25], 0x01);
  EXPECT_EQ(unit8[15], 0x40);  // N1 = 4
  EXPECT_EQ(unit8[20] & 0x70, 0x20);  // N2 = 2
}

TEST_F(KpuTest, SerialNumberIsReadShownAndStored) {
  device.config().serialRaw = 77881;
  ASSERT_EQ(Run(ReadSerienNr), 0);
  // 77881 read raw becomes 1200000000 + 77881; reading the serial also leaves BlockNr at 63.
  EXPECT_EQ(session.dev.SerienNr, 1200077881);
  EXPECT_EQ(view.serial, "1200077881");
  EXPECT_EQ(session.dev.BlockNr, 63);
}

TEST_F(KpuTest, SerialNumbersWithBit7InTheScrambledBytes) {
  // The key bytes of D13..D15 lack bit 7, so a raw byte with bit 7 set
  // travels with its flag in group byte 4. D15's bits 6 and 7 carry no
  // digits and must be dropped.
  struct Case {
    uint32_t raw;
    uint8_t d15Extra;
    int32_t serienNr;
    const char* shown;
  };
  // In each row SerienNr is 1200000000 plus the raw value, e.g. 0x3FFFFF = 4194303 gives
  // 1204194303, whatever d15Extra adds to D15.
  const Case cases[] = {
      {77881, 0xC0, 1200077881, "1200077881"},    // descrambled D13..D15 = 39 30 C1
      {0x3FFFFF, 0xC0, 1204194303, "1204194303"}, // FF FF FF
      {0x2A80C5, 0x80, 1202785477, "1202785477"}, // C5 80 AA
      {0x00FF80, 0x40, 1200065408, "1200065408"}, // 80 FF 40
      {0x157F7F, 0x00, 1201408895, "1201408895"}, // 7F 7F 15
  };
  Enter();
  for (const auto& c : cases) {
    device.config().serialRaw = c.raw;
    device.config().serialD15Extra = c.d15Extra;
    ASSERT_EQ(Run(ReadSerienNr), 0) << c.shown;
    EXPECT_EQ(session.dev.SerienNr, c.serienNr);
    EXPECT_EQ(view.serial, c.shown);
  }
  EXPECT_TRUE(device.violations().empty());
}

TEST_F(KpuTest, EnterLearnsTagOfSecondAcknowledgement) {
  device.config().kpuTag = 0x33;
  Enter();
  EXPECT_EQ(session.dev.KpuTag, 0x33);
  // The device's tag 0x33 is stored and then sent as byte 6 of the prepare message.
  EXPECT_EQ(session.link.rx.KpuStarted, kDetectorSeen);
  ASSERT_EQ(Run(KpuPrepareBootLoader), 0);
  EXPECT_EQ(LastSent()[6], 0x33);
  EXPECT_TRUE(device.violations().empty());
}

TEST_F(KpuTest, EnterWhenLoaderAlreadyRunsSkipsTheAnnouncement) {
  device.config().kpuInBootLoader = true;
  Enter();
  EXPECT_EQ(session.link.rx.KpuStarted, kDetectorOff);
  // With the loader already running, the detector is never switched on, but the second enter
  // message is still sent once.
  EXPECT_EQ(device.CountOf(sim::Kind::KpuEnter2), 1);
}

TEST_F(KpuTest, EnterWithoutAnnouncementInTime) {
  device.config().announceDelay = 2.5;
  // An announcement 2.5 s late ends the entry with 3102 before the second enter message goes out,
  // and the detector stays at kDetectorLooking.
  EXPECT_EQ(Run(KpuEnterBootLoader), 3102);
  EXPECT_EQ(session.link.rx.KpuStarted, kDetectorLooking);
  EXPECT_EQ(device.CountOf(sim::Kind::KpuEnter2), 0);
}

TEST_F(KpuTest, ThreeMessagesInOneReadEndTheCountWaitAtOnceWithTheSecondAsAnswer) {
  Enter();
  device.config().answerDelay = device.config().echoDelay;  // echo, foreign and answer in one go
  Fault(sim::Kind::KpuDisplay, sim::FaultAction::Foreign);
  Fault(sim::Kind::KpuPrepare, sim::FaultAction::Foreign);
  double before = vlink.Now();
  EXPECT_EQ(Run(KpuDisplayClear), 0);  // the answer is not judged
  EXPECT_LT(vlink.Now() - before, 0.01);
  // The foreign message took slot 1.
  before = vlink.Now();
  // The prepare's own foreign message arrives in the same read and is judged as the answer, so
  // 5106 comes back at once, not after a time-out.
  EXPECT_EQ(Run(KpuPrepareBootLoader), 5106);
  EXPECT_LT(vlink.Now() - before, 0.01);
}

TEST_F(KpuTest, EveryResultCode) {
  // In this table the leading digits name the routine (3 enter, 5 prepare, 4 exit, 1 data, 21
  // serial, 10 display) and the last two the failure: 02 silence, 05 or 06 refusal. Data and write
  // silence give plain 102, and a refused write gives 2000.
  const FaultCase cases[] = {
      {"enter 1 silent", sim::Kind::KpuEnter1, sim::FaultAction::NoAnswer, 0, 3102},
      {"enter 1 refused", sim::Kind::KpuEnter1, sim::FaultAction::Refuse, 0x00, 3105},
      {"enter 1 late", sim::Kind::KpuEnter1, sim::FaultAction::Late, 0, 3102},
      {"enter 2 silent", sim::Kind::KpuEnter2, sim::FaultAction::NoAnswer, 0, 3102},
      {"enter 2 not an ack", sim::Kind::KpuEnter2, sim::FaultAction::Foreign, 0, 3106},
      {"prepare refused", sim::Kind::KpuPrepare, sim::FaultAction::Refuse, 0x00, 5106},
      {"prepare silent", sim::Kind::KpuPrepare, sim::FaultAction::NoAnswer, 0, 5102},
      {"exit refused", sim::Kind::KpuExit, sim::FaultAction::Refuse, 0x00, 4106},
      {"exit silent", sim::Kind::KpuExit, sim::FaultAction::NoAnswer, 0, 4102},
      {"data refused", sim::Kind::KpuData, sim::FaultAction::Refuse, 0x00, 1106},
      {"data silent", sim::Kind::KpuData, sim::FaultAction::NoAnswer, 0, 102},
      {"write refused", sim::Kind::KpuWriteBlock, sim::FaultAction::Refuse, 0x00, 2000},
      {"write silent", sim::Kind::KpuWriteBlock, sim::FaultAction::NoAnswer, 0, 102},
      {"serial 1 refused", sim::Kind::KpuReadSerial1, sim::FaultAction::Refuse, 0x00, 21106},
      {"serial 1 silent", sim::Kind::KpuReadSerial1, sim::FaultAction::NoAnswer, 0, 21102},
      {"serial 2 silent", sim::Kind::KpuReadSerial2, sim::FaultAction::NoAnswer, 0, 21102},
      {"serial 2 not data", sim::Kind::KpuReadSerial2, sim::FaultAction::Refuse, 0x7F, 21102},
      {"display silent", sim::Kind::KpuDisplay, sim::FaultAction::NoAnswer, 0, 10102},
  };
  for (const auto& c : cases) {
    int16_t err = RunWithFault(c, [&c](Session& s, int16_t& e) {
      // Each fault kind is mapped to the routine that sends that message; every other kind runs
      // the display clear.
      switch (c.kind) {
        case sim::Kind::KpuEnter1:
        case sim::Kind::KpuEnter2: KpuEnterBootLoader(s, e); break;
        case sim::Kind::KpuPrepare: KpuPrepareBootLoader(s, e); break;
        case sim::Kind::KpuExit: KpuExitBootLoader(s, e); break;
        case sim::Kind::KpuData: KpuLoadBlockData(s, e); break;
        case sim::Kind::KpuWriteBlock: KpuWriteBlock(s, e); break;
        case sim::Kind::KpuReadSerial1:
        case sim::Kind::KpuReadSerial2: ReadSerienNr(s, e); break;
        default: KpuDisplayClear(s, e); break;
      }
    });
    EXPECT_EQ(err, c.expected) << c.name;
  }
}

TEST_F(KpuTest, SendFailureAnsweredAllTheSameIsReported) {
  struct Case {
    const char* name;
    void (*routine)(Session&, int16_t&);
    int16_t expected;
  };
  const Case cases[] = {
      {"enter", KpuEnterBootLoader, 3101},   {"exit", KpuExitBootLoader, 4101},
      {"prepare", KpuPrepareBootLoader, 5101}, {"serial", ReadSerienNr, 21101},
      {"display", KpuDisplayClear, 10101},    {"write", KpuWriteBlock, 101},
  };
  // Every send fails from here on; with two acknowledgements injected, each routine still reports
  // its x01 send-failure code, and the write reports 101.
  vlink.SetWriteFails(true);
  for (const auto& c : cases) {
    // Two acknowledgements arrive although nothing went out.
    vlink.Inject({0xB4, 0x6D, 0x7F, 0x59, 0xB4, 0x6D, 0x7F, 0x59});
    EXPECT_EQ(Run(c.routine), c.expected) << c.name;
    WaitSeconds(vlink, 3);  // the serial reading's exit times out meanwhile
  }
  // Nothing answered: the time-out replaces the failed send.
  EXPECT_EQ(Run(KpuDisplayClear), 10102);
}

TEST_F(KpuTest, FailedSerialReadingStillSendsTheExit) {
  Enter();
  Fault(sim::Kind::KpuReadSerial2, sim::FaultAction::NoAnswer);
  session.dev.SerienNr = 1200000005;
  EXPECT_EQ(Run(ReadSerienNr), 21102);
  EXPECT_EQ(device.CountOf(sim::Kind::KpuExit), 1);
  EXPECT_FALSE(device.InBootLoader(sim::Processor::Kpu));
  // The stored serial number is kept and the view shows dashes, yet the exit still goes out once
  // and the device leaves the boot loader.
  EXPECT_EQ(session.dev.SerienNr, 1200000005);
  EXPECT_EQ(view.serial, "  -----");
}

TEST_F(KpuTest, SerialReadingWithARefusedExitKeepsTheReadingsCode) {
  Enter();
  Fault(sim::Kind::KpuReadSerial1, sim::FaultAction::Refuse);
  Fault(sim::Kind::KpuExit, sim::FaultAction::NoAnswer);
  // The exit's own time-out does not replace the code of the refused reading.
  EXPECT_EQ(Run(ReadSerienNr), 21106);
}

TEST_F(KpuTest, RestartWaitFindsTheSlotDataRequest) {
  Enter();
  device.config().kpuRestartDelay = 9.5;
  ASSERT_EQ(Run(KpuExitBootLoader), 0);
  double before = vlink.Now();
  EXPECT_EQ(Run(KpuWaitRestart), 0);
  // A restart 9.5 s late is found between 9 and 11 simulated seconds.
  EXPECT_GT(vlink.Now() - before, 9.0);
  EXPECT_LT(vlink.Now() - before, 11.0);
}

TEST_F(KpuTest, RestartWaitGivesUpAfterFifteenPassesInMicrosecondsOfRealTime) {
  Enter();
  device.config().kpuRestartFailures = 1;
  ASSERT_EQ(Run(KpuExitBootLoader), 0);
  double before = vlink.Now();
  double real = test::RealSeconds([&] { EXPECT_EQ(Run(KpuWaitRestart), kErrKpuNoRestart); });
  // After a single failed restart, the wait gives up just past 15 simulated seconds, yet takes
  // under one real second because it runs on vlink's clock; RecordProperty stores the real time in
  // the test report.
  EXPECT_GT(vlink.Now() - before, 15.0);
  EXPECT_LT(vlink.Now() - before, 15.1);
  EXPECT_LT(real, 1.0);
  RecordProperty("real_seconds", std::to_string(real));
}

TEST_F(KpuTest, SlotDataRequestForAnotherSlotDoesNotCount) {
  // A slot data request naming slot 0x01 is waiting before the wait starts; kErrKpuNoRestart shows
  // that it is not counted.
  vlink.Inject({0xBB, 0x01, 0x00, 0x45});
  EXPECT_EQ(Run(KpuWaitRestart), kErrKpuNoRestart);
}

}  // namespace
}  // namespace ve2
