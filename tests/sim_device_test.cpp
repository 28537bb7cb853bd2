/*
 * Drives the simulated device byte by byte at chosen times and checks what it puts back on the
 * wire: echoes, answers, boot-loader announcements, restart signs and periodic boot-mode messages,
 * each at its configured delay. Helpers at the top build the program's messages (checksummed
 * option messages and 31-byte boot-loader commands from Fields or an OutMsg), and Split cuts the
 * device's output back into messages by opcode length. DeviceTest keeps one clock t, starting at
 * 10 s, which every Exchange and Advance moves forward, so each test runs as one timeline. Besides
 * the wire the tests read the device's records, counts per Kind, stored blocks and pages, display
 * events and violation texts. The last two tests run the device behind VirtualLink, whose own
 * clock advances on each Yield.
 */
#include "sim/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loconet/keys.h"
#include "loconet/message.h"
#include "platform/clock.h"
#include "sim/virtuallink.h"

namespace ve2::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

// Appends the byte that makes the XOR of the whole message 0xFF: for Ack(0x7F), 0xFF^0xB4 = 0x4B,
// ^0x6D = 0x26, ^0x7F = 0x59, the byte the injected answer in PortControls ends with.
Bytes WithChecksum(Bytes bytes) {
  uint8_t chk = 0xFF;
  for (uint8_t b : bytes) chk ^= b;
  bytes.push_back(chk);
  return bytes;
}

// The device's four-byte answer; accepted commands get code 0x7F, while the tests also expect 0x00
// for refusals, 0x01 for a loader that already runs, and the tag after Enter2.
Bytes Ack(uint8_t code) { return WithChecksum({0xB4, 0x6D, code}); }

// D1..D20 and the command numbers of one boot-loader command.
struct Fields {
  // Index 0 of d is unused so that d[k] matches Dk; aggregate initialisation as Fields{3, 7, 0}
  // sets the three command numbers and leaves every D at zero.
  int n1 = 0, n2 = 0, n3 = 0;
  std::array<int, 21> d{};
  // Copies the processor's loader key, entries 1 to 8, into D9..D16, over whatever Set put there.
  Fields& Key(Processor p) {
    const auto& key = p == Processor::Kpu ? KpuLoaderKey : SpuLoaderKey;
    for (int k = 1; k <= 8; ++k) d[8 + k] = key[k];
    return *this;
  }
  // Writes the values to consecutive D positions starting at first; nothing checks that they stay
  // within D20.
  Fields& Set(int first, std::initializer_list<int> values) {
    for (int v : values) d[first++] = v;
    return *this;
  }
};

// Builds the wire form: packs the D values, adds the processor's header bytes through
// FillBootMessage, keeps the first 30 bytes of TxMsg and appends the checksum, giving 31 bytes.
Bytes BootMessage(Processor p, const OutMsg& filled) {
  OutMsg m = filled;
  PackDataBytes(m);
  if (p == Processor::Kpu) {
    FillBootMessage(m, 0x08, 0x5A, 0x4B);
  } else {
    FillBootMessage(m, 0x00, 0x5A, 0x52);
  }
  Bytes out(m.TxMsg.begin(), m.TxMsg.begin() + 30);
  return WithChecksum(out);
}

// Moves Fields into an OutMsg, narrowing each number to int16_t, so commands stated by field go
// through the same packing as OutMsg-built ones.
Bytes BootMessage(Processor p, const Fields& f) {
  OutMsg m;
  m.N1 = static_cast<int16_t>(f.n1);
  m.N2 = static_cast<int16_t>(f.n2);
  m.N3 = static_cast<int16_t>(f.n3);
  for (int k = 1; k <= 20; ++k) m.D[k] = static_cast<int16_t>(f.d[k]);
  return BootMessage(p, m);
}

// The commands used by the loader tests. Enter1 and Enter2 differ only in N2 and in D1..D4 of
// Enter1; Prepare and Exit carry the tag from Enter2 in D1.
Fields Enter1(Processor p) { return Fields{3, 7, 0}.Set(1, {0, 0x7F, 0x7F, 0x7F}).Key(p); }
Fields Enter2(Processor p) { return Fields{3, 4, 0}.Key(p); }
Fields Prepare(Processor p, int tag) { return Fields{3, 6, 0}.Set(1, {tag}).Key(p); }
Fields Exit(Processor p, int tag) { return Fields{3, 0, 0}.Set(1, {tag}).Key(p); }
// Splits the block number into D3 (low byte) and D4 (high byte): 1023 gives 0xFF, 3 and 1024 gives
// 0x00, 4, which the device refuses. D8 = 0x01 is the constant the wrong-constant case alters.
Fields WriteBlock(Processor p, int block) {
  return Fields{3, 3, 0}.Set(1, {0x5A, 0x08, block & 0xFF, block >> 8, 0x5B, 0, 0, 0x01}).Key(p);
}

// Option message with bit 7 of positions 7..13 moved into position 6.
Bytes OptionMessage(uint8_t op, int number, int value) {
  // Seven payload bytes: low byte of the number, its next two bits, the value, then four zeros.
  // Each byte's bit 7 becomes bit k of m[6]; for SO 214 = 0xD6 with value 0x85, bits 0 and 2 are
  // set, so m[6] = 0x05 and the payload is 0x56, 0x00, 0x05.
  std::array<int, 7> u = {number & 0xFF, (number >> 8) & 3, value, 0, 0, 0, 0};
  Bytes m = {0xED, 0x0F, 0x01, 0x5A, 0x52, op, 0};
  for (int k = 0; k < 7; ++k) {
    if (u[k] & 0x80) m[6] |= static_cast<uint8_t>(1 << k);
    m.push_back(static_cast<uint8_t>(u[k] & 0x7F));
  }
  return WithChecksum(m);
}

// Cuts what the device put on the wire into messages.
std::vector<Bytes> Split(const Bytes& bytes) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t op = bytes[i];
    // Length from the opcode: below 0xA0 two bytes, below 0xC0 four, below 0xE0 six, else the
    // count in the second byte, as with the 0x0F and 0x1F messages. The input is taken to be well
    // framed.
    size_t len = op < 0xA0 ? 2 : op < 0xC0 ? 4 : op < 0xE0 ? 6 : bytes[i + 1];
    out.emplace_back(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + len));
    i += len;
  }
  return out;
}

