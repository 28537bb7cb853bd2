/*
 * Builds and sends bus messages. SendLnMessage appends a checksum, every byte XORed together and
 * then inverted, discards pending input and writes once; a byte outside 0..255 or a closed port
 * gives kErrNotSent and nothing is written. PackDataBytes moves bit 7 of D[1..20] into five group
 * bytes, LoadDataBytes fills D from one buffer row through DataXorKey, and FillBootMessage writes
 * 0xED, 0x1F, its three arguments and then each group byte before its four data bytes.
 */
#include "loconet/message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakeport.h"
#include "loconet/keys.h"

namespace ve2 {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

class SendTest : public ::testing::Test {
 protected:
  // Fills TxMsg from index 0 and passes i - 1, the index of the last byte rather than the count,
  // so three bytes give 2.
  int16_t Send(std::initializer_list<int16_t> bytes) {
    int i = 0;
    for (int16_t b : bytes) msg.TxMsg[i++] = b;
    int16_t err = 0;
    SendLnMessage(port, msg, i - 1, err);
    return err;
  }
  test::FakePort port;
  OutMsg msg;
};

TEST_F(SendTest, AppendsChecksumAndWritesOnce) {
  ASSERT_EQ(Send({0xB4, 0x6D, 0x7F}), 0);
  ASSERT_EQ(port.writes.size(), 1u);
  // 0xB4 ^ 0x6D ^ 0x7F is 0xA6, and inverted that is 0x59.
  EXPECT_THAT(port.writes[0], ElementsAre(0xB4, 0x6D, 0x7F, 0x59));
  EXPECT_EQ(port.discards, 1);  // pending input thrown away first
}

TEST_F(SendTest, OneByteMessageGetsItsChecksum) {
  ASSERT_EQ(Send({0x83}), 0);
  EXPECT_THAT(port.writes[0], ElementsAre(0x83, 0xFF ^ 0x83));
}

TEST_F(SendTest, FailuresGive101AndSendNothing) {
  EXPECT_EQ(Send({0xB4, 256, 0x7F}), kErrNotSent);
  EXPECT_EQ(Send({0xB4, -1, 0x7F}), kErrNotSent);
  port.Close();
  EXPECT_EQ(Send({0xB4, 0x6D, 0x7F}), kErrNotSent);
  EXPECT_TRUE(port.writes.empty());
}

TEST(PackDataBytes, CarriesBit7InGroupBytes) {
  OutMsg m;
  for (int k = 1; k <= 20; ++k) m.D[k] = static_cast<int16_t>(k);
  m.D[1] = 0x80;
  m.D[4] = 0xFF;
  m.N1 = 3;
  m.N2 = 7;
  m.N3 = 0;
  PackDataBytes(m);
  // Group g takes bit 7 of D[4g-3..4g] into bits 0..3. Groups 1 and 2 add 0x70, and groups 3..5
  // add N1..N3 shifted up four bits. So G[1] = 0x70 | 0x01 (D1) | 0x08 (D4) = 0x79, and G[3] = 3
  // << 4 = 0x30.
  EXPECT_THAT(std::vector<int16_t>(m.G.begin() + 1, m.G.end()), ElementsAre(0x79, 0x70, 0x30, 0x70, 0x00));
  EXPECT_EQ(m.D[1], 0x00);
  EXPECT_EQ(m.D[4], 0x7F);
  EXPECT_EQ(m.D[2], 2);
}

TEST(PackDataBytes, FlagOfEachPositionInEachGroup) {
  for (int k = 1; k <= 20; ++k) {
    OutMsg m;
    m.D[k] = 0x80;
    PackDataBytes(m);
    int group = (k - 1) / 4 + 1;
    int bit = (k - 1) % 4;
    int base = group <= 2 ? 0x70 : 0;
    EXPECT_EQ(m.G[group], base + (1 << bit)) << "D" << k;
    EXPECT_EQ(m.D[k], 0) << "D" << k;
  }
}

TEST(LoadDataBytes, RowOrderAndKey) {
  BlockBuffer buf{};
  for (int r = 1; r <= 16; ++r) buf[5][r] = static_cast<uint8_t>(0xA0 + r);
  OutMsg m;
  LoadDataBytes(m, buf, 5);
  // D[1..8] take the row's columns 16 down to 9, and D[9..16] take columns 1 up to 8, each XORed
  // with its own key entry.
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(m.D[k], (0xA0 + 17 - k) ^ DataXorKey[k]) << "D" << k;
  for (int k = 9; k <= 16; ++k) EXPECT_EQ(m.D[k], (0xA0 + k - 8) ^ DataXorKey[k]) << "D" << k;
}

TEST(FillBootMessage, GroupsInWireOrder) {
  OutMsg m;
  for (int k = 1; k <= 20; ++k) m.D[k] = static_cast<int16_t>(k);
  m.N1 = 3;
  m.N2 = 1;
  m.N3 = 0;
  PackDataBytes(m);
  FillBootMessage(m, 0x08, 0x5A, 0x4B);
  std::vector<int16_t> msg(m.TxMsg.begin(), m.TxMsg.begin() + 30);
  EXPECT_THAT(msg, ElementsAre(0xED, 0x1F, 0x08, 0x5A, 0x4B, 0x70, 1, 2, 3, 4, 0x70, 5, 6, 7, 8, 0x30, 9, 10, 11,
                               12, 0x10, 13, 14, 15, 16, 0x00, 17, 18, 19, 20));
}

}  // namespace
}  // namespace ve2
