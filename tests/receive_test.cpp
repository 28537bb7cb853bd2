/*
 * Feeds bytes into the receiver state and checks what it stores and flags. One read may hold part
 * of a message or several messages. The length comes from the opcode's range or, from 0xE0 on,
 * from the count byte, and each finished message fills the next slot of a ring indexed by RxSlot.
 * Detector fields change only while they are set to looking.
 */
#include "loconet/receive.h"

#include <gtest/gtest.h>

#include <vector>

#include "loconet/keys.h"

namespace ve2 {
namespace {

using Bytes = std::vector<uint8_t>;

class ReceiveTest : public ::testing::Test {
 protected:
  // One read; rx keeps its state between calls, so a message can be split across several reads.
  void Feed(const Bytes& bytes) { Comm1_OnComm(rx, bytes.data(), bytes.size()); }
  Bytes Slot(int slot, int n) const { return Bytes(rx.RxBuf[slot].begin(), rx.RxBuf[slot].begin() + n); }

  // A 31-byte 0xE5 message with count 0x1F, the processor at position 2, key bytes 1 to 4 at
  // positions 16 to 19 and key bytes 5 to 8 at 21 to 24; key[0] is unused. The last byte makes all
  // 31 bytes XOR to 0xFF.
  static Bytes Announcement(uint8_t processor, const std::array<uint8_t, 9>& key) {
    Bytes m = {0xE5, 0x1F, processor, 0x50, 0x43, 0x70, 0x11, 0x7F, 0x7F, 0x7F, 0x70, 0, 0, 0, 0, 0x30};
    for (int k = 1; k <= 4; ++k) m.push_back(key[k]);
    m.push_back(0x70);
    for (int k = 5; k <= 8; ++k) m.push_back(key[k]);
    m.push_back(0x00);
    for (int k = 0; k < 4; ++k) m.push_back(0x22);
    uint8_t chk = 0xFF;
    for (uint8_t b : m) chk ^= b;
    m.push_back(chk);
    return m;
  }