// Fixture sharing one Device and one clock; t starts at 10 s and only grows, so sends and due
// times stay ordered on one timeline.
class DeviceTest : public ::testing::Test {
 protected:
  // Sends a message at time t and gives what the device put on the wire
  // within `window` seconds after it.
  std::vector<Bytes> Exchange(const Bytes& msg, double window = 0.01) {
    // The message is handed over at the current t, before the clock moves, so the device's delays
    // count from here.
    dev.FromProgram(msg.data(), msg.size(), t);
    return Advance(window);
  }
  std::vector<Bytes> Advance(double seconds) {
    t += seconds;
    Bytes out;
    // TakeDue appends every byte due up to t; Split then relies on them starting at a message
    // boundary.
    dev.TakeDue(t, out);
    return Split(out);
  }
  // Brings a processor into its boot loader and gives its tag.
  int Enter(Processor p) {
    // The 1.0 s window lets everything Enter1 brings go past before Enter2; the answer to Enter2
    // is the second message after its echo, and byte 2 of it is the tag. -1 marks a failed entry.
    Exchange(BootMessage(p, Enter1(p)), 1.0);
    auto got = Exchange(BootMessage(p, Enter2(p)));
    EXPECT_EQ(got.size(), 2u);
    return got.size() == 2 ? got[1][2] : -1;
  }

  Device dev;
  double t = 10.0;
};

// Echo and answer delays both count from the send, not from each other: the answer is due 5 ms
// after the send, not 7. Records hold the program's message, the echo and the answer, and NextDue
// becomes infinity once nothing is queued.
TEST_F(DeviceTest, EchoComesFirstThenTheAnswerAtTheirDelays) {
  dev.config().echoDelay = 0.002;
  dev.config().answerDelay = 0.005;
  const Bytes msg = OptionMessage(0x01, 5, 9);
  dev.FromProgram(msg.data(), msg.size(), t);

  EXPECT_DOUBLE_EQ(dev.NextDue(), t + 0.002);
  Bytes out;
  dev.TakeDue(t + 0.0019, out);
  EXPECT_THAT(out, IsEmpty());
  dev.TakeDue(t + 0.002, out);
  EXPECT_EQ(out, msg);
  out.clear();
  dev.TakeDue(t + 0.0049, out);
  EXPECT_THAT(out, IsEmpty());
  EXPECT_DOUBLE_EQ(dev.NextDue(), t + 0.005);
  dev.TakeDue(t + 0.005, out);
  EXPECT_EQ(out, Ack(0x7F));
  EXPECT_EQ(dev.NextDue(), std::numeric_limits<double>::infinity());

  ASSERT_EQ(dev.records().size(), 3u);
  EXPECT_TRUE(dev.records()[0].fromProgram);
  EXPECT_EQ(dev.records()[0].kind, Kind::SoWrite);
  EXPECT_FALSE(dev.records()[1].fromProgram);
  EXPECT_DOUBLE_EQ(dev.records()[2].time, t + 0.005);
  EXPECT_EQ(dev.CountOf(Kind::SoWrite), 1);
  EXPECT_THAT(dev.violations(), IsEmpty());
}

// A byte takes 10/16457 s. Each message is due when its last byte is on the wire, a 1.2 ms gap
// precedes the answer, and the answer starts only after the echo has ended.
TEST_F(DeviceTest, WireTimesEveryMessageByItsBytesAndNeverLetsTwoOverlap) {
  dev.config().wire = true;
  const double byte = 10.0 / 16457;  // about 0.61 ms
  const Bytes msg = OptionMessage(0x01, 5, 9);  // 15 bytes
  dev.FromProgram(msg.data(), msg.size(), t);
  EXPECT_NEAR(dev.NextDue(), t + 15 * byte, 1e-12);  // the echo, once its last byte is on the wire
  EXPECT_EQ(Advance(15 * byte), std::vector<Bytes>{msg});
  // The answer follows the gap and takes its own four bytes.
  const double answerEnd = 10.0 + 15 * byte + 0.0012 + 4 * byte;
  EXPECT_NEAR(dev.NextDue(), answerEnd, 1e-12);

  // A message sent while the answer is on the wire waits for the bus.
  const Bytes next = OptionMessage(0x02, 5, 0);
  // Sent one byte before the answer ends, so its echo starts at answerEnd and is due 15 bytes
  // later; the answer to this read, giving the stored 9, follows one gap after that.
  dev.FromProgram(next.data(), next.size(), answerEnd - byte);
  EXPECT_EQ(Advance(answerEnd - t), std::vector<Bytes>{Ack(0x7F)});
  EXPECT_NEAR(dev.NextDue(), answerEnd + 15 * byte, 1e-12);
  EXPECT_EQ(Advance(15 * byte + 0.0012 + 15 * byte + 1e-9), (std::vector<Bytes>{next, OptionMessage(0x02, 5, 9)}));
  // WireSeconds adds the four messages' byte times and two gaps; the queued echo started right at
  // answerEnd with no gap of its own.
  EXPECT_NEAR(dev.WireSeconds(), (15 + 4 + 15 + 15) * byte + 2 * 0.0012, 1e-12);
}

// The first five bytes alone make no record; the record is timed when the rest arrives, at t + 1
// ms.
TEST_F(DeviceTest, MessageInPiecesCountsOnceItIsComplete) {
  const Bytes msg = OptionMessage(0x01, 7, 3);
  dev.FromProgram(msg.data(), 5, t);
  EXPECT_TRUE(dev.records().empty());
  dev.FromProgram(msg.data() + 5, msg.size() - 5, t + 0.001);
  ASSERT_EQ(dev.records().size(), 1u);
  EXPECT_DOUBLE_EQ(dev.records()[0].time, t + 0.001);
  EXPECT_EQ(dev.So(7), 3);
}

