/*
 * Drives the SPU boot-loader commands against the simulated device on virtual time and checks the
 * bytes they put on the wire, the blocks the device stores and the result codes they give. SpuTest
 * adds only a filter for the program's boot-mode answers; the tests otherwise judge the fixture's
 * record of sent messages, the session's receive state and the device's own counters. Failure
 * cases swap in a fresh device and receive state before each run and let three virtual seconds
 * pass afterwards, so a fault or late answer from one case cannot reach the next. Timed waits are
 * measured on the virtual clock, so a fifteen-second wait costs well under a real second.
 */
#include "spu/spucommands.h"

#include <gmock/gmock.h>

#include "simfixture.h"

namespace ve2 {
namespace {

using ::testing::ElementsAre;
using test::Bytes;

class SpuTest : public test::SimTest {
 protected:
  // Keeps only the program's sent messages that are four bytes long and start 0xB4 0x65; the
  // boot-mode tests count these to see how often the program answered.
  std::vector<Bytes> BootModeAnswersSent() const {
    std::vector<Bytes> out;
    for (const Bytes& m : SentMessages())
      if (m.size() == 4 && m[0] == 0xB4 && m[1] == 0x65) out.push_back(m);
    return out;
  }
};

TEST_F(SpuTest, EnterLearnsTagAndWritesABlock) {
  // The tag set here must come back twice: as the session's SpuLoaderTag after entering, and as
  // the seventh byte (index 6) of the prepare message checked below.
  device.config().spuTag = 0x55;
  ASSERT_EQ(Run(EnterBootLoader), 0);
  EXPECT_EQ(session.dev.SpuLoaderTag, 0x55);
  // A normal enter must leave the receive state marking the start announcement as seen; compare
  // kDetectorOff when the loader already runs.
  EXPECT_EQ(session.link.rx.SpuStarted, kDetectorSeen);
  ASSERT_EQ(Run(SpuPrepareBootLoader), 0);
  Bytes prepare = LastSent();
  EXPECT_THAT(Bytes(prepare.begin(), prepare.begin() + 7), ElementsAre(0xED, 0x1F, 0x00, 0x5A, 0x52, 0x70, 0x55));

  // Fills columns 0..15 and rows 1..16 with c*31 + r*5 cut to a byte, so neighbouring cells
  // differ; in column 8, row 1 gives 253 and row 2 gives 258, which wraps to 2.
  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) session.BlockBuf[c][r] = static_cast<uint8_t>(c * 31 + r * 5);
  ASSERT_EQ(Run(SpuLoadBlockData), 0);
  auto sent = SentMessages();
  // Takes the last 16 sent messages as the block's chunks, so this index is the ninth of them,
  // chunk 8 counted from 0.
  const Bytes& chunk8 = sent[sent.size() - 16 + 8];
  EXPECT_EQ(chunk8[26], 0x00);
  EXPECT_EQ(chunk8[25] & 0x01, 0x01);

  // 1023 is 0x3FF, the largest ten-bit number, so every bit of the block number is set when bytes
  // 8 and 9 of the write message are checked.
  session.dev.BlockNr = 1023;
  ASSERT_EQ(Run(SpuWriteBlock), 0);
  Bytes write = LastSent();
  EXPECT_EQ(write[5], 0x74);
  EXPECT_EQ(write[8], 0x7F);
  EXPECT_EQ(write[9], 0x03);
  ASSERT_TRUE(device.BlockWritten(sim::Processor::Spu, 1023));
  const auto& block = device.Block(sim::Processor::Spu, 1023);
  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) ASSERT_EQ(block[c * 16 + r - 1], session.BlockBuf[c][r]);
  EXPECT_TRUE(device.violations().empty());
}

TEST_F(SpuTest, AnyLongAcknowledgementEndsTheWait) {
  ASSERT_EQ(Run(EnterBootLoader), 0);
  // B4 with another opcode's echo in byte 1: the wait ends, the check fails.
  vlink.Inject({0xB4, 0x3F, 0x7F, 0x0B});
  // Only the exit command is made silent; the injected message already ended its wait, so the code
  // is 4106, the refused code in EveryResultCode, not the silent 4102.
  Fault(sim::Kind::SpuExit, sim::FaultAction::NoAnswer);
  EXPECT_EQ(Run(SpuExitBootLoader), 4106);
}