  RxState rx;
};

TEST_F(ReceiveTest, MessageSplitAcrossEvents) {
  Feed({0xB4, 0x6D});
  EXPECT_EQ(rx.RxSlot, 0);
  Feed({0x7F, 0x59});
  EXPECT_EQ(rx.RxSlot, 1);
  EXPECT_EQ(Slot(0, 4), (Bytes{0xB4, 0x6D, 0x7F, 0x59}));
}

TEST_F(ReceiveTest, LengthFromOpcodeOrCountByte) {
  struct Case {
    uint8_t opcode;
    int length;
  };
  // 0x80 to 0x9F frame two bytes, 0xA0 to 0xBF four and 0xC0 to 0xDF six; from 0xE0 on, the second
  // byte gives the length.
  for (Case c : {Case{0x83, 2}, Case{0xA0, 4}, Case{0xBF, 4}, Case{0xC0, 6}, Case{0xDF, 6}, Case{0xE0, 9}}) {
    rx = RxState{};
    Bytes m(c.length, 0x01);
    m[0] = c.opcode;
    if (c.opcode >= 0xE0) m[1] = static_cast<uint8_t>(c.length);  // the count byte
    Feed(Bytes(m.begin(), m.end() - 1));
    EXPECT_EQ(rx.RxSlot, 0) << int(c.opcode);
    Feed({m.back()});
    EXPECT_EQ(rx.RxSlot, 1) << int(c.opcode);
  }
  // With count 0x1F the 31st byte stores the message, not the 30th.
  rx = RxState{};
  Bytes longMsg(31, 0x00);
  longMsg[0] = 0xE5;
  longMsg[1] = 0x1F;
  Feed(Bytes(longMsg.begin(), longMsg.begin() + 30));
  EXPECT_EQ(rx.RxSlot, 0);
  Feed({0x00});
  EXPECT_EQ(rx.RxSlot, 1);
}

TEST_F(ReceiveTest, StrayBytesAreDropped) {
  Feed({0x12, 0x34});
  EXPECT_EQ(rx.RxSlot, 0);
  EXPECT_FALSE(rx.RxActive);
  Feed({0x81, 0x7E});
  EXPECT_EQ(rx.RxSlot, 1);
  EXPECT_EQ(Slot(0, 2), (Bytes{0x81, 0x7E}));
}

TEST_F(ReceiveTest, NewOpcodeDropsUnfinishedMessage) {
  // 0x81 arrives while 0xB4 is two bytes short: the 0xB4 part is dropped and 0x81 7E lands in slot
  // 0.
  Feed({0xB4, 0x6D, 0x81, 0x7E});
  EXPECT_EQ(rx.RxSlot, 1);
  EXPECT_EQ(Slot(0, 2), (Bytes{0x81, 0x7E}));
}

TEST_F(ReceiveTest, CountBytesThatCanNeverBeReached) {
  Feed({0xE5, 0x02});  // count 2 completes right after the count byte
  EXPECT_EQ(rx.RxSlot, 1);
  // Count 0 or 1 is never reached, also not after the positions would wrap.
  for (uint8_t count : {0, 1, 64, 0x7F}) {
    // Each new 0xE5 drops the open one; 130 data bytes later nothing has been stored.
    Feed({0xE5, count});
    Feed(Bytes(130, 0x00));
    EXPECT_EQ(rx.RxSlot, 1) << int(count);
  }
  Feed({0x83, 0x7C});
  EXPECT_EQ(rx.RxSlot, 2);
}

TEST_F(ReceiveTest, RingWrapsAfter200Messages) {
  // kRxSlots messages bring RxSlot back to 0, so the next message overwrites slot 0.
  for (int i = 0; i < kRxSlots; ++i) Feed({0x83, 0x7C});
  EXPECT_EQ(rx.RxSlot, 0);
  Feed({0x85, 0x7A});
  EXPECT_EQ(rx.RxSlot, 1);
  EXPECT_EQ(Slot(0, 2), (Bytes{0x85, 0x7A}));
}

TEST_F(ReceiveTest, OpcodeMatchSetsReplyFlag) {
  // ReplySlot names where the matching 0xB4 was stored: slot 1, after the 0xE5 in slot 0.
  rx.WaitOpc = 0xB4;
  Feed(Bytes(31, 0x00) = Bytes{0xE5, 0x07, 0, 0, 0, 0x7D, 0x60});
  EXPECT_FALSE(rx.ReplyFlag);
  Feed({0xB4, 0x6D, 0x7F, 0x59});
  EXPECT_TRUE(rx.ReplyFlag);
  EXPECT_EQ(rx.ReplySlot, 1);
}

TEST_F(ReceiveTest, DetectorsRunOnlyWhileLooking) {
  Bytes kpu = Announcement(0x01, KpuLoaderKey);
  Feed(kpu);
  EXPECT_EQ(rx.KpuStarted, kDetectorOff);

  rx.KpuStarted = kDetectorLooking;
  rx.SpuStarted = kDetectorLooking;
  Feed(kpu);
  EXPECT_EQ(rx.KpuStarted, kDetectorSeen);
  EXPECT_EQ(rx.SpuStarted, kDetectorLooking);  // position 2 tells them apart

  Feed(Announcement(0x00, SpuLoaderKey));
  EXPECT_EQ(rx.SpuStarted, kDetectorSeen);
}

TEST_F(ReceiveTest, DetectorRejectsAnyWrongPosition) {
  const Bytes good = Announcement(0x01, KpuLoaderKey);
  const int checked[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 24, 25};
  for (int pos : checked) {
    rx = RxState{};
    rx.KpuStarted = kDetectorLooking;
    Bytes m = good;
    // Flipping bit 1 never sets the high bit, so the byte stays data. Position 0 becomes 0xE7,
    // which still takes its length from the count byte.
    m[pos] = pos <= 1 ? m[pos] ^ 0x01 : m[pos] ^ 0x02;  // keep opcode and length framing sane
    if (pos == 0) m[0] = 0xE7;
    if (pos == 1) m[1] = 0x1F;  // the length is checked by the framing
    Feed(m);
    // Position 1 was set back to its own value, so there is nothing to check.
    if (pos == 1) continue;
    EXPECT_EQ(rx.KpuStarted, kDetectorLooking) << "position " << pos;
  }
  // The SPU key in a KPU announcement does not count either.
  rx = RxState{};
  rx.KpuStarted = kDetectorLooking;
  Feed(Announcement(0x01, SpuLoaderKey));
  EXPECT_EQ(rx.KpuStarted, kDetectorLooking);
}

TEST_F(ReceiveTest, RestartDetectorsWantTheWholeSignAndRunOnlyWhileLooking) {
  const Bytes kpuSign = {0xBB, 0x00, 0x00, 0x44};
  const Bytes spuSign = {0xE5, 0x07, 0x00, 0x00, 0x00, 0x7D, 0x60};
  Feed(kpuSign);
  Feed(spuSign);
  EXPECT_EQ(rx.KpuRestarted, kDetectorOff);
  EXPECT_EQ(rx.SpuRestarted, kDetectorOff);

  struct Case {
    Bytes msg;
    bool kpu;  // sets KpuRestarted
    bool spu;  // sets SpuRestarted
  };
  const Case cases[] = {
      {kpuSign, true, false},
      {{0xBB, 0x01, 0x00, 0x45}, false, false},  // request for another slot
      {{0xBB, 0x00, 0x01, 0x45}, false, false},
      {{0xBA, 0x00, 0x00, 0x45}, false, false},
      {spuSign, false, true},
      {{0xE5, 0x07, 0x00, 0x00, 0x00, 0x7D, 0x33}, false, true},  // the checksum is not examined
      {{0xE5, 0x07, 0x01, 0x00, 0x00, 0x7D, 0x61}, false, false},
      {{0xE5, 0x07, 0x00, 0x01, 0x00, 0x7D, 0x61}, false, false},
      {{0xE5, 0x07, 0x00, 0x00, 0x01, 0x7D, 0x61}, false, false},
      {{0xE5, 0x07, 0x00, 0x00, 0x00, 0x7C, 0x61}, false, false},
      {{0xE5, 0x08, 0x00, 0x00, 0x00, 0x7D, 0x00, 0x6F}, false, false},
  };
  for (const Case& c : cases) {
    rx = RxState{};
    rx.KpuRestarted = kDetectorLooking;
    rx.SpuRestarted = kDetectorLooking;
    // Behind an echo and an answer in the same read.
    Bytes read = {0x83, 0x7C, 0xB4, 0x6D, 0x7F, 0x59};
    // The echo and the answer come first, so the sign has to be found as the third message of one
    // read.
    read.insert(read.end(), c.msg.begin(), c.msg.end());
    Feed(read);
    EXPECT_EQ(rx.KpuRestarted, c.kpu ? kDetectorSeen : kDetectorLooking) << int(c.msg[0]) << " " << int(c.msg[1]);
    EXPECT_EQ(rx.SpuRestarted, c.spu ? kDetectorSeen : kDetectorLooking) << int(c.msg[0]) << " " << int(c.msg[1]);
    EXPECT_EQ(rx.RxSlot, 3);
  }
}

}  // namespace
}  // namespace ve2