// 0x12 arrives with no opcode before it; 0xB4 needs four bytes but a new opcode comes after two.
// Only the complete third message, whose checksum 0xFF^0xB4^0x65^0x01 = 0x2F holds, is echoed.
TEST_F(DeviceTest, BrokenFramingIsAViolationAndNotEchoed) {
  // A stray data byte, then a message cut short by the next opcode.
  const Bytes bytes = {0x12, 0xB4, 0x6D, 0xB4, 0x65, 0x01, 0x2F};
  auto got = Exchange(bytes);
  ASSERT_EQ(dev.violations().size(), 2u);
  EXPECT_THAT(dev.violations()[0], HasSubstr("stray"));
  EXPECT_THAT(dev.violations()[1], HasSubstr("cut short"));
  EXPECT_THAT(got, ElementsAre(Bytes{0xB4, 0x65, 0x01, 0x2F}));
}

// Flipping bit 0 of the checksum: the message is still echoed, but SO 20 stays 0, no SoWrite is
// counted and one checksum violation is kept.
TEST_F(DeviceTest, BadChecksumIsEchoedButNotActedOn) {
  Bytes msg = OptionMessage(0x01, 20, 0x44);
  msg.back() ^= 0x01;
  auto got = Exchange(msg);
  EXPECT_THAT(got, ElementsAre(msg));  // the interface passes it on all the same
  EXPECT_EQ(dev.So(20), 0);
  EXPECT_EQ(dev.CountOf(Kind::SoWrite), 0);
  ASSERT_EQ(dev.violations().size(), 1u);
  EXPECT_THAT(dev.violations()[0], HasSubstr("checksum"));
}

// A read then returns the stored value in a message laid out like the request. The cases touch
// each bit that goes through m[6] or the number's high bits: 1023 sets both high bits, 128 and 640
// set bit 7 of the low byte, 256 has a zero low byte, and 0x80 and 0xFF set the value's bit 7.
TEST_F(DeviceTest, OptionWriteThenReadGivesTheValueInTheRequestLayout) {
  // The program's bytes for SO 214 = 0x85, as written out by hand.
  const Bytes write = {0xED, 0x0F, 0x01, 0x5A, 0x52, 0x01, 0x05, 0x56, 0x00, 0x05, 0, 0, 0, 0, 0x43};
  ASSERT_EQ(write, OptionMessage(0x01, 214, 0x85));
  EXPECT_THAT(Exchange(write), ElementsAre(write, Ack(0x7F)));
  EXPECT_EQ(dev.So(214), 0x85);

  const Bytes read = OptionMessage(0x02, 214, 0);
  EXPECT_THAT(Exchange(read), ElementsAre(read, OptionMessage(0x02, 214, 0x85)));

  const struct {
    int number, value;
  } cases[] = {{0, 0x00}, {1023, 0xFF}, {128, 0x7F}, {256, 0x80}, {640, 0x01}};
  for (const auto& c : cases) {
    Exchange(OptionMessage(0x01, c.number, c.value));
    auto got = Exchange(OptionMessage(0x02, c.number, 0));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], OptionMessage(0x02, c.number, c.value)) << c.number;
  }
  EXPECT_THAT(dev.violations(), IsEmpty());
}

// Runs each loader test once per processor; Pick gives the Kind counted for the processor under
// test.
class LoaderTest : public DeviceTest, public ::testing::WithParamInterface<Processor> {
 protected:
  Processor p() const { return GetParam(); }
  bool kpu() const { return p() == Processor::Kpu; }
  Kind Pick(Kind k, Kind s) const { return kpu() ? k : s; }
};

INSTANTIATE_TEST_SUITE_P(BothProcessors, LoaderTest, ::testing::Values(Processor::Kpu, Processor::Spu),
                         [](const auto& info) { return info.param == Processor::Kpu ? "Kpu" : "Spu"; });

// Enter1 is answered at once, while the announcement waits for announceDelay (0.3 s), so it shows
// only in the second 0.2 s. Its 31 bytes carry the processor in byte 2, fixed bytes, key entries
// 1..4 in bytes 16..19 and 5..8 in bytes 21..24, and a checksum.
TEST_P(LoaderTest, EnterAnswersThenAnnouncesThenGivesTheTag) {
  dev.config().announceDelay = 0.3;
  dev.config().kpuTag = 0x21;
  dev.config().spuTag = 0x42;
  EXPECT_FALSE(dev.InBootLoader(p()));
  const Bytes enter1 = BootMessage(p(), Enter1(p()));
  EXPECT_THAT(Exchange(enter1, 0.2), ElementsAre(enter1, Ack(0x7F)));

  auto got = Advance(0.2);
  ASSERT_EQ(got.size(), 1u);
  const Bytes& a = got[0];
  const auto& key = kpu() ? KpuLoaderKey : SpuLoaderKey;
  EXPECT_THAT(Bytes(a.begin(), a.begin() + 6), ElementsAre(0xE5, 0x1F, kpu() ? 0x01 : 0x00, 0x50, 0x43, 0x70));
  EXPECT_THAT(Bytes(a.begin() + 7, a.begin() + 16), ElementsAre(0x7F, 0x7F, 0x7F, 0x70, 0, 0, 0, 0, 0x30));
  EXPECT_THAT(Bytes(a.begin() + 16, a.begin() + 20), ElementsAreArray(key.begin() + 1, key.begin() + 5));
  EXPECT_EQ(a[20], 0x70);
  EXPECT_THAT(Bytes(a.begin() + 21, a.begin() + 25), ElementsAreArray(key.begin() + 5, key.end()));
  EXPECT_EQ(a[25], 0x00);
  EXPECT_EQ(a, WithChecksum(Bytes(a.begin(), a.end() - 1)));
  EXPECT_TRUE(dev.InBootLoader(p()));

  // Entered again (as the transfers do): the loader already runs.
  EXPECT_THAT(Exchange(enter1, 1.0), ElementsAre(enter1, Ack(0x01)));
  // A second Enter1 is answered 0x01 because the loader already runs; Enter2 then answers with the
  // configured tag, and both Enter1 commands are counted.
  const Bytes enter2 = BootMessage(p(), Enter2(p()));
  EXPECT_THAT(Exchange(enter2), ElementsAre(enter2, Ack(kpu() ? 0x21 : 0x42)));
  EXPECT_EQ(dev.CountOf(Pick(Kind::KpuEnter1, Kind::SpuEnter1)), 2);
  EXPECT_THAT(dev.violations(), IsEmpty());
}