TEST_F(SpuTest, AcknowledgementOfAnotherOpcodeFailsEachCheck) {
  struct Case {
    sim::Kind kind;
    int16_t expected;
  };
  // The second enter's answer must be an acknowledgement of the command
  // at all; its code is not judged.
  const Case cases[] = {{sim::Kind::SpuEnter2, 3102},
                        {sim::Kind::SpuPrepare, 5106},
                        {sim::Kind::SpuData, 1106},
                        {sim::Kind::SpuWriteBlock, 2106}};
  for (const auto& c : cases) {
    // A new device and receive state per case, so the previous case's fault and any bytes it left
    // unread do not carry over.
    device = sim::Device();
    session.link.rx = RxState{};
    sim::Fault f;
    f.kind = c.kind;
    f.action = sim::FaultAction::Foreign;
    f.foreign = {0xB4, 0x3F, 0x7F, 0x0B};  // accepted, but for opcode 0xBF
    device.AddFault(f);
    const int16_t err = Run([&c](Session& s, int16_t& e) {
      switch (c.kind) {
        case sim::Kind::SpuEnter2: EnterBootLoader(s, e); break;
        case sim::Kind::SpuPrepare: SpuPrepareBootLoader(s, e); break;
        case sim::Kind::SpuData: SpuLoadBlockData(s, e); break;
        default: SpuWriteBlock(s, e); break;
      }
    });
    // Three virtual seconds let any late answer of this case arrive before the next case replaces
    // the device.
    WaitSeconds(vlink, 3);
    EXPECT_EQ(err, c.expected) << sim::KindName(c.kind);
  }
}

TEST_F(SpuTest, EnterWhenLoaderAlreadyRunsSkipsTheAnnouncement) {
  device.config().spuInBootLoader = true;
  ASSERT_EQ(Run(EnterBootLoader), 0);
  EXPECT_EQ(session.link.rx.SpuStarted, kDetectorOff);
}

TEST_F(SpuTest, EveryResultCode) {
  // Reading the table: the thousands digit follows the command (3 enter, 5 prepare, 4 exit), a
  // silent device ends in 102 and a refusal in 106, except 3105 for a refused first enter; data
  // and write give a bare 102 when silent.
  const FaultCase cases[] = {
      {"enter 1 silent", sim::Kind::SpuEnter1, sim::FaultAction::NoAnswer, 0, 3102},
      {"enter 1 refused", sim::Kind::SpuEnter1, sim::FaultAction::Refuse, 0x00, 3105},
      {"enter 2 silent", sim::Kind::SpuEnter2, sim::FaultAction::NoAnswer, 0, 3102},
      {"prepare refused", sim::Kind::SpuPrepare, sim::FaultAction::Refuse, 0x00, 5106},
      {"prepare silent", sim::Kind::SpuPrepare, sim::FaultAction::NoAnswer, 0, 5102},
      {"exit refused", sim::Kind::SpuExit, sim::FaultAction::Refuse, 0x00, 4106},
      {"exit silent", sim::Kind::SpuExit, sim::FaultAction::NoAnswer, 0, 4102},
      {"data refused", sim::Kind::SpuData, sim::FaultAction::Refuse, 0x00, 1106},
      {"data silent", sim::Kind::SpuData, sim::FaultAction::NoAnswer, 0, 102},
      {"write refused", sim::Kind::SpuWriteBlock, sim::FaultAction::Refuse, 0x00, 2106},
      {"write silent", sim::Kind::SpuWriteBlock, sim::FaultAction::NoAnswer, 0, 102},
  };
  for (const auto& c : cases) {
    int16_t err = RunWithFault(c, [&c](Session& s, int16_t& e) {
      switch (c.kind) {
        case sim::Kind::SpuEnter1:
        case sim::Kind::SpuEnter2: EnterBootLoader(s, e); break;
        case sim::Kind::SpuPrepare: SpuPrepareBootLoader(s, e); break;
        case sim::Kind::SpuExit: SpuExitBootLoader(s, e); break;
        case sim::Kind::SpuData: SpuLoadBlockData(s, e); break;
        default: SpuWriteBlock(s, e); break;
      }
    });
    EXPECT_EQ(err, c.expected) << c.name;
  }
}

TEST_F(SpuTest, FailedSendIsHiddenByTheTimeOut) {
  // A send that fails gives the same codes as a silent device, 102 and 3102, with no code of its
  // own.
  vlink.SetWriteFails(true);
  EXPECT_EQ(Run(SpuWriteBlock), 102);
  EXPECT_EQ(Run(EnterBootLoader), 3102);
}

TEST_F(SpuTest, BootModeTestAnswersUntilTheSpuFallsSilent) {
  // The device keeps sending boot-mode messages until it has had two answers; each answer must
  // read 0xB4 0x65 0x01 0x2F and the device must count two under 0x01.
  device.config().bootModeTestAnswersNeeded = 2;
  ASSERT_EQ(Run(SpuBootModeTest), 0);
  auto answers = BootModeAnswersSent();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_THAT(answers[0], ElementsAre(0xB4, 0x65, 0x01, 0x2F));
  EXPECT_EQ(device.BootModeAnswers(0x01), 2);
}

