/*
 * Checks that TraceLine writes the time right-aligned to three decimals, then '<' or '>' for the
 * direction, then the bytes in uppercase hex.
 */
#include "app/trace.h"

#include <gtest/gtest.h>

namespace ve2 {
namespace {

TEST(TraceLine, TimeDirectionAndBytes) {
  const uint8_t ack[] = {0xB4, 0x6D, 0x7F, 0x59};
  EXPECT_EQ(TraceLine(1234.5678, false, ack, 4), "   1234.568 < B4 6D 7F 59");
  const uint8_t one[] = {0x0A};
  EXPECT_EQ(TraceLine(0, true, one, 1), "      0.000 > 0A");
}

}  // namespace
}  // namespace ve2