// With the loader marked as running in config, even the first Enter1 gets 0x01; only the answer is
// checked, not the echo.
TEST_P(LoaderTest, LoaderRunningFromTheStartAnswersTheFirstEnterWith01) {
  dev.config().kpuInBootLoader = kpu();
  dev.config().spuInBootLoader = !kpu();
  EXPECT_THAT(Exchange(BootMessage(p(), Enter1(p())), 1.0), ElementsAre(testing::_, Ack(0x01)));
}

// Each case starts from a fresh Device and, where entered is true, runs Enter first, so the single
// violation and the absence of stored blocks come from the message under test. Refused commands
// get 0x00, while the two sent before entering are still answered 0x7F.
TEST_P(LoaderTest, WrongTagKeyOrNumberIsRefusedAndEveryMisstepRecorded) {
  const int tag = kpu() ? 0x21 : 0x42;
  // Flips bit 0 of D12, one of the key positions D9..D16.
  auto wrongKey = [](Fields f) {
    f.d[12] ^= 0x01;
    return f;
  };
  const struct {
    const char* name;
    bool entered;
    Fields fields;
    uint8_t answer;
    const char* violation;
  } cases[] = {
      // Out of order, yet carried out, so that single commands can be driven.
      {"prepare before enter", false, Prepare(p(), tag), 0x7F, "does not run"},
      {"data before enter", false, Fields{4, 2, 0}, 0x7F, "does not run"},
      {"enter with wrong key", false, wrongKey(Enter1(p())), 0x00, "key"},
      {"prepare with wrong tag", true, Prepare(p(), tag + 1), 0x00, "tag"},
      {"exit with wrong tag", true, Exit(p(), 0), 0x00, "tag"},
      {"exit with wrong key", true, wrongKey(Exit(p(), tag)), 0x00, "key"},
      {"write with wrong key", true, wrongKey(WriteBlock(p(), 3)), 0x00, "key"},
      {"write with wrong constant", true, WriteBlock(p(), 3).Set(8, {0x02}), 0x00, "D8"},
      {"write beyond 1023", true, WriteBlock(p(), 1024), 0x00, "1023"},
      {"data beyond the buffer", true, Fields{4, 2, 0}.Set(17, {0x40, 0x02}), 0x00, "offset"},
  };
  for (const auto& c : cases) {
    dev = Device();
    if (c.entered) {
      // ASSERT ends the whole test here, since later checks would run against a device that never
      // entered.
      ASSERT_EQ(Enter(p()), tag) << c.name;
    }
    const Bytes msg = BootMessage(p(), c.fields);
    EXPECT_THAT(Exchange(msg), ElementsAre(msg, Ack(c.answer))) << c.name;
    ASSERT_EQ(dev.violations().size(), 1u) << c.name;
    EXPECT_THAT(dev.violations()[0], HasSubstr(c.violation)) << c.name;
    EXPECT_EQ(dev.InBootLoader(p()), c.entered) << c.name;
    EXPECT_EQ(dev.BlocksWritten(p()), 0) << c.name;
  }
}

// Prepare, then 16 data commands of 16 bytes each, with the unit's byte offset c * 16 in D17, fill
// a 256-byte block that WriteBlock 1023 stores. The pattern c*37 + r*11 + 0x80 wraps through
// uint8_t and sets bit 7 in some bytes, so the packing of high bits is exercised.
TEST_P(LoaderTest, DataMessagesFillTheBlockThatWriteStores) {
  const int tag = Enter(p());
  const Bytes prepare = BootMessage(p(), Prepare(p(), tag));
  EXPECT_THAT(Exchange(prepare), ElementsAre(prepare, Ack(0x7F)));

  BlockBuffer buf{};
  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) buf[c][r] = static_cast<uint8_t>(c * 37 + r * 11 + 0x80);
  for (int c = 0; c <= 15; ++c) {
    OutMsg m;
    m.N1 = 4;
    m.N2 = 2;
    m.D[17] = static_cast<int16_t>(c * 16);
    LoadDataBytes(m, buf, c);
    const Bytes data = BootMessage(p(), m);
    ASSERT_THAT(Exchange(data), ElementsAre(data, Ack(0x7F))) << "unit " << c;
  }
  const Bytes write = BootMessage(p(), WriteBlock(p(), 1023));
  EXPECT_THAT(Exchange(write), ElementsAre(write, Ack(0x7F)));

  // Unit c, row r lands at byte c*16 + r - 1 of the stored block: unit 2, row 1 at byte 32.
  ASSERT_TRUE(dev.BlockWritten(p(), 1023));
  const auto& block = dev.Block(p(), 1023);
  for (int c = 0; c <= 15; ++c)
    for (int r = 1; r <= 16; ++r) ASSERT_EQ(block[c * 16 + r - 1], buf[c][r]) << c << "," << r;

  // The buffer stays loaded: the next write stores it again (the fill blocks).
  Exchange(BootMessage(p(), WriteBlock(p(), 0)));
  // With no new data, WriteBlock 0 stores the same buffer again; block 1, never written, reads
  // 0xFF, and only the 16 data and 2 write commands are counted.
  EXPECT_EQ(dev.Block(p(), 0), block);
  EXPECT_FALSE(dev.BlockWritten(p(), 1));
  EXPECT_EQ(dev.Block(p(), 1)[0], 0xFF);
  EXPECT_EQ(dev.CountOf(Pick(Kind::KpuData, Kind::SpuData)), 16);
  EXPECT_EQ(dev.CountOf(Pick(Kind::KpuWriteBlock, Kind::SpuWriteBlock)), 2);
  EXPECT_THAT(dev.violations(), IsEmpty());
}

