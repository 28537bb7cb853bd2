// The trace of every message, and the stop request that ends every wait.
#include <gtest/gtest.h>

#include "bootloader/display.h"
#include "loconet/options.h"
#include "simfixture.h"

namespace ve2 {
namespace {

using test::Bytes;

class LinkTest : public test::SimTest {
 protected:
  struct Traced {
    bool sent;
    Bytes bytes;
  };
  void StartTrace() {
    session.link.Trace = [this](bool sent, const uint8_t* b, size_t n) { traced.push_back({sent, Bytes(b, b + n)}); };
  }
  std::vector<Traced> traced;
};

TEST_F(LinkTest, TraceSeesEachMessageWholeInBothDirections) {
  StartTrace();
  vlink.SetChunkSize(5);  // messages reach the receive path in pieces
  int16_t err = 0;
  WriteSO(session.link, 214, 0x85, err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(traced.size(), 3u);
  const Bytes sent = {0xED, 0x0F, 0x01, 0x5A, 0x52, 0x01, 0x05, 0x56, 0x00, 0x05, 0, 0, 0, 0, 0x43};
  EXPECT_TRUE(traced[0].sent);
  EXPECT_EQ(traced[0].bytes, sent);
  EXPECT_FALSE(traced[1].sent);
  EXPECT_EQ(traced[1].bytes, sent);  // the interface's echo
  EXPECT_FALSE(traced[2].sent);
  EXPECT_EQ(traced[2].bytes, (Bytes{0xB4, 0x6D, 0x7F, 0x59}));
}

TEST_F(LinkTest, TraceShowsAMessageThatCouldNotBeSent) {
  StartTrace();
  vlink.SetWriteFails(true);
  int16_t err = 0;
  KpuDisplayClear(session, err);
  EXPECT_EQ(err, 10102);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_TRUE(traced[0].sent);
  EXPECT_EQ(traced[0].bytes.size(), 31u);
  EXPECT_EQ(traced[0].bytes.back(), 0x34);  // with its checksum
}

TEST_F(LinkTest, StopRequestEndsEveryWaitAtOnceUntilCleared) {
  vlink.RequestStop();
  const double t0 = vlink.Now();
  int16_t err = 0;
  KpuDisplayClear(session, err);
  EXPECT_EQ(err, 10102);
  WaitSeconds(vlink, 15);
  EXPECT_LT(vlink.Now() - t0, 0.001);

  vlink.ClearStop();
  WaitSeconds(vlink, 3);  // let the late answer pass
  err = 0;
  KpuDisplayClear(session, err);
  EXPECT_EQ(err, 0);
}

}  // namespace
}  // namespace ve2