TEST_F(SpuTest, BootModeMessageAsTheLastMessageOfAWatchIsSeen) {
  // One boot-mode message 1.9 s into each 2-second watch: in the first
  // watch after other traffic, in the watch after the first answer after
  // that answer's echo.
  for (int needed : {1, 2}) {
    device = sim::Device();
    session.link.rx = RxState{};
    device.config().bootModeTestAnswersNeeded = needed;
    device.config().bootModePeriod = 1.9;
    // Anchoring the device's period at the current virtual time places each message at 1.9 s, just
    // inside the watch; the injected message is the other traffic seen first.
    device.SetStartTime(vlink.Now());
    vlink.Inject({0xA0, 0x01, 0x02, 0x5C});
    EXPECT_EQ(Run(SpuBootModeTest), 0) << needed;
    EXPECT_EQ(device.BootModeAnswers(0x01), needed);
    EXPECT_TRUE(device.violations().empty());
  }
}

TEST_F(SpuTest, SilentSpuIsSuccess) {
  double before = vlink.Now();
  ASSERT_EQ(Run(SpuBootModeTest), 0);
  EXPECT_TRUE(BootModeAnswersSent().empty());
  // With nothing from the device the test ends with 0 after one watch, between 2.0 and 2.1 virtual
  // seconds.
  EXPECT_GT(vlink.Now() - before, 2.0);
  EXPECT_LT(vlink.Now() - before, 2.1);
}

TEST_F(SpuTest, SpuThatNeverStopsGives8999AfterThreeAnswers) {
  // Needing 100 answers means the device never falls silent; the program gives up after its third
  // answer with 8999.
  device.config().bootModeTestAnswersNeeded = 100;
  EXPECT_EQ(Run(SpuBootModeTest), 8999);
  EXPECT_EQ(BootModeAnswersSent().size(), 3u);
}

TEST_F(SpuTest, BootModeAnswerThatCannotBeSentGives8103) {
  device.config().bootModeTestAnswersNeeded = 1;
  vlink.SetWriteFails(true);
  EXPECT_EQ(Run(SpuBootModeTest), 8103);
}

TEST_F(SpuTest, BootModeEndAnswersTheSecondMark) {
  device.config().bootModeEndAnswersNeeded = 1;
  ASSERT_EQ(Run(EnterBootLoader), 0);
  ASSERT_EQ(Run(SpuExitBootLoader), 0);
  ASSERT_EQ(Run(SpuBootModeEnd), 0);
  auto answers = BootModeAnswersSent();
  ASSERT_EQ(answers.size(), 1u);
  // Byte 2 is 0x00 here against 0x01 in the boot-mode test, which tells the end answer from the
  // test answer.
  EXPECT_THAT(answers[0], ElementsAre(0xB4, 0x65, 0x00, 0x2E));
  // Mark 0x2A is not what the end watch answers.
  device.config().bootModeTestAnswersNeeded = 5;
  // The device now wants test answers; the end call must send none, so the count stays at the one
  // earlier answer.
  EXPECT_EQ(Run(SpuBootModeEnd), 0);
  EXPECT_EQ(BootModeAnswersSent().size(), 1u);
}

TEST_F(SpuTest, RestartMessageEndsTheWait) {
  // The full enter, exit and end sequence makes the simulated device send its own restart message,
  // which the wait must accept.
  ASSERT_EQ(Run(EnterBootLoader), 0);
  ASSERT_EQ(Run(SpuExitBootLoader), 0);
  ASSERT_EQ(Run(SpuBootModeEnd), 0);
  EXPECT_EQ(Run(SpuWaitRestart), 0);
}

TEST_F(SpuTest, InjectedRestartMessageEndsTheWait) {
  vlink.Inject({0xE5, 0x07, 0x00, 0x00, 0x00, 0x7D, 0x60});
  EXPECT_EQ(Run(SpuWaitRestart), 0);
}

TEST_F(SpuTest, NoRestartGives201AfterFifteenSeconds) {
  double before = vlink.Now();
  // RealSeconds shows the fifteen seconds are virtual: over 15 virtual seconds must pass in under
  // one real second.
  double real = test::RealSeconds([&] { EXPECT_EQ(Run(SpuWaitRestart), kErrSpuNoRestart); });
  EXPECT_GT(vlink.Now() - before, 15.0);
  EXPECT_LT(real, 1.0);
}

}  // namespace
}  // namespace ve2