// RestartFailures = 1 makes the first exit bring no restart sign; the second brings it. Exchange
// has moved t 10 ms past the exit, so exitAt goes back to the send; the two Advance calls then
// look from exitAt + delay - 10 ms to exitAt + delay + 20 ms, and the sign's record time is the
// answer time plus the restart delay.
TEST_P(LoaderTest, ExitLeavesTheLoaderAndRestartSignFollows) {
  dev.config().kpuRestartDelay = 2.5;
  dev.config().spuRestartDelay = 3.0;
  dev.config().kpuRestartFailures = 1;
  dev.config().spuRestartFailures = 1;
  const Bytes sign = kpu() ? Bytes{0xBB, 0x00, 0x00, 0x44} : Bytes{0xE5, 0x07, 0x00, 0x00, 0x00, 0x7D, 0x60};
  const double delay = kpu() ? 2.5 : 3.0;

  // The first exit brings no sign, the second does.
  for (int exit = 1; exit <= 2; ++exit) {
    const int tag = Enter(p());
    const Bytes msg = BootMessage(p(), Exit(p(), tag));
    EXPECT_THAT(Exchange(msg), ElementsAre(msg, Ack(0x7F)));
    EXPECT_FALSE(dev.InBootLoader(p()));
    const double exitAt = t - 0.01;
    auto before = Advance(delay - 0.02);
    EXPECT_THAT(before, IsEmpty());
    auto after = Advance(0.03);
    if (exit == 1) {
      EXPECT_THAT(after, IsEmpty());
    } else {
      EXPECT_THAT(after, ElementsAre(sign));
      EXPECT_NEAR(dev.records().back().time, exitAt + dev.config().answerDelay + delay, 1e-9);
    }
  }
  EXPECT_THAT(dev.violations(), IsEmpty());
}

// Read1 (N1 3, N2 3) then read2 (N1 4, N2 4, D17 0xF0) ask for the serial; the answer to read2 has
// five groups of a flag byte and four data bytes, bit k of the flag being bit 7 of data byte k.
// After undoing DataXorKey, D13, D14 and the low six bits of D15 give the raw number: 77881 =
// 0x013039 gives D13 0x39, D14 0x30, D15 0x01.
TEST_F(DeviceTest, SerialReadGivesTheScrambledRawNumber) {
  const Bytes read2 = BootMessage(Processor::Kpu, Fields{4, 4, 0}.Set(17, {0xF0}));
  const Fields read1 = Fields{3, 3, 0}.Set(1, {0x00, 0x08, 0x3F, 0x00, 0x5A}).Key(Processor::Kpu);
  Enter(Processor::Kpu);

  // 0 and 4194303, the largest 22-bit value, test the ends; 0x2A80FF puts 0xFF and 0x80 in D13 and
  // D14.
  for (uint32_t raw : {77881u, 0u, 4194303u, 0x2A80FFu}) {
    dev.config().serialRaw = raw;
    EXPECT_THAT(Exchange(BootMessage(Processor::Kpu, read1)), ElementsAre(testing::_, Ack(0x7F)));
    auto got = Exchange(read2);
    ASSERT_EQ(got.size(), 2u);
    const Bytes& m = got[1];
    ASSERT_EQ(m.size(), 31u);
    EXPECT_THAT(Bytes(m.begin(), m.begin() + 5), ElementsAre(0xE5, 0x1F, 0x01, 0x50, 0x43));
    EXPECT_EQ(m, WithChecksum(Bytes(m.begin(), m.end() - 1)));
    std::array<int, 21> d{};
    // Rebuilds D1..D20: flag byte at m[5 + 5g], data at m[6 + 5g] to m[9 + 5g].
    for (int g = 0; g < 5; ++g)
      for (int k = 0; k < 4; ++k) d[4 * g + k + 1] = m[6 + 5 * g + k] | ((m[5 + 5 * g] >> k & 1) << 7);
    for (int k = 1; k <= 16; ++k) d[k] ^= DataXorKey[k];
    EXPECT_EQ(static_cast<uint32_t>(d[13] + 256 * d[14] + 65536 * (d[15] & 0x3F)), raw);
    EXPECT_EQ(m[5] & 0xF0, 0x70);
    EXPECT_EQ(m[10] & 0xF0, 0x70);
  }
  EXPECT_THAT(dev.violations(), IsEmpty());

  // The second read alone still answers, but is out of order.
  EXPECT_EQ(Exchange(read2).size(), 2u);
  // Read2 without read1 still gets its answer, but records an out-of-order violation.
  EXPECT_THAT(dev.violations(), ElementsAre(HasSubstr("first serial read")));
}

// A page takes 33 units of 16 bytes, 528 in all, so offsets reach 512 and need D18 for their high
// byte (unit 32: D17 0, D18 2). The page command has the page number in D3 and D4, 0x00 and 0x20
// giving 8192; byte k of the page holds k modulo 256. It counts only as a page write: block 8192 &
// 1023 = 0 stays unwritten.
TEST_F(DeviceTest, DataFlashPageTakes33UnitsAndItsPageNumber) {
  const int tag = Enter(Processor::Kpu);
  Exchange(BootMessage(Processor::Kpu, Prepare(Processor::Kpu, tag)));
  BlockBuffer buf{};
  for (int c = 0; c <= 32; ++c)
    for (int r = 1; r <= 16; ++r) buf[c][r] = static_cast<uint8_t>(c * 16 + r - 1);
  for (int c = 0; c <= 32; ++c) {
    OutMsg m;
    m.N1 = 4;
    m.N2 = 2;
    m.D[17] = static_cast<int16_t>((c * 16) & 0xFF);
    m.D[18] = static_cast<int16_t>((c * 16) >> 8);
    LoadDataBytes(m, buf, c);
    ASSERT_THAT(Exchange(BootMessage(Processor::Kpu, m)), ElementsAre(testing::_, Ack(0x7F))) << c;
  }
  const Fields page = Fields{3, 3, 0}.Set(1, {0xDF, 0x0A, 0x00, 0x20}).Key(Processor::Kpu);
  EXPECT_THAT(Exchange(BootMessage(Processor::Kpu, page)), ElementsAre(testing::_, Ack(0x7F)));
  ASSERT_TRUE(dev.PageWritten(8192));
  for (int k = 0; k < 528; ++k) ASSERT_EQ(dev.Page(8192)[k], static_cast<uint8_t>(k)) << k;
  EXPECT_EQ(dev.CountOf(Kind::KpuWritePage), 1);
  EXPECT_EQ(dev.CountOf(Kind::KpuWriteBlock), 0);
  EXPECT_FALSE(dev.BlockWritten(Processor::Kpu, 8192 & 1023));
  EXPECT_THAT(dev.violations(), IsEmpty());
}

// Clear and position are raw bytes; text and the far position are Fields, with N3 3 for text and 1
// for a position. Each message is echoed, answered 0x7F and becomes one display event in sending
// order.
TEST_F(DeviceTest, DisplayCommandsAreKeptInOrder) {
  // Clear and position (10, 50) as the program puts them on the wire.
  const Bytes clear = {0xED, 0x1F, 0x08, 0x5A, 0x4B, 0x70, 0x00, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00, 0x00, 0x30,
                       0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34};
  const Bytes pos = {0xED, 0x1F, 0x08, 0x5A, 0x4B, 0x70, 0x0A, 0x00, 0x32, 0x32, 0x70, 0x00, 0x00, 0x00, 0x00, 0x30,
                     0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x2E};
  Fields text{3, 1, 3};
  const std::string s = "  *** F E R T I G **";  // 20 characters, the most a command holds
  for (size_t i = 0; i < s.size(); ++i) text.d[i + 1] = static_cast<uint8_t>(s[i]);
  // Bytes above 0x7F pass into the text unchanged.
  Fields umlaut = Fields{3, 1, 3}.Set(1, {'G', 'r', 0xFC, 0xDF, 'e'});
  // D1 and D2 give the first coordinate as low and high byte, 0x2C + 256 * 0x01 = 300; D3 gives
  // the second, 70.
  Fields farPos = Fields{3, 1, 1}.Set(1, {0x2C, 0x01, 70, 70});

  for (const Bytes& m : {clear, pos, BootMessage(Processor::Kpu, text), BootMessage(Processor::Kpu, umlaut),
                         BootMessage(Processor::Kpu, farPos)})
    EXPECT_THAT(Exchange(m), ElementsAre(m, Ack(0x7F)));

  const auto& e = dev.display();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].type, DisplayEvent::Clear);
  EXPECT_EQ(e[1].type, DisplayEvent::Pos);
  EXPECT_EQ(e[1].p, 10);
  EXPECT_EQ(e[1].q, 50);
  EXPECT_EQ(e[2].text, s);
  EXPECT_EQ(e[3].text, "Gr\xFC\xDF" "e");
  EXPECT_EQ(e[4].p, 300);
  EXPECT_EQ(e[4].q, 70);
  EXPECT_EQ(dev.CountOf(Kind::KpuDisplay), 5);
  EXPECT_THAT(dev.violations(), IsEmpty());
}

// Message builds the device's own boot-mode message, 31 bytes with the mark in byte 7, so
// Sightings counts only those and skips echoes of the program's answers.
class BootModeTest : public DeviceTest {
 protected:
  static Bytes Message(uint8_t mark) {
    Bytes m = {0xE5, 0x1F, 0x00, 0x5A, 0x4B, 0x70, 0x00, mark, 0x00, 0x00, 0x70};
    m.resize(30, 0x00);
    return WithChecksum(m);
  }
  // A window of 0 hands the answer over without moving the clock, so it lands right after the last
  // message seen.
  void Answer(uint8_t code) { Exchange(WithChecksum({0xB4, 0x65, code}), 0); }
  // Messages of the device (not echoes) in the next `seconds`.
  int Sightings(double seconds, uint8_t mark) {
    int n = 0;
    for (const Bytes& m : Advance(seconds)) n += m == Message(mark);
    return n;
  }
};

TEST_F(BootModeTest, TestMessagesRunFromTheStartUntilAnsweredEnoughTimes) {
  dev.config().bootModeTestAnswersNeeded = 2;
  dev.config().bootModePeriod = 0.5;
  t = 16.0;
  dev.SetStartTime(t);
  EXPECT_DOUBLE_EQ(dev.NextDue(), 16.5);
  EXPECT_EQ(Sightings(0.25, 0x2A), 0);
  EXPECT_EQ(Sightings(0.25, 0x2A), 1);
  EXPECT_EQ(Sightings(1.0, 0x2A), 2);
  Answer(0x01);
  EXPECT_EQ(Sightings(2.0, 0x2A), 4);
  Answer(0x01);
  EXPECT_EQ(Sightings(10.0, 0x2A), 0);
  EXPECT_EQ(dev.NextDue(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(dev.BootModeAnswers(0x01), 2);
  EXPECT_EQ(dev.CountOf(Kind::BootModeAnswer), 2);
  EXPECT_THAT(dev.violations(), IsEmpty());
}

// The two answers at 17.0 both follow the same message and count as one, so a third answer after
// the 17.5 message is needed; BootModeAnswers still counts all three.
TEST_F(BootModeTest, AnswerCrossingTheNextMessageCountsOnce) {
  // The SPU puts its second message on the wire just before the program's
  // answer arrives; the program sees that message after answering and
  // answers again. The SPU has had an answer after that message already:
  // it waits for one to a message sent after the answer.
  dev.config().bootModeTestAnswersNeeded = 2;
  dev.config().bootModePeriod = 0.5;
  t = 16.0;
  dev.SetStartTime(t);
  EXPECT_EQ(Sightings(1.0, 0x2A), 2);
  Answer(0x01);
  Answer(0x01);
  EXPECT_EQ(Sightings(0.5, 0x2A), 1);
  Answer(0x01);
  EXPECT_EQ(Sightings(10.0, 0x2A), 0);
  EXPECT_EQ(dev.BootModeAnswers(0x01), 3);
  EXPECT_THAT(dev.violations(), IsEmpty());
}

TEST_F(BootModeTest, CrossingAnswerDoesNotBringTheRestartForward) {
  dev.config().bootModeEndAnswersNeeded = 2;
  dev.config().bootModePeriod = 0.5;
  dev.config().spuRestartDelay = 3.0;
  const int tag = Enter(Processor::Spu);
  Exchange(BootMessage(Processor::Spu, Exit(Processor::Spu, tag)), 0);
  EXPECT_EQ(Sightings(1.1, 0x55), 2);
  Answer(0x00);
  Answer(0x00);
  EXPECT_EQ(Sightings(0.5, 0x55), 1);
  Answer(0x00);
  auto got = Advance(2.99);
  EXPECT_THAT(got, ElementsAre(WithChecksum({0xB4, 0x65, 0x00})));
  EXPECT_THAT(Advance(0.02), ElementsAre(Bytes{0xE5, 0x07, 0x00, 0x00, 0x00, 0x7D, 0x60}));
  EXPECT_THAT(dev.violations(), IsEmpty());
}

// With one answer needed and none given, 1000 s of silence yields one message rather than two
// thousand, and the next 0.5 s brings just one more.
TEST_F(BootModeTest, LongSilenceDoesNotPileUpMessages) {
  dev.config().bootModeTestAnswersNeeded = 1;
  dev.config().bootModePeriod = 0.5;
  EXPECT_EQ(Sightings(1000.0, 0x2A), 1);
  EXPECT_EQ(Sightings(0.5, 0x2A), 1);
}

// Exit at X: 0x55 messages at X + 0.5 to X + 2.0 make four in 2.1 s. One answer, as configured,
// silences them and the restart sign follows 3.0 s later. Re-entering with Enter1 alone keeps the
// earlier tag, so the second Exit is accepted; its answer code 0x01 does not count and is recorded
// as a violation.
TEST_F(BootModeTest, EndMessagesAfterExitHoldBackTheRestartUntilAnswered) {
  dev.config().bootModeEndAnswersNeeded = 1;
  dev.config().bootModePeriod = 0.5;
  dev.config().spuRestartDelay = 3.0;
  const int tag = Enter(Processor::Spu);
  Exchange(BootMessage(Processor::Spu, Exit(Processor::Spu, tag)), 0);
  EXPECT_EQ(Sightings(2.1, 0x55), 4);

  Answer(0x00);
  auto got = Advance(2.99);
  EXPECT_THAT(got, ElementsAre(WithChecksum({0xB4, 0x65, 0x00})));
  EXPECT_THAT(Advance(0.02), ElementsAre(Bytes{0xE5, 0x07, 0x00, 0x00, 0x00, 0x7D, 0x60}));
  EXPECT_EQ(dev.BootModeAnswers(0x00), 1);

  // An answer with the wrong code does not silence them.
  Exchange(BootMessage(Processor::Spu, Enter1(Processor::Spu)), 1.0);
  Exchange(BootMessage(Processor::Spu, Exit(Processor::Spu, tag)), 0);
  Answer(0x01);
  EXPECT_EQ(Sightings(1.1, 0x55), 2);
  EXPECT_THAT(dev.violations(), ElementsAre(HasSubstr("answer 01")));
}

// With spuRestartFromExit the 0.5 s restart delay counts from the exit itself, so the sign falls
// due together with the first 0x55 message and goes out ahead of it; the later answer that
// silences the messages starts no second restart.
TEST_F(BootModeTest, RestartFromExitFallsAmongTheEndMessages) {
  dev.config().bootModeEndAnswersNeeded = 1;
  dev.config().bootModePeriod = 0.5;
  dev.config().spuRestartFromExit = true;
  dev.config().spuRestartDelay = 0.5;
  const Bytes sign = {0xE5, 0x07, 0x00, 0x00, 0x00, 0x7D, 0x60};
  const int tag = Enter(Processor::Spu);
  const Bytes exit = BootMessage(Processor::Spu, Exit(Processor::Spu, tag));
  EXPECT_THAT(Exchange(exit, 0.49), ElementsAre(exit, Ack(0x7F)));
  // The sign and the first 0x55 message fall due together.
  EXPECT_THAT(Advance(0.02), ElementsAre(sign, Message(0x55)));
  EXPECT_EQ(Sightings(0.5, 0x55), 1);
  // Silencing the 0x55 messages brings no second sign.
  Answer(0x00);
  EXPECT_THAT(Advance(5.0), ElementsAre(WithChecksum({0xB4, 0x65, 0x00})));
  EXPECT_THAT(dev.violations(), IsEmpty());
}

// Expected wire output after the first SoWrite and SO 1 then, which stays 0 where the fault kept
// the write from being applied.
struct FaultCase {
  const char* name;
  Fault fault;
  std::vector<Bytes> firstWire;  // what follows the first write, in order
  int soAfterFirst;              // SO 1 after it
};

// Every fault built here targets SoWrite; nth picks the occurrence counted from 1, and nth 0 hits
// every one, as the end of the test shows.
Fault MakeFault(FaultAction action, int nth = 1, uint8_t code = 0, double delay = 0.5) {
  Fault f;
  f.kind = Kind::SoWrite;
  f.nth = nth;
  f.action = action;
  f.code = code;
  f.delay = delay;
  return f;
}

// NoAnswer and Refuse leave SO 1 at 0; Late applies the write at once but answers only after the
// 0.5 s delay, seen between 0.49 and 0.51 s after the send; Foreign puts other bytes between echo
// and answer. The second write then gets its answer unless it is the one hit.
TEST_F(DeviceTest, FaultsHitTheNthMessageOfTheirKind) {
  const Bytes first = OptionMessage(0x01, 1, 0x11);
  const Bytes second = OptionMessage(0x01, 1, 0x22);
  const Bytes foreign = {0xA0, 0x01, 0x02, 0x5C};
  const FaultCase cases[] = {
      {"no answer", MakeFault(FaultAction::NoAnswer), {first}, 0},
      {"refused", MakeFault(FaultAction::Refuse, 1, 0x33), {first, Ack(0x33)}, 0},
      {"late", MakeFault(FaultAction::Late), {first}, 0x11},
      {"foreign", MakeFault(FaultAction::Foreign), {first, foreign, Ack(0x7F)}, 0x11},
      {"second only", MakeFault(FaultAction::NoAnswer, 2), {first, Ack(0x7F)}, 0x11},
  };
  for (const auto& c : cases) {
    dev = Device();
    dev.AddFault(c.fault);
    EXPECT_EQ(Exchange(first, 0.1), c.firstWire) << c.name;
    EXPECT_EQ(dev.So(1), c.soAfterFirst) << c.name;
    if (c.fault.action == FaultAction::Late) {
      EXPECT_THAT(Advance(0.39), IsEmpty()) << c.name;
      EXPECT_THAT(Advance(0.02), ElementsAre(Ack(0x7F))) << c.name;
    }
    // Only the nth message is hit.
    auto next = Exchange(second, 1.0);
    EXPECT_EQ(next.size(), c.fault.nth == 2 ? 1u : 2u) << c.name;
  }

  dev = Device();
  dev.AddFault(MakeFault(FaultAction::Refuse, 0, 0x01));
  for (int i = 0; i < 3; ++i) EXPECT_THAT(Exchange(first), ElementsAre(first, Ack(0x01)));
  EXPECT_EQ(dev.CountOf(Kind::SoWrite), 3);
}

// trafficAfterAnswer = 0 sends kForeignTraffic right after each answer, at the same recorded time;
// a positive value delays it from the answer.
TEST_F(DeviceTest, TrafficAfterAnswerFollowsEveryAnswer) {
  const Bytes foreign(kForeignTraffic.begin(), kForeignTraffic.end());
  const Bytes write = OptionMessage(0x01, 1, 0x11);
  dev.config().trafficAfterAnswer = 0;
  EXPECT_THAT(Exchange(write), ElementsAre(write, Ack(0x7F), foreign));
  const auto& r = dev.records();
  EXPECT_DOUBLE_EQ(r[r.size() - 1].time, r[r.size() - 2].time);

  dev.config().trafficAfterAnswer = 0.002;
  EXPECT_THAT(Exchange(write, 0.0015), ElementsAre(write, Ack(0x7F)));
  EXPECT_THAT(Advance(0.002), ElementsAre(foreign));  // answer at 0.0008, traffic at 0.0028

  // A refusal is an answer too; what is not answered brings none.
  dev.AddFault(MakeFault(FaultAction::Refuse, 3, 0x22));
  // The third SoWrite is refused with 0x22 and still brings the traffic; the program's boot-mode
  // answer gets no answer from the device and so no traffic, nor does the fourth SoWrite hit by
  // NoAnswer.
  EXPECT_THAT(Exchange(write, 0.01), ElementsAre(write, Ack(0x22), foreign));
  const Bytes bootModeAnswer = WithChecksum({0xB4, 0x65, 0x00});
  EXPECT_THAT(Exchange(bootModeAnswer, 0.01), ElementsAre(bootModeAnswer));
  dev.AddFault(MakeFault(FaultAction::NoAnswer, 4));
  EXPECT_THAT(Exchange(write, 0.01), ElementsAre(write));
}

// VirtualLink starts its clock at 50 s; each Yield moves it to the next due event but never more
// than 1 ms. With nothing due it moves a full millisecond; after the write at 50.001 the echo is
// due 0.3 ms later, so the clock stops at 50.0013. A 3 s wait thus takes about 3000 yields and
// overshoots by about a millisecond at most.
TEST(VirtualLinkTest, TimeJumpsToWhatFallsDueButAtMostAMillisecond) {
  Device dev;
  dev.config().echoDelay = 0.0003;
  dev.config().answerDelay = 0.0008;
  VirtualLink link(dev, 50.0);
  Bytes got;
  link.SetReceiver([&](const uint8_t* d, size_t n) { got.insert(got.end(), d, d + n); });
  link.SetPortName("sim");
  ASSERT_TRUE(link.Open());

  link.Yield(link.Now() + 1);
  EXPECT_DOUBLE_EQ(link.Now(), 50.001);  // nothing due: a full millisecond
  const Bytes msg = Ack(0x7F);           // any message; the device just echoes it
  ASSERT_TRUE(link.Write(msg.data(), msg.size()));
  link.Yield(link.Now() + 1);
  EXPECT_NEAR(link.Now(), 50.0013, 1e-9);
  EXPECT_EQ(got, msg);

  // A long wait ends within a millisecond past its limit.
  const double start = link.Now();
  WaitSeconds(link, 3.0);
  EXPECT_GT(link.Now() - start, 3.0);
  EXPECT_LE(link.Now() - start, 3.0011);
  EXPECT_LT(link.yields(), 3100);
}

// Open fails on an empty name, on the nonexistent path and while SetOpenFails is on; Write fails
// while closed or while SetWriteFails is on, and then the device records nothing.
TEST(VirtualLinkTest, PortControls) {
  Device dev;
  VirtualLink link(dev);
  Bytes got;
  link.SetReceiver([&](const uint8_t* d, size_t n) { got.insert(got.end(), d, d + n); });
  const Bytes msg = OptionMessage(0x01, 3, 4);

  EXPECT_FALSE(link.Write(msg.data(), msg.size()));  // closed
  for (const char* name : {"", "/nonexistent/tty"}) {
    link.SetPortName(name);
    EXPECT_FALSE(link.Open()) << name;
  }
  link.SetPortName("/dev/ttyVE2");
  link.SetOpenFails(true);
  EXPECT_FALSE(link.Open());
  link.SetOpenFails(false);
  ASSERT_TRUE(link.Open());
  EXPECT_EQ(link.opens(), 1);

  link.SetWriteFails(true);
  EXPECT_FALSE(link.Write(msg.data(), msg.size()));
  EXPECT_TRUE(dev.records().empty());
  link.SetWriteFails(false);

  // Two bytes per yield; a discard throws away what was not handed over.
  link.SetChunkSize(2);
  // With a chunk size of 2 the first yield that delivers anything brings two echo bytes;
  // DiscardInput then drops the rest of the echo, while the answer still arrives afterwards.
  ASSERT_TRUE(link.Write(msg.data(), msg.size()));
  WaitUntil(link, 1.0, [&] { return !got.empty(); });
  EXPECT_EQ(got.size(), 2u);
  link.DiscardInput();
  WaitSeconds(link, 0.01);
  EXPECT_EQ(Bytes(got.begin() + 2, got.end()), Ack(0x7F));  // the rest of the echo is gone
  EXPECT_EQ(link.discards(), 1);

  // Injected bytes arrive at the next yield, even after a discard.
  link.SetChunkSize(0);
  got.clear();
  // Injected bytes, here an answer ending in checksum 0x59, survive a discard and arrive at the
  // next yield; SO 3 = 4 shows the earlier chunked write was acted on.
  link.Inject({0xB4, 0x6D, 0x7F, 0x59});
  link.DiscardInput();
  link.Yield(link.Now() + 1);
  EXPECT_EQ(got, Ack(0x7F));
  EXPECT_EQ(dev.So(3), 4);
}

}  // namespace
}  // namespace ve2::sim
